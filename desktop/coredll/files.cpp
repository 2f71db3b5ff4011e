// coredll for the desktop: files are Wine's, on the drive that Wine maps the image to, and the
// log records each call. The phone's own call that replaces a file in one step is the device's,
// which knows the object store from the storage card.
#include "coredll.h"

namespace coredll {

FILE* __cdecl DeviceWfopen(const wchar_t* filename, const wchar_t* mode) {
  FILE* file = DESKTOP_CALL(L"msvcrt.dll", _wfopen)(filename, mode);
  const KeptError kept;
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(filename)).MaybeText(desktop::MaybeText(mode)).Flag(file);
  desktop::Ask(channel::Kind::OpenFile, question);
  return file;
}

BOOL WINAPI DeviceDeleteFileW(LPCWSTR lpFileName) {
  const BOOL deleted = DESKTOP_CALL(L"kernel32.dll", DeleteFileW)(lpFileName);
  const bool open = !deleted && GetLastError() == ERROR_SHARING_VIOLATION;
  const KeptError kept;
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(lpFileName)).Flag(deleted).Flag(open);
  desktop::Ask(channel::Kind::DeleteFile, question);
  return deleted;
}

BOOL WINAPI DeviceMoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  const BOOL moved = DESKTOP_CALL(L"kernel32.dll", MoveFileW)(lpExistingFileName, lpNewFileName);
  const KeptError kept;
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(lpExistingFileName)).MaybeText(desktop::MaybeText(lpNewFileName)).Flag(moved);
  desktop::Ask(channel::Kind::MoveFile, question);
  return moved;
}

}  // namespace coredll

extern "C" BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(lpszDestFile)).MaybeText(desktop::MaybeText(lpszSourceFile));
  return coredll::Outcome(desktop::Ask(channel::Kind::DeleteAndRenameFile, question));
}
