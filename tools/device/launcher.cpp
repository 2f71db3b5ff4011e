// The ways a program starts on the phone: by hand (`run`), by the notification service at its
// time (`advance`) or on wake-up (`wake`), and by the Startup folder (`boot`); and the stack's
// tray, which the device runs while its stack is the WIDCOMM stack. The tool never holds the
// image's lock while a program runs: the programs take it themselves.
//
// A program that the device launches on its own has no user: it runs in a process group of its
// own, and what it shows waits on the phone's screen for the owner (`answer`). The launcher
// waits for it to end, or to wait for the owner, and leaves it running then.
//
// One file of some 740 lines, its commands' options and help among them: every way of starting
// shares the finding of a program beneath the image, its launch line in the log with the number
// of the start that it hands the program, its wait and the signals that stop it, which no other
// file needs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "device/kernel/console.h"
#include "device/log.h"
#include "device/tray.h"
#include "host_process.h"
#include "progress.h"
#include "runtime.h"
#include "startup.h"
#include "values.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The command lines that the phone passes to the launches it makes.
constexpr std::string_view kTimedArgument = "AppRunAtTime";
constexpr std::string_view kWakeupArgument = "AppRunAfterWakeup";

// Found beneath the image's root: a program whose path leads out of the image, through a link on
// the way, is no program of the device.
ProgramFile FindProgram(const device::Image& image, std::u16string_view devicePath) {
  const auto host = image.HostPath(devicePath);
  if (!host) throw LaunchRefused(device::Quote(devicePath) + " is not a device path inside the image");
  device::HostFile file = image.OpenFile(devicePath, O_PATH);
  if (file.Error() == EXDEV) throw LaunchRefused(device::Quote(devicePath) + " leads out of the image through a link");
  if (file.Error() == ELOOP) {
    throw LaunchRefused(device::Quote(devicePath) + " is reached through a link, which this host cannot follow safely");
  }
  if (!file) throw LaunchRefused("no program " + device::Quote(devicePath) + " on the device");
  return {std::move(file), *host};
}

// The device command as its own lines name it: the process that it is on the image.
device::LoggedProcess DeviceCommand(const device::Image& image) {
  return {std::string(device::kDeviceCommand), ConsoleOf(image).ProcessNumber()};
}

void LogAsDevice(const device::Image& image, std::string_view text) {
  device::LogTo(image, DeviceCommand(image), text);
}

// The file name of a device path, as the log names the program there.
std::string ProgramName(std::u16string_view devicePath) {
  const size_t slash = devicePath.rfind(u'\\');
  return device::ToUtf8(slash == std::u16string_view::npos ? devicePath : devicePath.substr(slash + 1));
}

// Numbers the start of a program and logs what starts it, the line that `tamrisk passes` reads a
// pass's trigger from; returns the number, which the program takes over in DEVICE_PROCESS.
uint64_t LogLaunch(const device::Image& image, std::u16string_view devicePath, device::LaunchKind kind,
                   std::string_view shortcut = {}) {
  // The launcher is numbered before the starts it makes. A device whose log cannot take the
  // launch (its image read-only) cannot run the program either.
  const device::LoggedProcess launcher = DeviceCommand(image);
  const uint64_t number = ConsoleOf(image).NumberStart();
  device::LogOrThrow(image, launcher,
                     device::FormatLaunch(
                         {device::ToUtf8(devicePath), kind, std::string(shortcut), {ProgramName(devicePath), number}}));
  return number;
}

std::string HandedNumber(uint64_t number) {
  return std::string(device::kStartNumberVariable) + "=" + std::to_string(number);
}

// Whether the child has ended, reaping it if so, with its status as a shell reports it.
bool Reaped(pid_t child, int& status) {
  int raw = 0;
  if (::waitpid(child, &raw, WNOHANG) != child) return false;
  status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
  return true;
}

// The kernel whose waits a signal wakes: that of the image the tool acts on.
device::Console* signalledKernel = nullptr;

