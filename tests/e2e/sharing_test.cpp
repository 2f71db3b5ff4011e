// Programs that run at once on one device: queries that wait on the device's named events, passes
// launched by the device whose message boxes wait for the owner, and advances that take turns at
// the clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/kernel/console.h"
#include "device_test.h"

namespace {

using support::ContainsInOrder;
using support::CountContaining;
using support::kSwitcher;
using support::NoLineContains;

using namespace std::chrono_literals;

class SharingTest : public support::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    DeviceOk({"clock", "2026-12-22T10:00:00"});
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
// the one that the dialog's refresh waits on.
TEST_F(SharingTest, ARefreshAndAPassNeverEndEachOthersWait) {
  DeviceOk({"speed", "50"});
  DeviceOk({"ril", "answer", "--delay", "50s"});
  auto dialog = Beside({"run", "Settings"}, "close\n");
  WaitForLog("Settings.exe RIL_GetCellTowerInfo");
  DeviceOk({"ril", "early"});  // the pass is answered at once, while the refresh still waits
  EXPECT_EQ(Device({"run", "Tamrisk"}).status, 0);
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
// has no cell then and leaves the radio alone; the second waits its minute out.
TEST_F(SharingTest, TwoPassesAtOnceShareOneEvent) {
  DeviceOk({"speed", "50"});
  DeviceOk({"radio", "on"});
  DeviceOk({"ril", "answer", "--delay", "50s"});
  auto first = Beside({"run", "Tamrisk"});
  WaitForLog("Tamrisk.exe RIL_GetCellTowerInfo");
  DeviceOk({"ril", "early"});
  EXPECT_EQ(Device({"run", "Tamrisk"}).status, 0);
  EXPECT_EQ(first->Wait(), 0);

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
  DeviceOk({"speed", "1e-9"});
  EnableAutomaticRuns();
  DeviceOk({"ril", "init-fails"});

  DeviceOk({"advance", "30m"});
  const std::string box = "box \"Tamrisk.exe\" 2026-12-22T10:10:00 \"Error!\" \"RIL_Initialize failed.\" ok";
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:30:00");
  EXPECT_EQ(StatusLine("box"), box);
  EXPECT_EQ(StatusLine("timed"), "") << "nothing is armed while the box waits";
  EXPECT_TRUE(ContainsInOrder(LogLines(), {"2026-12-22T10:10:00 Tamrisk.exe MessageBoxW \"RIL_Initialize failed.\" "
                                           "\"Error!\" 0x40010 -> waits for the owner"}));
  EXPECT_TRUE(NoLineContains(LogCalls(), "0x40010 -> 1"));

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
                                         "2026-12-22T11:30:00 Tamrisk.exe MessageBoxW \"RIL_Initialize failed.\" "
                                         "\"Error!\" 0x40010 -> 1",
                                         "2026-12-22T11:30:00 Tamrisk.exe exit 0",
                                     }));
  EXPECT_EQ(Device({"answer", "ok"}).status, 2) << "no box is up";
}

// A restart ends what still runs, as the phone's reset does: a pass that waited for the owner is
// gone without an answer, and the Startup shortcut's pass runs.
TEST_F(SharingTest, BootEndsTheProgramsThatWait) {
  DeviceOk({"speed", "1e-9"});
  EnableAutomaticRuns();
  DeviceOk({"ril", "init-fails"});
  DeviceOk({"wake"});
  EXPECT_NE(StatusLine("box"), "") << "the wake-up pass waits";

  DeviceOk({"ril", "answer"});
  DeviceOk({"boot"});
  EXPECT_EQ(StatusLine("box"), "");
  EXPECT_TRUE(NoLineContains(LogCalls(), "0x40010 -> 1")) << "the box was never answered";
  EXPECT_TRUE(ContainsInOrder(LogCalls(), {"device launch " + std::string(kSwitcher) + " startup \"Tamrisk.lnk\"",
                                           "Tamrisk.exe RIL result ok 12", "Tamrisk.exe exit 0"}));
}

// A window goes with its program: a dialog killed in the middle, even one whose parent has not
// yet seen it end, keeps no later start from opening its own.
TEST_F(SharingTest, AKilledDialogsWindowKeepsNoOneOut) {
  DeviceOk({"speed", "1e-9"});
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
  DeviceOk({"speed", "1e-9"});
  std::vector<std::unique_ptr<support::BackgroundProcess>> advances;
  for (int i = 0; i < 20; ++i) advances.push_back(Beside({"advance", "1h"}));
  for (auto& advance : advances) EXPECT_EQ(advance->Wait(), 0);
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-23T06:00:00");
}

// While advance drives the clock, host time does not move it: a pass whose RIL stays silent waits
// exactly its minute of device time, on a clock that otherwise all but stands.
TEST_F(SharingTest, AnUnansweredPassWaitsItsMinuteOfDeviceTimeAtOnce) {
  DeviceOk({"speed", "1e-9"});
  EnableAutomaticRuns();
  DeviceOk({"ril", "silent"});
  DeviceOk({"advance", "25m"});
  EXPECT_TRUE(ContainsInOrder(LogLines(), {
                                              "2026-12-22T10:10:00 Tamrisk.exe RIL_GetCellTowerInfo -> 1",
                                              "2026-12-22T10:11:00 Tamrisk.exe RIL_Deinitialize",
                                              "2026-12-22T10:11:00 Tamrisk.exe CeRunAppAtTime " +
                                                  std::string(kSwitcher) + " 2026-12-22T10:21:00",
                                              "2026-12-22T10:21:00 device launch " + std::string(kSwitcher) + " timed",
                                              "2026-12-22T10:22:00 Tamrisk.exe RIL_Deinitialize",
                                          }));
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:25:00");
}

}  // namespace
