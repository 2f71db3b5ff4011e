// The log's lines as its readers take them apart: the process that each names, and the lines of
// what the device decides, in the form that the writers give them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/log.h"

namespace {

TEST(LogLines, EachNamesTheStartThatWroteIt) {
  struct Case {
    const char* line;
    std::optional<device::LoggedProcess> process;  // nullopt: not a line of the log
    const char* text;
  };
  const Case cases[] = {
      {"2026-12-22T10:00:00 Tamrisk.exe[12] RIL_Initialize 1 -> 0", device::LoggedProcess{"Tamrisk.exe", 12},
       "RIL_Initialize 1 -> 0"},
      {"2026-12-22T10:00:00 device[3] boot", device::LoggedProcess{"device", 3}, "boot"},
      // A file name may hold spaces and brackets: the name runs to the first "[N]" before a space.
      {"2026-12-22T10:00:00 My App.exe[7] start", device::LoggedProcess{"My App.exe", 7}, "start"},
      {"2026-12-22T10:00:00 A[1].exe[7] exit 0", device::LoggedProcess{"A[1].exe", 7}, "exit 0"},
      {"2026-12-22T10:00:00 A.exe[7] _wfopen \"\\x[2] y\" \"r\" -> ok", device::LoggedProcess{"A.exe", 7},
       "_wfopen \"\\x[2] y\" \"r\" -> ok"},
      {"2026-12-22T10:00:00 Tamrisk.exe[18446744073709551615] start",
       device::LoggedProcess{"Tamrisk.exe", 18446744073709551615u}, "start"},
      {"2026-12-22T10:00:00 Tamrisk.exe start", std::nullopt, ""},  // a line of a log that named no starts
      {"2026-12-22T10:00:00 Tamrisk.exe[0] start", std::nullopt, ""},
      {"2026-12-22T10:00:00 Tamrisk.exe[012] start", std::nullopt, ""},  // a number has one text
      {"2026-12-22T10:00:00 Tamrisk.exe[-1] start", std::nullopt, ""},
      {"2026-12-22T10:00:00 Tamrisk.exe[18446744073709551616] start", std::nullopt, ""},  // past 64 bits
      {"2026-12-22T10:00:00 [4] start", std::nullopt, ""},                                // no program
      {"2026-12-22T10:00:00 Tamrisk.exe[4]", std::nullopt, ""},                           // no text
      {"2026-12-22T10:00:00 Tamrisk.exe[4", std::nullopt, ""},
      {"2026-12-22T25:00:00 Tamrisk.exe[4] start", std::nullopt, ""},
      {"2026-12-22T10:0", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto line = device::ParseLogLine(c.line);
    ASSERT_EQ(line.has_value(), c.process.has_value());
    if (!line) continue;
    EXPECT_EQ(device::FormatTime(line->time), "2026-12-22T10:00:00");
    EXPECT_EQ(line->process, *c.process);
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(device::FormatLogLine(line->time, line->process, line->text), std::string(c.line) + "\n");
  }
  // From the year 10000 the time is a character longer, and still read back.
  const std::string late = "10000-01-01T01:00:00 Tamrisk.exe[4] exit 0";
  const auto line = device::ParseLogLine(late);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(device::FormatLogLine(line->time, line->process, line->text), late + "\n");
}

TEST(LogLines, WhatTheDeviceDecidesReadsBackAsWritten) {
  const device::LoggedProcess pass{"Tamrisk.exe", 12};
  const device::Launch launches[] = {
      {"\\Program Files\\Tamrisk\\Tamrisk.exe", device::LaunchKind::Timed, "", pass},
      {"\\Program Files\\Tamrisk\\Tamrisk.exe", device::LaunchKind::Startup, "A \"one\".lnk", pass},
      {"\\My \"App\".exe", device::LaunchKind::Run, "", {"My \"App\".exe", 3}},
  };
  EXPECT_EQ(device::FormatLaunch(launches[1]),
            "launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" startup \"A \\\"one\\\".lnk\" -> Tamrisk.exe[12]");
  for (const device::Launch& launch : launches) {
    SCOPED_TRACE(device::FormatLaunch(launch));
    const auto read = device::ParseLaunch(device::FormatLaunch(launch));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path, launch.path);
    EXPECT_EQ(read->kind, launch.kind);
    EXPECT_EQ(read->shortcut, launch.shortcut);
    EXPECT_EQ(read->started, launch.started);
  }

  using device::RadioMode;
  const device::RadioChange changes[] = {{RadioMode::Connectable, RadioMode::Off, std::nullopt},
                                         {RadioMode::Off, RadioMode::Connectable, pass},
                                         {RadioMode::Discoverable, RadioMode::Connectable, std::nullopt}};
  EXPECT_EQ(device::FormatRadioChange(changes[1]), "radio off -> on for Tamrisk.exe[12]");
  EXPECT_EQ(device::FormatRadioChange(changes[2]), "radio discoverable -> on");
  for (const device::RadioChange& change : changes) {
    SCOPED_TRACE(device::FormatRadioChange(change));
    const auto read = device::ParseRadioChange(device::FormatRadioChange(change));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->before, change.before);
    EXPECT_EQ(read->after, change.after);
    EXPECT_EQ(read->forProcess, change.forProcess);
  }