void WakeTheWaits() {
  if (signalledKernel) signalledKernel->Wake();
}

void OnChildEnd(int) { WakeTheWaits(); }

// While the tool waits for a program it launched, the program's end wakes the wait, as well as
// what the program tells the device: a program that never speaks to the device ends all the same.
class ChildEnds {
 public:
  explicit ChildEnds(device::Console& console) {
    signalledKernel = &console;
    struct sigaction wake {};
    wake.sa_handler = OnChildEnd;
    sigemptyset(&wake.sa_mask);  // no SA_RESTART: the wait wakes to look
    ::sigaction(SIGCHLD, &wake, &previous_);
  }
  ~ChildEnds() { ::sigaction(SIGCHLD, &previous_, nullptr); }
  ChildEnds(const ChildEnds&) = delete;
  ChildEnds& operator=(const ChildEnds&) = delete;

 private:
  struct sigaction previous_ {};
};

// How a launch went.
enum class Launched {
  Refused,  // the program could not start; the tool said why
  Ran,      // it ended, or waits for the owner
  Cut,      // a signal ended it before its end: an interrupt that reached it as it started
};

// Starts a program the way the phone does on its own and waits until it has ended or waits for
// the owner.
Launched Launch(const device::Image& image, std::u16string_view devicePath, std::vector<std::string> arguments,
                device::LaunchKind kind, std::string_view shortcut = {}, std::string_view origin = {}) {
  std::string failure;
  try {
    ProgramFile executable = FindProgram(image, devicePath);
    device::Console& console = ConsoleOf(image);
    // The program's part in the device's time is set aside before it starts, so that a driven
    // clock cannot move in the moment between its start and its first step; a device without
    // room for another program launches none. It is set aside and the start numbered in one hold
    // of the image's lock, which goes before the program starts.
    std::optional<device::Console::Held> settingUp(std::in_place, console.Lock());
    std::string full;
    const auto ticket = console.SetAside(full);
    if (!ticket) throw LaunchRefused("cannot start " + device::Quote(devicePath) + ": " + full);
    pid_t child = 0;
    try {
      const uint64_t number = LogLaunch(image, devicePath, kind, shortcut);
      settingUp.reset();
      SpawnOptions options;
      options.detached = true;
      options.environment = {"DEVICE_USER=none", "DEVICE_PARTICIPANT=" + ticket->Text(), HandedNumber(number)};
      const Started started = StartOf(image, std::move(executable), devicePath, std::move(arguments));
      child = Spawn(started.executable, started.arguments, options);
    } catch (...) {
      console.ReleaseTicket(*ticket);
      throw;
    }
    console.SetHandedTo(*ticket, child);
    const ChildEnds childEnds(console);
    bool waitsForOwner = false;
    bool reaped = false;
    int reapedStatus = 0;
    try {
      device::Console::Held held(console.Lock());
      console.AwaitProcesses(held, [&] {
        waitsForOwner = console.WaitsForOwner(child);
        reaped = Reaped(child, reapedStatus);
        return waitsForOwner || reaped || !console.TicketOpen(*ticket);
      });
    } catch (const device::DeviceDamaged&) {
      // The program meets the damage too, and ends: the launcher says so once it has, so that
      // nothing it started still runs when the owner repairs the image.
      if (!reaped) WaitForEnd(child);
      throw;
    }
    // A program that waits for the owner runs on without the launcher.
    if (waitsForOwner) return Launched::Ran;
    const int status = reaped ? reapedStatus : WaitForEnd(child);
    // What it did not give back itself goes now, in one hold of the lock: a program that ended
    // before it took its part. A program that found the kernel's file replaced, or no longer
    // writable, or a table damaged, could not start: the launches stop here, in a line, rather
    // than each failing in turn. One that ran looked over every table itself as it attached, so
    // the launcher looks over them all again only after a program that did not end well.
    const device::Console::Held ending(console.Lock());
    console.ReleaseTicket(*ticket);
    console.ForgetProcess(child);
    if (status == kExitOk) {
      console.CheckFile();
    } else {
      console.Check();
    }
    return status >= 128 ? Launched::Cut : Launched::Ran;
  } catch (const LaunchRefused& refused) {
    failure = refused.what();
  } catch (const std::system_error& error) {
    failure = "cannot start " + device::Quote(devicePath) + ": " + error.code().message();
  }
  Warn(origin.empty() ? failure : std::string(origin) + ": " + failure);
  return Launched::Refused;
}

