// coredll: the notification service, as the image records its launch registrations.
#include <gtest/gtest.h>

#include <windows.h>

#include <notify.h>

#include <string>
#include <vector>

#include "attached_program_test.h"

namespace {

using devicetest::kSwitcherPath;
// A second program, registered beside the switcher to show that a call for one leaves the other's
// registrations alone.
constexpr std::u16string_view kSettingsPath = u"\\Program Files\\Tamrisk\\Settings.exe";

// Seconds, milliseconds and the day of the week stay zero. Nothing is checked here, so the tests
// can also build times that do not exist, such as hour 24.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  return time;
}

// Registrations are made through the API and read back from the device image, so the tests judge
// what was recorded as well as what the call returned.
class Notify : public devicetest::AttachedProgramTest {
 protected:
  // The timed launches, as "PATH TIME" in the image's order.
  std::vector<std::string> Timed() const {
    std::vector<std::string> launches;
    // The image is read afresh on each call, so a list taken earlier can be compared with the
    // state after a later call.
    for (const auto& launch : Image().Read().timed) {
      launches.push_back(device::ToUtf8(launch.program) + " " + device::FormatTime(launch.at));
    }
    return launches;
  }
  std::vector<std::u16string> Wakeup() const { return Image().Read().wakeup; }
  // The view is copied into a string because the API takes a pointer without a length and needs a
  // terminator. A null time is passed on as it is, and clears the program's launch.
  BOOL RunAt(std::u16string_view program, SYSTEMTIME* time) {
    return CeRunAppAtTime(std::u16string(program).c_str(), time);
  }
  BOOL RunAtEvent(std::u16string_view program, LONG event) {
    return CeRunAppAtEvent(std::u16string(program).c_str(), event);
  }
};

