// The calls that the programs make of the phone, with the arguments they make them with and in
// the order they make them, as the log records them: the dialog's set-up, the launches on both
// paths of the schedule, the steps of a save, the refresh timer's beat, the switcher's pass.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "driven_image_test.h"
#include "row_name.h"

namespace {

using support::ContainsInOrder;
using support::CountContaining;
using support::kCellList;
using support::kShortcut;
using support::kShortcutText;
using support::kSwitcher;
using support::NoLineContains;

using namespace std::chrono_literals;

const std::string kSwitcherPath = kSwitcher;
const std::string kList = "\"\\Program Files\\Tamrisk\\cells.cfg\"";
// A save's new list is named after the process that writes it: the calls show it as N.
const std::string kNewList = "\"\\Program Files\\Tamrisk\\cells.cfg.N.new\"";
const std::string kLink = "\"\\Windows\\StartUp\\Tamrisk.lnk\"";

// The calls of one program, from the first whose text begins with `from`, that are among `names`
// (the call's platform name, the first word), without the program's name.
std::vector<std::string> CallsOf(const std::vector<std::string>& log, const std::string& program,
                                 const std::string& from, const std::set<std::string>& names) {
  std::vector<std::string> calls;
  const std::string prefix = program + " ";
  bool started = from.empty();
  for (const auto& line : log) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string call = line.substr(prefix.size());
    started = started || call.rfind(from, 0) == 0;
    if (started && names.count(call.substr(0, call.find(' ')))) calls.push_back(call);
  }
  return calls;
}

// The calls with the number in a save's new list's name as N.
std::vector<std::string> WithNewListAsN(std::vector<std::string> calls) {
  static const std::regex number(R"(cells\.cfg\.[0-9]+\.new)");
  for (auto& call : calls) call = std::regex_replace(call, number, "cells.cfg.N.new");
  return calls;
}

class CallsTest : public support::DrivenImageTest {
 protected:
  // The clock all but stands: every time the programs arm and log is exact, and time passes
  // only where a test drives it with `advance`.
  void SetUp() override {
    DrivenImageTest::SetUp();
    StandClockAt("2026-12-22T10:00:00");
    DeviceOk({"cell", "12345"});
  }
  // The times of day of the log's lines that hold the fragment, in order.
  std::vector<std::string> TimesOf(const std::string& fragment) {
    std::vector<std::string> times;
    for (const auto& line : LogLines()) {
      if (line.find(fragment) != std::string::npos) times.push_back(line.substr(11, 8));
    }
    return times;
  }
};

// The calls that each kind of step makes, by their platform names.
const std::set<std::string> kSetUpCalls = {"SHCreateMenuBar", "SHInitDialog", "SetTimer",        "CreateEventW",
                                           "RIL_Initialize",  "_wfopen",      "CeRunAppAtEvent", "CeRunAppAtTime"};
const std::set<std::string> kSaveCalls = {"SetCursor",       "_wfopen",        "DeleteAndRenameFile",
                                          "MoveFileW",       "DeleteFileW",    "SHCreateShortcut",
                                          "CeRunAppAtEvent", "CeRunAppAtTime", "MessageBoxW"};
const std::string kClearEvent = "CeRunAppAtEvent " + kSwitcherPath + " 0";
const std::string kClearTime = "CeRunAppAtTime " + kSwitcherPath + " none";
const std::string kArmTime = "CeRunAppAtTime " + kSwitcherPath + " 2026-12-22T10:10:00";
const std::string kArmWakeup = "CeRunAppAtEvent " + kSwitcherPath + " 11";

