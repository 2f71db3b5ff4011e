// coredll: the calling thread's last error.
#include "coredll.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace coredll {

std::u16string_view View(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

std::string LogString(const WCHAR* text) { return text ? device::LogQuote(View(text)) : "none"; }

}  // namespace coredll
