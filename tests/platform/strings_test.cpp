// coredll: the runtime library's wide strings, as the programs parse and build their text.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>

#include "device/device.h"

namespace {

std::string Printable(const WCHAR* text) { return device::Quote(std::u16string_view(text)); }

TEST(Strings, WtolReadsALeadingDecimalNumber) {
  struct Case {
    const WCHAR* text;
    long value;
  };
  const Case cases[] = {
      {u"12", 12},
      {u"0012", 12},
      {u" 12", 12},
      {u"\t\r\n12", 12},
      {u"12abc", 12},  // the number ends at the first other character
      {u"12 34", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-1", -1},
      {u"+5", 5},
      {u"- 5", 0},  // no space between the sign and the digits
      {u"-", 0},
      {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},  // beyond a 32-bit long: saturates
      {u"-2147483648", -2147483647L - 1},
      {u"-2147483649", -2147483647L - 1},
      {u"99999999999999999999", 2147483647},
      {u"\u0661\u0662", 0},  // digits of other scripts are not decimal digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(cecrt::_wtol(c.text), c.value);
  }
}

TEST(Strings, ItowWritesDigitsInTheRadix) {
  struct Case {
    int value;
    int radix;
    const WCHAR* text;
  };
  const Case cases[] = {
      {0, 10, u"0"},
      {12345, 10, u"12345"},
      {-1, 10, u"-1"},
      {INT_MIN, 10, u"-2147483648"},  // its magnitude is no int
      {INT_MAX, 10, u"2147483647"},
      {255, 16, u"ff"},
      {-1, 16, u"ffffffff"},  // other radixes show the bits, unsigned
      {INT_MIN, 16, u"80000000"},
      {5, 2, u"101"},
      {35, 36, u"z"},
      {7, 1, u""},  // no such radix
      {7, 37, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in radix " + std::to_string(c.radix));
    WCHAR buffer[34] = u"garbage";
    EXPECT_EQ(cecrt::_itow(c.value, buffer, c.radix), buffer);
    EXPECT_EQ(std::u16string_view(buffer), c.text);
  }
}

TEST(Strings, WcsrchrFindsTheLastOccurrence) {
  const WCHAR path[] = u"\\Program Files\\Tamrisk\\Tamrisk.exe";
  EXPECT_EQ(cecrt::wcsrchr(path, u'\\'), path + 22);
  EXPECT_EQ(cecrt::wcsrchr(path, u'/'), nullptr);
  EXPECT_EQ(cecrt::wcsrchr(path, u'\0'), path + cecrt::wcslen(path)) << "the terminator is part of the string";
  EXPECT_EQ(cecrt::wcsrchr(u"", u'\\'), nullptr);
}

// Unit by unit, as UTF-16 code units compare: a prefix comes first, and case counts.
TEST(Strings, WcscmpOrdersByUnits) {
  struct Row {
    const WCHAR* a;
    const WCHAR* b;
    int sign;
  };
  const Row rows[] = {
      {.a = u"36#\"x\"", .b = u"36#\"x\"", .sign = 0},
      {.a = u"", .b = u"", .sign = 0},
      {.a = u"36#", .b = u"36#\"x\"", .sign = -1},  // a prefix
      {.a = u"36#\"x\"", .b = u"36#", .sign = 1},
      {.a = u"Tamrisk", .b = u"tamrisk", .sign = -1},  // 'T' before 't'
      {.a = u"\xffff", .b = u"a", .sign = 1},        // units are unsigned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(device::ToUtf8(row.a) + " and " + device::ToUtf8(row.b));
    const int result = cecrt::wcscmp(row.a, row.b);
    EXPECT_EQ((result > 0) - (result < 0), row.sign);
  }
}

TEST(Strings, WcscatAppends) {
  WCHAR buffer[32] = u"";
  EXPECT_EQ(cecrt::wcscat(buffer, u"\\Program Files"), buffer);
  cecrt::wcscat(buffer, u"");
  cecrt::wcscat(buffer, u"\\x");
  EXPECT_EQ(std::u16string_view(buffer), u"\\Program Files\\x");
}

TEST(Strings, WsprintfFormatsWhatTheProgramsUse) {
  WCHAR buffer[1024];
  EXPECT_EQ(cecrt::wsprintfW(buffer, u"\"%s\"", u"\\Program Files\\Tamrisk\\Tamrisk.exe"), 36);
  EXPECT_EQ(std::u16string_view(buffer), u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\"");

  struct Case {
    const WCHAR* format;
    int value;
    const WCHAR* text;
  };
  const Case cases[] = {
      {u"%d", 0, u"0"},    {u"%d", -12345, u"-12345"}, {u"%i", INT_MIN, u"-2147483648"}, {u"%u", -1, u"4294967295"},
      {u"%x", 255, u"ff"}, {u"%c!", u'Я', u"Я!"},      {u"100%% %d", 7, u"100% 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.format));
    EXPECT_EQ(cecrt::wsprintfW(buffer, c.format, c.value), static_cast<int>(cecrt::wcslen(c.text)));
    EXPECT_EQ(std::u16string_view(buffer), c.text);
  }
}

// A conversion that the platform does not implement must not be quietly done otherwise.
TEST(Strings, WsprintfRefusesUnknownConversions) {
  const WCHAR* const formats[] = {
      u"cell %ld",  // a size modifier
      u"%5d",       // a width
      u"%f",       u"%S", u"ends in %",
  };
  for (const WCHAR* format : formats) {
    SCOPED_TRACE(Printable(format));
    WCHAR buffer[64] = u"garbage";
    EXPECT_EQ(cecrt::wsprintfW(buffer, format, 1), 0);
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST(Strings, WsprintfStopsAtItsLimit) {
  const std::u16string longText(2000, u'x');
  WCHAR buffer[1024];
  EXPECT_EQ(cecrt::wsprintfW(buffer, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(std::u16string_view(buffer), longText.substr(0, 1023));
}

}  // namespace
