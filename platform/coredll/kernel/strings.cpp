// coredll, kernel half: the runtime library's wide-character strings.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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

int cecrt::wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

namespace {

// The runtime documents its white space before a number as spaces and tabs alone.
bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t'; }
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Leading spaces and tabs, an optional sign, then decimal digits up to the first other
// character. What a number beyond the range of a long gives is not documented; here its digits
// stop growing at the range's end rather than overflow.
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
  void Put(std::u16string_view text) {
    for (WCHAR c : text) Put(c);
  }
  void Pad(size_t count, WCHAR c) {
    for (; count > 0; --count) Put(c);
  }
  int Finish() {
    buffer_[length_] = 0;
    return static_cast<int>(length_);
  }

 private:
  WCHAR* buffer_;
  size_t length_ = 0;
};

// One conversion of a format: %[-][#][0][width][.precision][h|l]type.
struct Conversion {
  bool left = false;    // '-': padded on the right
  bool prefix = false;  // '#': hexadecimal with 0x or 0X
  bool zeros = false;   // '0': numbers padded with zeros
  size_t width = 0;
  std::optional<size_t> precision;
  WCHAR size = 0;  // 'h', 'l' or none
  WCHAR type = 0;
};

size_t ReadCount(const WCHAR*& format) {
  size_t count = 0;
  for (; IsDigit(*format); ++format)
    count = std::min<size_t>(count * 10 + static_cast<size_t>(*format - u'0'), kWsprintfLimit);
  return count;
}

// Reads the conversion after its '%'; leaves `format` at its type character, which is the
// terminator when the format ends inside the conversion.
Conversion ReadConversion(const WCHAR*& format) {
  Conversion conversion;
  for (;; ++format) {
    if (*format == u'-') {
      conversion.left = true;
    } else if (*format == u'#') {
      conversion.prefix = true;
    } else if (*format == u'0') {
      conversion.zeros = true;
    } else {
      break;
    }
  }
  conversion.width = ReadCount(format);
  if (*format == u'.') {
    ++format;
    conversion.precision = ReadCount(format);
  }
  if (*format == u'h' || *format == u'l') conversion.size = *format++;
  conversion.type = *format;
  return conversion;
}

// The field's text within its width: padded with spaces on the left, or on the right for '-'.
void PutField(Output& out, const Conversion& conversion, std::u16string_view text) {
  const size_t padding = conversion.width > text.size() ? conversion.width - text.size() : 0;
  if (!conversion.left) out.Pad(padding, u' ');
  out.Put(text);
  if (conversion.left) out.Pad(padding, u' ');
}

// A number: its sign, at least `precision` digits (one when none or zero is given), padded to
// the width with zeros after the sign for '0' unless it is left-justified; a hexadecimal
// prefix for '#' stands before the field's width.
void PutNumber(Output& out, const Conversion& conversion, uint32_t magnitude, bool negative) {
  WCHAR digits[34];
  const bool hex = conversion.type == u'x' || conversion.type == u'X';
  FormatMagnitude(magnitude, false, hex ? 16 : 10, digits);
  std::u16string text(digits);
  if (conversion.type == u'X') {
    for (char16_t& c : text) {
      if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
    }
  }
  const size_t precision = std::max<size_t>(conversion.precision.value_or(1), 1);
  if (text.size() < precision) text.insert(0, precision - text.size(), u'0');
  if (negative) text.insert(0, 1, u'-');
  if (conversion.zeros && !conversion.left && text.size() < conversion.width) {
    text.insert(negative ? 1 : 0, conversion.width - text.size(), u'0');
  }
  if (hex && conversion.prefix) out.Put(conversion.type == u'X' ? u"0X" : u"0x");
  PutField(out, conversion, text);
}

// A string, of at most `precision` characters when one above zero is given.
void PutString(Output& out, const Conversion& conversion, std::u16string_view text) {
  if (conversion.precision && *conversion.precision > 0 && text.size() > *conversion.precision)
    text = text.substr(0, *conversion.precision);
  PutField(out, conversion, text);
}

// Single-byte text of the program's code page, of which this platform knows the ASCII part;
// any other byte stands for itself.
std::u16string Widened(const char* text) {
  std::u16string wide;
  for (; *text; ++text) wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return wide;
}

}  // namespace

// Each field that the format documents: the flags '-', '#' and '0', a width, a precision, the
// sizes 'h' and 'l', and the types c, C, d, i, u, x, X, s and S. In this wide-character call
// c and s are wide, C and S single-byte; 'h' makes c and s single-byte and 'l' wide, and a
// size before a number changes nothing. A zero character is left out. Any other character
// after the '%' is copied as it stands, and a '%' at the format's end writes nothing. The
// output stops at the platform's 1024 characters with the terminator.
int cecrt::wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Output out(buffer);
  for (; *format; ++format) {
    if (*format != u'%') {
      out.Put(*format);
      continue;
    }
    ++format;
    const Conversion conversion = ReadConversion(format);
    const bool narrow =
        conversion.size == u'h' || (conversion.size == 0 && (conversion.type == u'C' || conversion.type == u'S'));
    switch (conversion.type) {
      case 0:
        --format;  // the terminator ends the loop
        break;
      case u'c':
      case u'C': {
        const int value = va_arg(args, int);
        const WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(value)) : static_cast<WCHAR>(value);
        if (c != 0) PutField(out, conversion, std::u16string_view(&c, 1));
        break;
      }
      case u's':
      case u'S':
        if (narrow) {
          const char* text = va_arg(args, const char*);
          PutString(out, conversion, text ? Widened(text) : u"(null)");
        } else {
          const WCHAR* text = va_arg(args, const WCHAR*);
          PutString(out, conversion, text ? std::u16string_view(text) : u"(null)");
        }
        break;
      case u'd':
      case u'i': {
        const int value = va_arg(args, int);
        const uint32_t bits = static_cast<uint32_t>(value);
        PutNumber(out, conversion, value < 0 ? 0u - bits : bits, value < 0);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
        PutNumber(out, conversion, va_arg(args, unsigned int), false);
        break;
      default:
        out.Put(conversion.type);
    }
  }
  va_end(args);
  return out.Finish();
}
