// Events are kernel objects of the device, shared by every program on one image; waits on them
// run on device time however the clock's speed changes meanwhile, and their tables are full at
// the capacity the device has.
#include <gtest/gtest.h>

#include <signal.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr DWORD kReleased = WAIT_OBJECT_0;

using SharedEvents = kerneltest::ProgramsTest;

std::u16string Numbered(std::u16string_view prefix, int i) {
  return std::u16string(prefix) + device::ToUtf16(std::to_string(i));
}

TEST_F(SharedEvents, ANameOpensTheEventOfAnotherProgram) {
  Start({"hold", "TamriskEvent"});
  AwaitHolders(u"TamriskEvent", 1);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Event(u"TamriskEvent").holders, 2u);
  HANDLE other = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent2");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "another name is another event";
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(Logged({"CreateEventW \"TamriskEvent\" -> exists", "CreateEventW \"TamriskEvent2\""}));
}

TEST_F(SharedEvents, ASetInOneProgramReleasesAWaitInAnother) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent");
  const pid_t setter = Start({"set", "TamriskEvent"});
  EXPECT_EQ(WaitForSingleObject(event, 60'000), kReleased);
  EXPECT_EQ(ExitCode(setter), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the wait took the signal";
  EXPECT_TRUE(CloseHandle(event));
}

// Each set releases one wait, the one that began first, and stays reset.
TEST_F(SharedEvents, AnAutoResetEventReleasesOneWaitAtATime) {
  Image().Update([](device::State& s) { s.clock.speed = 1e-9; });  // no wait times out
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Queue");
  const pid_t first = Start({"wait", "Queue", "60000"});
  AwaitWaiters(u"Queue", 1);
  const pid_t second = Start({"wait", "Queue", "60000"});
  AwaitWaiters(u"Queue", 2);
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(ExitCode(second, 100ms), -1) << "one set, one wait released";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the set was taken";
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_TRUE(CloseHandle(event));
}

// A set manual-reset event releases every wait, in any program, and stays set for the waits to
// come until it is reset; a program that opens it by name, asking for an auto-reset event, gets
// it as it was made.
TEST_F(SharedEvents, AManualResetEventReleasesEveryWaitUntilItIsReset) {
  Image().Update([](device::State& s) { s.clock.speed = 1e-9; });  // no wait times out
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Gate");
  ASSERT_NE(event, nullptr);
  const pid_t first = Start({"wait", "Gate", "60000"});
  const pid_t second = Start({"wait", "Gate", "60000"});
  AwaitWaiters(u"Gate", 2);
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), kReleased) << "still set";
  EXPECT_EQ(ExitCode(Start({"wait", "Gate", "60000"})), 0) << "a later wait passes too";
  EXPECT_TRUE(EventModify(event, EVENT_RESET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(event));
}

// A pulse releases what a set would release of the waits that have begun, and leaves the event
// reset: every wait of a manual-reset event, the first of an auto-reset one; with no wait it
// releases nothing, and leaves no signal behind.
TEST_F(SharedEvents, APulseReleasesTheWaitsThatHaveBegunAndLeavesTheEventReset) {
  Image().Update([](device::State& s) { s.clock.speed = 1e-9; });
  for (const BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual-reset" : "auto-reset");
    HANDLE event = CreateEventW(nullptr, manual, FALSE, u"Pulse");
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(EventModify(event, EVENT_PULSE));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a pulse with no wait";
    const pid_t first = Start({"wait", "Pulse", "60000"});
    AwaitWaiters(u"Pulse", 1);
    const pid_t second = Start({"wait", "Pulse", "60000"});
    AwaitWaiters(u"Pulse", 2);
    EXPECT_TRUE(EventModify(event, EVENT_PULSE));
    EXPECT_EQ(ExitCode(first), 0);
    EXPECT_EQ(ExitCode(second, 100ms), manual ? 0 : -1);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "left reset";
    if (!manual) {
      EXPECT_TRUE(EventModify(event, EVENT_SET));
      EXPECT_EQ(ExitCode(second), 0);
    }
    EXPECT_TRUE(CloseHandle(event));
  }
}

// What a killed program held goes with it: an event that only it held is gone, signal and all.
TEST_F(SharedEvents, AKilledProgramsEventsGoWithIt) {
  const pid_t holder = Start({"hold", "Orphan"});
  AwaitHolders(u"Orphan", 1);
  const pid_t setter = Start({"set", "Orphan"});
  EXPECT_EQ(ExitCode(setter), 0);
  ::kill(holder, SIGKILL);
  EXPECT_EQ(ExitCode(holder), -1);
  HANDLE again = CreateEventW(nullptr, FALSE, FALSE, u"Orphan");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new event";
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "without the old signal";
  EXPECT_TRUE(CloseHandle(again));
}

// A wait is a span of device time: when the clock runs faster meanwhile, it ends sooner in real
// time.
TEST_F(SharedEvents, AWaitFollowsTheClocksSpeedAsItChanges) {
  Image().Update([](device::State& s) { s.clock.speed = 0.001; });
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto wait = std::async(std::launch::async, [event] { return WaitForSingleObject(event, 60'000); });
  std::this_thread::sleep_for(100ms);
  Image().Update([](device::State& s) {
    s.clock.base = s.clock.Now();
    s.clock.since = std::chrono::system_clock::now();
    s.clock.speed = 1e6;
  });
  ASSERT_EQ(wait.wait_for(10s), std::future_status::ready) << "at the first speed it would take 16 hours";
  EXPECT_EQ(wait.get(), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(CloseHandle(event));
}

// A set wakes a wait that sleeps at once, never at its next look: five times over, each within
// a fraction of the second that a sleep may last.
TEST_F(SharedEvents, ASetWakesASleepingWaitAtOnce) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Prompt");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const pid_t waiter = Start({"wait", "Prompt", "-1"});
    AwaitWaiters(u"Prompt", 1);
    std::this_thread::sleep_for(50ms);  // asleep by now
    const auto set = std::chrono::steady_clock::now();
    EXPECT_TRUE(EventModify(event, EVENT_SET));
    EXPECT_EQ(ExitCode(waiter), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - set, 300ms);
  }
  EXPECT_TRUE(CloseHandle(event));
}

// The device holds 64 events: one more is CreateEventW's documented failure, said in the log, and
// `status` shows the 64; one closed makes room again.
TEST_F(SharedEvents, OneEventMoreThanTheDeviceHoldsIsRefused) {
  std::vector<HANDLE> events;
  for (int i = 0; i < 64; ++i) {
    events.push_back(CreateEventW(nullptr, FALSE, FALSE, Numbered(u"E", i).c_str()));
    ASSERT_NE(events.back(), nullptr) << i;
  }
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"E64"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr) << "an unnamed event takes a slot too";
  EXPECT_EQ(Console().Events().size(), 64u);
  EXPECT_TRUE(Logged({"CreateEventW \"E63\"", "CreateEventW \"E64\" -> failed", "CreateEventW none -> failed"}));
  EXPECT_TRUE(CloseHandle(events[0]));
  EXPECT_NE(CreateEventW(nullptr, FALSE, FALSE, u"E64"), nullptr);
}

// The device holds 256 holds, one for each pair of a program and an event it has open: four
// programs that hold the same 64 events fill them, and a fifth can open none.
TEST_F(SharedEvents, OneHoldMoreThanTheDeviceHoldsIsRefused) {
  for (int i = 0; i < 64; ++i) ASSERT_NE(CreateEventW(nullptr, FALSE, FALSE, Numbered(u"E", i).c_str()), nullptr);
  for (int program = 0; program < 3; ++program) Start({"holdmany", "E", "64"});
  AwaitHolders(u"E63", 4);
  EXPECT_NE(CreateEventW(nullptr, FALSE, FALSE, u"E0"), nullptr) << "a second handle of a program takes no hold";
  EXPECT_EQ(ExitCode(Start({"holdmany", "E", "1"})), 1);
  EXPECT_EQ(Event(u"E0").holders, 4u);
}

}  // namespace
