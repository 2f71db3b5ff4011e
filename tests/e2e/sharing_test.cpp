// Programs that run at once on one device: queries that wait on the device's named events, passes
// launched by the device whose message boxes wait for the owner, and advances that take turns at
// the clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel/console.h"
#include "device/log.h"
#include "driven_image_test.h"

namespace {

using support::ContainsInOrder;
using support::CountContaining;
using support::kSwitcher;
using support::NoLineContains;

using namespace std::chrono_literals;

class SharingTest : public support::DrivenImageTest {
 protected:
  // The clock all but stands unless a test sets a speed: a query waits for its answer for as long
  // as the test needs, and the times armed are exact.
  void SetUp() override {
    DrivenImageTest::SetUp();
    StandClockAt("2026-12-22T10:00:00");
    DeviceOk({"cell", "12"});
    WriteFile(support::kCellList, "12\n");
  }

  // The device seconds of the day at which the log's lines with the fragment stand, in order.
  std::vector<int> SecondsOf(const std::string& fragment) {
    std::vector<int> seconds;
    for (const auto& line : LogLines()) {
      if (line.find(fragment) == std::string::npos) continue;
      seconds.push_back(std::stoi(line.substr(11, 2)) * 3600 + std::stoi(line.substr(14, 2)) * 60 +
                        std::stoi(line.substr(17, 2)));
    }
    return seconds;
  }
  // Arms the switcher's launches as the owner does: the check box ticked and saved.
  void EnableAutomaticRuns() {
    const support::Outcome run = Device({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
    ASSERT_EQ(run.status, 0) << run.err;
  }
};

// The two programs query under names of their own: an answer to the switcher sets its event, not
// the one that the dialog's refresh waits on. The clock all but stands until the pass is over, so
// that the refresh waits for its answer for as long as the pass takes.
TEST_F(SharingTest, ARefreshAndAPassNeverEndEachOthersWait) {
  DeviceOk({"ril", "answer", "--delay", "50s"});
  auto dialog = Beside({"run", "Settings"}, "close\n");
  WaitForLog("Settings.exe RIL_GetCellTowerInfo");
  DeviceOk({"ril", "early"});  // the pass is answered at once, while the refresh still waits
  auto pass = Beside({"run", "Tamrisk"});
  WaitForLog("Tamrisk.exe RIL_Deinitialize");
  DeviceOk({"speed", "1000"});  // the refresh's own answer comes 50 ms later
  EXPECT_EQ(pass->Wait(), 0);
  EXPECT_EQ(dialog->Wait(), 0);

  const auto asked = SecondsOf("Settings.exe RIL_GetCellTowerInfo");
  const auto answered = SecondsOf("Settings.exe RIL result ok 12");
  const auto ended = SecondsOf("Settings.exe RIL_Deinitialize");
  ASSERT_FALSE(asked.empty());
  ASSERT_FALSE(answered.empty()) << "the refresh waited for its own answer";
  ASSERT_FALSE(ended.empty());
  EXPECT_GE(answered[0] - asked[0], 50);
  EXPECT_GE(ended[0], answered[0]);
  EXPECT_TRUE(ContainsInOrder(LogCalls(), {"Settings.exe CreateEventW \"TamriskEvent2\""}));
  EXPECT_TRUE(ContainsInOrder(LogCalls(), {"Tamrisk.exe CreateEventW \"TamriskEvent\""}));
}

// Two passes at once share one event: the answer to the second ends the first one's wait, which
// has no cell then and leaves the radio alone; the second waits its minute out. The clock all but
// stands until the first has ended, so that its own answer cannot come first on a slow machine.
TEST_F(SharingTest, TwoPassesAtOnceShareOneEvent) {
  DeviceOk({"radio", "on"});
  DeviceOk({"ril", "answer", "--delay", "50s"});
  auto first = Beside({"run", "Tamrisk"});
  WaitForLog("Tamrisk.exe RIL_GetCellTowerInfo");
  DeviceOk({"ril", "early"});
  auto second = Beside({"run", "Tamrisk"});
  WaitForLog("Tamrisk.exe RIL_Deinitialize");  // the first, at the second's answer
  DeviceOk({"speed", "1000"});                 // the second waits its minute out in 60 ms
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(second->Wait(), 0);

  const auto asked = SecondsOf("Tamrisk.exe RIL_GetCellTowerInfo");
  const auto ended = SecondsOf("Tamrisk.exe RIL_Deinitialize");
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe RIL result ok"), 1u) << "the first answer never came";
  EXPECT_LT(ended[0] - asked[0], 50) << "the first pass ended at the second one's answer";
  EXPECT_GE(ended[1] - asked[1], 60) << "the second pass found its signal taken";
  EXPECT_TRUE(ContainsInOrder(LogCalls(), {"Tamrisk.exe CreateEventW \"TamriskEvent\"",
                                           "Tamrisk.exe CreateEventW \"TamriskEvent\" -> exists"}));
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe CeRunAppAtTime"), 2u);
  EXPECT_EQ(StatusLine("radio"), "radio off") << "the second pass had its cell";
}

// A pass that the device launched has no user: its error box stays up, and the ten-minute cycle
// stands until the owner answers; the clock goes on meanwhile.
TEST_F(SharingTest, ALaunchedPassesBoxWaitsForTheOwner) {
  EnableAutomaticRuns();
  DeviceOk({"ril", "init-fails"});

  DeviceOk({"advance", "30m"});
  const std::string box = "box \"Tamrisk.exe\" 2026-12-22T10:10:00 \"Error!\" \"RIL_Initialize failed.\" ok";
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:30:00");
  EXPECT_EQ(StatusLine("box"), box);
  EXPECT_EQ(StatusLine("timed"), "") << "nothing is armed while the box waits";
  EXPECT_TRUE(
      ContainsInOrder(LogLines(), {"2026-12-22T10:10:00 Tamrisk.exe box up \"Error!\" \"RIL_Initialize failed.\" ok"}));
  EXPECT_TRUE(NoLineContains(LogCalls(), "box answered ok by device answer"));
  EXPECT_TRUE(NoLineContains(LogCalls(), "Tamrisk.exe MessageBoxW")) << "the call has not returned";

  DeviceOk({"advance", "1h"});
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T11:30:00");
  EXPECT_EQ(StatusLine("box"), box);
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe start"), 1u) << "nothing more ran";

  const support::Outcome wrong = Device({"answer", "yes"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("has no \"yes\" button"), std::string::npos) << wrong.err;

  DeviceOk({"answer", "ok"});
  EXPECT_EQ(StatusLine("box"), "");
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T11:40:00")
      << "armed from the time of the answer";
  const auto lines = LogLines();
  EXPECT_TRUE(ContainsInOrder(lines, {
                                         "2026-12-22T11:30:00 device box answered ok by device answer for Tamrisk.exe",
                                         "2026-12-22T11:30:00 Tamrisk.exe MessageBoxW none \"RIL_Initialize failed.\" "
                                         "\"Error!\" 0x40010 -> 1",
                                         "2026-12-22T11:30:00 Tamrisk.exe exit 0",
                                     }));
  // The owner's answer is the device command's line, for the start of the program that showed it.
  const auto records = LogRecords();
  const auto starting = [&](const std::string& text) {
    return std::find_if(records.begin(), records.end(),
                        [&](const support::LoggedLine& line) { return line.text.starts_with(text); });
  };
  const auto shown = starting("box up \"Error!\"");
  const auto answered = starting("box answered ok by device answer");
  ASSERT_NE(shown, records.end());
  ASSERT_NE(answered, records.end());
  EXPECT_EQ(answered->program, "device");
  EXPECT_NE(answered->process, shown->process);
  EXPECT_EQ(answered->text, "box answered ok by device answer for Tamrisk.exe[" + std::to_string(shown->process) + "]");
  EXPECT_EQ(Device({"answer", "ok"}).status, 2) << "no box is up";
}

// The fields of `tamrisk passes --format csv`, by name, for each pass.
std::vector<std::map<std::string, std::string>> PassRows(const std::string& csv) {
  std::vector<std::map<std::string, std::string>> rows;
  const auto lines = support::Lines(csv);
  if (lines.empty()) return rows;
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
  };
  const auto names = split(lines.front());
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = split(lines[i]);
    std::map<std::string, std::string> row;
    for (size_t f = 0; f < names.size() && f < fields.size(); ++f) row[names[f]] = fields[f];
    rows.push_back(std::move(row));
  }
  return rows;
}

// Eight streams of passes at once, each pass's lines among the others' in the log: every pass is
// read from its own lines. Passes at once share one event, so the answer to one may end another's
// wait before its own answer came; that pass has no cell and leaves the radio alone. So each pass
// has the listed cell exactly where its own answer is in the log; and the radio, on at first, was
// switched off once, by the one pass that the log says switched it: the others found it off, or
// found it on and had their command find it off already.
TEST_F(SharingTest, PassesAtOnceAreEachReadFromTheirOwnLines) {
  DeviceOk({"speed", "1000"});  // a pass whose answer another took waits out its minute in 60 ms
  constexpr int kStreams = 8;
  constexpr int kPassesEach = 20;
  {
    std::vector<std::thread> streams;
    for (int s = 0; s < kStreams; ++s) {
      streams.emplace_back([&] {
        for (int i = 0; i < kPassesEach; ++i) EXPECT_EQ(Device({"run", "Tamrisk"}).status, 0);
      });
    }
    for (auto& stream : streams) stream.join();
  }
  const auto rows = PassRows(DeviceOk({"passes", "--format", "csv"}));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kStreams * kPassesEach));
  size_t withCell = 0;
  size_t switched = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i) + " at " + rows[i].at("time"));
    const auto& row = rows[i];
    EXPECT_EQ(row.at("trigger"), "run");
    EXPECT_NE(row.at("next"), "") << "every pass arms its next launch";
    EXPECT_NE(row.at("end"), "") << "every pass ends";
    if (row.at("cell").empty()) {
      EXPECT_EQ(row.at("no_cell"), "no answer");
      EXPECT_EQ(row.at("radio_before"), "") << "a pass without a cell leaves the radio alone";
      EXPECT_EQ(row.at("radio_after"), "");
    } else {
      ++withCell;
      EXPECT_EQ(row.at("cell"), "12");
      EXPECT_EQ(row.at("no_cell"), "");
      EXPECT_EQ(row.at("listed"), "yes");
      EXPECT_NE(row.at("radio_before"), "");
      if (row.at("radio_before") == "on" && row.at("radio_after") == "off") {
        ++switched;
      } else {
        EXPECT_EQ(row.at("radio_after"), row.at("radio_before"));
      }
    }
  }
  EXPECT_EQ(withCell, CountContaining(LogCalls(), "RIL result ok 12"));
  EXPECT_EQ(switched, 1u);
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe radio on -> off"), 1u);
  EXPECT_EQ(StatusLine("radio"), "radio off");
}

