// Reading and showing the tool's values.
#include "values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <limits>
#include <vector>

#include "commands.h"

namespace tool {
namespace {

// Throws UsageError with a message of three parts: the kind of value, the quoted text, and a
// reason that reads on from them as a verb phrase ("is not ...", "has hour 25 ..."). It never
// returns, so callers such as ParseTime and ParseAnswer may end in it without a return value.
[[noreturn]] void Refuse(std::string_view what, std::string_view text, std::string_view why) {
  throw UsageError(std::string(what) + ' ' + device::Quote(text) + ' ' + std::string(why));
}

// Joins the names as a sentence would: "ok, yes or no" for three, "ok or yes" for two, the bare
// name for one, empty text for none.
std::string Listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The list and the hint share the same names, so a suggestion is always one of those just listed.
// DidYouMean brings its own "; " and is empty when nothing is near, so the message needs no case
// of its own.
[[noreturn]] void RefuseName(std::string_view what, std::string_view text, const std::vector<std::string_view>& names) {
  Refuse(what, text, "is not " + Listed(names) + DidYouMean(text, names));
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn a into b, ignoring case.
size_t EditDistance(std::string_view a, std::string_view b) {
  const auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // d[i][j] is the cost of turning the first i letters of a into the first j of b. The extra row
  // and column stand for the empty prefix, reached by deleting or inserting every letter.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      // The three ways to get here: drop a letter of a, insert one of b, or pair the two last
      // letters, which is free when they match.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // Two neighbours swapped cost one edit instead of two. For "yse" and "yes", d[3][3] becomes
      // d[1][1] + 1 = 1; counted as 2, it would be too far for DidYouMean to suggest a
      // three-letter word.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Why a time of the right form is no time of the phone's calendar.
std::string WhyNoTime(const device::CivilTime& c) {
  using namespace std::chrono;
  if (c.year < device::kFirstYear) {
    return "is before the phone's calendar, which starts in " + std::to_string(device::kFirstYear);
  }
  // Must come before the day is checked: the month goes into the calendar computation below and
  // indexes kMonths, so a 0 or 13 must not get past this line.
  if (c.month < 1 || c.month > 12) return "has no month " + std::to_string(c.month) + ": months run from 01 to 12";
  // The last day depends on the year too: February has 28 days in 2026 and 29 in 2028, so
  // 2026-02-29 is refused with "February 2026 has 28 days".
  const unsigned days = static_cast<unsigned>(
      year_month_day_last(year(c.year), month_day_last(month(static_cast<unsigned>(c.month)))).day());
  if (c.day < 1 || static_cast<unsigned>(c.day) > days) {
    static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    return "names a day that does not exist: " + std::string(kMonths[c.month - 1]) + " " + std::to_string(c.year) +
           " has " + std::to_string(days) + " days";
  }
  if (c.hour > 23) return "has hour " + std::to_string(c.hour) + ": hours run from 00 to 23";
  if (c.minute > 59) return "has minute " + std::to_string(c.minute) + ": minutes run from 00 to 59";
  if (c.second > 59) return "has second " + std::to_string(c.second) + ": seconds run from 00 to 59";
  // Reached when no check above finds a fault, so a time that device::ParseTime refuses still gets
  // a reason.
  return "is not a time of the phone's calendar";
}

}  // namespace

std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& names) {
  // Near enough to be a slip of the fingers rather than another word: at most two edits, and
  // fewer than half of the word's letters. Of two names as near as each other, neither is meant.
  std::string_view best;
  constexpr size_t kFarthest = 2;
  // Starts at the limit, not above it, so a first name at distance 2 gets in only through the
  // best.empty() test below.
  size_t bestDistance = kFarthest;
  bool tie = false;
  for (std::string_view name : names) {
    // Words whose lengths differ by more than that are farther apart: no need to count.
    if (std::max(word.size(), name.size()) - std::min(word.size(), name.size()) > kFarthest) continue;
    const size_t distance = EditDistance(word, name);
    // The longer of the two words sets the share: one edit in three letters passes (2 < 3), one in
    // two does not (2 >= 2). So "yse" suggests "yes", but "on" suggests neither "ok" nor "no". An
    // empty word or name never passes, which lets an empty best mean that none was found yet.
    if (distance > kFarthest || distance * 2 >= std::max(word.size(), name.size()) || distance > bestDistance) continue;
    // A nearer name clears an earlier tie, while a farther one was skipped above and leaves it
    // alone. A name listed twice would tie with itself and silence the hint.
    tie = distance == bestDistance && !best.empty();
    if (distance < bestDistance || best.empty()) {
      best = name;
      bestDistance = distance;
    }
  }
  return best.empty() || tie ? std::string() : "; did you mean " + std::string(best) + "?";
}

// Takes off one ending, in any case: "Tray.EXE" gives "Tray", "a.exe.exe" gives "a.exe", and a
// bare ".exe" gives empty text.
std::string WithoutExe(std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  if (name.size() >= kExe.size() && SameName(name.substr(name.size() - kExe.size()), kExe)) {
    name.remove_suffix(kExe.size());
  }
  return std::string(name);
}

// Passing both ends to std::equal makes names of different lengths unequal instead of reading past
// the shorter one. The casts matter because std::tolower is undefined for a negative char, which a
// byte of a UTF-8 letter can be.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Tries three readings in order: a program with its number, where both must match; a bare number;
// a program name, with or without ".exe".
bool NamesProcess(std::string_view given, const device::LoggedProcess& logged) {
  if (const auto process = device::ParseProcess(given)) {
    return process->number == logged.number && SameName(WithoutExe(process->program), WithoutExe(logged.program));
  }
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), number);
  // The whole text must be digits that fit 64 bits. "12ab" or a longer number falls through to the
  // name comparison, while a program named only by digits can't be picked by that name here.
  if (!given.empty() && error == std::errc() && end == given.data() + given.size()) return number == logged.number;
  return SameName(WithoutExe(given), WithoutExe(logged.program));
}

