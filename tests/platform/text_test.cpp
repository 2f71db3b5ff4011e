// Where the phone's UTF-16 meets the host's UTF-8, and the quoted form of the log and the state.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "device/device.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(Text, WellFormedTextSurvivesBothWays) {
  const std::u16string cases[] = {
      u""s,
      u"cells.cfg"s,
      u"Удалить эту запись?"s,  // two-byte sequences
      u"\u20AC\uFFFF"s,         // three bytes, up to the last unit below the surrogates
      u"\U0001F600"s,           // a surrogate pair: four bytes
      u"\U0010FFFF"s,           // the last code point
      u"a\0b"s,                 // NUL is a character like any other
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(device::Quote(text));
    EXPECT_EQ(device::ToUtf16(device::ToUtf8(text)), text);
  }
  EXPECT_EQ(device::ToUtf8(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"a\xD800z"s, "a\xEF\xBF\xBDz"},
      {u"a\xDC00z"s, "a\xEF\xBF\xBDz"},
      {u"a\xD83D"s, "a\xEF\xBF\xBD"},                            // a high surrogate cut off by the end
      {u"\xDE00\xD83D"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // a pair in the wrong order is two lone halves
      {u"\xD83D\xD83D\xDE00"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high half pairs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(device::ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\x80z", u"a\uFFFDz"},                            // a continuation byte without a lead
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong '/': C0 never leads
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong in three bytes
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong in four bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\xFF", u"\uFFFD\uFFFD"},                      // bytes that never occur
      {"\xE2\x82", u"\uFFFD"},                            // truncated by the end: one for the prefix
      {"\xE2\x82z", u"\uFFFDz"},                          // truncated by a character, which is kept
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xC3", u"\uFFFD"},
      {"a\0b"s, u"a\0b"s},  // NUL is kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(device::ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Text, QuotedTextComesBackAndLeavesTheRest) {
  const std::string cases[] = {
      "",           "plain", "say \"yes\"", "C:\\ and \\\\server", "two\nlines",
      "\\\"",        // an escaped quote after a backslash
      "Сота 12345",  // UTF-8 passes through untouched
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string quoted = device::Quote(text);
    EXPECT_EQ(quoted.find('\n'), std::string::npos) << "a quoted string must stay on its line";
    const std::string line = quoted + " tail";
    std::string_view rest = line;
    EXPECT_EQ(device::Unquote(rest), text);
    EXPECT_EQ(rest, " tail");
  }
  EXPECT_EQ(device::Quote(u"\"\\Windows\\StartUp\""), R"("\"\\Windows\\StartUp\"")");
}

// The log shows device paths as the phone writes them; only quotes and line ends are escaped.
TEST(Text, TheLogQuotesPathsAsThePhoneWritesThem) {
  EXPECT_EQ(device::LogQuote(u"\\Program Files\\Tamrisk\\cells.cfg"), R"("\Program Files\Tamrisk\cells.cfg")");
  EXPECT_EQ(device::LogQuote(u"say \"yes\"\nно"), R"("say \"yes\"\nно")");
}

TEST(Text, UnquoteRefusesWhatQuoteNeverWrites) {
  const std::string_view cases[] = {
      "",
      "plain",      // no opening quote
      " \"lead\"",  // white space before it
      "\"unterminated",
      "\"ends in \\",  // a backslash with nothing to escape
      "\"tab \\t\"",   // an escape that Quote does not use
      "\"\\\"",        // the only quote is escaped
  };
  for (const auto text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    std::string_view rest = text;
    EXPECT_EQ(device::Unquote(rest), std::nullopt);
    EXPECT_EQ(rest, text) << "a refused string is not consumed";
  }
}

}  // namespace
