// Pieces of the device command that no single command line shows whole: the progress line's
// drawing and pace, the wrapping of help, the nearest name to a typo, and CLI11's refusals said
// again in the command's words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "progress.h"
#include "values.h"

namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  tool::Progress::Clock Get() {
    return [this] { return now; };
  }
};

device::DeviceTime At(const char* time) { return *device::ParseTime(time); }

TEST(ProgressTest, ATerminalSeesTheDeviceTimeAndPassesThenASummary) {
  std::ostringstream out;
  ManualClock clock;
  {
    tool::Progress progress("advance", out, true, clock.Get());
    progress.Passed(At("2026-12-22T10:00:00"));
    EXPECT_EQ(out.str(), "\r\033[Kadvance: 1 pass, device time 2026-12-22T10:00:00");
    // Passes within a tenth of a second of the last drawing are counted, not drawn.
    clock.now += 99ms;
    progress.Passed(At("2026-12-22T10:10:00"));
    EXPECT_EQ(out.str(), "\r\033[Kadvance: 1 pass, device time 2026-12-22T10:00:00");
    clock.now += 1ms;
    progress.Passed(At("2026-12-22T10:20:00"));
    EXPECT_TRUE(out.str().ends_with("\r\033[Kadvance: 3 passes, device time 2026-12-22T10:20:00")) << out.str();
    // The command's own line clears the progress line first.
    out.str("");
    progress.Say("cannot start \"\\Gone.exe\"");
    EXPECT_EQ(out.str(), "\r\033[Ktamrisk: cannot start \"\\Gone.exe\"\n");
    out.str("");
    clock.now += 2400ms;
    progress.Finish(At("2026-12-22T10:30:00"));
    EXPECT_EQ(out.str(), "advance: 3 passes to 2026-12-22T10:30:00 in 2.5 s\n");
    out.str("");
  }
  EXPECT_EQ(out.str(), "") << "after the summary, nothing is left to clear";
}

// With its span known, the line shows the share of it played and the time that the rest takes at
// the pace so far; the clock reached without a pass redraws the line too.
TEST(ProgressTest, ASpanShowsItsShareAndTheTimeLeft) {
  std::ostringstream out;
  ManualClock clock;
  tool::Progress progress("replay", out, true, clock.Get());
  progress.Span(At("2026-12-22T10:00:00"), At("2026-12-22T14:00:00"));
  progress.Reached(At("2026-12-22T10:00:00"));
  EXPECT_EQ(out.str(), "\r\033[Kreplay: 0 passes, device time 2026-12-22T10:00:00, 0.0 % of the span");
  clock.now += 3s;
  progress.Passed(At("2026-12-22T11:00:00"));
  EXPECT_TRUE(out.str().ends_with("\r\033[Kreplay: 1 pass, device time 2026-12-22T11:00:00, 25.0 % of the span, 9s left"))
      << out.str();
  clock.now += 6s;
  progress.Reached(At("2026-12-22T13:00:00"));
  EXPECT_TRUE(out.str().ends_with("device time 2026-12-22T13:00:00, 75.0 % of the span, 3s left")) << out.str();
}

TEST(ProgressTest, OffATerminalOnlyTheCommandsOwnLinesAreWritten) {
  std::ostringstream out;
  ManualClock clock;
  tool::Progress progress("wake", out, false, clock.Get());
  progress.Passed(At("2026-12-22T10:00:00"));
  tool::Warn("skipped \"notes.lnk\": not a shortcut");
  progress.Finish(At("2026-12-22T10:00:00"));
  EXPECT_EQ(out.str(), "tamrisk: skipped \"notes.lnk\": not a shortcut\n");
}

TEST(ProgressTest, AnUnfinishedProgressClearsItsLine) {
  std::ostringstream out;
  ManualClock clock;
  {
    tool::Progress progress("boot", out, true, clock.Get());
    progress.Passed(At("2026-12-22T10:00:00"));
  }
  EXPECT_TRUE(out.str().ends_with("\r\033[K")) << out.str();
}