  const device::BoxUp boxes[] = {{"Error!", "RIL_Initialize failed.", device::BoxButtons::Ok},
                                 {"Удаление", "Say \"no\"\nthen", device::BoxButtons::YesNo},
                                 {"Probe", "Go on?", device::BoxButtons::OkCancel}};
  EXPECT_EQ(device::FormatBoxUp(boxes[1]), "box up \"Удаление\" \"Say \\\"no\\\"\\nthen\" yes no");
  for (const device::BoxUp& box : boxes) {
    SCOPED_TRACE(device::FormatBoxUp(box));
    const auto read = device::ParseBoxUp(device::FormatBoxUp(box));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->caption, box.caption);
    EXPECT_EQ(read->text, box.text);
    EXPECT_EQ(read->buttons, box.buttons);
  }

  const device::BoxAnswer answers[] = {
      {device::BoxButton::Ok, device::Answerer::Owner, pass},
      {device::BoxButton::Yes, device::Answerer::Screen, std::nullopt},
      {device::BoxButton::No, device::Answerer::Script, std::nullopt},
      {device::BoxButton::No, device::Answerer::EndOfInput, std::nullopt},
      {device::BoxButton::Ok, device::Answerer::Route, pass},
      {device::BoxButton::Cancel, device::Answerer::Script, std::nullopt},
  };
  EXPECT_EQ(device::FormatBoxAnswer(answers[0]), "box answered ok by device answer for Tamrisk.exe[12]");
  EXPECT_EQ(device::FormatBoxAnswer(answers[3]), "box answered no by end of input");
  for (const device::BoxAnswer& answer : answers) {
    SCOPED_TRACE(device::FormatBoxAnswer(answer));
    const auto read = device::ParseBoxAnswer(device::FormatBoxAnswer(answer));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->button, answer.button);
    EXPECT_EQ(read->by, answer.by);
    EXPECT_EQ(read->forProcess, answer.forProcess);
  }

  const device::Halt halts[] = {{std::nullopt}, {pass}};
  EXPECT_EQ(device::FormatHalt(halts[1]), "halt for Tamrisk.exe[12]");
  for (const device::Halt& halt : halts) {
    SCOPED_TRACE(device::FormatHalt(halt));
    const auto read = device::ParseHalt(device::FormatHalt(halt));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->forProcess, halt.forProcess);
  }
}

// Lines that are not what the device decides, or are cut short, read as none of it.
TEST(LogLines, OtherLinesAreNoneOfWhatTheDeviceDecides) {
  const char* const lines[] = {
      "launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed",  // no start named
      "launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" walked -> Tamrisk.exe[2]",
      "launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" startup -> Tamrisk.exe[2]",  // no shortcut
      "radio on -> maybe",
      "radio on -> connectable",  // the connectable mode is named on
      "radio on",
      "radio on -> off for Tamrisk.exe",
      "box up \"Error!\" \"text\"",
      "box up \"Error!\" ok",
      "box answered maybe by script",
      "box answered ok by the cat",
      "box answered ok",
      "RIL_Initialize 1 -> 0",
      "halted",
      "halt for Tamrisk.exe",
      "halt Tamrisk.exe[2]",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(device::ParseLaunch(line).has_value());
    EXPECT_FALSE(device::ParseRadioChange(line).has_value());
    EXPECT_FALSE(device::ParseBoxUp(line).has_value());
    EXPECT_FALSE(device::ParseBoxAnswer(line).has_value());
    EXPECT_FALSE(device::ParseHalt(line).has_value());
  }
}

}  // namespace
