// Paths beside the running program, and the time of its next run.
#include <gtest/gtest.h>

#include "paths.h"

#include <cstdio>
#include <string>

#include "attached_program_test.h"

namespace {

// The weekday follows SYSTEMTIME: 0 is Sunday, 6 is Saturday. Seconds and milliseconds have no
// place here because ToSystemTime gives every time the same ones.
struct Civil {
  WORD year, month, day, hour, minute, dayOfWeek;
};

SYSTEMTIME ToSystemTime(const Civil& c) {
  SYSTEMTIME time{};
  time.wYear = c.year;
  time.wMonth = c.month;
  time.wDay = c.day;
  time.wHour = c.hour;
  time.wMinute = c.minute;
  time.wDayOfWeek = c.dayOfWeek;
  // Neither value is zero, so an addition that cleared or rounded them would show when the whole
  // texts are compared.
  time.wSecond = 42;
  time.wMilliseconds = 7;
  return time;
}

// SYSTEMTIME has no equality of its own, so times are compared as text, which also makes a
// mismatch readable. The padding keeps the date and minute in the first 16 characters for ordinary
// years.
std::string Text(const SYSTEMTIME& t) {
  // Even eight five-digit WORDs fit: 40 digits, 11 separating characters and the terminator make
  // 52.
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u day %u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

TEST(AddTenMinutes, CarriesThroughTheCalendar) {
  struct Case {
    Civil from;
    Civil to;
  };
  const Case cases[] = {
      {{2026, 12, 22, 10, 49, 2}, {2026, 12, 22, 10, 59, 2}},
      {{2026, 12, 22, 10, 50, 2}, {2026, 12, 22, 11, 0, 2}},  // exactly to the hour
      {{2026, 12, 22, 10, 55, 2}, {2026, 12, 22, 11, 5, 2}},
      {{2026, 12, 22, 23, 50, 2}, {2026, 12, 23, 0, 0, 3}},
      {{2026, 1, 31, 23, 55, 6}, {2026, 2, 1, 0, 5, 0}},   // a 31-day month; Saturday to Sunday
      {{2026, 2, 28, 23, 55, 6}, {2026, 3, 1, 0, 5, 0}},   // February of a common year
      {{2024, 2, 28, 23, 55, 3}, {2024, 2, 29, 0, 5, 4}},  // a leap year has the 29th
      {{2024, 2, 29, 23, 55, 4}, {2024, 3, 1, 0, 5, 5}},
      {{2100, 2, 28, 23, 55, 0}, {2100, 3, 1, 0, 5, 1}},   // a century is no leap year
      {{2000, 2, 28, 23, 55, 1}, {2000, 2, 29, 0, 5, 2}},  // unless divisible by 400
      {{2026, 4, 30, 23, 55, 4}, {2026, 5, 1, 0, 5, 5}},   // a 30-day month
      {{2026, 12, 31, 23, 55, 4}, {2027, 1, 1, 0, 5, 5}},  // into the next year
  };
  for (const auto& c : cases) {
    SYSTEMTIME time = ToSystemTime(c.from);
    // Taken before the call, which changes the time in place, so that a failure names the starting
    // time.
    SCOPED_TRACE(Text(time));
    AddTenMinutes(&time);
    EXPECT_EQ(Text(time), Text(ToSystemTime(c.to))) << "seconds and milliseconds stay";
  }
}

class Paths : public devicetest::AttachedProgramTest {};

TEST_F(Paths, TheNextRunIsTenMinutesFromTheDevicesClock) {
  // Five minutes to midnight on the last day of the year makes the sum carry through hour, day,
  // month and year at once.
  Image().Update([](device::State& s) { s.clock.base = *device::ParseTime("2026-12-31T23:55:00"); });
  SYSTEMTIME next{};
  NextRunTime(&next);
  // Compared only as far as the minute, since the device's clock may run on between setting it and
  // reading it.
  EXPECT_EQ(Text(next).substr(0, 16), "2027-01-01 00:05");
}

TEST_F(Paths, SiblingReplacesTheProgramsFileName) {
  WCHAR path[MAX_PATH];
  EXPECT_TRUE(SiblingPath(u"cells.cfg", path));
  EXPECT_EQ(std::u16string_view(path), u"\\Program Files\\Tamrisk\\cells.cfg");

  // Without a folder, the sibling is the name alone.
  AttachAs(u"Tamrisk.exe");
  EXPECT_TRUE(SiblingPath(u"cells.cfg", path));
  EXPECT_EQ(std::u16string_view(path), u"cells.cfg");
}

TEST_F(Paths, ASiblingThatDoesNotFitIsEmpty) {
  struct Case {
    const char* name;
    // The folder keeps its last backslash: a program path of 200 leaves 195 characters, and a name
    // of 64 makes 259, the most that MAX_PATH (260) holds with the terminator. A name of 65 is one
    // too many.
    size_t programLength;  // its folder is five characters shorter: the name is "T.exe"
    size_t nameLength;
    bool fits;
  };
  const Case cases[] = {
      {"259 characters", 200, 64, true},
      {"260 characters", 200, 65, false},
      {"far too long", 200, 300, false},
      {"as long as the program's path of 259", 259, 5, true},
      {"the program's own path does not fit", 260, 1, false},  // not even a shorter sibling
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string program = devicetest::PathOfLength(c.programLength, u"T.exe");
    AttachAs(program);
    const size_t folder = program.size() - 5;
    const std::u16string name(c.nameLength, u'n');
    WCHAR path[MAX_PATH];
    // A mark that must be gone afterwards: a failure has to empty the buffer, not merely leave it
    // alone.
    path[0] = u'#';
    EXPECT_EQ(SiblingPath(name.c_str(), path), c.fits ? TRUE : FALSE);
    EXPECT_EQ(std::u16string_view(path), c.fits ? program.substr(0, folder) + name : u"");
  }
}

TEST_F(Paths, ModulePathIsWholeOrEmpty) {
  WCHAR path[MAX_PATH];
  EXPECT_TRUE(ModulePath(path));
  EXPECT_EQ(std::u16string_view(path), devicetest::kSwitcherPath);

  const std::u16string longest = devicetest::PathOfLength(259, u"Tamrisk.exe");
  AttachAs(longest);
  EXPECT_TRUE(ModulePath(path));
  EXPECT_EQ(std::u16string_view(path), longest);

  // Cut short, it would name another file.
  AttachAs(devicetest::PathOfLength(260, u"Tamrisk.exe"));
  // The buffer still holds the 259 characters of the call before, so the empty string below shows
  // that the failure cleared it.
  EXPECT_FALSE(ModulePath(path));
  EXPECT_EQ(path[0], 0);
}

// The count says how much of the head is taken, not how long the head is: 3 of "\a\b.exe" gives
// "\a\", and with the tail "\a\c.cfg". A count of 0 leaves the tail alone.
TEST(BuildPath, TakesTheHeadsStartAndTheTail) {
  struct Case {
    const char* name;
    std::u16string head;
    size_t cchHead;
    std::u16string tail;
    bool fits;
  };
  const Case cases[] = {
      {"a prefix of the head", u"\\a\\b.exe", 3, u"c.cfg", true},
      {"no head", u"\\a\\b.exe", 0, u"c.cfg", true},
      {"no tail", u"\\a\\b.exe", 8, u"", true},
      {"259 characters", std::u16string(255, u'h'), 255, u".new", true},
      {"260 characters", std::u16string(256, u'h'), 256, u".new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR path[MAX_PATH];
    path[0] = u'#';
    EXPECT_EQ(BuildPath(path, c.head.c_str(), c.cchHead, c.tail.c_str()), c.fits ? TRUE : FALSE);
    EXPECT_EQ(std::u16string_view(path), c.fits ? c.head.substr(0, c.cchHead) + c.tail : u"");
  }
}

}  // namespace
