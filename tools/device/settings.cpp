// The device's settings: shown as one line that the setting command reads back, and changed in
// one locked step each. Every value is read before the image is touched, so a bad one changes
// nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

#include "commands.h"
#include "device/kernel/console.h"
#include "startup.h"
#include "values.h"

namespace tool {

void SetClock(device::ClockSetting& clock, device::DeviceTime time) {
  // The clock goes no further than the calendar's end, where it stands.
  clock.base = std::min(time, device::CalendarEnd());
  clock.since = std::chrono::system_clock::now();
}

int Cell(const device::Image& image, const std::optional<std::string>& value) {
  if (!value) {
    std::cout << image.Read().cell << '\n';
    return kExitOk;
  }
  const int32_t cell = ParseCell(*value);
  image.Update([&](device::State& state) { state.cell = cell; });
  return kExitOk;
}

int Ril(const device::Image& image, const std::optional<std::string>& mode, const std::optional<std::string>& delay) {
  if (!mode && !delay) {
    std::cout << FormatRil(image.Read()) << '\n';
    return kExitOk;
  }
  // What is not given stays as it was.
  const auto newMode = mode ? std::optional(ParseRilMode(*mode)) : std::nullopt;
  const auto newDelay = delay ? std::optional(ParseDuration(*delay)) : std::nullopt;
  image.Update([&](device::State& state) {
    if (newMode) state.ril = *newMode;
    if (newDelay) state.rilDelay = *newDelay;
  });
  return kExitOk;
}

int Stack(const device::Image& image, const std::optional<std::string>& value) {
  if (!value) {
    std::cout << device::StackName(image.Read().stack) << '\n';
    return kExitOk;
  }
  const device::Stack stack = ParseStack(*value);
  image.Update([&](device::State& state) { state.stack = stack; });
  return StartStack(image) ? kExitOk : kExitFailed;
}

int Radio(const device::Image& image, const std::optional<std::string>& value) {
  if (!value) {
    std::cout << (image.Read().radioOn ? "on" : "off") << '\n';
    return kExitOk;
  }
  const bool on = ParseRadio(*value);
  image.Update([&](device::State& state) { state.radioOn = on; });
  return kExitOk;
}

int Clock(const device::Image& image, const std::optional<std::string>& value) {
  if (!value) {
    std::cout << device::FormatTime(image.Now()) << '\n';
    return kExitOk;
  }
  const device::DeviceTime time = ParseTime(*value);
  image.Update([&](device::State& state) { SetClock(state.clock, time); });
  // An advance that holds the clock goes on from the time set.
  if (device::Console* console = image.ConsoleOf()) console->SetDrivenNow(time);
  return kExitOk;
}

int Speed(const device::Image& image, const std::optional<std::string>& value) {
  if (!value) {
    std::cout << FormatSpeed(image.Read().clock.speed) << '\n';
    return kExitOk;
  }
  const double speed = ParseSpeed(*value);
  image.Update([&](device::State& state) {
    // Anchored at the present first, so that the new speed applies from now on and the device's
    // time runs on without a jump.
    SetClock(state.clock, state.clock.Now());
    state.clock.speed = speed;
  });
  return kExitOk;
}

namespace {

// What runs on the device: its programs, their windows and named events, and the message boxes
// that wait for the owner, the one in front (which `answer` answers) last.
void ShowKernelObjects(device::Console& console) {
  for (const auto& process : console.Processes()) {
    std::cout << "process " << process.id.pid << ' ' << device::LogQuote(process.program)
              << (process.waitsForOwner ? " waits for the owner" : "") << '\n';
  }
  for (const auto& window : console.Windows()) {
    std::cout << "window " << window.owner.pid << ' ' << device::LogQuote(window.className) << ' '
              << device::LogQuote(window.title) << '\n';
  }
  for (const auto& event : console.Events()) {
    std::cout << "named-event " << device::LogQuote(event.name) << " holders=" << event.holders
              << " waiters=" << event.waiters << '\n';
  }
  for (const auto& box : console.Boxes()) {
    std::cout << "box " << device::LogQuote(box.program) << ' ' << device::FormatTime(box.shownAt) << ' '
              << device::LogQuote(box.caption) << ' ' << device::LogQuote(box.text) << ' '
              << (box.yesNo ? "yes no" : "ok") << '\n';
  }
}

}  // namespace

int Status(const device::Image& image) {
  const device::State state = image.Read();
  std::cout << "clock " << device::FormatTime(image.Now()) << '\n'
            << "speed " << FormatSpeed(state.clock.speed) << '\n'
            << "radio " << (state.radioOn ? "on" : "off") << '\n'
            << "stack " << device::StackName(state.stack) << '\n'
            << "ril " << FormatRil(state) << '\n'
            << "cell " << state.cell << '\n';
  auto timed = state.timed;
  std::stable_sort(timed.begin(), timed.end(),
                   [](const device::TimedLaunch& a, const device::TimedLaunch& b) { return a.at < b.at; });
  for (const auto& launch : timed) {
    std::cout << "timed " << device::LogQuote(launch.program) << ' ' << device::FormatTime(launch.at) << '\n';
  }
  for (const auto& program : state.wakeup) std::cout << "event " << device::LogQuote(program) << " wakeup\n";
  for (const auto& shortcut : ReadStartupFolder(image)) {
    std::cout << "startup " << device::LogQuote(shortcut.fileName) << ' '
              << (shortcut.command ? device::LogQuote(*shortcut.command) : std::string("invalid")) << '\n';
  }
  if (device::Console* console = image.ConsoleOf()) ShowKernelObjects(*console);
  return kExitOk;
}

void CheckOutput() {
  if (!std::cout) throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
}

namespace {

// The program's word of a log line: the second, after the time.
std::string_view LoggedProgram(std::string_view line) {
  const size_t start = line.find(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = line.find(' ', start + 1);
  return line.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
}

bool Wanted(const LogQuery& query, std::string_view line) {
  if (query.program && !SameProgram(*query.program, LoggedProgram(line))) return false;
  if (query.since) {
    const auto time = device::ParseTime(line.substr(0, line.find(' ')));
    if (!time || *time < *query.since) return false;
  }
  return true;
}

// The whole of a log file, read through no link as every file of the platform's own folder is;
// nullopt when there is none.
std::optional<std::string> ReadLogFile(const std::filesystem::path& path) {
  const device::HostFile file = device::OpenOwnFile(path.parent_path(), path.filename().string(), O_RDONLY);
  if (!file) return std::nullopt;
  auto text = device::ReadAll(file);
  if (!text) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
  return text;
}

void ShowLogFile(const std::filesystem::path& path, const LogQuery& query, std::deque<std::string>& tail) {
  const auto text = ReadLogFile(path);
  if (!text) return;  // a device that has logged nothing yet, or has not rotated its log
  std::istringstream log(*text);
  if (!query.program && !query.since && !query.tail) {
    // An empty stream would fail standard output.
    if (log.peek() != std::ifstream::traits_type::eof()) std::cout << log.rdbuf();
    CheckOutput();
    return;
  }
  for (std::string line; std::getline(log, line) && std::cout;) {
    if (!Wanted(query, line)) continue;
    if (!query.tail) {
      std::cout << line << '\n';
      CheckOutput();
      continue;
    }
    tail.push_back(std::move(line));
    if (tail.size() > *query.tail) tail.pop_front();
  }
}

}  // namespace

void ForEachLogLine(const device::Image& image, const std::function<void(std::string_view)>& visit) {
  for (const auto& path : {device::PreviousLogPath(image), image.LogPath()}) {
    const auto text = ReadLogFile(path);
    if (!text) continue;
    std::string_view rest = *text;
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      visit(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    if (!rest.empty()) visit(rest);
  }
}

int Log(const device::Image& image, const LogQuery& query) {
  if (query.clear) {
    device::ClearLog(image);
    return kExitOk;
  }
  std::deque<std::string> tail;
  for (const auto& path : {device::PreviousLogPath(image), image.LogPath()}) ShowLogFile(path, query, tail);
  for (const auto& line : tail) {
    std::cout << line << '\n';
    CheckOutput();
  }
  return kExitOk;
}

}  // namespace tool
