// coredll, kernel half: the shell's special folders and shortcut files.
#include <shellapi.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "coredll/calls.h"
#include "device/log.h"
#include "files.h"

namespace {

// The shell takes targets of at most this many characters.
constexpr size_t kLongestShortcutTarget = 256;

// 0 once all of the text is on the host's storage, else errno; a store that takes no more is full.
int WriteWhole(int fd, std::string_view text) {
  errno = 0;
  if (!coredll::WriteAll(fd, text)) return errno != 0 ? errno : ENOSPC;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

// The folder's path, when the folder is there or has been made as asked; otherwise FALSE, with
// the caller's buffer as it was: a folder the owner removed is not made again unless fCreate says
// so.
BOOL WINAPI SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
  return coredll::Guarded("SHGetSpecialFolderPath", FALSE, [&]() -> BOOL {
    static_cast<void>(hwndOwner);  // the shell shows no window for a folder that exists
    if (nFolder != CSIDL_STARTUP || !lpszPath) {
      device::Complain("SHGetSpecialFolderPath: only the Startup folder is implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return FALSE;
    }
    const device::Image& image = device::Program::CurrentImage();
    const int error =
        fCreate ? image.CreateFolders(device::kStartupFolder) : image.OpenFolder(device::kStartupFolder).Error();
    device::Log("SHGetSpecialFolderPath " + std::to_string(nFolder) + " " + (fCreate ? "1" : "0") + " -> " +
                (error == 0 ? device::LogQuote(device::kStartupFolder) : std::string(device::logged::kFailed)));
    if (error != 0) {
      SetLastError(coredll::FileError(error, device::kStartupFolder.data()));
      return FALSE;
    }
    // The caller's buffer holds MAX_PATH characters, as the phone requires.
    device::kStartupFolder.copy(lpszPath, device::kStartupFolder.size());
    lpszPath[device::kStartupFolder.size()] = 0;
    return TRUE;
  });
}

// Writes the shortcut in the phone's text form, synced to the host's storage as the phone's
// object store keeps what it writes. As on the phone, a shortcut that exists is left as it is and
// the call answers FALSE, and so does a target longer than the shell takes. A target that names
// no program (an empty path, in quotes or not) makes no shortcut.
DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget) {
  return coredll::Guarded("SHCreateShortcut", static_cast<DWORD>(FALSE), [&]() -> DWORD {
    const std::u16string_view target = coredll::View(szTarget);
    const auto program = device::ShortcutProgram(target);
    const bool tooLong = target.size() > kLongestShortcutTarget;
    DWORD error = tooLong || !szShortcut ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED;
    if (szShortcut && program && !program->empty() && !tooLong) {
      const std::string text = device::ToUtf8(device::FormatShortcut(target));
      const device::HostFile file =
          device::Program::CurrentImage().OpenFile(coredll::View(szShortcut), O_WRONLY | O_CREAT | O_EXCL);
      if (!file) {
        error = coredll::FileError(file.Error(), szShortcut);
      } else {
        error = coredll::FileError(WriteWhole(file.Fd(), text));
      }
    }
    const bool done = error == ERROR_SUCCESS;
    const char* why = error == ERROR_ALREADY_EXISTS ? " (the shortcut exists)"
                      : tooLong                     ? " (a target longer than 256 characters)"
                                                    : "";
    device::Log("SHCreateShortcut " + coredll::LogString(szShortcut) + " " + coredll::LogString(szTarget) +
                (done ? "" : std::string(" -> failed") + why));
    if (!done) SetLastError(error);
    return done ? TRUE : FALSE;
  });
}
