// The ways a program starts on the phone: by hand (`run`), by the notification service at its
// time (`advance`) or on wake-up (`wake`), and by the Startup folder (`boot`). The tool never
// holds the image's lock while a program runs: the programs take it themselves.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "launch.h"
#include "startup.h"
#include "values.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The command lines that the phone passes to the launches it makes.
constexpr std::string_view kTimedArgument = "AppRunAtTime";
constexpr std::string_view kWakeupArgument = "AppRunAfterWakeup";
const fs::path kNoInput = "/dev/null";

// A program that a launch names and that cannot start; its text says why.
class LaunchRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

fs::path ProgramFile(const device::Image& image, std::u16string_view devicePath) {
  const auto host = image.HostPath(devicePath);
  if (!host) throw LaunchRefused(device::Quote(devicePath) + " is not a device path inside the image");
  std::error_code error;
  if (!fs::is_regular_file(*host, error)) {
    throw LaunchRefused("no program " + device::Quote(devicePath) + " on the device");
  }
  return *host;
}

// Each launch the device makes is logged as "device launch PATH TRIGGER" before the program
// starts, so that a reader of the log knows why each run began.
void LogLaunch(const device::Image& image, std::u16string_view devicePath, std::string_view trigger) {
  device::LogTo(image, "device", "launch " + device::LogQuote(devicePath) + " " + std::string(trigger));
}

// One launch the phone makes on its own: nothing to answer on its input, and its exit code goes
// to no one. False, with a line on standard error, when it could not start.
bool Launch(const device::Image& image, std::u16string_view devicePath, std::vector<std::string> arguments,
            std::string_view trigger, std::string_view origin = {}) {
  std::string failure;
  try {
    const fs::path program = ProgramFile(image, devicePath);
    LogLaunch(image, devicePath, trigger);
    RunToEnd(program, arguments, kNoInput);
    return true;
  } catch (const LaunchRefused& refused) {
    failure = refused.what();
  } catch (const std::system_error& error) {
    failure = "cannot start " + device::Quote(devicePath) + ": " + error.code().message();
  }
  std::string line = "device: ";
  if (!origin.empty()) line += std::string(origin) + ": ";
  std::cerr << line << failure << '\n';
  return false;
}

// The device path that `run` starts: a program's short name or a device path.
std::u16string RunTarget(const std::string& program) {
  for (std::string_view name : kProgramNames) {
    if (program == name) return std::u16string(device::kProgramFolder) + u"\\" + device::ToUtf16(program) + u".exe";
  }
  return device::ToUtf16(program);
}

// While a program runs in the foreground, Ctrl-C and Ctrl-\ at the terminal are its own: the tool
// waits for it to end by them (a program on the terminal gives the terminal back first), and
// then reports how it ended. The program starts with the actions that the tool had.
class ForegroundSignals {
 public:
  ForegroundSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &ignore, &previous_[i]);
      if (previous_[i].sa_handler == SIG_DFL) startDefault_.push_back(kSignals[i]);
    }
  }
  ~ForegroundSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  ForegroundSignals(const ForegroundSignals&) = delete;
  ForegroundSignals& operator=(const ForegroundSignals&) = delete;

  const std::vector<int>& StartDefault() const { return startDefault_; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT};
  struct sigaction previous_[std::size(kSignals)]{};
  std::vector<int> startDefault_;
};

}  // namespace

int Run(const device::Image& image, const std::string& program, const std::optional<std::string>& input,
        const std::vector<std::string>& arguments, bool script) {
  const std::u16string target = RunTarget(program);
  if (!image.HostPath(target)) {
    throw UsageError(device::Quote(program) + " is not Tamrisk, Settings or a device path inside the image");
  }
  fs::path executable;
  try {
    executable = ProgramFile(image, target);
  } catch (const LaunchRefused& refused) {
    throw UsageError(refused.what());
  }
  if (input && !std::ifstream(*input)) throw UsageError("cannot read the input file " + device::Quote(*input));
  // The program reads its user from DEVICE_USER; the tool's own environment is the program's.
  if (script && ::setenv("DEVICE_USER", "script", 1) != 0) throw std::system_error(errno, std::generic_category());
  try {
    const ForegroundSignals foreground;
    LogLaunch(image, target, "run");
    return RunToEnd(executable, arguments, input ? std::optional<fs::path>(*input) : std::nullopt,
                    foreground.StartDefault());
  } catch (const std::system_error& error) {
    throw UsageError("cannot start " + device::Quote(target) + ": " + error.code().message());
  }
}

int Advance(const device::Image& image, const std::string& duration) {
  const auto step = ParseDuration(duration);
  return AdvanceTo(image, image.Now() + step) ? kExitOk : kExitFailed;
}

bool AdvanceTo(const device::Image& image, device::DeviceTime target) {
  bool allStarted = true;
  for (;;) {
    // A timed launch is used up as it fires; the earliest goes first, and of two at one time the
    // one registered first. A launch that a run arms before the target is taken in turn.
    auto due = image.Update([&](device::State& state) -> std::optional<device::TimedLaunch> {
      auto earliest = state.timed.end();
      for (auto it = state.timed.begin(); it != state.timed.end(); ++it) {
        if (it->at <= target && (earliest == state.timed.end() || it->at < earliest->at)) earliest = it;
      }
      if (earliest == state.timed.end()) return std::nullopt;
      device::TimedLaunch launch = *earliest;
      state.timed.erase(earliest);
      // A launch that was due before now starts now: the clock never goes back.
      SetClock(state.clock, std::max(launch.at, state.clock.Now()));
      return launch;
    });
    if (!due) break;
    allStarted &= Launch(image, due->program, {std::string(kTimedArgument)}, "timed");
  }
  // Runs that took long on a fast clock may have carried the device past the target already.
  image.Update([&](device::State& state) { SetClock(state.clock, std::max(target, state.clock.Now())); });
  return allStarted;
}

int Wake(const device::Image& image) {
  // The registrations as the device wakes; those that the runs make count from the next wake-up.
  const auto programs = image.Read().wakeup;
  bool allStarted = true;
  for (const auto& program : programs) {
    allStarted &= Launch(image, program, {std::string(kWakeupArgument)}, "wakeup");
  }
  return allStarted ? kExitOk : kExitFailed;
}

int Boot(const device::Image& image) {
  bool allStarted = true;
  for (const auto& shortcut : ReadStartupFolder(image)) {
    const std::string origin = "Startup shortcut " + device::Quote(shortcut.fileName);
    const auto program = shortcut.command ? device::ShortcutProgram(*shortcut.command) : std::nullopt;
    if (!program) {
      // The shell passes over a file it cannot read as a shortcut; it is no launch that failed.
      std::cerr << "device: skipped " << origin << ": not a shortcut\n";
      continue;
    }
    allStarted &= Launch(image, *program, {}, "startup " + device::LogQuote(shortcut.fileName), origin);
  }
  return allStarted ? kExitOk : kExitFailed;
}

}  // namespace tool
