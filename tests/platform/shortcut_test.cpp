// The phone's text form of a shortcut: the command's length, '#', the command.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/device.h"

namespace {

constexpr std::u16string_view kSwitcherCommand = u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";

TEST(Shortcut, TheSwitchersShortcut) {
  EXPECT_EQ(device::FormatShortcut(kSwitcherCommand), u"36#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"");
  EXPECT_EQ(device::ParseShortcut(device::FormatShortcut(kSwitcherCommand)), kSwitcherCommand);
  EXPECT_EQ(device::ShortcutProgram(kSwitcherCommand), u"\\Program Files\\Tamrisk\\Tamrisk.exe");
}

TEST(Shortcut, ParsingChecksTheCount) {
  struct Case {
    std::u16string_view text;
    std::optional<std::u16string> command;
  };
  const Case cases[] = {
      {u"36#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"\r\n", std::u16string(kSwitcherCommand)},  // as an editor saves it
      {u"36#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"\n", std::u16string(kSwitcherCommand)},
      {u"35#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"", std::nullopt},
      {u"37#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"", std::nullopt},
      {u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\"", std::nullopt},  // no '#'
      {u"#abc", std::nullopt},                                       // no count
      {u"x3#abc", std::nullopt},
      {u"-3#abc", std::nullopt},
      {u"0#", std::nullopt},  // no command
      {u"", std::nullopt},
      {u"3#a#c", u"a#c"},                 // the first '#' ends the count
      {u"2#Уд", u"Уд"},                   // characters, not bytes
      {u"0000000003#abc", std::nullopt},  // ten digits: refused before the count can overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(c.text));
    EXPECT_EQ(device::ParseShortcut(c.text), c.command);
  }
}

TEST(Shortcut, TheProgramOfACommand) {
  struct Case {
    std::u16string_view command;
    std::optional<std::u16string> program;
  };
  const Case cases[] = {
      {u"\"\\My Programs\\a b.exe\" -x", u"\\My Programs\\a b.exe"},
      {u"\\Windows\\calc.exe -x", u"\\Windows\\calc.exe"},
      {u"\\Windows\\calc.exe", u"\\Windows\\calc.exe"},
      {u"\"\\Windows\\unterminated.exe", std::nullopt},
      {u"\"\"", std::nullopt},
      {u"", std::nullopt},
      {u" \\Windows\\calc.exe", std::nullopt},  // a leading space: the first word is empty
      {u" ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(c.command));
    EXPECT_EQ(device::ShortcutProgram(c.command), c.program);
  }
}

}  // namespace
