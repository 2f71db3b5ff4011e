// The phone's calendar and clock.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "device.h"

namespace device {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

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

// The value, never negative, in at least `width` digits.
void AppendZeroPadded(std::string& text, int value, int width) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int length = static_cast<int>(end - digits);
  if (length < width) text.append(static_cast<size_t>(width - length), '0');
  text.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

// The calendar is <chrono>'s proleptic Gregorian one; the phone's own rules are its range of years
// (kFirstYear to kLastYear, those of its SYSTEMTIME) and its clock without leap seconds, which
// <chrono>'s system clock has as well.
CivilTime ToCivil(DeviceTime time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<DeviceTime>(time));
  const year_month_day date(day);
  const hh_mm_ss clock(time - day.time_since_epoch());
  CivilTime civil;
  civil.year = static_cast<int>(date.year());
  civil.month = static_cast<int>(static_cast<unsigned>(date.month()));
  civil.day = static_cast<int>(static_cast<unsigned>(date.day()));
  civil.hour = static_cast<int>(clock.hours().count());
  civil.minute = static_cast<int>(clock.minutes().count());
  civil.second = static_cast<int>(clock.seconds().count());
  civil.millisecond = static_cast<int>(clock.subseconds().count());
  civil.dayOfWeek = static_cast<int>(weekday(day).c_encoding());
  return civil;
}

std::optional<DeviceTime> FromCivil(const CivilTime& c) {
  using namespace std::chrono;
  // The fields are checked before they become <chrono>'s, whose month and day hold small values.
  if (c.year < kFirstYear || c.year > kLastYear || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
      c.millisecond < 0 || c.millisecond > 999) {
    return std::nullopt;
  }
  const year_month_day date(year(c.year), month(static_cast<unsigned>(c.month)), day(static_cast<unsigned>(c.day)));
  if (!date.ok()) return std::nullopt;
  return duration_cast<DeviceTime>(sys_days(date).time_since_epoch()) + hours(c.hour) + minutes(c.minute) +
         seconds(c.second) + milliseconds(c.millisecond);
}

// Every log line starts with a time: its fields are written digit by digit, where a format's
// reader would cost a line more than the rest of it.
std::string FormatTime(DeviceTime time) {
  const CivilTime c = ToCivil(time);
  std::string text;
  text.reserve(20);
  AppendZeroPadded(text, c.year, 4);
  for (const auto& [separator, field] :
       {std::pair{'-', c.month}, {'-', c.day}, {'T', c.hour}, {':', c.minute}, {':', c.second}}) {
    text += separator;
    AppendZeroPadded(text, field, 2);
  }
  return text;
}

std::optional<CivilTime> ParseTimeFields(std::string_view text) {
  // The year is as FormatTime writes it: four digits, or five from the year 10000 on, so that every
  // time shown up to the calendar's end is read back.
  const size_t year = text.size() == 20 && text[0] != '0' ? 5 : 4;
  if (text.size() != year + 15) return std::nullopt;
  const std::string_view rest = text.substr(year);
  if (rest[0] != '-' || rest[3] != '-' || rest[6] != 'T' || rest[9] != ':' || rest[12] != ':') return std::nullopt;
  CivilTime c;
  if (!ParseInt(text.substr(0, year), c.year) || !ParseInt(rest.substr(1, 2), c.month) ||
      !ParseInt(rest.substr(4, 2), c.day) || !ParseInt(rest.substr(7, 2), c.hour) ||
      !ParseInt(rest.substr(10, 2), c.minute) || !ParseInt(rest.substr(13, 2), c.second)) {
    return std::nullopt;
  }
  return c;
}

std::optional<DeviceTime> ParseTime(std::string_view text) {
  const auto fields = ParseTimeFields(text);
  return fields ? FromCivil(*fields) : std::nullopt;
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
