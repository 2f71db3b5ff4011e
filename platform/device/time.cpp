// The phone's calendar and clock.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "device.h"

namespace device {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil-from-days pair).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

constexpr int64_t kMsPerDay = 86'400'000;

// The years of the phone's calendar.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

struct DurationUnit {
  std::string_view suffix;
  int64_t ms;
};
// From the smallest: "ms" before "m" and "s", so that in reading the longest suffix wins.
constexpr DurationUnit kDurationUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}, {"d", kMsPerDay}};

// Digits only: from_chars alone takes a minus sign, and "-0" is no field of a time.
bool ParseInt(std::string_view text, int& value) {
  if (text.empty() || text.front() == '-') return false;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

CivilTime ToCivil(DeviceTime time) {
  const int64_t ms = time.count();
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  CivilTime civil;
  CivilFromDays(days, civil.year, civil.month, civil.day);
  civil.hour = static_cast<int>(rest / 3'600'000);
  civil.minute = static_cast<int>(rest / 60'000 % 60);
  civil.second = static_cast<int>(rest / 1000 % 60);
  civil.millisecond = static_cast<int>(rest % 1000);
  civil.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return civil;
}

std::optional<DeviceTime> FromCivil(const CivilTime& c) {
  if (c.year < kFirstYear || c.year > kLastYear || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > DaysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
      c.second < 0 || c.second > 59 || c.millisecond < 0 || c.millisecond > 999) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
  return DeviceTime(days * kMsPerDay + c.hour * 3'600'000LL + c.minute * 60'000LL + c.second * 1000LL + c.millisecond);
}

std::string FormatTime(DeviceTime time) {
  const CivilTime c = ToCivil(time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

std::optional<DeviceTime> ParseTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, every field of its full width.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  CivilTime c;
  if (!ParseInt(text.substr(0, 4), c.year) || !ParseInt(text.substr(5, 2), c.month) ||
      !ParseInt(text.substr(8, 2), c.day) || !ParseInt(text.substr(11, 2), c.hour) ||
      !ParseInt(text.substr(14, 2), c.minute) || !ParseInt(text.substr(17, 2), c.second)) {
    return std::nullopt;
  }
  return FromCivil(c);
}

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  for (const DurationUnit& unit : kDurationUnits) {
    if (text.size() <= unit.suffix.size() || text.substr(text.size() - unit.suffix.size()) != unit.suffix) {
      continue;
    }
    const std::string_view digits = text.substr(0, text.size() - unit.suffix.size());
    int64_t value = 0;
    const auto* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // A duration of a century is more than any use; the bound keeps the product in range. The
    // number is digits only: from_chars takes a minus sign, and "-0s" is no duration.
    if (digits.front() == '-' || ec != std::errc() || ptr != end || value > 36'500 * kMsPerDay / unit.ms) {
      return std::nullopt;
    }
    return std::chrono::milliseconds(value * unit.ms);
  }
  return std::nullopt;
}

std::string FormatDuration(std::chrono::milliseconds duration) {
  const int64_t ms = duration.count();
  // From the largest unit down; the smallest holds what no larger one does, and zero, which every
  // unit holds whole.
  const auto smallest = std::rend(kDurationUnits) - 1;
  const auto unit = std::find_if(std::rbegin(kDurationUnits), smallest,
                                 [ms](const DurationUnit& larger) { return ms != 0 && ms % larger.ms == 0; });
  return std::to_string(ms / unit->ms) + std::string(unit->suffix);
}

DeviceTime CalendarEnd() {
  static const DeviceTime kLast = *FromCivil({kLastYear, 12, 31, 23, 59, 59, 999});
  return kLast;
}

// A clock run past the end of the phone's calendar stands there.
DeviceTime ClockSetting::Now() const {
  const DeviceTime kLast = CalendarEnd();
  const auto elapsed = std::chrono::system_clock::now() - since;
  const double deviceMs = std::floor(std::chrono::duration<double, std::milli>(elapsed).count() * speed);
  const double room = static_cast<double>((kLast - base).count());
  return deviceMs >= room ? kLast : base + DeviceTime(static_cast<int64_t>(std::max(deviceMs, 0.0)));
}

std::chrono::nanoseconds ClockSetting::RealDuration(std::chrono::milliseconds deviceDuration) const {
  constexpr double kCentury = 100.0 * 365 * 86'400 * 1e9;
  const double ns = static_cast<double>(deviceDuration.count()) * 1e6 / speed;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(std::clamp(ns, 0.0, kCentury))));
}

}  // namespace device
