// coredll for the desktop: the program's module path is its device path.
#include "coredll.h"

namespace coredll {

DWORD WINAPI DeviceGetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule && hModule != GetModuleHandleW(nullptr)) {
    return DESKTOP_CALL(L"kernel32.dll", GetModuleFileNameW)(hModule, lpFilename, nSize);
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path that does not fit is cut to the buffer, terminated, and answered with nSize.
  const std::u16string& path = desktop::ProgramPath();
  const size_t copied = std::min<size_t>(path.size(), nSize - 1);
  path.copy(reinterpret_cast<char16_t*>(lpFilename), copied);
  lpFilename[copied] = 0;
  if (copied < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return static_cast<DWORD>(copied);
}

}  // namespace coredll