// The device path that `run` starts: a program's short name or a device path.
std::u16string RunTarget(const device::Image& image, const std::string& program) {
  for (std::string_view name : kProgramNames) {
    if (program == name) return ProgramFolder(image) + u"\\" + device::ToUtf16(program) + u".exe";
  }
  return device::ToUtf16(program);
}

// The process of another running copy of the executable that has a window on the device.
std::optional<int64_t> RunningCopy(const device::Image& image, const fs::path& executable) {
  if (!image.ConsoleOf()) return std::nullopt;
  for (const auto& window : image.ConsoleOf()->Windows()) {
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(window.owner.pid) + "/exe", error);
    if (!error && fs::equivalent(running, executable, error)) return window.owner.pid;
  }
  return std::nullopt;
}

// The program that runs in the foreground, once it has started; 0 before.
volatile std::sig_atomic_t foregroundChild = 0;

void PassOn(int signal) {
  if (foregroundChild > 0) ::kill(static_cast<pid_t>(foregroundChild), signal);
}

// While a program runs in the foreground, Ctrl-C and Ctrl-\ at the terminal are its own: the tool
// waits for it to end by them (a program on the terminal gives the terminal back first), and
// then reports how it ended. The program starts with the actions that the tool had. A request
// that ends the tool (SIGTERM, SIGHUP) passes on to the program, which ends by it as the tool
// would: no program outlives the run that it is the reason for.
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
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    passOn.sa_flags = 0;  // the wait wakes, with EINTR, and waits on once the signal is passed on
    sigemptyset(&passOn.sa_mask);
    for (size_t i = 0; i < std::size(kPassedOn); ++i) ::sigaction(kPassedOn[i], &passOn, &previousPassedOn_[i]);
  }
  ~ForegroundSignals() {
    foregroundChild = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    for (size_t i = 0; i < std::size(kPassedOn); ++i) ::sigaction(kPassedOn[i], &previousPassedOn_[i], nullptr);
  }
  ForegroundSignals(const ForegroundSignals&) = delete;
  ForegroundSignals& operator=(const ForegroundSignals&) = delete;

  const std::vector<int>& StartDefault() const { return startDefault_; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT};
  static constexpr int kPassedOn[] = {SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kSignals)]{};
  struct sigaction previousPassedOn_[std::size(kPassedOn)]{};
  std::vector<int> startDefault_;
};

// The signal that asked the tool to stop, or 0.
volatile std::sig_atomic_t stopSignal = 0;

void OnStop(int signal) {
  stopSignal = signal;
  WakeTheWaits();
}

// While launches run one after another, an interrupt (Ctrl-C, SIGTERM, a closed terminal) stops
// the tool between two of them: the pass under way ends first, so every launch has either run or
// is still registered. A second interrupt ends the tool at once.
class StopBetweenLaunches {
 public:
  explicit StopBetweenLaunches(device::Console& console) {
    signalledKernel = &console;
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    stop.sa_flags = static_cast<int>(SA_RESETHAND);  // no SA_RESTART: a wait wakes to look at the signal
    sigemptyset(&stop.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &stop, &previous_[i]);
  }
  ~StopBetweenLaunches() {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopBetweenLaunches(const StopBetweenLaunches&) = delete;
  StopBetweenLaunches& operator=(const StopBetweenLaunches&) = delete;

  static bool Stopped() { return stopSignal != 0; }
  // The exit status of a tool that a signal stopped, as a shell reports it.
  static int Status() { return 128 + stopSignal; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kSignals)]{};
};

