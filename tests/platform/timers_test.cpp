// coredll: timers without a window, set by SetTimer and run by the program's message loops, each
// on its beat of device time. The clock all but stands here, and each step moves it exactly.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "attached_program_test.h"
#include "coredll/windows/window.h"
#include "read_back.h"

namespace {

using namespace std::chrono_literals;

// Each run of a timer's procedure: the timer and the device time it was given.
std::vector<std::pair<UINT_PTR, DWORD>> runs;

void CALLBACK Record(HWND, UINT message, UINT_PTR id, DWORD time) {
  EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
  runs.emplace_back(id, time);
}

size_t RunsOf(UINT_PTR id) {
  size_t count = 0;
  for (const auto& run : runs) count += run.first == id ? 1 : 0;
  return count;
}

class Timers : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    runs.clear();
    StandAt(devicetest::StartTime());
  }

  // The device's clock stands at `time`, all but still.
  void StandAt(device::DeviceTime time) {
    Image().Update([&](device::State& state) {
      state.clock.base = time;
      state.clock.since = std::chrono::system_clock::now();
      state.clock.speed = device::kSlowestSpeed;
    });
  }
};

// A timer keeps the beat of the moment it was set; the beats that passed while the program was
// busy run once, as the phone coalesces its timer messages.
TEST_F(Timers, RunOnTheirBeat) {
  struct Step {
    std::chrono::milliseconds at;  // from the timer's setting
    size_t runs;                   // of its procedure so far
  };
  struct Row {
    const char* why;
    UINT elapse;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"one run a period, from the setting", 10'000, {{9'999ms, 0}, {10'000ms, 1}, {19'999ms, 1}, {20'000ms, 2}}},
      {"beats that passed meanwhile run once, and the beat stays",
       10'000,
       {{25'000ms, 1}, {29'999ms, 1}, {30'000ms, 2}}},
      {"a period of 0 is one of 1 ms", 0, {{0ms, 0}, {1ms, 1}, {2ms, 2}}},
  };
  // Each row's timer is set a day after the last row's; the timers of the rows before run on
  // beside it, and only its own runs are counted.
  device::DeviceTime start = devicetest::StartTime();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    start += 24h;
    StandAt(start);
    const UINT_PTR id = SetTimer(nullptr, 291, row.elapse, Record);
    ASSERT_NE(id, 0u);
    for (const Step& step : row.steps) {
      SCOPED_TRACE(testing::Message() << "at " << step.at.count() << " ms");
      const size_t before = RunsOf(id);
      StandAt(start + step.at);
      coredll::RunDueTimers();
      EXPECT_EQ(RunsOf(id), step.runs);
      // A run is given the device time it ran at.
      if (step.runs > before) {
        EXPECT_EQ(runs.back(), std::make_pair(id, static_cast<DWORD>((start + step.at).count())));
      }
    }
  }
}

// A handle that names no window gets no timer; a timer without a window or a procedure is set,
// and its beats reach nobody.
TEST_F(Timers, AWindowThatIsNoneGetsNoTimer) {
  int window = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(&window), 291, 10'000, Record), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(support::NoLineContains(LogCalls(), "SetTimer"));

  const UINT_PTR nobodys = SetTimer(nullptr, 291, 10, nullptr);
  EXPECT_NE(nobodys, 0u);
  StandAt(devicetest::StartTime() + 10ms);
  coredll::RunDueTimers();
  EXPECT_TRUE(runs.empty());
}

// A timer without a window has an identifier of the platform's choosing, whatever the caller
// asked for, and each one its own; the log shows both and the period.
TEST_F(Timers, AnswerAnIdentifierOfTheirOwn) {
  const UINT_PTR first = SetTimer(nullptr, 291, 10'000, Record);
  const UINT_PTR second = SetTimer(nullptr, 291, 500, Record);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Logged(
      {"SetTimer none 291 10000 -> " + std::to_string(first), "SetTimer none 291 500 -> " + std::to_string(second)}));
}

// What a procedure of the tests below does in its run, once.
std::function<void()> duringRun;

void CALLBACK RecordAndAct(HWND hwnd, UINT message, UINT_PTR id, DWORD time) {
  Record(hwnd, message, id, time);
  if (const auto act = std::exchange(duringRun, nullptr)) act();
}

// A procedure may set a timer while the due ones run: the new one waits for its own beat.
TEST_F(Timers, OneSetDuringTheRunWaitsItsBeat) {
  UINT_PTR set = 0;
  duringRun = [&] { set = SetTimer(nullptr, 7, 1'000, Record); };
  const UINT_PTR setter = SetTimer(nullptr, 1, 1'000, RecordAndAct);
  const UINT_PTR after = SetTimer(nullptr, 2, 1'000, Record);
  StandAt(devicetest::StartTime() + 1s);
  coredll::RunDueTimers();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(RunsOf(setter), 1u);
  EXPECT_EQ(RunsOf(after), 1u) << "the timer after the one that set another ran in the same round";
  EXPECT_EQ(RunsOf(set), 0u);
  StandAt(devicetest::StartTime() + 2s - 1ms);
  coredll::RunDueTimers();
  EXPECT_EQ(RunsOf(set), 0u);
  StandAt(devicetest::StartTime() + 2s);
  coredll::RunDueTimers();
  EXPECT_EQ(RunsOf(set), 1u);
  EXPECT_EQ(RunsOf(after), 2u);
}

// One whose own run takes it past its next beat is due again at once.
TEST_F(Timers, OneWhoseRunPassedItsBeatIsDueAtOnce) {
  duringRun = [&] { StandAt(devicetest::StartTime() + 2'500ms); };  // a period and a half
  const UINT_PTR id = SetTimer(nullptr, 1, 1'000, RecordAndAct);
  StandAt(devicetest::StartTime() + 1s);
  coredll::RunDueTimers();
  EXPECT_EQ(RunsOf(id), 1u);
  coredll::RunDueTimers();
  EXPECT_EQ(RunsOf(id), 2u);
  coredll::RunDueTimers();
  EXPECT_EQ(RunsOf(id), 2u) << "its beat is 3 s now";
}

}  // namespace
