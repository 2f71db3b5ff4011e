// coredll, kernel half: the runtime library's wide-character strings.
#include <cstdarg>
#include <cstdint>
#include <limits>

#include "coredll/calls.h"

size_t cecrt::wcslen(const WCHAR* text) {
  const WCHAR* end = text;
  while (*end) ++end;
  return static_cast<size_t>(end - text);
}

WCHAR* cecrt::wcscpy(WCHAR* destination, const WCHAR* source) {
  WCHAR* out = destination;
  while ((*out++ = *source++) != 0) {
  }
  return destination;
}

WCHAR* cecrt::wcscat(WCHAR* destination, const WCHAR* source) {
  cecrt::wcscpy(destination + cecrt::wcslen(destination), source);
  return destination;
}

WCHAR* cecrt::wcsrchr(const WCHAR* text, WCHAR character) {
  const WCHAR* found = nullptr;
  for (;; ++text) {
    if (*text == character) found = text;
    if (*text == 0) break;
  }
  return const_cast<WCHAR*>(found);
}

namespace {

bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Leading white space, an optional sign, then decimal digits up to the first other character.
// Digits beyond the range of a long saturate at its end, as the phone's runtime does.
long cecrt::_wtol(const WCHAR* text) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  int64_t magnitude = 0;
  const int64_t limit = negative ? kMax + 1 : kMax;
  for (; IsDigit(*text); ++text) {
    magnitude = magnitude * 10 + (*text - u'0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<long>(negative ? -magnitude : magnitude);
}

namespace {

// Writes the digits of magnitude in the radix (2..36) after an optional minus sign.
WCHAR* FormatMagnitude(uint32_t magnitude, bool negative, int radix, WCHAR* buffer) {
  WCHAR digits[33];
  int count = 0;
  do {
    const uint32_t digit = magnitude % static_cast<uint32_t>(radix);
    digits[count++] = static_cast<WCHAR>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  WCHAR* out = buffer;
  if (negative) *out++ = u'-';
  while (count > 0) *out++ = digits[--count];
  *out = 0;
  return buffer;
}

}  // namespace

WCHAR* cecrt::_itow(int value, WCHAR* buffer, int radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // Only decimal text is signed; other radixes show the value's two's-complement bits.
  const bool negative = radix == 10 && value < 0;
  const uint32_t bits = static_cast<uint32_t>(value);
  return FormatMagnitude(negative ? 0u - bits : bits, negative, radix, buffer);
}

namespace {

constexpr size_t kWsprintfLimit = 1024;  // the platform's own bound on wsprintf output

class Output {
 public:
  explicit Output(WCHAR* buffer) : buffer_(buffer) {}
  void Put(WCHAR c) {
    if (length_ + 1 < kWsprintfLimit) buffer_[length_++] = c;
  }
  void Put(const WCHAR* text) {
    while (*text) Put(*text++);
  }
  int Finish() {
    buffer_[length_] = 0;
    return static_cast<int>(length_);
  }

 private:
  WCHAR* buffer_;
  size_t length_ = 0;
};

}  // namespace

// The conversions %s (a wide string), %c, %d, %i, %u, %x and %%; anything else is refused.
int cecrt::wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Output out(buffer);
  bool refused = false;
  // A refused conversion may be the terminator itself: the loop stops before reading past it.
  for (; !refused && *format; ++format) {
    if (*format != u'%') {
      out.Put(*format);
      continue;
    }
    WCHAR number[34];
    switch (*++format) {
      case u'%':
        out.Put(u'%');
        break;
      case u's': {
        const WCHAR* text = va_arg(args, const WCHAR*);
        out.Put(text ? text : u"(null)");
        break;
      }
      case u'c':
        out.Put(static_cast<WCHAR>(va_arg(args, int)));
        break;
      case u'd':
      case u'i':
        out.Put(cecrt::_itow(va_arg(args, int), number, 10));
        break;
      case u'u':
        out.Put(FormatMagnitude(va_arg(args, unsigned int), false, 10, number));
        break;
      case u'x':
        out.Put(FormatMagnitude(va_arg(args, unsigned int), false, 16, number));
        break;
      default:
        refused = true;
    }
  }
  va_end(args);
  if (refused) {
    device::Complain("wsprintfW: a conversion that this platform does not implement");
    buffer[0] = 0;
    return 0;
  }
  return out.Finish();
}