// The timed launch due first up to `until`: of two at one time, the one registered first.
std::optional<device::TimedLaunch> EarliestDue(const device::State& state, device::DeviceTime until) {
  const device::TimedLaunch* earliest = nullptr;
  for (const auto& launch : state.timed) {
    if (launch.at <= until && (!earliest || launch.at < earliest->at)) earliest = &launch;
  }
  return earliest ? std::optional(*earliest) : std::nullopt;
}

bool SameLaunch(const device::TimedLaunch& a, const device::TimedLaunch& b) {
  return a.program == b.program && a.at == b.at;
}

// A launch is used up as it runs. A program that arms itself again has replaced it already, which
// leaves the state as it is: nothing to write, and no wait to wake.
void UseUp(const device::Image& image, const device::TimedLaunch& launch) {
  const auto used = [&](const device::TimedLaunch& registered) { return SameLaunch(registered, launch); };
  const std::vector<device::TimedLaunch> timed = image.Read().timed;
  if (std::none_of(timed.begin(), timed.end(), used)) return;
  image.Update([&](device::State& state) {
    const auto found = std::find_if(state.timed.begin(), state.timed.end(), used);
    if (found != state.timed.end()) state.timed.erase(found);
  });
}

// Runs a batch of launches with its progress shown, and ends with its summary.
int WithProgress(const device::Image& image, const char* what, bool (*batch)(const device::Image&, Progress&)) {
  Progress progress(what);
  const bool allStarted = batch(image, progress);
  progress.Finish(image.Now());
  return allStarted ? kExitOk : kExitFailed;
}

}  // namespace

device::Console& ConsoleOf(const device::Image& image) {
  device::Console* console = image.ConsoleOf();
  if (!console) throw std::runtime_error("the device cannot run programs: its image is read-only");
  return *console;
}

int Run(const device::Image& image, const std::string& program, const std::optional<std::string>& input,
        const std::vector<std::string>& arguments, bool script) {
  const std::u16string target = RunTarget(image, program);
  if (!image.HostPath(target)) {
    throw UsageError(device::Quote(program) + " is not Tamrisk, Settings or a device path inside the image" +
                     DidYouMean(WithoutExe(program), {std::begin(kProgramNames), std::end(kProgramNames)}));
  }
  ProgramFile executable{device::HostFile::Failure(ENOENT), {}};
  try {
    executable = FindProgram(image, target);
  } catch (const LaunchRefused& refused) {
    throw UsageError(refused.what());
  }
  if (input && !std::ifstream(*input)) throw UsageError("cannot read the input file " + device::Quote(*input));
  // The program reads its user from DEVICE_USER; the tool's own environment is the program's.
  if (script && ::setenv("DEVICE_USER", "script", 1) != 0) throw std::system_error(errno, std::generic_category());
  const auto running = RunningCopy(image, executable.hostPath);
  const std::string programName = executable.hostPath.filename().string();
  int status = 0;
  try {
    const ForegroundSignals foreground;
    SpawnOptions options;
    options.environment = {HandedNumber(LogLaunch(image, target, device::LaunchKind::Run))};
    if (input) options.input = *input;
    options.startDefault = foreground.StartDefault();
    const Started started = StartOf(image, std::move(executable), target, arguments);
    const pid_t child = Spawn(started.executable, started.arguments, options);
    foregroundChild = child;
    status = WaitForEnd(child);
  } catch (const LaunchRefused& refused) {
    throw UsageError(refused.what());
  } catch (const std::system_error& error) {
    throw UsageError("cannot start " + device::Quote(target) + ": " + error.code().message());
  }
  // The program did as on the phone: it brought the running copy's window forward and ended. A
  // person at the terminal would see nothing happen.
  if (running && status == kExitOk && ::isatty(STDERR_FILENO) == 1) {
    Warn(programName + " is already running on this device (process " + std::to_string(*running) +
         "): its window comes forward, and this run ends");
  }
  return status;
}