// Every start of a program on the image has a number of its own, which each of its lines carries:
// the one its launch line names when the device launched it, else one it takes at its start (by
// hand, or handed a number that the device never gave, or that a running program has; a device
// command hands on none of its own environment). A kernel laid out afresh numbers on from the
// highest number that the log names.
TEST_F(SharingTest, EveryLineNamesTheStartThatWroteIt) {
  DeviceOk({"radio", "off"});
  DeviceOk({"run", "Tamrisk"});
  const std::string ended = std::to_string(LogRecords().back().process);
  const support::Outcome stack = support::RunProcess(
      "/usr/bin/env",
      {"DEVICE_PROCESS=" + ended, support::DeviceCommand().string(), "--device", Image().string(), "stack", "widcomm"});
  ASSERT_EQ(stack.status, 0) << stack.err;
  const auto tray = [&] {
    for (const auto& line : LogRecords()) {
      if (line.program == "WidcommTray.exe") return line.process;
    }
    return uint64_t{0};
  };
  ASSERT_NE(tray(), 0u) << "the tray logs as it starts";
  const std::string switcher = HostFile("\\Program Files\\Tamrisk\\Tamrisk.exe").string();
  const std::vector<std::string> byHand[] = {
      {"-u", "DEVICE_PROCESS"},
      {"DEVICE_PROCESS=999"},  // never given
      {"DEVICE_PROCESS=" + std::to_string(tray())},
      {"DEVICE_PROCESS=2x"},
  };
  for (const auto& environment : byHand) {
    SCOPED_TRACE(environment.back());
    std::vector<std::string> arguments = environment;
    arguments.push_back(switcher);
    const support::Outcome pass = support::RunProcess("/usr/bin/env", arguments);
    ASSERT_EQ(pass.status, 0) << pass.err;
  }
  DeviceOk({"stack", "bthutil"});  // nothing runs on the device now
  uint64_t highest = 0;
  for (const auto& line : LogRecords()) highest = std::max(highest, line.process);
  std::filesystem::remove(Image() / ".device" / "kernel");
  DeviceOk({"run", "Tamrisk"});

  const auto records = LogRecords();
  std::map<uint64_t, std::set<std::string>> programsOf;
  std::map<uint64_t, std::vector<std::string>> switcherLines;
  std::vector<uint64_t> launched;
  std::vector<uint64_t> starts;
  for (const auto& line : records) {
    programsOf[line.process].insert(line.program);
    if (line.program == "Tamrisk.exe") switcherLines[line.process].push_back(line.text);
    if (line.program == "Tamrisk.exe" && line.text == "start") starts.push_back(line.process);
    const auto launch = device::ParseLaunch(line.text);
    if (line.program == "device" && launch) launched.push_back(launch->started.number);
    // The tray's changes are for the switcher's starts.
    if (line.program == "WidcommTray.exe" && line.text.starts_with("radio ")) {
      const auto change = device::ParseRadioChange(line.text);
      ASSERT_TRUE(change && change->forProcess) << line.text;
      EXPECT_EQ(change->forProcess->program, "Tamrisk.exe");
      EXPECT_EQ(switcherLines.count(change->forProcess->number), 1u) << line.text;
    }
  }
  ASSERT_EQ(starts.size(), 6u);
  EXPECT_EQ(std::set<uint64_t>(starts.begin(), starts.end()).size(), starts.size()) << "no number given twice";
  for (const auto& [number, programs] : programsOf) {
    EXPECT_EQ(programs.size(), 1u) << "number " << number << " names one program";
  }
  for (const auto& [number, lines] : switcherLines) {
    SCOPED_TRACE("Tamrisk.exe[" + std::to_string(number) + "]");
    EXPECT_EQ(lines.front(), "start");
    EXPECT_EQ(lines.back(), "exit 0");
    EXPECT_EQ(CountContaining(lines, "start"), 1u);
  }
  // The launched starts took their launch's number; the last came after the kernel was new.
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], starts.front());
  EXPECT_EQ(launched[1], starts.back());
  EXPECT_EQ(std::count(starts.begin(), starts.end(), 999u), 0);
  EXPECT_EQ(std::count(starts.begin(), starts.end(), tray()), 0);
  EXPECT_GT(records.back().process, highest) << "numbered on from the log's highest";
}

