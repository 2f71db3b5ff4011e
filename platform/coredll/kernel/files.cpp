// coredll, kernel half: files of the object store.
#include <fcntl.h>

#include <cerrno>

#include "coredll/calls.h"
#include "files.h"

namespace {

std::string Outcome(bool done) { return done ? "" : " -> failed"; }

int Rename(LPCWSTR from, LPCWSTR to, device::Image::Rename how) {
  if (!from || !to) return ENOENT;
  return device::Program::CurrentImage().RenameFile(coredll::View(from), coredll::View(to), how);
}

// Whether a program on the device has the file at the device path open, as the phone refuses to
// delete or replace such a file.
bool IsOpenOnDevice(const coredll::OpenFilesHeld& lock, LPCWSTR devicePath) {
  if (!lock.kernel || !devicePath) return false;
  const device::HostFile file = device::Program::CurrentImage().OpenFile(coredll::View(devicePath), O_PATH);
  const auto id = file ? device::Kernel::FileOf(file.Fd()) : std::nullopt;
  return id && lock.kernel->FileIsOpen(*id);
}

constexpr const char* kOpenReason = " (the file is open)";

bool OnCard(LPCWSTR devicePath) { return devicePath && device::Image::OnCard(coredll::View(devicePath)); }

}  // namespace

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  return coredll::Guarded("DeleteFileW", FALSE, [&]() -> BOOL {
    const coredll::OpenFilesHeld lock;
    const bool open = IsOpenOnDevice(lock, lpFileName);
    const int error = open         ? EBUSY
                      : lpFileName ? device::Program::CurrentImage().RemoveFile(coredll::View(lpFileName))
                                   : ENOENT;
    device::Log("DeleteFileW " + coredll::LogString(lpFileName) + Outcome(error == 0) + (open ? kOpenReason : ""));
    if (error != 0)
      SetLastError(coredll::UndocumentedError(open ? ERROR_SHARING_VIOLATION : coredll::FileError(error, lpFileName)));
    return error == 0 ? TRUE : FALSE;
  });
}

// Puts the source file in the destination's place in one step: the destination then holds
// the source's content, or, on failure, both stay as they were. A file that a program has open
// is not replaced, and only the object store replaces in one step: on the storage card the call
// fails and changes nothing.
BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  return coredll::Guarded("DeleteAndRenameFile", FALSE, [&]() -> BOOL {
    const bool onCard = OnCard(lpszDestFile) || OnCard(lpszSourceFile);
    const coredll::OpenFilesHeld lock;
    const bool open = !onCard && IsOpenOnDevice(lock, lpszDestFile);
    const int error = onCard ? ENOTSUP
                      : open ? EBUSY
                             : Rename(lpszSourceFile, lpszDestFile, device::Image::Rename::ReplacingFile);
    // The first save of a file has nothing to replace: its caller expects the failure and renames
    // instead, so the log says why rather than reading as an error.
    const bool missing =
        error == ENOENT && lpszDestFile &&
        device::Program::CurrentImage().OpenFile(coredll::View(lpszDestFile), O_PATH).Error() == ENOENT;
    device::Log("DeleteAndRenameFile " + coredll::LogString(lpszDestFile) + " " + coredll::LogString(lpszSourceFile) +
                Outcome(error == 0) + (missing ? " (no file to replace yet)" : "") + (open ? kOpenReason : "") +
                (onCard ? " (the storage card replaces no file in one step)" : ""));
    if (error != 0)
      SetLastError(coredll::UndocumentedError(onCard ? ERROR_NOT_SUPPORTED
                                              : open ? ERROR_SHARING_VIOLATION
                                                     : coredll::FileError(error, lpszDestFile)));
    return error == 0 ? TRUE : FALSE;
  });
}

// Renames a file; fails when the new name is taken.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return coredll::Guarded("MoveFileW", FALSE, [&]() -> BOOL {
    const int error = Rename(lpExistingFileName, lpNewFileName, device::Image::Rename::ToNewName);
    device::Log("MoveFileW " + coredll::LogString(lpExistingFileName) + " " + coredll::LogString(lpNewFileName) +
                Outcome(error == 0));
    if (error != 0) SetLastError(coredll::UndocumentedError(coredll::FileError(error, lpExistingFileName)));
    return error == 0 ? TRUE : FALSE;
  });
}

// What the store lists at the name: a folder, or a file, read-only where its owner may not write
// it; a folder of the storage card, as of every mounted file system, is marked temporary. A link
// that leads out of the image is a name that is there, and nothing more is told of it. Nothing
// there answers INVALID_FILE_ATTRIBUTES.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  return coredll::Guarded("GetFileAttributesW", static_cast<DWORD>(INVALID_FILE_ATTRIBUTES), [&]() -> DWORD {
    device::Image::Attributes found;
    const int error = lpFileName ? device::Program::CurrentImage().Examine(coredll::View(lpFileName), found) : ENOENT;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (error == 0) {
      const DWORD kind = !found.folder        ? FILE_ATTRIBUTE_ARCHIVE
                         : OnCard(lpFileName) ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY
                                              : FILE_ATTRIBUTE_DIRECTORY;
      attributes = found.leadsOut ? FILE_ATTRIBUTE_NORMAL : kind | (found.readOnly ? FILE_ATTRIBUTE_READONLY : 0);
    }
    device::Log("GetFileAttributesW " + coredll::LogString(lpFileName) +
                (error == 0 ? " -> " + coredll::LogFlags(attributes) : Outcome(false)));
    if (error != 0) SetLastError(coredll::UndocumentedError(coredll::FileError(error, lpFileName)));
    return attributes;
  });
}
