// coredll: the shell's special folders and shortcut files.
#include <shellapi.h>

#include <fcntl.h>
#include <unistd.h>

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

// Writes the shortcut in the phone's text form; an existing file of that name is replaced. A
// target that names no program (an empty path, in quotes or not) makes no shortcut.
DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget) {
  return coredll::Guarded("SHCreateShortcut", static_cast<DWORD>(FALSE), [&]() -> DWORD {
    const auto host = szShortcut ? device::Program::CurrentImage().HostPath(coredll::View(szShortcut)) : std::nullopt;
    const auto program = device::ShortcutProgram(coredll::View(szTarget));
    bool done = false;
    if (host && program && !program->empty()) {
      const std::string text = device::ToUtf8(device::FormatShortcut(coredll::View(szTarget)));
      const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        done = ::close(fd) == 0 && done;
      }
    }
    device::Log("SHCreateShortcut " + coredll::LogString(szShortcut) + " " + coredll::LogString(szTarget) +
                (done ? "" : " -> failed"));
    if (!done) SetLastError(host ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return done ? TRUE : FALSE;
  });
}
