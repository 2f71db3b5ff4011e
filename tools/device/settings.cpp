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

#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "device/kernel/console.h"
#include "device/log.h"
#include "startup.h"
#include "values.h"

namespace tool {

void SetClock(device::ClockSetting& clock, device::DeviceTime time) {
  // The clock goes no further than the calendar's end, where it stands.
  clock.base = std::min(time, device::CalendarEnd());
  clock.since = std::chrono::system_clock::now();
}

namespace {

// A setting that is one field of the state: shown in the words of `show`, or set to what `parse`
// reads.
template <class Value, class Show, class Parse>
int ShowOrSet(const device::Image& image, const std::optional<std::string>& value, Value device::State::*field,
              Show show, Parse parse) {
  if (!value) {
    std::cout << show(image.Read().*field) << '\n';
    return kExitOk;
  }
  const Value parsed = parse(*value);
  image.Update([&](device::State& state) { state.*field = parsed; });
  return kExitOk;
}

}  // namespace

int Cell(const device::Image& image, const std::optional<std::string>& value) {
  return ShowOrSet(
      image, value, &device::State::cell, [](int32_t cell) { return cell; }, ParseCell);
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

int Stack(const device::Image& image, const std::optional<std::string>& value,
          const std::optional<std::string>& status) {
  if (!value && !status) {
    std::cout << FormatStack(image.Read()) << '\n';
    return kExitOk;
  }
  // What is not given stays as it was; a status is the tray's, which only the WIDCOMM stack runs.
  const auto newStack = value ? std::optional(ParseStack(*value)) : std::nullopt;
  const auto newStatus = status ? std::optional(ParseTrayStatus(*status)) : std::nullopt;
  const device::Stack stack = newStack.value_or(image.Read().stack);
  if (newStatus && !device::RunsWidcommTray(stack)) {
    throw UsageError("--status is what the WIDCOMM stack's tray answers: the stack " +
                     std::string(device::StackName(stack)) + " has no tray");
  }
  image.Update([&](device::State& state) {
    if (newStack) state.stack = *newStack;
    if (newStatus) state.trayStatus = *newStatus;
  });
  return StartStack(image) ? kExitOk : kExitFailed;
}

int Radio(const device::Image& image, const std::optional<std::string>& value) {
  return ShowOrSet(image, value, &device::State::radio, device::RadioModeName, ParseRadio);
}

int Shell(const device::Image& image, const std::optional<std::string>& value) {
  return ShowOrSet(image, value, &device::State::shell, device::ShellModeName, ParseShellMode);
}

int Errors(const device::Image& image, const std::optional<std::string>& value) {
  return ShowOrSet(image, value, &device::State::errors, device::ErrorCodesName, ParseErrorCodes);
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
            << "radio " << device::RadioModeName(state.radio) << '\n'
            << "stack " << FormatStack(state) << '\n'
            << "ril " << FormatRil(state) << '\n'
            << "cell " << state.cell << '\n'
            << "shell " << device::ShellModeName(state.shell) << '\n'
            << "errors " << device::ErrorCodesName(state.errors) << '\n';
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

bool Wanted(const LogQuery& query, std::string_view line) {
  if (query.program) {
    const auto logged = device::ParseLogLine(line);
    if (!logged || !NamesProcess(*query.program, logged->process)) return false;
  }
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

// ---- The commands ------------------------------------------------------------------------------

namespace {

// A command that shows a setting, or sets it to its one value.
template <class Show>
void AddSetting(CommandLine& line, CLI::App& command, const std::string& details, const std::string& value,
                const std::string& help, CLI::Validator check, Show show) {
  const auto given = std::make_shared<OptionalValue>();
  line.Runs(command, details, [&line, given, show] { return show(line.Image(), given->Get()); });
  given->AddTo(command, value, help);
  given->option->check(std::move(check));
}

}  // namespace

void AddCell(CommandLine& line, CLI::App& cell) {
  AddSetting(line, cell,
             "Shows, or sets to N, the identity of the serving cell that the RIL reports: a signed "
             "32-bit decimal number, from -2147483648 to 2147483647.",
             "N", "the new cell identity",
             Worded(
                 CLI::Range(INT32_MIN, INT32_MAX), [](const std::string& v) { ParseCell(v); },
                 "from -2147483648 to 2147483647"),
             Cell);
}

void AddRil(CommandLine& line, CLI::App& ril) {
  struct Options {
    OptionalValue mode;
    OptionalValue delay;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(ril,
            "Shows the RIL's mode and delay as MODE delay=DURATION (answer delay=0ms), or sets "
            "what is given; what is not given stays as it was. Modes: answer (the cell, after "
            "the delay), init-fails (RIL_Initialize fails), not-ready (RIL_Initialize answers "
            "S_FALSE, the driver still waiting for the radio, as at boot, and gives a handle, whose "
            "requests are answered with an error result), refuses (RIL_GetCellTowerInfo "
            "fails), silent (accepted, never answered), error (answered with an error result and "
            "no data), short (answered with data shorter than the cell identity), early "
            "(answered before RIL_GetCellTowerInfo returns).",
            [&line, options] { return Ril(line.Image(), options->mode.Get(), options->delay.Get()); });
  options->mode.AddTo(ril, "MODE", "the new mode");
  options->mode.option->check(OneOf(RilModeNames(), [](const std::string& v) { ParseRilMode(v); }));
  options->delay.option =
      ril.add_option("--delay", options->delay.text, "how long the RIL takes to answer")->type_name("DURATION");
}

void AddStack(CommandLine& line, CLI::App& stack) {
  struct Options {
    OptionalValue stack;
    OptionalValue status;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(stack,
            "Shows the Bluetooth controller the phone runs as STACK (bthutil), and for the WIDCOMM "
            "stack with the status its tray answers for a radio that is on (widcomm status=1), or "
            "sets what is given; what is not given stays as it was. Stacks: bthutil (the utility "
            "library alone), widcomm (the other stack, whose tray program runs with its window "
            "WCE_BTTRAY), bthutil-read-fails (the utility library, whose reading of the radio's "
            "mode fails), bthutil-set-times-out (the utility library, whose setting of the mode "
            "times out, answering ERROR_TIMEOUT, and leaves the radio as it is) or widcomm-refuses "
            "(the other stack, whose tray answers 0 to the commands that switch the radio and "
            "leaves it as it is).",
            [&line, options] { return Stack(line.Image(), options->stack.Get(), options->status.Get()); });
  options->stack.AddTo(stack, "STACK", "the new stack");
  options->stack.option->check(OneOf(StackNames(), [](const std::string& v) { ParseStack(v); }));
  options->status.option =
      stack
          .add_option("--status", options->status.text,
                      "the status the WIDCOMM tray answers for a radio that is on: any but 4, the status of a "
                      "radio that is off")
          ->type_name("N");
}

void AddRadio(CommandLine& line, CLI::App& radio) {
  AddSetting(line, radio,
             "Shows, or sets, the radio's mode: on (on and connectable), off, or discoverable (on, "
             "connectable and discoverable).",
             "MODE", "the radio's new mode", OneOf(RadioModeNames(), [](const std::string& v) { ParseRadio(v); }),
             Radio);
}

void AddShell(CommandLine& line, CLI::App& shell) {
  AddSetting(line, shell,
             "Shows, or sets, how the shell sets up a full-screen dialog: works, menubar-fails "
             "(SHCreateMenuBar answers FALSE) or init-dialog-fails (SHInitDialog answers FALSE), as "
             "a shell short of memory does.",
             "MODE", "the shell's new mode", OneOf(ShellModeNames(), [](const std::string& v) { ParseShellMode(v); }),
             Shell);
}

void AddErrors(CommandLine& line, CLI::App& errors) {
  AddSetting(line, errors,
             "Shows, or sets, the last error that a failed file call leaves where the phone documents "
             "none (_wfopen, DeleteFileW, MoveFileW, DeleteAndRenameFile, GetFileAttributesW): usual "
             "(the code an independent Windows gives, ERROR_FILE_NOT_FOUND for a missing file and the "
             "like) or other (ERROR_GEN_FAILURE for every such failure).",
             "CODES", "the new codes", OneOf(ErrorCodesNames(), [](const std::string& v) { ParseErrorCodes(v); }),
             Errors);
}

void AddClock(CommandLine& line, CLI::App& clock) {
  const auto given = std::make_shared<OptionalValue>();
  line.Runs(clock,
            "Shows, or sets, the local time on the device's clock, as YYYY-MM-DDTHH:MM:SS, a day "
            "of the phone's calendar (1601 to 30827). The clock runs on from the time set, at its "
            "speed.",
            [&line, given] { return Clock(line.Image(), given->Get()); });
  given->AddTo(clock, "TIME", "the new local time");
}

void AddSpeed(CommandLine& line, CLI::App& speed) {
  AddSetting(line, speed,
             "Shows, or sets, how many device seconds pass in a real second: a number from 1e-9 (a "
             "clock that all but stands) to 1e7 (a year in about three seconds). The clock runs on "
             "from where it stands, at the new speed.",
             "X", "device seconds per real second",
             Worded(
                 CLI::Range(device::kSlowestSpeed, device::kFastestSpeed), [](const std::string& v) { ParseSpeed(v); },
                 "from 1e-9 to 1e7"),
             Speed);
}

void AddStatus(CommandLine& line, CLI::App& status) {
  line.Runs(status,
            "A line each: clock TIME, speed X, radio on|off|discoverable, stack NAME (and status=N for the "
            "WIDCOMM stack), ril MODE delay=DURATION, cell N, shell MODE, errors usual|other; then "
            "timed \"PATH\" TIME for each timed launch, in time order; event \"PATH\" wakeup for each wake-up "
            "registration; startup \"FILE\" \"COMMAND\" for each .lnk file of the Startup folder, in name order, or "
            "startup \"FILE\" invalid for one that is not a shortcut; then what runs: process PID \"PROGRAM\" "
            "for each program (with waits for the owner while it does), window PID \"CLASS\" \"TITLE\" for each "
            "top-level window, named-event \"NAME\" holders=N waiters=N for each named event, and box "
            "\"PROGRAM\" TIME \"TITLE\" \"TEXT\" ok|yes no for each message box that waits for the owner, the one in "
            "front last.",
            [&line] { return Status(line.Image()); });
}

void AddLog(CommandLine& line, CLI::App& log) {
  struct Options {
    LogQuery query;
    size_t tail = 0;
    std::string since;
    std::string program;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(log,
            "Shows the platform's record of what the programs did to the phone, a line per call, "
            "oldest first: TIME PROGRAM[N] CALL ARGUMENTS, and -> ANSWER where the call has one, N "
            "numbering the program's start on the device; what the device decided (a start, an exit, "
            "a launch, a boot, the radio's change, a box up and its answer) is a line of its own. The "
            "options choose lines and combine. The log keeps its latest lines: past 4 MB, its older "
            "half goes.",
            [&line, options] {
              LogQuery query = options->query;
              if (options->tail > 0) query.tail = options->tail;
              if (!options->since.empty()) query.since = ParseTime(options->since);
              if (!options->program.empty()) query.program = options->program;
              return Log(line.Image(), query);
            });
  auto* clear = log.add_flag("--clear", options->query.clear, "empty the log instead");
  log.add_option("--tail", options->tail, "only the last N lines")
      ->type_name("N")
      ->check(Worded(
          CLI::Range(size_t{1}, std::numeric_limits<size_t>::max()),
          [](const std::string& v) {
            throw UsageError("--tail " + device::Quote(v) + " is not a number of lines: a whole number from 1");
          },
          ""))
      ->excludes(clear);
  log.add_option("--since", options->since, "only the lines from TIME on")
      ->type_name("TIME")
      ->check(Worded(
          CLI::Validator([](std::string& v) { return device::ParseTime(v) ? "" : "no time"; }, ""),
          [](const std::string& v) { ParseTime(v); }, ""))
      ->excludes(clear);
  log.add_option("--program", options->program,
                 "only the lines of a program (Tamrisk, Settings) or of one start of it (12, Tamrisk.exe[12])")
      ->type_name("NAME")
      ->excludes(clear);
}

}  // namespace tool
