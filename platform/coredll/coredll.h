// Shared internals of the core library.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "device/device.h"
#include "device/kernel/kernel.h"

namespace coredll {

// The running program's module: its instance handle.
HINSTANCE ProgramInstance();
// Whether a caller's module handle names the program: its instance, or none.
bool IsProgramModule(HMODULE module);

// The text of a caller's zero-terminated wide string; empty for a missing pointer.
std::u16string_view View(const WCHAR* text);

// A caller's string as the log shows it: quoted, or `none` for a missing pointer.
std::string LogString(const WCHAR* text);
// Flags as the log shows them, in hexadecimal: 0x40.
std::string LogFlags(DWORD flags);

// Whether two texts are the same but for the case of their ASCII letters, as the phone compares
// resource and class names and the paths of programs.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Copies as much of the text as a caller's buffer of `size` characters, at least one, holds with
// a terminator, and terminates it; answers the characters copied.
size_t CopyTerminated(std::u16string_view text, WCHAR* buffer, size_t size);

// The phone's error for an errno value that the host gave for a file of the object store.
DWORD FileError(int error);
// The same for the file at that device path, where a missing file may be missing with its folder:
// ERROR_FILE_NOT_FOUND in a folder that exists, ERROR_PATH_NOT_FOUND where the folder is missing
// too or the path is refused.
DWORD FileError(int error, const WCHAR* path);

// The lock under which a file's being open is looked at and acted on, so that no program opens
// it in between; none on an image that cannot be changed, which keeps no record of open files.
struct OpenFilesHeld {
  OpenFilesHeld() : kernel(device::Program::CurrentImage().KernelOf()) {
    if (kernel) held.emplace(kernel->Lock());
  }
  device::Kernel* kernel;
  std::optional<device::Kernel::Held> held;
};

// Writes all of the bytes, going on after an interrupt; false, with errno set, when the host
// wrote none of what was left.
bool WriteAll(int fd, std::string_view bytes);

// device::Guarded for the core library's calls, which also tell the caller's last error.
template <class Body, class Result>
Result Guarded(std::string_view call, Result failed, Body&& body) noexcept {
  bool completed = false;
  const Result result = device::Guarded(call, failed, [&] {
    const Result answer = body();
    completed = true;
    return answer;
  });
  if (!completed) SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return result;
}

}  // namespace coredll
