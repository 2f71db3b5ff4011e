// The phone's text form of a shortcut: the command's length, '#', the command; and the shell's
// making of one, which leaves a shortcut that exists alone and refuses a target too long for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>

#include "attached_program_test.h"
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

class ShellShortcut : public devicetest::AttachedProgramTest {};

TEST_F(ShellShortcut, IsMadeOnceAndOnlyForATargetTheShellHolds) {
  constexpr std::u16string_view kLink = u"\\Windows\\StartUp\\Tamrisk.lnk";
  // A quoted program path of the given length in all.
  const auto quoted = [](size_t length) {
    return u"\"" + devicetest::PathOfLength(length - 2, u"Tamrisk.exe") + u"\"";
  };
  struct Case {
    const char* name;
    std::u16string target;
    bool made;
    DWORD error;
  };
  const Case cases[] = {
      {"the switcher", std::u16string(kSwitcherCommand), true, 0},
      {"a target of 256 characters, the most the shell holds", quoted(256), true, 0},
      {"a target of 257 characters", quoted(257), false, ERROR_INVALID_PARAMETER},
      {"the 261 of a quoted path of 259", quoted(261), false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Host(kLink));
    std::u16string link(kLink);
    std::u16string target = c.target;
    SetLastError(0);
    EXPECT_EQ(SHCreateShortcut(link.data(), target.data()), static_cast<DWORD>(c.made ? TRUE : FALSE));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(ReadHostFile(kLink),
              c.made ? std::optional(device::ToUtf8(device::FormatShortcut(c.target))) : std::nullopt);
  }

  // A shortcut that exists is left as it is, whatever the new target.
  WriteHostFile(kLink, "3#abc");
  std::u16string link(kLink);
  std::u16string target(kSwitcherCommand);
  SetLastError(0);
  EXPECT_EQ(SHCreateShortcut(link.data(), target.data()), static_cast<DWORD>(FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadHostFile(kLink), "3#abc");
  EXPECT_TRUE(Logged({"SHCreateShortcut \"\\Windows\\StartUp\\Tamrisk.lnk\" "
                      "\"\\\"\\Program Files\\Tamrisk\\Tamrisk.exe\\\"\" -> failed (the shortcut exists)"}));
}

}  // namespace