// Passes launched one after another, each of whose box waits for the owner, answered by as many
// owners at once: each pass has its own one box, answered, and armed its next launch after it.
TEST_F(SharingTest, BoxesAnsweredAtOnceEachEndTheirOwnPass) {
  constexpr int kBoxes = 12;
  DeviceOk({"ril", "init-fails"});
  device::Image::Open(Image())->Update([](device::State& state) {
    for (int i = 0; i < kBoxes; ++i) state.wakeup.push_back(u"\\Program Files\\Tamrisk\\Tamrisk.exe");
  });
  DeviceOk({"wake"});
  ASSERT_EQ(CountContaining(Status(), "box \"Tamrisk.exe\""), static_cast<size_t>(kBoxes));
  {
    std::vector<std::thread> owners;
    for (int i = 0; i < kBoxes; ++i) owners.emplace_back([&] { EXPECT_EQ(Device({"answer", "ok"}).status, 0); });
    for (auto& owner : owners) owner.join();
  }
  EXPECT_EQ(StatusLine("box"), "");
  const auto rows = PassRows(DeviceOk({"passes", "--format", "csv"}));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kBoxes));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    EXPECT_EQ(rows[i].at("trigger"), "wakeup");
    EXPECT_EQ(rows[i].at("no_cell"), "not initialised");
    EXPECT_EQ(rows[i].at("boxes"), "RIL_Initialize failed.") << "one box, its own";
    EXPECT_EQ(rows[i].at("box_waited_s"), "0") << "answered, on a clock that all but stands";
    EXPECT_EQ(rows[i].at("next"), "2026-12-22T10:10:00");
    EXPECT_EQ(rows[i].at("end"), "2026-12-22T10:00:00");
  }
}

