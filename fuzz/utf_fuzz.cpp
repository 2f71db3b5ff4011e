// Text where the phone's UTF-16 meets the host's UTF-8, and the texts that the device reads back:
// quoted strings, its state file, times and durations, and the device command's values. Any
// bytes, as UTF-8 and as UTF-16 units.
//
// Promises: UTF-8 out is always valid; UTF-16 out is always well-formed; one conversion makes
// text that round-trips unchanged; ill-formed input shows as U+FFFD; the decoder always moves on
// and never past the end; a quoted string reads back as itself; a state, time, duration or
// command value that is read is one that shows back and reads again the same, and a value the
// command accepts is one the state file keeps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "commands.h"
#include "device/device.h"
#include "values.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::chrono::milliseconds kCentury = std::chrono::hours(24) * 36'500;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Valid UTF-8: shortest forms of scalar values only, decoded here by bit patterns and checked
// against the ranges afterwards, so that it shares nothing with the decoder under test.
bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return false;
    i += length;
  }
  return true;
}

std::u16string WithLoneSurrogatesReplaced(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += text[i];
      out += text[++i];
    } else {
      out += IsSurrogate(text[i]) ? static_cast<char16_t>(kReplacement) : text[i];
    }
  }
  return out;
}

bool WellFormedUtf16(std::u16string_view text) { return WithLoneSurrogatesReplaced(text) == text; }

void CheckDecoder(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t before = i;
    const char32_t c = device::DecodeUtf8(bytes, i);
    FUZZ_CHECK(i > before, "the decoder always moves on");
    FUZZ_CHECK(i <= bytes.size(), "the decoder never moves past the end");
    FUZZ_CHECK(c <= 0x10FFFF && !IsSurrogate(c), "the decoder gives scalar values");
    if (c != kReplacement) {
      FUZZ_CHECK(ValidUtf8(bytes.substr(before, i - before)), "a decoded character was valid UTF-8");
    }
  }
}

void CheckConversions(std::string_view bytes) {
  const std::u16string utf16 = device::ToUtf16(bytes);
  FUZZ_CHECK(WellFormedUtf16(utf16), "UTF-16 out is well-formed");
  const std::string utf8 = device::ToUtf8(utf16);
  FUZZ_CHECK(ValidUtf8(utf8), "UTF-8 out is valid");
  FUZZ_CHECK(device::ToUtf16(utf8) == utf16, "converted text round-trips");
  if (ValidUtf8(bytes)) {
    FUZZ_CHECK(utf8 == bytes, "valid UTF-8 round-trips unchanged");
  } else {
    FUZZ_CHECK(utf16.find(static_cast<char16_t>(kReplacement)) != std::u16string::npos,
               "ill-formed UTF-8 shows as U+FFFD");
  }

  // The bytes as little-endian UTF-16 units; an odd last byte is left out.
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  const std::string unitsUtf8 = device::ToUtf8(units);
  FUZZ_CHECK(ValidUtf8(unitsUtf8), "UTF-8 out is valid");
  FUZZ_CHECK(device::ToUtf16(unitsUtf8) == WithLoneSurrogatesReplaced(units),
             "UTF-16 round-trips with its lone surrogates as U+FFFD");
}

void CheckQuoting(std::string_view bytes) {
  constexpr std::string_view kTail = " rest";
  const std::string quoted = device::Quote(bytes) + std::string(kTail);
  std::string_view view = quoted;
  const auto back = device::Unquote(view);
  FUZZ_CHECK(back && *back == bytes, "a quoted string reads back as itself");
  FUZZ_CHECK(view == kTail, "reading a quoted string takes exactly the string");

  std::string_view raw = bytes;
  if (const auto read = device::Unquote(raw)) {
    FUZZ_CHECK(raw.size() < bytes.size() && bytes.ends_with(raw), "reading takes from the front");
    const std::string again = device::Quote(*read);
    std::string_view view2 = again;
    FUZZ_CHECK(device::Unquote(view2) == read && view2.empty(), "what was read quotes and reads back");
  } else {
    FUZZ_CHECK(raw == bytes, "a failed read takes nothing");
  }
}

void CheckState(std::string_view bytes) {
  const auto state = device::ParseState(bytes);
  if (!state) return;
  const std::string written = device::SerializeState(*state);
  const auto again = device::ParseState(written);
  FUZZ_CHECK(again.has_value(), "a state that was read writes back readably");
  FUZZ_CHECK(device::SerializeState(*again) == written, "a state reads back as it was written");
}

void CheckTimes(std::string_view bytes) {
  if (const auto time = device::ParseTime(bytes)) {
    FUZZ_CHECK(device::FormatTime(*time) == bytes, "a time shows as it was read");
  }
  if (const auto duration = device::ParseDuration(bytes)) {
    const size_t unit = bytes.find_first_not_of("0123456789");
    FUZZ_CHECK(unit > 0 && unit != std::string_view::npos, "a duration is digits and a unit");
    const std::string_view suffix = bytes.substr(unit);
    FUZZ_CHECK(suffix == "ms" || suffix == "s" || suffix == "m" || suffix == "h" || suffix == "d",
               "a duration is digits and a unit");
    FUZZ_CHECK(duration->count() >= 0 && *duration <= kCentury, "a duration is at most a century");
    FUZZ_CHECK(device::ParseDuration(std::to_string(duration->count()) + "ms") == duration,
               "a duration reads the same in milliseconds");
  }
}

// The device command's values: what it accepts it shows in a form it accepts again, and a speed
// it sets is one that the state file stores and reads back.
void CheckCommandValues(std::string_view bytes) {
  try {
    const int32_t cell = tool::ParseCell(bytes);
    FUZZ_CHECK(tool::ParseCell(std::to_string(cell)) == cell, "a cell reads back as it shows");
  } catch (const tool::UsageError&) {
  }
  try {
    const double speed = tool::ParseSpeed(bytes);
    FUZZ_CHECK(speed > 0 && tool::ParseSpeed(tool::FormatSpeed(speed)) == speed, "a speed reads back as it shows");
    device::State state;
    state.clock.speed = speed;
    const auto stored = device::ParseState(device::SerializeState(state));
    FUZZ_CHECK(stored && stored->clock.speed == speed, "the state file keeps the speed that was set");
  } catch (const tool::UsageError&) {
  }
  try {
    const auto duration = tool::ParseDuration(bytes);
    FUZZ_CHECK(tool::ParseDuration(device::FormatDuration(duration)) == duration, "a duration reads back as it shows");
  } catch (const tool::UsageError&) {
  }
  try {
    const auto mode = tool::ParseRilMode(bytes);
    FUZZ_CHECK(device::RilModeName(mode) == bytes, "a RIL mode is read by its name");
  } catch (const tool::UsageError&) {
  }
  try {
    const auto stack = tool::ParseStack(bytes);
    FUZZ_CHECK(device::StackName(stack) == bytes, "a stack is read by its name");
  } catch (const tool::UsageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckDecoder(bytes);
  CheckConversions(bytes);
  CheckQuoting(bytes);
  CheckState(bytes);
  CheckTimes(bytes);
  CheckCommandValues(bytes);
  return 0;
}
