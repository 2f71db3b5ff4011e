// The kernel half's private header: what the calls on the object store's files share (the
// phone's errors for the host's, the lock on the device's open files, whole writes).
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "device/device.h"
#include "device/kernel/kernel.h"

namespace coredll {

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

// Whether a device path ends in a separator, which makes it the name of a folder and of no file.
bool EndsInSeparator(const WCHAR* devicePath);

// Writes all of the bytes, going on after an interrupt; false, with errno set, when the host
// wrote none of what was left.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace coredll
