// coredll: auto-reset events, named within the process, and waits on device time.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "attached_program_test.h"

namespace {

using namespace std::chrono_literals;

class Events : public devicetest::AttachedProgramTest {};

TEST_F(Events, ASetEventReleasesOneWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"ReleasesOne");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "a signal set before the wait";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first wait consumed it";
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "two sets are one signal";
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
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"TamriskEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(second, first) << "each creation is a handle of its own";
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the initial state of an event that exists is not applied";
  EXPECT_TRUE(EventModify(second, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  HANDLE other = CreateEventW(nullptr, FALSE, FALSE, u"tamriskevent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "names differ by case";
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE emptyName = CreateEventW(nullptr, FALSE, FALSE, u"");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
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
  EXPECT_TRUE(CloseHandle(event));
  HANDLE again = CreateEventW(nullptr, FALSE, FALSE, u"Ends");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(Events, WhatIsNotImplementedIsRefused) {
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Manual"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(EventModify(event, EVENT_PULSE));
  EXPECT_FALSE(EventModify(event, 0));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, HandlesThatNameNoEventAreRefused) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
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
  Image().Update([](device::State& s) { s.clock.speed = 1000; });
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto start = Image().Now();
  EXPECT_EQ(WaitForSingleObject(event, 60'000), static_cast<DWORD>(WAIT_TIMEOUT));
  const auto waited = Image().Now() - start;
  EXPECT_GE(waited, 60s);
  EXPECT_LT(waited, 600s) << "a wait on real time would take a thousand times as long";
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(Events, ASetFromAnotherThreadEndsAWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::thread setter([event] {
    std::this_thread::sleep_for(20ms);
    EventModify(event, EVENT_SET);
  });
  const auto start = Image().Now();
  EXPECT_EQ(WaitForSingleObject(event, 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_LT(Image().Now() - start, 5s) << "the set ends the wait, not its time";
  setter.join();
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
