// The device's settings: shown as one line that the setting command reads back, and changed in
// one locked step each. Every value is read before the image is touched, so a bad one changes
// nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "device/kernel.h"
#include "startup.h"
#include "values.h"

namespace tool {

void SetClock(device::ClockSetting& clock, device::DeviceTime time) {
  clock.base = time;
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
  if (device::Kernel* kernel = image.KernelOf()) kernel->SetDrivenNow(time);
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
  // The message boxes that wait for the owner, the one in front (which `answer` answers) last.
  if (device::Kernel* kernel = image.KernelOf()) {
    for (const auto& box : kernel->Boxes()) {
      std::cout << "box " << device::LogQuote(box.program) << ' ' << device::FormatTime(box.shownAt) << ' '
                << device::LogQuote(box.caption) << ' ' << device::LogQuote(box.text) << ' '
                << (box.yesNo ? "yes no" : "ok") << '\n';
    }
  }
  return kExitOk;
}

int Log(const device::Image& image, bool clear) {
  if (clear) {
    // Truncated in place rather than replaced: programs that run meanwhile append to this file.
    const int fd = ::open(image.LogPath().c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot clear " + image.LogPath().string());
    ::close(fd);
    return kExitOk;
  }
  std::ifstream log(image.LogPath(), std::ios::binary);
  // A device that has logged nothing yet shows nothing; an empty stream would fail standard output.
  if (log && log.peek() != std::ifstream::traits_type::eof()) std::cout << log.rdbuf();
  return kExitOk;
}

}  // namespace tool
