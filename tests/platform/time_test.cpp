// The phone's calendar, its time text and durations.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "device/device.h"

namespace {

using namespace std::chrono_literals;

TEST(Time, ValidTimesSurviveParsingAndFormatting) {
  const char* const cases[] = {
      "1970-01-01T00:00:00",
      "2024-02-29T12:30:45",  // a leap day
      "2000-02-29T00:00:00",  // a century divisible by 400 is a leap year
      "2026-12-31T23:59:59",  // the last second of a year
      "2027-01-01T00:00:00",
      "1601-01-01T00:00:00",  // the phone's calendar starts here
      "1969-12-31T23:59:59",  // before the epoch
      "9999-12-31T23:59:59",  // the last year of four digits
      "10000-01-01T00:00:00",  // and the first of five, as a clock run on shows it
      "30827-12-31T23:59:59",  // the calendar's last second
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto time = device::ParseTime(text);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(device::FormatTime(*time), text);
  }
  EXPECT_EQ(device::ParseTime("1970-01-01T00:00:01"), device::DeviceTime(1000));
  EXPECT_EQ(device::ParseTime("1970-01-02T00:00:00"), device::DeviceTime(86'400'000));
}

TEST(Time, ImpossibleOrMisshapenTimesAreRefused) {
  const char* const cases[] = {
      "2026-02-29T00:00:00",  // not a leap year
      "1900-02-29T00:00:00",  // a century not divisible by 400 is not
      "2026-04-31T00:00:00",
      "2026-13-01T00:00:00",
      "2026-00-10T00:00:00",
      "2026-01-00T00:00:00",
      "2026-12-22T24:00:00",
      "2026-12-22T10:60:00",
      "2026-12-22T10:00:60",
      "2026-12-22 10:00:00",   // a space for the T
      "2026-12-22T10:00",      // no seconds
      "2026-12-22T10:00:00Z",  // a zone the phone does not know
      "2026-1-22T10:00:00 ",   // a field short of its width
      "2026-+1-22T10:00:00",
      "2026--1-22T10:00:00",
      "2026-12-22T10:00:-0",  // a minus sign before a field that is zero
      "2026-12-22T-0:00:00",
      "1600-12-31T23:59:59",  // before the calendar's start
      "30828-01-01T00:00:00",  // after its end
      "09999-12-31T23:59:59",  // a year of five digits below 10000 is written with four
      "010000-01-01T00:00:00",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(device::ParseTime(text), std::nullopt);
  }
}

// What the program sees through GetLocalTime: the fields below the second and the day of the
// week come from the same conversion.
TEST(Time, CivilFieldsOfATime) {
  const auto time = *device::ParseTime("2026-12-22T10:00:00") + 999ms;
  const device::CivilTime civil = device::ToCivil(time);
  EXPECT_EQ(civil.millisecond, 999);
  EXPECT_EQ(civil.dayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(device::FormatTime(time), "2026-12-22T10:00:00") << "milliseconds are not shown";
  EXPECT_EQ(device::ToCivil(device::DeviceTime(-1)).dayOfWeek, 3);  // the Wednesday before the epoch
  EXPECT_EQ(device::ToCivil(*device::ParseTime("2026-03-01T00:00:00")).dayOfWeek, 0);
}

TEST(Time, DurationsNeedANumberAndAUnit) {
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> duration;
  };
  const Case cases[] = {
      {"250ms", 250ms},
      {"1ms", 1ms},  // "ms" wins over "s" and "m"
      {"90s", 90s},
      {"10m", 10min},
      {"2h", 2h},
      {"1d", 24h},
      {"0s", 0s},
      {"10", std::nullopt},  // no unit
      {"m", std::nullopt},   // no number
      {"ms", std::nullopt},
      {"", std::nullopt},
      {"-1s", std::nullopt},
      {"-0s", std::nullopt},  // a minus sign before a zero
      {"+1s", std::nullopt},
      {"1.5s", std::nullopt},
      {"10x", std::nullopt},
      {"10 s", std::nullopt},
      {" 10s", std::nullopt},
      {"5mm", std::nullopt},
      {"10S", std::nullopt},
      {"99999999999999999999d", std::nullopt},  // beyond 64 bits
      {"9223372036854775807d", std::nullopt},   // fits 64 bits, its milliseconds would not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(device::ParseDuration(c.text), c.duration);
  }
}

TEST(Time, TheClockRunsAtItsSpeed) {
  device::ClockSetting clock;
  clock.base = device::DeviceTime(1'000'000);
  clock.since = std::chrono::system_clock::now() - 2s;
  clock.speed = 1000;
  const auto passed = clock.Now() - clock.base;
  EXPECT_GE(passed, 2000s);
  EXPECT_LT(passed, 2100s);
  EXPECT_EQ(clock.RealDuration(60s), 60ms);
  clock.speed = 0.5;
  EXPECT_EQ(clock.RealDuration(1s), 2s);
}

}  // namespace

// The fastest clock run for as long as the host's clock allows still gives a time of the
// calendar: it stands at the calendar's end rather than overflowing.
TEST(Clock, FastestClockStandsAtTheCalendarsEnd) {
  device::ClockSetting clock;
  clock.base = *device::ParseTime("9999-12-31T23:59:59");
  clock.since = std::chrono::system_clock::time_point{};  // 1970: decades have run since
  clock.speed = device::kFastestSpeed;
  EXPECT_EQ(device::FormatTime(clock.Now()), "30827-12-31T23:59:59");
}
