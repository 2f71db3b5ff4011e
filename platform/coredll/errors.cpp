// coredll: the calling thread's last error, and the handling of text that the calls share.
#include "coredll.h"

#include <algorithm>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace coredll {

std::u16string_view View(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

std::string LogString(const WCHAR* text) { return text ? device::LogQuote(View(text)) : "none"; }

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

size_t CopyTerminated(std::u16string_view text, WCHAR* buffer, size_t size) {
  const size_t copied = std::min(text.size(), size - 1);
  text.copy(buffer, copied);
  buffer[copied] = 0;
  return copied;
}

}  // namespace coredll
