// Message boxes that wait for the owner: a launched program's box stays up until the device
// answers it, the one in front first, and the device has room for 16 of them.
#include <gtest/gtest.h>

#include <signal.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace {

using KernelBoxes = kerneltest::ProgramsTest;

const std::vector<std::string> kNoUser = {"DEVICE_USER=none"};

void AwaitBoxes(device::Console& console, size_t boxes) {
  for (int i = 0; i < 1000 && console.Boxes().size() != boxes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(console.Boxes().size(), boxes);
}

TEST_F(KernelBoxes, TheBoxInFrontIsAnsweredFirst) {
  const pid_t first = Start({"box", "First"}, kNoUser);
  AwaitBoxes(Console(), 1);
  const pid_t second = Start({"box", "Second"}, kNoUser);
  AwaitBoxes(Console(), 2);
  const auto boxes = Console().Boxes();
  EXPECT_EQ(boxes[0].text, u"First");
  EXPECT_EQ(boxes[1].text, u"Second") << "the one in front last";
  EXPECT_EQ(boxes[1].program, u"Events.exe");
  EXPECT_FALSE(boxes[1].yesNo);
  const auto refused = Console().AnswerFrontBox(IDYES);
  EXPECT_FALSE(refused) << "an OK box has no yes";
  ASSERT_TRUE(refused.lacksButton);
  EXPECT_EQ(refused.lacksButton->text, u"Second") << "the one in front lacks it";
  EXPECT_TRUE(Console().AnswerFrontBox(IDOK));
  EXPECT_EQ(ExitCode(second), IDOK);
  AwaitBoxes(Console(), 1);
  EXPECT_TRUE(Console().AnswerFrontBox(IDOK));
  EXPECT_EQ(ExitCode(first), IDOK);
  const auto none = Console().AnswerFrontBox(IDOK);
  EXPECT_FALSE(none) << "none is up";
  EXPECT_FALSE(none.lacksButton) << "and none lacks the button";
}

// The boxes come up in front of every window; the last to go gives the front back to the window
// that they came up over, whichever went first, the one in front answered or the one below with
// its program killed; unless a window was brought in front of them meanwhile, which keeps it.
TEST_F(KernelBoxes, TheLastBoxToGoGivesTheFrontBackToTheWindowItCameUpOver) {
  struct Row {
    const char* name;
    bool belowKilled;     // the first box's program is killed while the second is up
    bool broughtForward;  // the other window is brought in front while the boxes are up
  };
  const Row rows[] = {
      {"answered in turn", false, false},
      {"the one below killed first", true, false},
      {"a window brought in front of them", false, true},
  };
  device::Kernel& kernel = *Image().KernelOf();
  const uint32_t window = kernel.AddWindow(u"Dialog", u"Settings", false);
  const uint32_t other = kernel.AddWindow(u"Other", u"Other", false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kernel.BringToFront(window);
    const pid_t first = Start({"box", "First"}, kNoUser);
    AwaitBoxes(Console(), 1);
    EXPECT_EQ(kernel.FrontWindow(), 0u) << "the box is in front";
    const pid_t second = Start({"box", "Second"}, kNoUser);
    AwaitBoxes(Console(), 2);
    if (row.broughtForward) kernel.BringToFront(other);
    const uint32_t whileUp = row.broughtForward ? other : 0u;
    std::vector<pid_t> answered{second, first};
    if (row.belowKilled) {
      ::kill(first, SIGKILL);
      ExitCode(first);
      AwaitBoxes(Console(), 1);
      answered = {second};
    }
    for (const pid_t program : answered) {
      EXPECT_EQ(kernel.FrontWindow(), whileUp) << "a box is still up";
      EXPECT_TRUE(Console().AnswerFrontBox(IDOK));
      EXPECT_EQ(ExitCode(program), IDOK);
    }
    EXPECT_EQ(kernel.FrontWindow(), row.broughtForward ? other : window);
  }
  kernel.RemoveWindow(other);
  kernel.RemoveWindow(window);
}

// The device shows 16 boxes at once: the 17th fails MessageBoxW with 0 and the phone's error for a
// box it has no memory for, says so in the log, and its program goes on at once; `status` shows
// the 16, and an answered one makes room.
TEST_F(KernelBoxes, OneBoxMoreThanTheDeviceShowsIsRefused) {
  for (int i = 0; i < 16; ++i) Start({"box", "Up"}, kNoUser);
  AwaitBoxes(Console(), 16);
  EXPECT_EQ(ExitCode(Start({"box", "Over"}, kNoUser)), 100 + ERROR_NOT_ENOUGH_MEMORY) << "MessageBoxW answered 0";
  EXPECT_EQ(Console().Boxes().size(), 16u);
  EXPECT_TRUE(Logged({"MessageBoxW none \"Over\" \"Events\" 0x0 -> 0 (no room for another box)"}));
  const auto calls = LogCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("MessageBoxW none \"Over\""); }),
            1) << "the box never waited for the owner";
  size_t waiting = 0;
  for (const auto& process : Console().Processes()) waiting += process.waitsForOwner ? 1 : 0;
  EXPECT_EQ(waiting, 16u);
  EXPECT_TRUE(Console().AnswerFrontBox(IDOK));
  AwaitBoxes(Console(), 15);
  Start({"box", "Again"}, kNoUser);
  AwaitBoxes(Console(), 16);
  EXPECT_EQ(Console().Boxes().back().text, u"Again");
}

}  // namespace