// More owners answer at once than boxes are up: each box takes one answer, and every answer that
// finds none says that no box is up, never that the box in front lacks the button it has. Ten
// rounds, for the answers' order varies.
TEST_F(SharingTest, AnswersBeyondTheBoxesSayNoBoxIsUp) {
  constexpr int kBoxes = 2;
  constexpr int kAnswers = 3;
  DeviceOk({"speed", "1e-9"});
  DeviceOk({"ril", "init-fails"});
  device::Image::Open(Image())->Update([](device::State& state) {
    for (int i = 0; i < kBoxes; ++i) state.wakeup.push_back(u"\\Program Files\\Tamrisk\\Tamrisk.exe");
  });
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DeviceOk({"wake"});
    ASSERT_EQ(CountContaining(Status(), "box \"Tamrisk.exe\""), static_cast<size_t>(kBoxes));
    std::vector<support::Outcome> answers(kAnswers);
    {
      std::vector<std::thread> owners;
      for (auto& answer : answers) owners.emplace_back([&] { answer = Device({"answer", "ok"}); });
      for (auto& owner : owners) owner.join();
    }
    std::vector<std::string> refusals;
    for (const auto& answer : answers) {
      if (answer.status != 0) refusals.push_back(std::to_string(answer.status) + " " + answer.err);
    }
    EXPECT_EQ(refusals, std::vector<std::string>(kAnswers - kBoxes, "2 tamrisk: no message box is up on the device\n"));
  }
}

