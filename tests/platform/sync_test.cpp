// coredll: events, named within the process, and waits on device time.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "attached_program_test.h"

namespace {

using namespace std::chrono_literals;

// Drives coredll's event calls as a program would: creating, setting, resetting, waiting and
// closing. Many checks wait with a timeout of 0, which polls the event without blocking. The
// events are made auto-reset, so a poll that succeeds also takes the signal away, and the order of
// the waits within a test matters. The last error is read right after the call it belongs to,
// before another call can replace it. The last two tests block for real: one until device time
// runs out, one until a second thread sets the event.
class Events : public devicetest::AttachedProgramTest {};

TEST_F(Events, ASetEventReleasesOneWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"ReleasesOne");
  ASSERT_NE(event, nullptr);
  // A valid handle does not tell a new event from one found by its name; only the last error does.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "a signal set before the wait";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first wait consumed it";
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "two sets are one signal";
  // The reset withdraws a signal that no wait has seen yet, so the poll after it finds nothing.
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_TRUE(EventModify(event, EVENT_RESET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, AnEventCreatedSetReleasesTheFirstWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, ANameFindsTheSameEventWhileAHandleIsOpen) {
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent");
  ASSERT_NE(first, nullptr);
  // Asks for a signalled event on purpose: were that state applied to the event already there, the
  // poll through `first` below would succeed.
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"TamriskEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(second, first) << "each creation is a handle of its own";
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the initial state of an event that exists is not applied";
  // Set through one handle and consumed through the other, which shows that both reach one event.
  EXPECT_TRUE(EventModify(second, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  HANDLE other = CreateEventW(nullptr, FALSE, FALSE, u"tamriskevent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "names differ by case";
  // The unnamed event is made just before the empty-named one, whose ERROR_SUCCESS shows that a
  // null name is not taken for an empty one.
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE emptyName = CreateEventW(nullptr, FALSE, FALSE, u"");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Leaves the named event signalled, so that any of the three below sharing it would be released
  // instead of timing out.
  EXPECT_TRUE(EventModify(second, EVENT_SET));
  for (HANDLE unrelated : {other, unnamed, emptyName}) {
    EXPECT_EQ(WaitForSingleObject(unrelated, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(unrelated));
  }
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
}

// What a set event left behind goes with its last handle: a query that creates the event
// anew never finds the signal of an earlier one.
TEST_F(Events, ANamedEventEndsWithItsLastHandle) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Ends");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  // No wait has consumed the signal, so the event is still set as its only handle closes.
  EXPECT_TRUE(CloseHandle(event));
  HANDLE again = CreateEventW(nullptr, FALSE, FALSE, u"Ends");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(again));
}

// A name is of at most MAX_PATH characters and holds no backslash; an empty name is a name like
// any other, which two creations share. The attributes are to be NULL, and EventModify takes
// set, reset and pulse alone.
TEST_F(Events, WhatANameMayBe) {
  // The terminating NUL is not counted: MAX_PATH characters before it are accepted, MAX_PATH + 1
  // are refused.
  const std::u16string longest(MAX_PATH, u'n');
  struct Case {
    const char* name;
    std::u16string text;
    DWORD error;  // ERROR_SUCCESS: an event is made
  };
  const Case cases[] = {
      {"a backslash", u"Probe\\Slash", ERROR_PATH_NOT_FOUND},
      {"MAX_PATH characters", longest, ERROR_SUCCESS},
      {"one more", longest + u"n", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left, or its error could pass for this row's.
    SetLastError(0);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, c.text.c_str());
    EXPECT_EQ(event != nullptr, c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    if (event) {
      EXPECT_TRUE(CloseHandle(event));
    }
  }

  HANDLE empty = CreateEventW(nullptr, FALSE, FALSE, u"");
  ASSERT_NE(empty, nullptr);
  // Asks for manual reset, which an existing event does not take on: the wait through `sameEmpty`
  // below consumes the signal, and the one through `empty` then times out.
  HANDLE sameEmpty = CreateEventW(nullptr, TRUE, FALSE, u"");
  ASSERT_NE(sameEmpty, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(EventModify(empty, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(sameEmpty, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(empty, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset, as it was made";
  EXPECT_TRUE(CloseHandle(empty));
  EXPECT_TRUE(CloseHandle(sameEmpty));

  // Serves only as a non-null address to pass for the attributes.
  int attributes = 0;
  SetLastError(0);
  EXPECT_EQ(CreateEventW(reinterpret_cast<LPSECURITY_ATTRIBUTES>(&attributes), FALSE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetLastError(0);
  EXPECT_FALSE(EventModify(event, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, HandlesThatNameNoEventAreRefused) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  // A closed handle, a null one and a made-up value. No event is created after the close, so the
  // old value cannot have been given to a new one.
  for (HANDLE invalid : {event, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x7)}) {
    SCOPED_TRACE(testing::PrintToString(invalid));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(invalid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(EventModify(invalid, EVENT_SET));
    EXPECT_EQ(WaitForSingleObject(invalid, 0), static_cast<DWORD>(WAIT_FAILED));
  }
}

TEST_F(Events, AWaitTimesOutOnDeviceTime) {
  // 0.6 s of real time, so that a loaded machine has 5.4 s more to end the wait in.
  Image().Update([](device::State& s) { s.clock.speed = 100; });
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Read after the speed is changed, so that both readings come from the faster clock. Nobody sets
  // the event, so only the timeout can end the wait.
  const auto start = Image().Now();
  EXPECT_EQ(WaitForSingleObject(event, 60'000), static_cast<DWORD>(WAIT_TIMEOUT));
  const auto waited = Image().Now() - start;
  EXPECT_GE(waited, 60s);
  // At speed 100, a wait of 60 real seconds would show as 6000 s of device time, well over this
  // limit.
  EXPECT_LT(waited, 600s) << "a wait on real time would take a hundred times as long";
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, ASetFromAnotherThreadEndsAWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::thread setter([event] {
    // Gives the main thread time to be waiting already. Should the set come first all the same,
    // the event keeps the signal and the wait returns at once.
    std::this_thread::sleep_for(20ms);
    EventModify(event, EVENT_SET);
  });
  const auto start = Image().Now();
  EXPECT_EQ(WaitForSingleObject(event, 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_LT(Image().Now() - start, 5s) << "the set ends the wait, not its time";
  // The wait can return while the setter is still inside EventModify, so the thread is joined
  // before its handle is closed. A std::thread destroyed unjoined would also end the program.
  setter.join();
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