int32_t ParseCell(std::string_view text) {
  int32_t cell = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, cell);
  // On overflow from_chars still moves past all the digits, so ptr == end tells 2147483648, a
  // number too large, from an overlong number with letters after it. This must precede the general
  // check, which would refuse both as malformed.
  if (!text.empty() && error == std::errc::result_out_of_range && ptr == end) {
    Refuse("cell", text, "is out of range: a cell identity runs from -2147483648 to 2147483647");
  }
  if (text.empty() || error != std::errc() || ptr != end) {
    Refuse("cell", text, "is not a cell identity: a signed 32-bit decimal number such as 12345 or -1");
  }
  return cell;
}

// The range in the message is only text; device::ParseSpeed decides what is accepted, so the two
// must change together.
double ParseSpeed(std::string_view text) {
  const auto speed = device::ParseSpeed(text);
  if (!speed) Refuse("speed", text, "is not a speed: a number of device seconds a real second, from 1e-9 to 1e7");
  return *speed;
}

std::chrono::milliseconds ParseDuration(std::string_view text) {
  const auto duration = device::ParseDuration(text);
  if (!duration) {
    Refuse("duration", text, "is not a duration: a whole number with ms, s, m, h or d (90s, 10m), at most 36500d");
  }
  return *duration;
}

// The fields are read again only after a refusal, to find the reason. The late year is handled
// here because WhyNoTime tests only the calendar's start.
device::DeviceTime ParseTime(std::string_view text) {
  const auto time = device::ParseTime(text);
  if (time) return *time;
  const auto fields = device::ParseTimeFields(text);
  if (!fields) Refuse("time", text, "is not a date and time as YYYY-MM-DDTHH:MM:SS (2026-12-22T10:00:00)");
  if (fields->year > device::kLastYear) {
    Refuse("time", text, "is past the phone's calendar, which ends with " + std::to_string(device::kLastYear));
  }
  Refuse("time", text, WhyNoTime(*fields));
}

namespace {

// A value that the device reads by its name; `what` names the kind of value in a refusal.
template <class Value>
Value ParseNamed(std::string_view what, std::string_view text, std::optional<Value> (*parse)(std::string_view),
                 const std::vector<std::string_view>& names) {
  // The parser alone decides what is accepted; the names serve the refusal only. A value missing
  // from its list would still parse but never be offered to the user.
  const auto value = parse(text);
  if (!value) RefuseName(what, text, names);
  return *value;
}

}  // namespace

device::RilMode ParseRilMode(std::string_view text) {
  return ParseNamed("RIL mode", text, device::ParseRilMode, RilModeNames());
}

device::Stack ParseStack(std::string_view text) { return ParseNamed("stack", text, device::ParseStack, StackNames()); }

