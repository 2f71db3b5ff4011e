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
      {u" \t \t12", 12},  // spaces and tabs are the white space before a number
      {u"\t\r\n12", 0},  // line breaks are not
      {u"\n12", 0},
      {u"\f12", 0},
      {u"12abc", 12},  // the number ends at the first other character
      {u"12 34", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-1", -1},
      {u"+5", 5},
      {u"- 5", 0},  // no space between the sign and the digits
      {u"-", 0},
      {u"2147483647", 2147483647},
      {u"-2147483648", -2147483647L - 1},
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

TEST(Strings, WsprintfFormatsEachDocumentedField) {
  enum class Argument { None, Int, Wide, Narrow };
  struct Case {
    const WCHAR* format;
    Argument argument;
    int value;
    const WCHAR* wide;
    const char* narrow;
    const WCHAR* text;
  };
  const Case cases[] = {
      {u"\"%s\"", Argument::Wide, 0, u"\\Program Files\\Tamrisk\\Tamrisk.exe", nullptr,
       u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\""},
      {u"%d", Argument::Int, -12345, nullptr, nullptr, u"-12345"},
      {u"%i", Argument::Int, INT_MIN, nullptr, nullptr, u"-2147483648"},
      {u"%u", Argument::Int, -1, nullptr, nullptr, u"4294967295"},
      {u"[%5d]", Argument::Int, 42, nullptr, nullptr, u"[   42]"},
      {u"[%-5d]", Argument::Int, 42, nullptr, nullptr, u"[42   ]"},
      {u"[%05d]", Argument::Int, -42, nullptr, nullptr, u"[-0042]"},  // zeros after the sign
      {u"[%-05d]", Argument::Int, 42, nullptr, nullptr, u"[42   ]"},  // left-justified: spaces
      {u"[%2d]", Argument::Int, 12345, nullptr, nullptr, u"[12345]"},  // a width never cuts
      {u"[%.3d]", Argument::Int, -7, nullptr, nullptr, u"[-007]"},     // the precision counts digits
      {u"[%8.3d]", Argument::Int, -7, nullptr, nullptr, u"[    -007]"},
      {u"[%08.3d]", Argument::Int, 7, nullptr, nullptr, u"[00000007]"},
      {u"[%.0d]", Argument::Int, 0, nullptr, nullptr, u"[0]"},  // a precision of zero is one
      {u"[%+d]", Argument::Int, 5, nullptr, nullptr, u"[+d]"},   // no flag: '+' is copied
      {u"%x", Argument::Int, 255, nullptr, nullptr, u"ff"},
      {u"%X", Argument::Int, 255, nullptr, nullptr, u"FF"},
      {u"%#x", Argument::Int, 0, nullptr, nullptr, u"0x0"},
      {u"[%#08x]", Argument::Int, 0xBEEF, nullptr, nullptr, u"[0x0000beef]"},  // the prefix is outside the width
      {u"[%-#8X]", Argument::Int, 255, nullptr, nullptr, u"[0XFF      ]"},
      {u"[%#.4x]", Argument::Int, 255, nullptr, nullptr, u"[0x00ff]"},
      {u"%ld", Argument::Int, -123456, nullptr, nullptr, u"-123456"},
      {u"%lX", Argument::Int, 0xABCDEF, nullptr, nullptr, u"ABCDEF"},
      {u"%hd", Argument::Int, 70000, nullptr, nullptr, u"70000"},  // a size before a number changes nothing
      {u"[%c]", Argument::Int, u'Я', nullptr, nullptr, u"[Я]"},
      {u"[%c]", Argument::Int, 0, nullptr, nullptr, u"[]"},  // a zero character is left out
      {u"[%-3c]", Argument::Int, 'A', nullptr, nullptr, u"[A  ]"},
      {u"[%C]", Argument::Int, 'B', nullptr, nullptr, u"[B]"},
      {u"[%hc]", Argument::Int, 'C', nullptr, nullptr, u"[C]"},
      {u"[%10s]", Argument::Wide, 0, u"abc", nullptr, u"[       abc]"},
      {u"[%-10s]", Argument::Wide, 0, u"abc", nullptr, u"[abc       ]"},
      {u"[%010s]", Argument::Wide, 0, u"abc", nullptr, u"[       abc]"},  // strings pad with spaces
      {u"[%5.1s]", Argument::Wide, 0, u"abc", nullptr, u"[    a]"},
      {u"[%.0s]", Argument::Wide, 0, u"abc", nullptr, u"[abc]"},  // a precision of zero cuts nothing
      {u"[%ls]", Argument::Wide, 0, u"wide", nullptr, u"[wide]"},
      {u"[%s]", Argument::Wide, 0, nullptr, nullptr, u"[(null)]"},
      {u"[%S]", Argument::Narrow, 0, nullptr, "narrow", u"[narrow]"},
      {u"[%4.2hs]", Argument::Narrow, 0, nullptr, "narrow", u"[  na]"},
      {u"100%% %d", Argument::Int, 7, nullptr, nullptr, u"100% 7"},
      {u"[%q]", Argument::None, 0, nullptr, nullptr, u"[q]"},  // no type: the character is copied
      {u"ends in %", Argument::None, 0, nullptr, nullptr, u"ends in "},
      {u"cut %5", Argument::None, 0, nullptr, nullptr, u"cut "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.format));
    WCHAR buffer[1024] = u"garbage";
    int length = 0;
    switch (c.argument) {
      case Argument::None:
        length = cecrt::wsprintfW(buffer, c.format);
        break;
      case Argument::Int:
        length = cecrt::wsprintfW(buffer, c.format, c.value);
        break;
      case Argument::Wide:
        length = cecrt::wsprintfW(buffer, c.format, c.wide);
        break;
      case Argument::Narrow:
        length = cecrt::wsprintfW(buffer, c.format, c.narrow);
        break;
    }
    EXPECT_EQ(std::u16string_view(buffer), c.text);
    EXPECT_EQ(length, static_cast<int>(cecrt::wcslen(c.text)));
  }
}

TEST(Strings, WsprintfStopsAtItsLimit) {
  const std::u16string longText(2000, u'x');
  WCHAR buffer[1024];
  EXPECT_EQ(cecrt::wsprintfW(buffer, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(std::u16string_view(buffer), longText.substr(0, 1023));
}

}  // namespace
