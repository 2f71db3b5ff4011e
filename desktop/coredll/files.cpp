// coredll for the desktop: files are Wine's, on the drive that Wine maps the image to, and the
// log records each call. The phone's own call that replaces a file in one step is the device's,
// which knows the object store from the storage card.
#include "coredll.h"

namespace coredll {

FILE* __cdecl DeviceWfopen(const wchar_t* filename, const wchar_t* mode) {
  FILE* file = DESKTOP_CALL(L"msvcrt.dll", _wfopen)(filename, mode);
  Tell(channel::Kind::OpenFile,
       channel::Writer().MaybeText(desktop::MaybeText(filename)).MaybeText(desktop::MaybeText(mode)).Flag(file));
  return file;
}

BOOL WINAPI DeviceDeleteFileW(LPCWSTR lpFileName) {
  const BOOL deleted = DESKTOP_CALL(L"kernel32.dll", DeleteFileW)(lpFileName);
  const bool open = !deleted && GetLastError() == ERROR_SHARING_VIOLATION;
  Tell(channel::Kind::DeleteFile, channel::Writer().MaybeText(desktop::MaybeText(lpFileName)).Flag(deleted).Flag(open));
  return deleted;
}

BOOL WINAPI DeviceMoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  const BOOL moved = DESKTOP_CALL(L"kernel32.dll", MoveFileW)(lpExistingFileName, lpNewFileName);
  Tell(channel::Kind::MoveFile, channel::Writer()
                                    .MaybeText(desktop::MaybeText(lpExistingFileName))
                                    .MaybeText(desktop::MaybeText(lpNewFileName))
                                    .Flag(moved));
  return moved;
}

}  // namespace coredll

extern "C" BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(lpszDestFile)).MaybeText(desktop::MaybeText(lpszSourceFile));
  return desktop::Outcome(desktop::Ask(channel::Kind::DeleteAndRenameFile, question));
}