bool AdvanceTo(const device::Image& image, device::DeviceTime target, Progress& progress) {
  device::Console& console = ConsoleOf(image);
  bool allStarted = true;
  while (!StopBetweenLaunches::Stopped()) {
    const uint64_t version = console.StateVersion();
    const auto due = EarliestDue(image.Read(), target);
    if (!due) break;
    if (due->at > image.Now()) {
      // The clock moves to the launch once every program on the device waits; a change of the
      // registrations meanwhile (a dialog that saves) is looked at again.
      device::Console::Held held(console.Lock());
      console.Await(held, due->at, [&] { return console.StateVersion() != version || StopBetweenLaunches::Stopped(); });
      continue;
    }
    const Launched launched = Launch(image, due->program, {std::string(kTimedArgument)}, device::LaunchKind::Timed);
    allStarted &= launched != Launched::Refused;
    progress.Passed(image.Now());
    // The interrupt that stops the tool can reach a program in the moment it starts, before it is
    // a group of its own: that launch has not run, and stays for the next advance.
    if (launched == Launched::Cut && StopBetweenLaunches::Stopped()) break;
    UseUp(image, *due);
  }
  if (!StopBetweenLaunches::Stopped()) MoveClockTo(image, target);
  return allStarted;
}

void MoveClockTo(const device::Image& image, device::DeviceTime time) {
  device::Console& console = ConsoleOf(image);
  device::Console::Held held(console.Lock());
  console.Await(held, time, [] { return StopBetweenLaunches::Stopped(); });
}

int Advance(const device::Image& image, std::chrono::milliseconds step) {
  device::Console& console = ConsoleOf(image);
  const StopBetweenLaunches stop(console);
  // One advance at a time drives the clock; one that comes while another runs goes on from where
  // that one left the clock.
  const device::Console::Drive drive(console, [&] { return image.Read().clock.Now(); });
  Progress progress("advance");
  // The clock goes no further than the calendar's end, where it stands.
  const device::DeviceTime target = std::min(image.Now() + step, device::CalendarEnd());
  progress.Span(image.Now(), target);
  const bool allStarted = AdvanceTo(image, target, progress);
  progress.Finish(image.Now());
  if (StopBetweenLaunches::Stopped()) return StopBetweenLaunches::Status();
  return allStarted ? kExitOk : kExitFailed;
}

bool WakeUp(const device::Image& image, Progress& progress) {
  // The registrations as the device wakes; those that the runs make count from the next wake-up.
  const auto programs = image.Read().wakeup;
  bool allStarted = true;
  for (const auto& program : programs) {
    allStarted &=
        Launch(image, program, {std::string(kWakeupArgument)}, device::LaunchKind::Wakeup) != Launched::Refused;
    progress.Passed(image.Now());
  }
  return allStarted;
}

int Wake(const device::Image& image) { return WithProgress(image, "wake", WakeUp); }

bool StartUp(const device::Image& image, Progress& progress) {
  // The programs that end now log nothing more: the log says why, the line that `tamrisk passes`
  // ends the passes under way with.
  LogAsDevice(image, device::logged::kBoot);
  ConsoleOf(image).EndPrograms();
  bool allStarted = StartStack(image);
  for (const auto& shortcut : ReadStartupFolder(image)) {
    const std::string origin = "Startup shortcut " + device::Quote(shortcut.fileName);
    const auto program = shortcut.command ? device::ShortcutProgram(*shortcut.command) : std::nullopt;
    if (!program) {
      // The shell passes over a file it cannot read as a shortcut; it is no launch that failed.
      Warn("skipped " + origin + ": not a shortcut");
      continue;
    }
    allStarted &=
        Launch(image, *program, {}, device::LaunchKind::Startup, shortcut.fileName, origin) != Launched::Refused;
    progress.Passed(image.Now());
  }
  return allStarted;
}

