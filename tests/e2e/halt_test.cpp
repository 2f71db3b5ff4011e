// No host process of an image outlives its reason: `tamrisk halt` ends all that runs on it, a
// program ends with the run that it is the reason for, and with its image once the image is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driven_image_test.h"

namespace {

using namespace std::chrono_literals;
using support::CountContaining;
using support::Lines;

// Whether the host process runs: it is there and has not ended (a zombie that its parent has not
// reaped has ended).
bool Runs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class HaltTest : public support::DrivenImageTest {
 protected:
  // What runs on an image that its owner left: the WIDCOMM stack's tray, a switcher waiting for
  // the owner at its box, and the settings dialog of a run beside the test.
  void StartEverything() {
    DeviceOk({"speed", "1e-9"});
    DeviceOk({"stack", "widcomm"});
    DeviceOk({"ril", "init-fails"});
    DeviceOk({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
    DeviceOk({"wake"});
    dialog_ = Beside({"run", "Settings"}, "wait 1h\n");
    WaitForLog("Settings.exe SetTimer");
  }

  // The processes that `status` shows once there are `count` of them: a program that has just
  // started or ended takes its slot, or gives it up, a moment later on a loaded machine.
  std::vector<int> ProcessesOnce(size_t count) {
    std::vector<int> pids = Processes();
    for (int i = 0; i < 250 && pids.size() != count; ++i) {
      std::this_thread::sleep_for(20ms);
      pids = Processes();
    }
    return pids;
  }

  // The processes that `status` shows, by their host ids.
  std::vector<int> Processes() {
    std::vector<int> pids;
    for (const std::string& line : Status()) {
      if (line.starts_with("process ")) pids.push_back(std::stoi(line.substr(8)));
    }
    return pids;
  }

  std::unique_ptr<support::BackgroundProcess> dialog_;
};

TEST_F(HaltTest, EndsEverythingThatRunsOnTheImage) {
  StartEverything();
  const std::vector<int> running = ProcessesOnce(3);
  ASSERT_EQ(running.size(), 3u) << "the tray, the switcher and the dialog";

  const std::vector<std::string> ended = Lines(DeviceOk({"halt"}));
  ASSERT_EQ(ended.size(), 3u);
  for (const char* program : {"\"WidcommTray.exe\"", "\"Tamrisk.exe\"", "\"Settings.exe\""}) {
    EXPECT_EQ(CountContaining(ended, program), 1u) << program;
  }
  for (const int pid : running) EXPECT_FALSE(Runs(pid)) << pid;
  EXPECT_TRUE(Processes().empty());
  EXPECT_EQ(StatusLine("box"), "");
  EXPECT_EQ(StatusLine("window"), "");
  EXPECT_EQ(dialog_->Wait(), 128 + SIGKILL) << "the run of the dialog says how it ended";
  // The log says it before the programs end, and the pass behind the box ends there.
  EXPECT_EQ(CountContaining(LogCalls(), "device halt"), 1u);
  EXPECT_NE(PassLines().back().find("unanswered  ended by a halt"), std::string::npos) << PassLines().back();
  // With nothing running there is nothing to end, and nothing to log.
  EXPECT_EQ(DeviceOk({"halt"}), "");
  EXPECT_EQ(CountContaining(LogCalls(), "device halt"), 1u);
}

// The image deleted under its programs: each ends within a second or two, the tray and the
// switcher behind its box as well as the dialog.
TEST_F(HaltTest, NoProcessRemainsOnceTheImageIsDeleted) {
  StartEverything();
  const std::vector<int> running = ProcessesOnce(3);
  ASSERT_EQ(running.size(), 3u);
  std::filesystem::remove_all(Image());
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  const auto anyRuns = [&] { return std::any_of(running.begin(), running.end(), Runs); };
  while (anyRuns() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  for (const int pid : running) EXPECT_FALSE(Runs(pid)) << pid;
}

// The tray runs while the WIDCOMM stack is the device's: a boot ends it with every program and
// starts it afresh, and another stack ends it.
TEST_F(HaltTest, TheTrayEndsWithItsStack) {
  DeviceOk({"stack", "widcomm"});
  const std::vector<int> first = ProcessesOnce(1);
  ASSERT_EQ(first.size(), 1u);
  DeviceOk({"boot"});
  const std::vector<int> second = ProcessesOnce(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
  EXPECT_FALSE(Runs(first.front()));
  DeviceOk({"stack", "bthutil"});
  EXPECT_TRUE(Processes().empty());
  EXPECT_FALSE(Runs(second.front()));
}

// A run ended by a request to end it (SIGTERM, SIGHUP) ends its program by it too: the tray run
// by hand does not run on without the run.
TEST_F(HaltTest, ARunEndedByASignalEndsItsProgram) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto run = Beside({"run", "\\Windows\\WidcommTray.exe"});
    WaitForLog("WidcommTray.exe start");
    const std::vector<int> running = ProcessesOnce(1);
    ASSERT_EQ(running.size(), 1u);
    run->Kill(signal);
    EXPECT_EQ(run->Wait(), 128 + signal);
    EXPECT_FALSE(Runs(running.front()));
    EXPECT_TRUE(Processes().empty());
    DeviceOk({"log", "--clear"});
  }
}

}  // namespace
