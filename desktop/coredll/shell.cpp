// coredll for the desktop: the shell's Startup folder and its shortcuts are the device's.
#include "coredll.h"

extern "C" BOOL WINAPI SHGetSpecialFolderPath(HWND, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
  channel::Writer question;
  question.Flag(lpszPath).I32(nFolder).Flag(fCreate);
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::SHGetSpecialFolderPath, question);
  channel::Reader reader(answer);
  const bool done = reader.Flag();
  const DWORD error = reader.U32();
  const std::u16string path = reader.Text();
  if (!done) {
    SetLastError(error);
    return FALSE;
  }
  // The caller's buffer holds MAX_PATH characters, as the phone requires.
  lstrcpynW(lpszPath, desktop::Wide(path), MAX_PATH);
  return TRUE;
}

extern "C" DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget) {
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(szShortcut)).MaybeText(desktop::MaybeText(szTarget));
  return static_cast<DWORD>(desktop::Outcome(desktop::Ask(channel::Kind::SHCreateShortcut, question)));
}