int32_t ParseTrayStatus(std::string_view text) {
  int32_t status = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, status);
  if (text.empty() || error != std::errc() || ptr != end) {
    Refuse("status", text, "is not a status: a signed 32-bit decimal number");
  }
  // Checked after parsing, so any spelling of that number, such as one with leading zeros, is
  // refused too.
  if (status == device::tray::kStatusRadioOff) {
    Refuse("status", text, "is the status of a radio that is off: a radio that is on answers any other");
  }
  return status;
}

device::RadioMode ParseRadio(std::string_view text) {
  return ParseNamed("radio", text, device::ParseRadioMode, RadioModeNames());
}

device::ShellMode ParseShellMode(std::string_view text) {
  return ParseNamed("shell mode", text, device::ParseShellMode, ShellModeNames());
}

device::ErrorCodes ParseErrorCodes(std::string_view text) {
  return ParseNamed("error codes", text, device::ParseErrorCodes, ErrorCodesNames());
}

size_t ParseLineCount(std::string_view text) {
  // Digits are checked first so that signs and trailing letters are refused even when the number
  // overflows: "-1", "+5" and "10x" all fail here.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  size_t count = 0;
  // A count too large for size_t means more lines than could be held, so it becomes the largest
  // count rather than an error. It has to return before the zero test, since from_chars leaves
  // count at 0 on overflow.
  if (digits && std::from_chars(text.data(), text.data() + text.size(), count).ec == std::errc::result_out_of_range) {
    return std::numeric_limits<size_t>::max();
  }
  if (!digits || count == 0) Refuse("--tail", text, "is not a number of lines: a whole number from 1");
  return count;
}

// The match is exact, so "Yes" is refused, but the hint ignores case and finds it at distance 0:
// "did you mean yes?".
int ParseAnswer(std::string_view text) {
  constexpr int kOk = 1, kYes = 6, kNo = 7;
  if (text == "ok") return kOk;
  if (text == "yes") return kYes;
  if (text == "no") return kNo;
  RefuseName("answer", text, {"ok", "yes", "no"});
}

namespace {

// The vector holds views, not copies, so the name function must return text that outlives the
// call. The order of the values is the order in which a refusal lists them.
template <class Value>
std::vector<std::string_view> NamesOf(std::initializer_list<Value> values, std::string_view (*name)(Value)) {
  std::vector<std::string_view> names;
  for (Value value : values) names.push_back(name(value));
  return names;
}

}  // namespace

std::vector<std::string_view> RilModeNames() {
  using device::RilMode;
  return NamesOf({RilMode::Answer, RilMode::InitFails, RilMode::NotReady, RilMode::Refuses, RilMode::Silent,
                  RilMode::Error, RilMode::Short, RilMode::Early},
                 device::RilModeName);
}

std::vector<std::string_view> StackNames() {
  using device::Stack;
  return NamesOf(
      {Stack::Bthutil, Stack::Widcomm, Stack::BthutilReadFails, Stack::BthutilSetTimesOut, Stack::WidcommRefuses},
      device::StackName);
}

std::vector<std::string_view> RadioModeNames() {
  using device::RadioMode;
  return NamesOf({RadioMode::Connectable, RadioMode::Off, RadioMode::Discoverable}, device::RadioModeName);
}

std::vector<std::string_view> ShellModeNames() {
  using device::ShellMode;
  return NamesOf({ShellMode::Works, ShellMode::MenuBarFails, ShellMode::InitDialogFails}, device::ShellModeName);
}

std::vector<std::string_view> ErrorCodesNames() {
  using device::ErrorCodes;
  return NamesOf({ErrorCodes::Usual, ErrorCodes::Other}, device::ErrorCodesName);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string FormatSpeed(double speed) {
  // A double's shortest form is at most 24 characters: "-2.2250738585072014e-308".
  char text[32];
  // to_chars writes no terminating zero, so the string is built up to the returned ptr. The text
  // is the shortest that reads back as the same double: 0.1 stays "0.1", and 1e7 becomes "1e+07".
  return std::string(text, std::to_chars(text, text + sizeof text, speed).ptr);
}

std::string FormatRil(const device::State& state) {
  return std::string(device::RilModeName(state.ril)) + " delay=" + device::FormatDuration(state.rilDelay);
}

std::string FormatStack(const device::State& state) {
  std::string text(device::StackName(state.stack));
  // The status is shown only for stacks that run the tray.
  if (device::RunsWidcommTray(state.stack)) text += " status=" + std::to_string(state.trayStatus);
  return text;
}

}  // namespace tool
