// coredll, kernel half: the shell's special folders and shortcut files.
#include <shellapi.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

// The shortcut's text written whole beside it, at a name of this process's that no shell reads as a
// shortcut, then renamed to the shortcut's name in one step: a shortcut that cannot be written whole
// (a full store) is never left behind, cut short or empty, for a boot to pass over. 0 or errno.
int WriteShortcut(const device::Image& image, std::u16string_view shortcut, std::string_view text) {
  const std::u16string beside =
      std::u16string(shortcut) + u"." + device::ToUtf16(std::to_string(::getpid())) + u".new";
  image.RemoveFile(beside);  // what a write cut short by a kill left: no shortcut of anyone's
  int error = 0;
  {
    const device::HostFile file = image.OpenFile(beside, O_WRONLY | O_CREAT | O_EXCL);
    if (!file) return file.Error();
    error = WriteWhole(file.Fd(), text);
  }
  if (error == 0) error = image.RenameFile(beside, shortcut, device::Image::Rename::ToNewName);
  if (error != 0) image.RemoveFile(beside);
  return error;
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
      const device::Image& image = device::Program::CurrentImage();
      const std::u16string_view shortcut = coredll::View(szShortcut);
      error = image.OpenFile(shortcut, O_PATH)
                  ? ERROR_ALREADY_EXISTS
                  : coredll::FileError(WriteShortcut(image, shortcut, device::ToUtf8(device::FormatShortcut(target))),
                                       szShortcut);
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
