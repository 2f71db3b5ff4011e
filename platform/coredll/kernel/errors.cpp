// coredll, kernel half: the calling thread's last error, and the handling of text that the calls
// share.
#include "coredll/calls.h"
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace coredll {

std::u16string_view View(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

std::string LogString(const WCHAR* text) { return text ? device::LogQuote(View(text)) : "none"; }

std::string LogFlags(DWORD flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(flags));
  return text;
}

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

DWORD FileError(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      // Permissions, a read-only store, a link that leads out of the image, a folder or a FIFO
      // where a file is meant: the file is there and may not be had.
      return ERROR_ACCESS_DENIED;
  }
}

DWORD FileError(int error, const WCHAR* path) {
  if (error != ENOENT) return FileError(error);
  // A separator at the name's end is no folder of its own: the name is the folder's.
  std::u16string_view text = View(path);
  if (EndsInSeparator(path)) text.remove_suffix(1);
  const size_t slash = text.rfind(u'\\');
  if (slash == std::u16string_view::npos) return ERROR_PATH_NOT_FOUND;
  const std::u16string_view folder = slash == 0 ? std::u16string_view(u"\\") : text.substr(0, slash);
  return device::Program::CurrentImage().OpenFolder(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD UndocumentedError(DWORD usual) {
  return device::Program::CurrentImage().Read().errors == device::ErrorCodes::Other ? ERROR_GEN_FAILURE : usual;
}

size_t CopyTerminated(std::u16string_view text, WCHAR* buffer, size_t size) {
  const size_t copied = std::min(text.size(), size - 1);
  text.copy(buffer, copied);
  buffer[copied] = 0;
  return copied;
}

}  // namespace coredll
