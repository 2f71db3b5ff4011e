// coredll: the shell's special folders and shortcut files.
#include <shellapi.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "coredll.h"

BOOL WINAPI SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
  return coredll::Guarded("SHGetSpecialFolderPath", FALSE, [&]() -> BOOL {
    static_cast<void>(hwndOwner);  // the shell shows no window for a folder that exists
    if (nFolder != CSIDL_STARTUP || !lpszPath) {
      device::Complain("SHGetSpecialFolderPath: only the Startup folder is implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return FALSE;
    }
    const auto host = device::Program::CurrentImage().HostPath(device::kStartupFolder);
    std::error_code error;
    if (fCreate && host) std::filesystem::create_directories(*host, error);
    // The caller's buffer holds MAX_PATH characters, as the phone requires.
    device::kStartupFolder.copy(lpszPath, device::kStartupFolder.size());
    lpszPath[device::kStartupFolder.size()] = 0;
    return TRUE;
  });
}

namespace {

// The shell takes targets of at most this many characters.
constexpr size_t kLongestShortcutTarget = 256;

}  // namespace

// Writes the shortcut in the phone's text form. As on the phone, a shortcut that exists is left
// as it is and the call answers FALSE, and so does a target longer than the shell takes. A
// target that names no program (an empty path, in quotes or not) makes no shortcut.
DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget) {
  return coredll::Guarded("SHCreateShortcut", static_cast<DWORD>(FALSE), [&]() -> DWORD {
    const auto host = szShortcut ? device::Program::CurrentImage().HostPath(coredll::View(szShortcut)) : std::nullopt;
    const std::u16string_view target = coredll::View(szTarget);
    const auto program = device::ShortcutProgram(target);
    const bool tooLong = target.size() > kLongestShortcutTarget;
    bool exists = false;
    bool done = false;
    if (host && program && !program->empty() && !tooLong) {
      const std::string text = device::ToUtf8(device::FormatShortcut(target));
      const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      exists = fd < 0 && errno == EEXIST;
      if (fd >= 0) {
        done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        done = ::close(fd) == 0 && done;
      }
    }
    const char* why = exists ? " (the shortcut exists)" : tooLong ? " (a target longer than 256 characters)" : "";
    device::Log("SHCreateShortcut " + coredll::LogString(szShortcut) + " " + coredll::LogString(szTarget) +
                (done ? "" : std::string(" -> failed") + why));
    if (!done) {
      SetLastError(exists    ? ERROR_ALREADY_EXISTS
                   : tooLong ? ERROR_INVALID_PARAMETER
                   : host    ? ERROR_ACCESS_DENIED
                             : ERROR_PATH_NOT_FOUND);
    }
    return done ? TRUE : FALSE;
  });
}