int Boot(const device::Image& image) { return WithProgress(image, "boot", StartUp); }

bool StartStack(const device::Image& image) {
  device::Console& console = ConsoleOf(image);
  const bool trayWanted = device::RunsWidcommTray(image.Read().stack);
  const auto isTray = [](std::u16string_view program) { return program == device::tray::kProgram; };
  const auto processes = console.Processes();
  const bool trayRuns =
      std::any_of(processes.begin(), processes.end(), [&](const auto& p) { return isTray(p.program); });
  if (!trayWanted) {
    if (trayRuns) console.EndPrograms(isTray);
    return true;
  }
  if (trayRuns) return true;
  const std::u16string devicePath =
      std::u16string(device::kWindowsFolder) + u"\\" + std::u16string(device::tray::kProgram);
  try {
    SpawnOptions options;
    options.detached = true;
    options.environment = {"DEVICE_USER=none"};
    const Started started = StartOf(image, FindProgram(image, devicePath), devicePath, {});
    const pid_t tray = Spawn(started.executable, started.arguments, options);
    // The stack is up once its window is.
    bool up = false;
    device::Console::Held held(console.Lock());
    console.Await(held, std::nullopt, [&] {
      const auto windows = console.Windows();
      up = std::any_of(windows.begin(), windows.end(), [&](const device::KernelWindow& w) {
        return w.className == device::tray::kWindowClass && w.owner.pid == tray;
      });
      return up || !device::ProcessRuns({tray, 0});
    });
    if (up) return true;
    Warn("the WIDCOMM stack cannot start: its tray ended before its window came up");
    return false;
  } catch (const LaunchRefused& refused) {
    Warn(std::string("the WIDCOMM stack cannot start: ") + refused.what() + " (" + std::string(device::kCommandName) +
         " install puts it there)");
  } catch (const std::system_error& error) {
    Warn("the WIDCOMM stack cannot start: " + error.code().message());
  }
  return false;
}

std::optional<std::string> AnswerBox(const device::Image& image, int answer, std::string_view button,
                                     device::Answerer by) {
  device::Console& console = ConsoleOf(image);
  std::optional<device::OwnerBox> answered;
  {
    // The answer's line comes before anything that the program does on it.
    const device::Console::Held held(console.Lock());
    const auto found = console.AnswerFrontBox(answer);
    if (found.lacksButton) {
      const device::OwnerBox& front = *found.lacksButton;
      return "the message box in front, " + device::Quote(front.caption) + ", has no " + device::Quote(button) +
             " button (it has " + (front.yesNo ? "yes and no" : "ok") + ")";
    }
    if (!found) return "no message box is up on the device";
    answered = found.answered;
    LogAsDevice(image,
                device::FormatBoxAnswer({device::ParseBoxButton(button).value_or(device::BoxButton::Ok), by,
                                         device::LoggedProcess{device::ToUtf8(answered->program), answered->number}}));
  }
  const device::OwnerBox& front = *answered;
  // The program goes on from the answer, to its end or to its next box.
  device::Console::Held held(console.Lock());
  console.Await(held, std::nullopt, [&] {
    const auto now = console.Boxes();
    if (std::any_of(now.begin(), now.end(), [&](const device::OwnerBox& box) { return box.id == front.id; })) {
      return false;
    }
    const auto processes = console.Processes();
    const bool runs =
        std::any_of(processes.begin(), processes.end(), [&](const auto& p) { return p.id == front.owner; });
    return !runs || console.WaitsForOwner(front.owner.pid);
  });
  return std::nullopt;
}

int Answer(const device::Image& image, const std::string& button) {
  if (const auto refused = AnswerBox(image, ParseAnswer(button), button, device::Answerer::Owner)) {
    throw UsageError(*refused);
  }
  return kExitOk;
}

