// coredll: files of the object store.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "coredll.h"
#include "device/kernel.h"

namespace {

std::optional<std::filesystem::path> HostPathOf(LPCWSTR devicePath) {
  if (!devicePath) return std::nullopt;
  return device::Program::CurrentImage().HostPath(coredll::View(devicePath));
}

std::string Outcome(bool done) { return done ? "" : " -> failed"; }

// The lock under which a file's being open is looked at and acted on, so that no program opens
// it in between; none on an image that cannot be changed, which keeps no record of open files.
struct OpenFilesHeld {
  OpenFilesHeld() : kernel(device::Program::CurrentImage().KernelOf()) {
    if (kernel) held.emplace(kernel->Lock());
  }
  device::Kernel* kernel;
  std::optional<device::Kernel::Held> held;
};

// Whether a program on the device has the file at the host path open, as the phone refuses to
// delete or replace such a file.
bool OpenOnDevice(const OpenFilesHeld& lock, const std::optional<std::filesystem::path>& host) {
  if (!lock.kernel || !host) return false;
  const auto file = device::Kernel::FileOf(*host);
  return file && lock.kernel->FileIsOpen(*file);
}

constexpr const char* kOpenReason = " (the file is open)";

// Why a path names no file: its folder is missing too, or only the file.
DWORD MissingError(const std::optional<std::filesystem::path>& host) {
  if (!host) return ERROR_PATH_NOT_FOUND;
  struct stat info {};
  const bool folder = ::stat(host->parent_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  return coredll::Guarded("DeleteFileW", FALSE, [&]() -> BOOL {
    const auto host = HostPathOf(lpFileName);
    const OpenFilesHeld lock;
    const bool open = OpenOnDevice(lock, host);
    struct stat info {};
    const bool done = host && !open && ::lstat(host->c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                      std::remove(host->c_str()) == 0;
    device::Log("DeleteFileW " + coredll::LogString(lpFileName) + Outcome(done) + (open ? kOpenReason : ""));
    if (!done) SetLastError(open ? ERROR_SHARING_VIOLATION : MissingError(host));
    return done ? TRUE : FALSE;
  });
}

// Puts the source file in the destination's place in one step: the destination then holds
// the source's content, or, on failure, both stay as they were.
BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  return coredll::Guarded("DeleteAndRenameFile", FALSE, [&]() -> BOOL {
    const auto destination = HostPathOf(lpszDestFile);
    const auto source = HostPathOf(lpszSourceFile);
    const OpenFilesHeld lock;
    struct stat info {};
    const int found = destination ? ::stat(destination->c_str(), &info) : -1;
    // The first save of a file has nothing to replace: its caller expects the failure and renames
    // instead, so the log says why rather than reading as an error.
    const bool missing = destination && found != 0 && errno == ENOENT;
    // A file that a program has open is not replaced.
    const bool open = found == 0 && OpenOnDevice(lock, destination);
    const bool done = found == 0 && S_ISREG(info.st_mode) && source && !open &&
                      std::rename(source->c_str(), destination->c_str()) == 0;
    device::Log("DeleteAndRenameFile " + coredll::LogString(lpszDestFile) + " " + coredll::LogString(lpszSourceFile) +
                Outcome(done) + (missing ? " (no file to replace yet)" : "") + (open ? kOpenReason : ""));
    if (!done) {
      SetLastError(open                    ? ERROR_SHARING_VIOLATION
                   : destination && source ? ERROR_FILE_NOT_FOUND
                                           : ERROR_PATH_NOT_FOUND);
    }
    return done ? TRUE : FALSE;
  });
}

// Renames a file; fails when the new name is taken.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return coredll::Guarded("MoveFileW", FALSE, [&]() -> BOOL {
    const auto source = HostPathOf(lpExistingFileName);
    const auto destination = HostPathOf(lpNewFileName);
    struct stat info {};
    const bool taken = destination && ::lstat(destination->c_str(), &info) == 0;
    const bool done = source && destination && !taken && std::rename(source->c_str(), destination->c_str()) == 0;
    device::Log("MoveFileW " + coredll::LogString(lpExistingFileName) + " " + coredll::LogString(lpNewFileName) +
                Outcome(done));
    if (!done) SetLastError(taken ? ERROR_ALREADY_EXISTS : ERROR_FILE_NOT_FOUND);
    return done ? TRUE : FALSE;
  });
}
