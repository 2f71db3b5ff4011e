// coredll for the desktop: files are Wine's, on the drive that Wine maps the image to, and the
// device has its part of each call: the log's line; the last error of a failure, which the device
// may give as one other code (`tamrisk errors other`); and the mark of the storage card's folders,
// a file system that Wine does not know is mounted. The phone's own call that replaces a file in
// one step is the device's, which knows the object store from the storage card.
#include "coredll.h"

#include <functional>

namespace coredll {
namespace {

// The device's part of a file call that Wine has made, `failed` or not. Its answer is the last
// error that a failure leaves, then the call's own fields, which `read` takes; a success keeps
// the last error that the call left.
void AskAfter(channel::Kind kind, channel::Writer what, bool failed,
              const std::function<void(channel::Reader&)>& read = {}) {
  const DWORD error = GetLastError();
  const std::vector<uint8_t> answer = desktop::Ask(kind, what.U32(failed ? error : ERROR_SUCCESS));
  channel::Reader reader(answer);
  const DWORD left = reader.U32();
  if (read) read(reader);
  SetLastError(failed && reader.Ok() ? left : error);
}

}  // namespace

FILE* __cdecl DeviceWfopen(const wchar_t* filename, const wchar_t* mode) {
  FILE* file = DESKTOP_CALL(L"msvcrt.dll", _wfopen)(filename, mode);
  AskAfter(channel::Kind::OpenFile,
           channel::Writer().MaybeText(desktop::MaybeText(filename)).MaybeText(desktop::MaybeText(mode)).Flag(file),
           !file);
  return file;
}

BOOL WINAPI DeviceDeleteFileW(LPCWSTR lpFileName) {
  const BOOL deleted = DESKTOP_CALL(L"kernel32.dll", DeleteFileW)(lpFileName);
  const bool open = !deleted && GetLastError() == ERROR_SHARING_VIOLATION;
  AskAfter(channel::Kind::DeleteFile,
           channel::Writer().MaybeText(desktop::MaybeText(lpFileName)).Flag(deleted).Flag(open), !deleted);
  return deleted;
}

BOOL WINAPI DeviceMoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  const BOOL moved = DESKTOP_CALL(L"kernel32.dll", MoveFileW)(lpExistingFileName, lpNewFileName);
  AskAfter(channel::Kind::MoveFile,
           channel::Writer()
               .MaybeText(desktop::MaybeText(lpExistingFileName))
               .MaybeText(desktop::MaybeText(lpNewFileName))
               .Flag(moved),
           !moved);
  return moved;
}

DWORD WINAPI DeviceGetFileAttributesW(LPCWSTR lpFileName) {
  const DWORD attributes = DESKTOP_CALL(L"kernel32.dll", GetFileAttributesW)(lpFileName);
  DWORD marked = attributes;
  AskAfter(channel::Kind::GetFileAttributes,
           channel::Writer().MaybeText(desktop::MaybeText(lpFileName)).U32(attributes),
           attributes == INVALID_FILE_ATTRIBUTES, [&](channel::Reader& reader) { marked = reader.U32(); });
  return marked;
}

}  // namespace coredll

extern "C" BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile) {
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(lpszDestFile)).MaybeText(desktop::MaybeText(lpszSourceFile));
  return desktop::Outcome(desktop::Ask(channel::Kind::DeleteAndRenameFile, question));
}