// A restart ends what still runs, as the phone's reset does: a pass that waited for the owner is
// gone without an answer, and the Startup shortcut's pass runs.
TEST_F(SharingTest, BootEndsTheProgramsThatWait) {
  EnableAutomaticRuns();
  DeviceOk({"ril", "init-fails"});
  DeviceOk({"wake"});
  EXPECT_NE(StatusLine("box"), "") << "the wake-up pass waits";

  DeviceOk({"ril", "answer"});
  DeviceOk({"boot"});
  EXPECT_EQ(StatusLine("box"), "");
  EXPECT_TRUE(NoLineContains(LogCalls(), "0x40010 -> 1")) << "the box was never answered";
  EXPECT_TRUE(ContainsInOrder(LogCalls(),
                              {"device launch " + std::string(kSwitcher) + " startup \"Tamrisk.lnk\" -> Tamrisk.exe",
                               "Tamrisk.exe RIL result ok 12", "Tamrisk.exe exit 0"}));
}

// A window goes with its program: a dialog killed in the middle, even one whose parent has not
// yet seen it end, keeps no later start from opening its own.
TEST_F(SharingTest, AKilledDialogsWindowKeepsNoOneOut) {
  for (const bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
    auto first = Beside({"run", "Settings"}, "wait 1h\n");
    WaitForLog("Settings.exe CeRunAppAtTime");  // its dialog is up
    const auto programs = device::Image::Open(Image())->ConsoleOf()->Processes();
    ASSERT_EQ(programs.size(), 1u);
    // A device command that is stopped cannot reap the dialog it ran: that stays a zombie.
    if (!reaped) first->Kill(SIGSTOP);
    ::kill(programs[0].id.pid, SIGKILL);
    if (reaped) first->Wait();
    const support::Outcome second = Device({"run", "Settings"}, "show\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("dialog \"Settings\""), std::string::npos) << "the second start opened its own";
    first->Kill(SIGCONT);
    DeviceOk({"log", "--clear"});
  }
}

// Advances that come at once take turns at the clock: each moves it by its own span, from where
// the one before left it.
TEST_F(SharingTest, AdvancesAtOnceAddUp) {
  std::vector<std::unique_ptr<support::BackgroundProcess>> advances;
  for (int i = 0; i < 20; ++i) advances.push_back(Beside({"advance", "1h"}));
  for (auto& advance : advances) EXPECT_EQ(advance->Wait(), 0);
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-23T06:00:00");
}

// While advance drives the clock, host time does not move it: a pass whose RIL stays silent waits
// exactly its minute of device time, on a clock that otherwise all but stands.
TEST_F(SharingTest, AnUnansweredPassWaitsItsMinuteOfDeviceTimeAtOnce) {
  EnableAutomaticRuns();
  DeviceOk({"ril", "silent"});
  DeviceOk({"advance", "25m"});
  EXPECT_TRUE(ContainsInOrder(
      LogLines(),
      {
          "2026-12-22T10:10:00 Tamrisk.exe RIL_GetCellTowerInfo -> 1",
          "2026-12-22T10:11:00 Tamrisk.exe RIL_Deinitialize",
          "2026-12-22T10:11:00 Tamrisk.exe CeRunAppAtTime " + std::string(kSwitcher) + " 2026-12-22T10:21:00",
          "2026-12-22T10:21:00 device launch " + std::string(kSwitcher) + " timed -> Tamrisk.exe",
          "2026-12-22T10:22:00 Tamrisk.exe RIL_Deinitialize",
      }));
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:25:00");
}

}  // namespace