TEST_F(Notify, ATimedLaunchReplacesTheProgramsEarlierOne) {
  SYSTEMTIME first = Time(2026, 12, 22, 10, 10);
  SYSTEMTIME second = Time(2026, 12, 22, 10, 20);
  ASSERT_TRUE(RunAt(kSettingsPath, &first));
  ASSERT_TRUE(RunAt(kSwitcherPath, &first));
  // The switcher now has 10:20 in place of 10:10, while the launch of the other program at the
  // same 10:10 stays.
  ASSERT_TRUE(RunAt(kSwitcherPath, &second));
  EXPECT_EQ(Timed(), (std::vector<std::string>{"\\Program Files\\Tamrisk\\Settings.exe 2026-12-22T10:10:00",
                                               "\\Program Files\\Tamrisk\\Tamrisk.exe 2026-12-22T10:20:00"}));
  // The service knows a program by its path without regard to case, as the file system does.
  ASSERT_TRUE(RunAt(u"\\PROGRAM FILES\\Tamrisk\\tamrisk.EXE", &first));
  // Still one entry for the switcher: it takes the spelling of the latest call, and its time goes
  // back from 10:20 to 10:10, so the later time does not win.
  EXPECT_EQ(Timed(), (std::vector<std::string>{"\\Program Files\\Tamrisk\\Settings.exe 2026-12-22T10:10:00",
                                               "\\PROGRAM FILES\\Tamrisk\\tamrisk.EXE 2026-12-22T10:10:00"}));
  EXPECT_TRUE(Logged({"CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" 2026-12-22T10:20:00"}));
}

TEST_F(Notify, NoTimeClearsOnlyTheProgramsLaunch) {
  SYSTEMTIME at = Time(2026, 12, 22, 10, 10);
  ASSERT_TRUE(RunAt(kSwitcherPath, &at));
  ASSERT_TRUE(RunAt(kSettingsPath, &at));
  // A null time removes the switcher's entry; the other program's launch at the same time must
  // survive.
  EXPECT_TRUE(RunAt(kSwitcherPath, nullptr));
  EXPECT_EQ(Timed(), (std::vector<std::string>{"\\Program Files\\Tamrisk\\Settings.exe 2026-12-22T10:10:00"}));
  EXPECT_TRUE(RunAt(kSwitcherPath, nullptr)) << "clearing what is not there is no failure";
  EXPECT_TRUE(Logged({"CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" none"}));
}

TEST_F(Notify, ARefusedTimedLaunchLeavesTheRegistrationsAlone) {
  SYSTEMTIME at = Time(2026, 12, 22, 10, 10);
  ASSERT_TRUE(RunAt(kSwitcherPath, &at));
  // Every refused call below is compared with this list, so a refusal that removed or replaced the
  // valid launch would be noticed.
  const std::vector<std::string> before = Timed();
  struct Case {
    const char* name;
    std::u16string_view program;
    SYSTEMTIME time;
    DWORD error;
  };
  // Each case has a single fault: the first four pair a good path with a bad time, the last two a
  // bad path with a good time, so the error expected can have only one cause.
  const Case cases[] = {
      {"February 29th of a common year", kSwitcherPath, Time(2027, 2, 29, 0, 0), ERROR_INVALID_PARAMETER},
      {"hour 24", kSwitcherPath, Time(2026, 12, 22, 24, 0), ERROR_INVALID_PARAMETER},
      {"month 13", kSwitcherPath, Time(2026, 13, 1, 0, 0), ERROR_INVALID_PARAMETER},
      {"an empty time", kSwitcherPath, SYSTEMTIME{}, ERROR_INVALID_PARAMETER},
      {"a path that leaves the image", u"\\..\\Tamrisk.exe", at, ERROR_PATH_NOT_FOUND},
      {"a relative path", u"Tamrisk.exe", at, ERROR_PATH_NOT_FOUND},
  };
  // Taken by copy, since the array is const and the API wants a pointer to a time it could change.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(RunAt(c.program, &c.time));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Timed(), before);
  }
  EXPECT_FALSE(CeRunAppAtTime(nullptr, &at));
  // Without a time the call would be a clearing, yet the path is still checked and the call fails.
  EXPECT_FALSE(RunAt(u"\\..\\Tamrisk.exe", nullptr)) << "nor is another program's launch cleared";
  EXPECT_EQ(Timed(), before);
  // Failed calls are logged too, with "invalid" in place of a time that cannot be written as a
  // date.
  EXPECT_TRUE(Logged({"CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" invalid -> failed",
                      "CeRunAppAtTime \"\\..\\Tamrisk.exe\" 2026-12-22T10:10:00 -> failed"}));
}

// The service merges nothing: a program registered twice is launched twice at the next wake-up,
// until event 0 removes every registration of it, whatever the case of its path.
TEST_F(Notify, WakeupLaunchesAreKeptAsRegisteredAndRemovedTogether) {
  EXPECT_TRUE(RunAtEvent(kSwitcherPath, NOTIFICATION_EVENT_WAKEUP));
  EXPECT_TRUE(RunAtEvent(kSwitcherPath, NOTIFICATION_EVENT_WAKEUP));
  EXPECT_TRUE(RunAtEvent(kSettingsPath, NOTIFICATION_EVENT_WAKEUP));
  // The two equal entries both stay, in the order of the calls, unlike timed launches, where a
  // program's second call replaces its first.
  EXPECT_EQ(Wakeup(), (std::vector<std::u16string>{std::u16string(kSwitcherPath), std::u16string(kSwitcherPath),
                                                   std::u16string(kSettingsPath)}));
  // One call with event 0 takes out both switcher entries though the case of the path differs,
  // leaving one entry of three.
  EXPECT_TRUE(RunAtEvent(u"\\PROGRAM FILES\\Tamrisk\\tamrisk.EXE", NOTIFICATION_EVENT_NONE));
  EXPECT_EQ(Wakeup(), std::vector<std::u16string>{std::u16string(kSettingsPath)});
  // The log gives the event as its number: 11 for the wake-up, 0 for none.
  EXPECT_TRUE(Logged({"CeRunAppAtEvent \"\\Program Files\\Tamrisk\\Tamrisk.exe\" 11",
                      "CeRunAppAtEvent \"\\PROGRAM FILES\\Tamrisk\\tamrisk.EXE\" 0"}));
}

TEST_F(Notify, OtherEventsAndPathsAreRefused) {
  // One accepted registration comes first, so the loop can show that a refused call neither adds
  // an entry nor removes this one.
  ASSERT_TRUE(RunAtEvent(kSwitcherPath, NOTIFICATION_EVENT_WAKEUP));
  struct Case {
    std::u16string_view program;
    LONG event;
  };
  // The path outside the image is tried with both accepted events, so registering and removing
  // must each refuse it.
  const Case cases[] = {
      {kSwitcherPath, 1},  // a time change: not implemented
      {kSwitcherPath, 12},
      {kSwitcherPath, -1},
      {u"\\..\\Tamrisk.exe", NOTIFICATION_EVENT_WAKEUP},
      {u"\\..\\Tamrisk.exe", NOTIFICATION_EVENT_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::ToUtf8(c.program) + " " + std::to_string(c.event));
    EXPECT_FALSE(RunAtEvent(c.program, c.event));
    EXPECT_EQ(Wakeup(), std::vector<std::u16string>{std::u16string(kSwitcherPath)});
  }
  EXPECT_TRUE(Logged({"CeRunAppAtEvent \"\\Program Files\\Tamrisk\\Tamrisk.exe\" 1 -> failed"}));
}

}  // namespace