TEST(HelpTest, LinesWrapAtSpacesIndentedAsTheirTextStarts) {
  struct Row {
    const char* why;
    std::string text;
    size_t width;
    std::string wrapped;
  };
  const Row rows[] = {
      {"short lines stay", "a b\nc", 10, "a b\nc"},
      {"prose goes on at its indent", "one two three four", 9, "one two\nthree\nfour"},
      {"an option's line goes on at its description's column", "  --tail N    only the last lines", 24,
       "  --tail N    only the\n              last lines"},
      {"a word longer than the line stands alone", "a abcdefghij b", 5, "a\nabcdefghij\nb"},
      {"a line fits its width exactly", "abcd efgh", 9, "abcd efgh"},
      {"one past the width wraps", "abcd efghi", 9, "abcd\nefghi"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(tool::Wrap(row.text, row.width), row.wrapped);
  }
}

TEST(SuggestionTest, TheNearestNameToASlipOfTheFingers) {
  const std::vector<std::string_view> commands = {"init", "install", "cell", "status", "speed", "stack", "log", "run"};
  struct Row {
    const char* typed;
    std::string suggested;
  };
  const Row rows[] = {
      {"stauts", "; did you mean status?"},  // two letters swapped: one edit
      {"STATUS", "; did you mean status?"},  // case does not count
      {"instal", "; did you mean install?"},
      {"celll", "; did you mean cell?"},
      {"lg", "; did you mean log?"},
      {"xyz", ""},       // nothing near
      {"inxyzll", ""},   // three edits are too many, even for a long word
      {"rm", ""},        // one edit from "run" would be half the word
      {"stat", ""},      // as near to status as to stack: two edits, too far
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(tool::DidYouMean(row.typed, commands), row.suggested);
  }
}

// Every refusal of CLI11's that the command line says again, one row a way of saying it, each
// read on the commands as their own files add them: the rewriting reads CLI11's sentences, so a
// CLI11 that words them otherwise fails here rather than in front of a user.
TEST(RefusalTest, EachOfCLI11sRefusalsIsSaidInTheCommandsWords) {
  constexpr tool::CommandEntry kCommands[] = {
      {"init", "", tool::AddInit},     {"cell", "", tool::AddCell}, {"ril", "", tool::AddRil},
      {"status", "", tool::AddStatus}, {"log", "", tool::AddLog},   {"run", "", tool::AddRun},
  };
  struct Row {
    std::vector<std::string> words;
    std::string refusal;
  };
  const Row rows[] = {
      {{"--bogus"}, "unknown option \"--bogus\" (tamrisk --help lists the options)"},
      {{"stauts"}, "unknown command \"stauts\"; did you mean status? (tamrisk --help lists them)"},
      {{}, "no command given (tamrisk --help lists them)"},
      // The value's own reader names it: CLI11's "N: " before its words goes.
      {{"cell", "12x"}, "cell \"12x\" is not a cell identity: a signed 32-bit decimal number such as 12345 or -1"},
      {{"status", "--verbose"},
       "unknown option \"--verbose\" (tamrisk --help and tamrisk status --help list the options)"},
      // The words after "--" are only run's.
      {{"status", "--", "x"}, "unknown option \"--\" (tamrisk --help and tamrisk status --help list the options)"},
      {{"status", "extra"}, "unexpected argument \"extra\" of status (tamrisk status --help)"},
      {{"ril", "--delay"}, "--delay needs its DURATION (tamrisk ril --help)"},
      {{"init"}, "init needs its DIR (tamrisk init --help)"},
      // Any other sentence of CLI11's, its capital made small, with where help is.
      {{"init", "--on-card=maybe", "dir"}, "could not convert: --on-card = maybe (tamrisk init --help)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    tool::CommandLine line("", "", "");
    line.Add(kCommands);
    try {
      line.Parse(row.words);
      ADD_FAILURE() << "the line was taken";
    } catch (const CLI::ParseError& error) {
      EXPECT_EQ(line.Refusal(error), row.refusal);
    }
  }
}

}  // namespace