struct StepCase {
  const char* name;
  bool shortcut = false;          // the Startup shortcut exists before the run
  const char* blocked = nullptr;  // a folder where the save needs a file
  const char* program;
  const char* input = "";
  std::string from = {};  // the call that the step's calls start with; the first call when empty
  std::set<std::string> names = {};
  std::vector<std::string> expected = {};
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

const StepCase kSteps[] = {
    // The single-instance marker first, then the menu bar, the full screen with the input panel
    // down, the ten-second timer, the first refresh under the settings program's own event, then
    // the list (with none, the old list that a save cut short may have set aside), then the
    // schedule.
    {.name = "opening without the shortcut clears every launch",
     .program = "Settings",
     .names = kSetUpCalls,
     .expected = {"CreateEventW \"TamriskSettings\"", "SHCreateMenuBar 102", "SHInitDialog 0x1 0xc",
                  "SetTimer none 291 10000 -> 1", "CreateEventW \"TamriskEvent2\"", "RIL_Initialize 1 -> 0",
                  "_wfopen " + kList + " \"r\" -> none",
                  "_wfopen \"\\Program Files\\Tamrisk\\cells.cfg.old\" \"r\" -> none",
                  "_wfopen " + kLink + " \"r\" -> none", kClearEvent, kClearTime}},
    {.name = "opening with the shortcut clears, then arms the timed launch and the wake-up",
     .shortcut = true,
     .program = "Settings",
     .from = "_wfopen " + std::string(kLink),
     .names = kSetUpCalls,
     .expected = {"_wfopen " + kLink + " \"r\" -> ok", kClearEvent, kClearTime, kArmTime, kArmWakeup}},
    // The wait cursor around the list, the shortcut and the schedule, in this order; the notice
    // after it.
    {.name = "saving with automatic runs on",
     .program = "Settings",
     .input = "toggle 1006\nmenu 104\nanswer ok\n",
     .from = "SetCursor",
     .names = kSaveCalls,
     .expected = {"SetCursor wait", "_wfopen " + kNewList + " \"w\" -> ok",
                  "DeleteAndRenameFile " + kList + " " + kNewList + " -> failed (no file to replace yet)",
                  "MoveFileW " + kNewList + " " + kList, "_wfopen " + kLink + " \"r\" -> none",
                  "SHCreateShortcut " + kLink + " \"\\\"\\Program Files\\Tamrisk\\Tamrisk.exe\\\"\"", kClearEvent,
                  kClearTime, kArmTime, kArmWakeup, "SetCursor none",
                  "MessageBoxW Dialog \"Настройки сохранены!\" \"Сообщение\" 0x40 -> 1"}},
    {.name = "saving with automatic runs off",
     .shortcut = true,
     .program = "Settings",
     .input = "toggle 1006\nmenu 104\nanswer ok\n",
     .from = "SetCursor",
     .names = kSaveCalls,
     .expected = {"SetCursor wait", "_wfopen " + kNewList + " \"w\" -> ok",
                  "DeleteAndRenameFile " + kList + " " + kNewList + " -> failed (no file to replace yet)",
                  "MoveFileW " + kNewList + " " + kList, "DeleteFileW " + kLink, kClearEvent, kClearTime,
                  "SetCursor none", "MessageBoxW Dialog \"Настройки сохранены!\" \"Сообщение\" 0x40 -> 1"}},
    // The owner learns of the failure in an error box (MB_ICONERROR), after the rest of the save;
    // a list that is there and could not be read at the start is not written over at all.
    {.name = "saving over a list that could not be read",
     .blocked = "\\Program Files\\Tamrisk\\cells.cfg",
     .program = "Settings",
     .input = "menu 104\nanswer ok\n",
     .from = "SetCursor",
     .names = kSaveCalls,
     .expected = {"SetCursor wait", "DeleteFileW " + kLink + " -> failed", kClearEvent, kClearTime, "SetCursor none",
                  "MessageBoxW Dialog \"Не удалось сохранить список сот!\" \"Ошибка\" 0x10 -> 1"}},
    // The switcher's pass under its own event; its error box is a topmost error box.
    {.name = "a pass whose RIL cannot be opened",
     .program = "Tamrisk",
     .input = "answer ok\n",
     .names = {"CreateEventW", "RIL_Initialize", "MessageBoxW", "_wfopen", "CeRunAppAtTime"},
     .expected = {"CreateEventW \"TamriskEvent\"", "RIL_Initialize 1 -> 0x80004005",
                  "MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 1", kArmTime}},
};

// Each row runs a program once on an image of its own and reads back the calls of one kind of
// step.
class StepCallsTest : public CallsTest, public testing::WithParamInterface<StepCase> {};

TEST_P(StepCallsTest, AreMadeInTheirOrder) {
  const StepCase& c = GetParam();
  if (c.shortcut) WriteFile(kShortcut, kShortcutText);
  if (c.blocked) std::filesystem::create_directories(HostFile(c.blocked));
  if (std::string(c.program) == "Tamrisk") DeviceOk({"ril", "init-fails"});
  const support::Outcome run = Device({"run", c.program}, c.input);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithNewListAsN(CallsOf(LogCalls(), std::string(c.program) + ".exe", c.from, c.names)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(CallsTest, StepCallsTest, testing::ValuesIn(kSteps),
                         [](const auto& row) { return support::RowName(row.param.name); });

// The refresh timer's beat, counted on a clock that moves only as `advance` drives it: a refresh
// at the set-up, then one every ten seconds exactly. A wait that ends as a refresh comes due
// ends before it.
TEST_F(CallsTest, TheCurrentCellIsRefreshedEveryTenSeconds) {
  auto dialog = Beside({"run", "Settings"}, "wait 1m\nclose\n");
  WaitForLog("Settings.exe CeRunAppAtTime");
  DeviceOk({"advance", "1m"});
  EXPECT_EQ(dialog->Wait(), 0);
  EXPECT_EQ(TimesOf("Settings.exe RIL_Initialize"),
            (std::vector<std::string>{"10:00:00", "10:00:10", "10:00:20", "10:00:30", "10:00:40", "10:00:50"}));
}

// A refresh whose answer reports cell 0 leaves the cell on the screen as it was.
TEST_F(CallsTest, ARefreshAnsweredWithNoCellLeavesTheShownCell) {
  auto dialog = std::async(std::launch::async, [&] { return Device({"run", "Settings"}, "wait 11s\nshow\n"); });
  WaitForLog("Settings.exe CeRunAppAtTime");
  DeviceOk({"cell", "0"});
  DeviceOk({"advance", "11s"});
  const support::Outcome run = dialog.get();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountContaining(support::Lines(run.out), "1005 static \"12345\""), 1u) << run.out;
  EXPECT_TRUE(ContainsInOrder(LogLines(), {"2026-12-22T10:00:00 Settings.exe RIL result ok 12345",
                                           "2026-12-22T10:00:10 Settings.exe RIL result ok 0"}));
}

// Every opening and every save clears the switcher's launches before it arms them again: the
// phone keeps every wake-up registration it is given, so one that was not cleared would run the
// switcher once more at each wake-up.
TEST_F(CallsTest, OpeningAndSavingLeaveOneLaunchOfEachKind) {
  WriteFile(kShortcut, kShortcutText);
  ASSERT_EQ(Device({"run", "Settings"}).status, 0);
  ASSERT_EQ(Device({"run", "Settings"}, "menu 104\nanswer ok\n").status, 0);
  EXPECT_EQ(CountContaining(Status(), "event " + kSwitcherPath + " wakeup"), 1u);
  EXPECT_EQ(CountContaining(Status(), "timed " + kSwitcherPath), 1u);
  DeviceOk({"log", "--clear"});
  DeviceOk({"wake"});
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe start"), 1u);
}

// The RIL tells of a new cell while a query waits for an answer that never comes; both programs'
// notification callbacks let it pass: the wait goes on for its minute, and ends with no cell.
struct QueryCase {
  const char* program;
  const char* input;
  const char* screen;  // the current cell as the dialog shows it after the query, or nullptr
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.program; }

const QueryCase kQueries[] = {
    {"Tamrisk", "", nullptr},  // no cell: the radio stays on, though 777 is listed
    {"Settings", "show\n", "1005 static \"-1\""},
};

class LocationUpdateTest : public CallsTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(LocationUpdateTest, DuringAQueryChangesNothing) {
  const QueryCase& c = GetParam();
  WriteFile(kCellList, "777\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"radio", "on"});
  DeviceOk({"ril", "silent"});
  const std::string program = std::string(c.program) + ".exe";
  auto run = std::async(std::launch::async, [&] { return Device({"run", c.program}, c.input); });
  WaitForLog(program + " RIL_GetCellTowerInfo");
  DeviceOk({"cell", "777"});
  WaitForLog(program + " RIL notify location update 777");
  DeviceOk({"advance", "1m"});
  const support::Outcome outcome = run.get();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(ContainsInOrder(LogLines(), {"2026-12-22T10:00:00 " + program + " RIL notify location update 777",
                                           "2026-12-22T10:01:00 " + program + " RIL_Deinitialize"}));
  EXPECT_EQ(StatusLine("radio"), "radio on");
  if (c.screen) {
    EXPECT_EQ(CountContaining(support::Lines(outcome.out), c.screen), 1u) << outcome.out;
  }
}

INSTANTIATE_TEST_SUITE_P(CallsTest, LocationUpdateTest, testing::ValuesIn(kQueries),
                         [](const auto& row) { return std::string(row.param.program); });

}  // namespace
