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

// What a device path names: a file, a folder, or nothing that is there.
enum class Names { Nothing, File, Folder };

Names WhatIsAt(LPCWSTR devicePath) {
  if (!devicePath) return Names::Nothing;
  const device::Image& image = device::Program::CurrentImage();
  if (image.OpenFolder(coredll::View(devicePath))) return Names::Folder;
  return image.OpenFile(coredll::View(devicePath), O_PATH) ? Names::File : Names::Nothing;
}

}  // namespace

bool coredll::EndsInSeparator(LPCWSTR devicePath) {
  const std::u16string_view path = View(devicePath);
  return path.size() > 1 && path.back() == u'\\';
}

// A folder is no file to delete, and neither is a file named with a separator at its end.
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  return coredll::Guarded("DeleteFileW", FALSE, [&]() -> BOOL {
    const coredll::OpenFilesHeld lock;
    const bool open = IsOpenOnDevice(lock, lpFileName);
    const bool misnamed = coredll::EndsInSeparator(lpFileName) && WhatIsAt(lpFileName) == Names::File;
    const int error = open || misnamed ? EBUSY
                      : lpFileName     ? device::Program::CurrentImage().RemoveFile(coredll::View(lpFileName))
                                       : ENOENT;
    device::Log("DeleteFileW " + coredll::LogString(lpFileName) + Outcome(error == 0) + (open ? kOpenReason : ""));
    if (error != 0) {
      SetLastError(coredll::UndocumentedError(open       ? ERROR_SHARING_VIOLATION
                                              : misnamed ? ERROR_INVALID_NAME
                                                         : coredll::FileError(error, lpFileName)));
    }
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

namespace {

// Why MoveFileW cannot rename what stands at `from` to `to` before it tries; 0 when nothing
// stands in the way.
DWORD RefusalToMove(const coredll::OpenFilesHeld& lock, LPCWSTR from, LPCWSTR to) {
  const Names moved = WhatIsAt(from);
  if (moved == Names::File && IsOpenOnDevice(lock, from)) return ERROR_SHARING_VIOLATION;
  if (moved == Names::File && coredll::EndsInSeparator(from)) return ERROR_INVALID_NAME;
  if (moved == Names::File && coredll::EndsInSeparator(to) && WhatIsAt(to) == Names::Nothing) return ERROR_DIRECTORY;
  // A folder moves only within its file system.
  if (moved == Names::Folder && OnCard(from) != OnCard(to)) return ERROR_NOT_SAME_DEVICE;
  return ERROR_SUCCESS;
}

// The error of a failed rename: where the new name's folder is missing, that one's.
DWORD MoveError(int error, LPCWSTR from, LPCWSTR to) {
  if (error != ENOENT || WhatIsAt(from) == Names::Nothing) return coredll::FileError(error, from);
  return coredll::FileError(error, to);
}

}  // namespace

// Renames a file, or a folder with all it holds; fails when the new name is taken. A file that
// a program has open is not renamed.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return coredll::Guarded("MoveFileW", FALSE, [&]() -> BOOL {
    const coredll::OpenFilesHeld lock;
    const DWORD refusal = RefusalToMove(lock, lpExistingFileName, lpNewFileName);
    const int error = refusal != ERROR_SUCCESS ? EBUSY
                                               : Rename(lpExistingFileName, lpNewFileName, device::Image::Rename::ToNewName);
    device::Log("MoveFileW " + coredll::LogString(lpExistingFileName) + " " + coredll::LogString(lpNewFileName) +
                Outcome(error == 0) + (refusal == ERROR_SHARING_VIOLATION ? kOpenReason : ""));
    if (error != 0) {
      SetLastError(coredll::UndocumentedError(refusal != ERROR_SUCCESS ? refusal
                                                                       : MoveError(error, lpExistingFileName, lpNewFileName)));
    }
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
    int error = lpFileName ? device::Program::CurrentImage().Examine(coredll::View(lpFileName), found) : ENOENT;
    // A separator at a name's end makes it a folder's: a file there is a folder that is missing.
    if (error == 0 && !found.folder && !found.leadsOut && coredll::EndsInSeparator(lpFileName)) error = ENOTDIR;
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