// ---- The commands ------------------------------------------------------------------------------

struct StopOnInterrupt::Handlers {
  explicit Handlers(device::Console& console) : stop(console) {}
  StopBetweenLaunches stop;
};

StopOnInterrupt::StopOnInterrupt(const device::Image& image)
    : handlers_(std::make_unique<Handlers>(ConsoleOf(image))) {}

StopOnInterrupt::~StopOnInterrupt() = default;

std::optional<int> StopOnInterrupt::Stopped() {
  return StopBetweenLaunches::Stopped() ? std::optional(StopBetweenLaunches::Status()) : std::nullopt;
}

// Spans more than a year long run every launch due on the way, which takes a while and fills the
// log; advance and replay ask for --yes first.
constexpr auto kLongSpan = std::chrono::days(365);
// The switcher arms its next pass ten minutes after each.
constexpr auto kSwitcherPeriod = std::chrono::minutes(10);

void CheckLongSpan(const std::string& what, std::chrono::milliseconds span, bool yes) {
  if (span <= kLongSpan || yes) return;
  const auto years = std::chrono::duration_cast<std::chrono::duration<double, std::ratio<31'536'000>>>(span);
  char text[512];
  std::snprintf(text, sizeof text,
                "%s covers %.1f years of device time: with the switcher armed, that is about %lld "
                "passes run one after another, minutes of work for each year; give --yes to go on",
                what.c_str(), years.count(), static_cast<long long>(span / kSwitcherPeriod));
  throw UsageError(text);
}

namespace {

// The cost of a long advance, said before any of it is done.
std::chrono::milliseconds AdvanceStep(const std::string& duration, bool yes) {
  const auto step = ParseDuration(duration);
  CheckLongSpan("advance " + duration, step, yes);
  return step;
}

// The short names that `run` takes, in any case and with .exe or without.
std::vector<std::pair<std::string, std::string>> ProgramNames() {
  std::vector<std::pair<std::string, std::string>> names;
  for (std::string_view name : kProgramNames) {
    names.emplace_back(name, name);
    names.emplace_back(std::string(name) + ".exe", name);
  }
  return names;
}

// A "--" that ends run's options is not the program's; one among the program's words is.
std::vector<std::string> ProgramArguments(const CLI::App& run,
                                          const std::optional<std::vector<std::string>>& afterMark) {
  std::vector<std::string> arguments = run.remaining();
  if (afterMark) {
    if (!arguments.empty()) arguments.push_back("--");
    arguments.insert(arguments.end(), afterMark->begin(), afterMark->end());
  }
  return arguments;
}

}  // namespace

