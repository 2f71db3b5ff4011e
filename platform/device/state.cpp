// The device's state as its image stores it: one setting or registration a line.
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <type_traits>

#include "device.h"

namespace device {
namespace {

// A setting's value and the name that the state and the device command give it.
template <class Value>
struct Named {
  Value value;
  std::string_view name;
};

// The connectable mode is the radio that is on, as the device has always named it.
constexpr Named<RadioMode> kRadioModes[] = {
    {RadioMode::Off, "off"}, {RadioMode::Connectable, "on"}, {RadioMode::Discoverable, "discoverable"}};

constexpr Named<Stack> kStacks[] = {{Stack::Bthutil, "bthutil"},
                                    {Stack::Widcomm, "widcomm"},
                                    {Stack::BthutilReadFails, "bthutil-read-fails"},
                                    {Stack::WidcommRefuses, "widcomm-refuses"},
                                    {Stack::BthutilSetTimesOut, "bthutil-set-times-out"}};

constexpr Named<RilMode> kRilModes[] = {{RilMode::Answer, "answer"},   {RilMode::InitFails, "init-fails"},
                                        {RilMode::Refuses, "refuses"}, {RilMode::Silent, "silent"},
                                        {RilMode::Error, "error"},     {RilMode::Short, "short"},
                                        {RilMode::Early, "early"},     {RilMode::NotReady, "not-ready"}};

constexpr Named<ShellMode> kShellModes[] = {{ShellMode::Works, "works"},
                                            {ShellMode::MenuBarFails, "menubar-fails"},
                                            {ShellMode::InitDialogFails, "init-dialog-fails"}};

constexpr Named<ErrorCodes> kErrorCodes[] = {{ErrorCodes::Usual, "usual"}, {ErrorCodes::Other, "other"}};

template <class Value, size_t N>
std::string_view NameIn(const Named<Value> (&table)[N], Value value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "?";
}

template <class Value, size_t N>
std::optional<Value> ValueIn(const Named<Value> (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

constexpr std::string_view kSettings[] = {"clock", "since", "speed", "radio", "stack", "ril", "cell"};
// Settings that came after images were first laid out: an older image's state has none of them
// and reads with their defaults; a state holds each at most once.
constexpr std::string_view kLaterSettings[] = {"shell", "errors"};

template <class T>
bool ParseNumber(std::string_view text, T& value) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::string_view NextWord(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return word;
}

// Reads the next word as a name of the value's kind into the field; false when it names none.
template <class Value>
bool ReadNamed(std::string_view& line, std::optional<Value> (*parse)(std::string_view), Value& field) {
  const auto value = parse(NextWord(line));
  if (value) field = *value;
  return value.has_value();
}

std::optional<std::u16string> NextQuoted(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  auto value = Unquote(text);
  if (!value) return std::nullopt;
  return ToUtf16(*value);
}

bool ParseLine(std::string_view line, State& state) {
  const std::string_view key = NextWord(line);
  if (key == "clock") {
    int64_t ms = 0;
    if (!ParseNumber(NextWord(line), ms)) return false;
    state.clock.base = DeviceTime(ms);
    // Within the phone's calendar, so that the clock's arithmetic stays in range.
    if (!FromCivil(ToCivil(state.clock.base))) return false;
  } else if (key == "since") {
    int64_t ns = 0;
    if (!ParseNumber(NextWord(line), ns)) return false;
    // The host's clock since 1970 and for the next two centuries.
    if (ns < 0 || ns > 200LL * 365 * 86'400 * 1'000'000'000) return false;
    state.clock.since = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
  } else if (key == "speed") {
    const auto speed = ParseSpeed(NextWord(line));
    if (!speed) return false;
    state.clock.speed = *speed;
  } else if (key == "radio") {
    if (!ReadNamed(line, ParseRadioMode, state.radio)) return false;
  } else if (key == "stack") {
    if (!ReadNamed(line, ParseStack, state.stack)) return false;
    // The tray's status for a radio that is on, which an older image's state does not give.
    const std::string_view status = NextWord(line);
    if (!status.empty() && (!ParseNumber(status, state.trayStatus) || state.trayStatus == tray::kStatusRadioOff)) {
      return false;
    }
  } else if (key == "ril") {
    auto mode = ParseRilMode(NextWord(line));
    int64_t delay = 0;
    if (!mode || !ParseNumber(NextWord(line), delay)) return false;
    state.ril = *mode;
    state.rilDelay = std::chrono::milliseconds(delay);
  } else if (key == "cell") {
    if (!ParseNumber(NextWord(line), state.cell)) return false;
  } else if (key == "shell") {
    if (!ReadNamed(line, ParseShellMode, state.shell)) return false;
  } else if (key == "errors") {
    if (!ReadNamed(line, ParseErrorCodes, state.errors)) return false;
  } else if (key == "timed") {
    auto program = NextQuoted(line);
    int64_t ms = 0;
    if (!program || !ParseNumber(NextWord(line), ms)) return false;
    state.timed.push_back({*program, DeviceTime(ms)});
  } else if (key == "event") {
    auto program = NextQuoted(line);
    if (!program || NextWord(line) != "wakeup") return false;
    state.wakeup.push_back(*program);
  } else {
    return false;
  }
  return NextWord(line).empty();
}

// Counts the key when it is one of the settings; false when it has come before.
template <size_t N>
bool SeenOnce(const std::string_view (&settings)[N], std::array<int, N>& seen, std::string_view key) {
  const auto setting = std::find(std::begin(settings), std::end(settings), key);
  return setting == std::end(settings) || ++seen[static_cast<size_t>(setting - std::begin(settings))] == 1;
}

void AppendWord(std::string& out, std::string_view word) { out += word; }

template <class Number>
requires std::is_arithmetic_v<Number>
void AppendWord(std::string& out, Number number) {
  char text[32];
  // A speed is written with 17 significant digits, enough to read the same double back.
  const auto written = [&] {
    if constexpr (std::is_floating_point_v<Number>) {
      return std::to_chars(text, text + sizeof text, number, std::chars_format::general, 17);
    } else {
      return std::to_chars(text, text + sizeof text, number);
    }
  }();
  out.append(text, static_cast<size_t>(written.ptr - text));
}

}  // namespace

std::string_view RadioModeName(RadioMode mode) { return NameIn(kRadioModes, mode); }

std::optional<RadioMode> ParseRadioMode(std::string_view text) { return ValueIn(kRadioModes, text); }

std::string_view StackName(Stack stack) { return NameIn(kStacks, stack); }

std::optional<Stack> ParseStack(std::string_view text) { return ValueIn(kStacks, text); }

std::string_view RilModeName(RilMode mode) { return NameIn(kRilModes, mode); }

std::optional<RilMode> ParseRilMode(std::string_view text) { return ValueIn(kRilModes, text); }

std::string_view ShellModeName(ShellMode mode) { return NameIn(kShellModes, mode); }

std::optional<ShellMode> ParseShellMode(std::string_view text) { return ValueIn(kShellModes, text); }

std::string_view ErrorCodesName(ErrorCodes codes) { return NameIn(kErrorCodes, codes); }

std::optional<ErrorCodes> ParseErrorCodes(std::string_view text) { return ValueIn(kErrorCodes, text); }

std::optional<double> ParseSpeed(std::string_view text) {
  double speed = 0;
  if (!ParseNumber(text, speed) || !(speed >= kSlowestSpeed && speed <= kFastestSpeed)) return std::nullopt;
  return speed;
}

// Written by hand rather than through a stream: a pass writes the state as it arms its next
// launch, and a stream's locale costs a pass more than the whole of its state.
std::string SerializeState(const State& state) {
  std::string out;
  out.reserve(256);
  const auto line = [&out](std::string_view key, auto... words) {
    out += key;
    ((out += ' ', AppendWord(out, words)), ...);
    out += '\n';
  };
  line("clock", state.clock.base.count());
  line("since", std::chrono::duration_cast<std::chrono::nanoseconds>(state.clock.since.time_since_epoch()).count());
  line("speed", state.clock.speed);
  line("radio", RadioModeName(state.radio));
  line("stack", StackName(state.stack), state.trayStatus);
  line("ril", RilModeName(state.ril), state.rilDelay.count());
  line("cell", state.cell);
  line("shell", ShellModeName(state.shell));
  line("errors", ErrorCodesName(state.errors));
  for (const auto& launch : state.timed) line("timed", Quote(launch.program), launch.at.count());
  for (const auto& program : state.wakeup) line("event", Quote(program), "wakeup");
  return out;
}

// A state holds every setting once, so that one cut short or missing a line is known to be
// damaged rather than read with defaults; launches are as many as there are.
std::optional<State> ParseState(std::string_view text) {
  State state;
  std::array<int, std::size(kSettings)> seen{};
  std::array<int, std::size(kLaterSettings)> seenLater{};
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (!ParseLine(line, state)) return std::nullopt;
    std::string_view rest = line;
    const std::string_view key = NextWord(rest);
    if (!SeenOnce(kSettings, seen, key) || !SeenOnce(kLaterSettings, seenLater, key)) return std::nullopt;
  }
  if (std::find(seen.begin(), seen.end(), 0) != seen.end()) return std::nullopt;
  return state;
}

}  // namespace device
