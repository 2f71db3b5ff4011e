// coredll's interface to the phone's other libraries, and to its own window half: what every
// exported call shares at its edge. A caller's strings are read as the phone passes them, the
// log shows them in its own words, and a call that throws tells its caller by its last error.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "device/device.h"
#include "device/log.h"

namespace coredll {

// The text of a caller's zero-terminated wide string; empty for a missing pointer.
std::u16string_view View(const WCHAR* text);

// A caller's string as the log shows it: quoted, or `none` for a missing pointer.
std::string LogString(const WCHAR* text);
// Flags as the log shows them, in hexadecimal: 0x40.
std::string LogFlags(DWORD flags);
// The buttons that a message box of the type offers, as the log names them.
device::BoxButtons BoxButtonsOf(UINT type);

// Whether two texts are the same but for the case of their ASCII letters, as the phone compares
// resource and class names and the paths of programs.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// The last error that a failed file call leaves where the phone documents no code for it: the
// usual one, an independent Windows's, unless the device is set to answer ERROR_GEN_FAILURE for
// every such failure (`tamrisk errors other`).
DWORD UndocumentedError(DWORD usual);

// Copies as much of the text as a caller's buffer of `size` characters, at least one, holds with
// a terminator, and terminates it; answers the characters copied.
size_t CopyTerminated(std::u16string_view text, WCHAR* buffer, size_t size);

// device::Guarded for the exported calls, which also tell the caller's last error.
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