void AddRun(CommandLine& line, CLI::App& run) {
  struct Options {
    std::string program;
    OptionalValue input;
    bool script = false;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(
      run,
      "Usage: " + std::string(device::kCommandName) +
          " run [--input FILE] [--script] PROGRAM [--] [ARGS...]\n"
          "Runs PROGRAM in the foreground with ARGS and exits with its exit status (128+N when "
          "signal N ends it). PROGRAM is Tamrisk, Settings (in any case, with or without .exe: the "
          "copy in the image's program folder) or a device path such as \"\\Program Files\\Tamrisk\\Tamrisk.exe\". "
          "Its standard input is "
          "FILE, or this command's. When its standard input and output are a terminal, the program "
          "shows the phone's screen there and takes the phone's keys (Tab, Shift-Tab, Enter, Space, "
          "F4, the arrows, Esc, Y, N, F1 and F2 for the soft keys, and mouse clicks); otherwise, or "
          "with --script, it reads one action a line. ARGS begin at the first word after PROGRAM "
          "that is not an option of run, or after --. A program that is missing or cannot start is "
          "exit status 2. A second Settings on a device where the dialog is open brings that dialog "
          "forward and ends at once, as on the phone; on a terminal, a line says so.",
      [&line, &run, options] {
        return Run(line.Image(), options->program, options->input.Get(), ProgramArguments(run, line.WordsAfterMark()),
                   options->script);
      });
  run.add_option("PROGRAM", options->program, "Tamrisk, Settings or a device path")
      ->required()
      ->type_name("PROGRAM")
      ->transform(CLI::Transformer(ProgramNames(), CLI::ignore_case).description(""));
  options->input.option =
      run.add_option("--input", options->input.text, "the program's standard input")
          ->type_name("FILE")
          ->check(Worded(
              CLI::ExistingFile,
              [](const std::string& v) {
                throw UsageError("the input " + device::Quote(v) +
                                 (fs::is_directory(v) ? " is a folder, not a file" : " does not exist"));
              },
              ""));
  run.add_flag("--script", options->script, "read the user's actions a line at a time, even from a terminal");
  run.prefix_command();
  line.TakesWordsAfterMark(run);
}

void AddAdvance(CommandLine& line, CLI::App& advance) {
  struct Options {
    std::string duration;
    bool yes = false;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(advance,
            "Every timed launch due on the way runs with the argument AppRunAtTime, in time "
            "order, one after another, each to its end or until it waits for the owner at a "
            "message box (see answer), the clock standing at its time as it starts. Meanwhile "
            "the clock moves only when every program on the device waits, to the earliest "
            "time one waits for, so an unanswered minute costs no real minute. A launch is used "
            "up as it runs; launches that the runs arm are taken in turn. Another advance that "
            "comes meanwhile goes on from where this one leaves the clock. An interrupt (Ctrl-C, "
            "SIGTERM, SIGHUP) stops it once the pass under way has ended, with status 128+N. A "
            "due program that cannot start is named on standard error, the others still run, "
            "and the exit status is 1. More than a year (365d) asks for --yes: the switcher, "
            "armed every ten minutes, makes 52,560 passes a year.",
            [&line, options] {
              const auto step = AdvanceStep(options->duration, options->yes);
              return Advance(line.Image(), step);
            });
  advance.add_option("DURATION", options->duration, "how far: 90s, 10m, 2h")->required()->type_name("DURATION");
  advance.add_flag("--yes", options->yes, "go on with more than a year");
}

void AddWake(CommandLine& line, CLI::App& wake) {
  line.Runs(wake,
            "Every wake-up registration runs its program with the argument AppRunAfterWakeup, one after "
            "another, each to its end or until it waits for the owner; a program registered twice runs twice, "
            "as the phone merges no registrations. One that cannot start is named on "
            "standard error, the others still run, and the exit status is 1.",
            [&line] { return Wake(line.Image()); });
}

void AddBoot(CommandLine& line, CLI::App& boot) {
  line.Runs(boot,
            "Every program still running on the device ends first, as at a reset (one that waits for the owner "
            "at a message box among them), after the line \"device boot\" in the log; the WIDCOMM stack's tray "
            "starts when that is the stack. Then the program of every .lnk shortcut in the Startup folder runs "
            "with no arguments, in file name order, one after another, each to its end or until it waits for "
            "the owner. A file that is not a shortcut is skipped with a line on standard error. A shortcut whose "
            "program is outside the device, missing or cannot start is named on standard error, the others "
            "still run, and the exit status is 1.",
            [&line] { return Boot(line.Image()); });
}

void AddAnswer(CommandLine& line, CLI::App& answer) {
  const auto button = std::make_shared<std::string>();
  line.Runs(answer,
            "A program that the device launched (advance, wake, boot) has no user: a message box "
            "it shows stays up, and the program waits there, until the owner answers it. This "
            "answers the box in front (the last box line of status) with BUTTON, ok for a box "
            "with an OK button, yes or no for a question, and returns once the program has gone "
            "on to its end or to its next box.",
            [&line, button] { return Answer(line.Image(), *button); });
  answer.add_option("BUTTON", *button, "ok, yes or no")->required()->type_name("BUTTON");
}

}  // namespace tool
