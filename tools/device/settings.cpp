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

// The clock is a pair: the device's time in `base` and the real moment it was true in `since`.
// Both are replaced together here, because a new base beside an old moment would count the real
// time in between twice. The speed is left as it was, which Speed relies on.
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
  // Parsed outside Update, so a value that `parse` refuses by throwing never gets as far as
  // changing the state.
  const Value parsed = parse(*value);
  // Only the one field is assigned, on the state that Update hands over, so a change made to
  // another setting in the meantime is not written back to an older value.
  image.Update([&](device::State& state) { state.*field = parsed; });
  return kExitOk;
}

}  // namespace

int Cell(const device::Image& image, const std::optional<std::string>& value) {
  // The number is its own text, so `show` hands it back unchanged; the other settings pass a
  // function that gives the name of their mode.
  return ShowOrSet(
      image, value, &device::State::cell, [](int32_t cell) { return cell; }, ParseCell);
}

// The mode and the delay are independent. Given "silent" alone, the stored delay stays; given only
// a delay, the mode stays; given neither, both are shown.
int Ril(const device::Image& image, const std::optional<std::string>& mode, const std::optional<std::string>& delay) {
  if (!mode && !delay) {
    std::cout << FormatRil(image.Read()) << '\n';
    return kExitOk;
  }
  // What is not given stays as it was.
  const auto newMode = mode ? std::optional(ParseRilMode(*mode)) : std::nullopt;
  // Both values are read before Update, so a good mode with a bad delay changes neither of them.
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
  // The status is judged against the stack that will be in force: the one given, or else the one
  // stored. On an image that runs bthutil, "widcomm --status 1" passes, while "--status 1" alone
  // is refused.
  const device::Stack stack = newStack.value_or(image.Read().stack);
  if (newStatus && !device::RunsWidcommTray(stack)) {
    throw UsageError("--status is what the WIDCOMM stack's tray answers: the stack " +
                     std::string(device::StackName(stack)) + " has no tray");
  }
  // The stack and the status go in with one Update, so that the new stack is not stored for a
  // moment with the status of the old one.
  image.Update([&](device::State& state) {
    if (newStack) state.stack = *newStack;
    if (newStatus) state.trayStatus = *newStatus;
  });
  // Called once the new state is stored, and also when only the status was given. A false answer
  // makes the command fail, but the settings written above stay.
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
  // This is the tool's own ParseTime, which gives a time outright, unlike device::ParseTime, whose
  // optional has to be tested. It runs before the image is touched.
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
    // Comes after the anchoring, because state.clock.Now() has to be worked out at the old speed.
    // Were the speed set first, the real time since the last anchor would be counted over again at
    // the new one: an hour at speed 1 would turn into 60 hours at speed 60.
    state.clock.speed = speed;
  });
  return kExitOk;
}

namespace {

// What `status` shows, read once: the state, the launches, the Startup folder, and what runs (none
// of that on a read-only image, which runs nothing).
struct DeviceStatus {
  device::DeviceTime now{};
  device::State state;  // its timed launches in time order
  std::vector<StartupShortcut> startup;
  std::vector<device::KernelProcess> processes;
  std::vector<device::KernelWindow> windows;
  std::vector<device::NamedEvent> events;
  std::vector<device::OwnerBox> boxes;  // the one in front last
};

// Gathers everything before anything is written, so both output forms show the same reading. The
// parts are read one after another, not under one lock, so a program that starts or ends in
// between can be in one list and not in another.
DeviceStatus ReadStatus(const device::Image& image) {
  DeviceStatus status;
  status.now = image.Now();
  status.state = image.Read();
  // Sorts the copy held by the status, not the image's own list. The sort is stable, so launches
  // due at the same time keep the order in which the state holds them.
  std::stable_sort(status.state.timed.begin(), status.state.timed.end(),
                   [](const device::TimedLaunch& a, const device::TimedLaunch& b) { return a.at < b.at; });
  status.startup = ReadStartupFolder(image);
  // Without a console the four lists stay empty: the text then has no lines for them, and the JSON
  // shows them as [].
  if (device::Console* console = image.ConsoleOf()) {
    status.processes = console->Processes();
    status.windows = console->Windows();
    status.events = console->Events();
    status.boxes = console->Boxes();
  }
  return status;
}

const char* Buttons(const device::OwnerBox& box) { return box.yesNo ? "yes no" : "ok"; }

// The order of the lines is the one that AddStatus describes in its help, so the two change
// together. The lines up to "errors" are there on every device, while the later ones come once per
// item and are left out when a list is empty. Names and titles go through LogQuote, since they can
// hold spaces that would blur where one word of a line ends.
void WriteStatusText(std::ostream& out, const DeviceStatus& status) {
  const device::State& state = status.state;
  out << "clock " << device::FormatTime(status.now) << '\n'
      << "speed " << FormatSpeed(state.clock.speed) << '\n'
      << "radio " << device::RadioModeName(state.radio) << '\n'
      << "stack " << FormatStack(state) << '\n'
      << "ril " << FormatRil(state) << '\n'
      << "cell " << state.cell << '\n'
      << "shell " << device::ShellModeName(state.shell) << '\n'
      << "errors " << device::ErrorCodesName(state.errors) << '\n';
  for (const auto& launch : state.timed) {
    out << "timed " << device::LogQuote(launch.program) << ' ' << device::FormatTime(launch.at) << '\n';
  }
  for (const auto& program : state.wakeup) out << "event " << device::LogQuote(program) << " wakeup\n";
  for (const auto& shortcut : status.startup) {
    // A shortcut without a command gets the bare word invalid, which the lack of quotes tells
    // apart from a command that happens to be called that.
    out << "startup " << device::LogQuote(shortcut.fileName) << ' '
        << (shortcut.command ? device::LogQuote(*shortcut.command) : std::string("invalid")) << '\n';
  }
  for (const auto& process : status.processes) {
    out << "process " << process.id.pid << ' ' << device::LogQuote(process.program)
        << (process.waitsForOwner ? " waits for the owner" : "") << '\n';
  }
  for (const auto& window : status.windows) {
    // The number is the owner's pid, the same as on a process line, so a reader can match a window
    // to its program.
    out << "window " << window.owner.pid << ' ' << device::LogQuote(window.className) << ' '
        << device::LogQuote(window.title) << '\n';
  }
  for (const auto& event : status.events) {
    out << "named-event " << device::LogQuote(event.name) << " holders=" << event.holders
        << " waiters=" << event.waiters << '\n';
  }
  for (const auto& box : status.boxes) {
    out << "box " << device::LogQuote(box.program) << ' ' << device::FormatTime(box.shownAt) << ' '
        << device::LogQuote(box.caption) << ' ' << device::LogQuote(box.text) << ' ' << Buttons(box) << '\n';
  }
}

std::string Json(std::u16string_view text) { return JsonString(device::ToUtf8(text)); }

// A JSON array of the items, each written by `item`, one a line.
template <class Items, class Item>
std::string JsonArray(const Items& items, Item item) {
  // An array that is still one character long holds only its bracket, which tells the first item,
  // which takes no comma, and the empty list, which closes on the same line. Two items a and b
  // give "[", "    a,", "    b" and "  ]" on four lines, and none gives "[]". `item` has to return
  // finished JSON, as nothing is escaped here.
  std::string array = "[";
  for (const auto& each : items) array += std::string(array.size() == 1 ? "\n" : ",\n") + "    " + item(each);
  return array + (array.size() == 1 ? "]" : "\n  ]");
}

// The same as one JSON object, its keys those of the text's lines, for tools.
void WriteStatusJson(std::ostream& out, const DeviceStatus& status) {
  const device::State& state = status.state;
  // The speed and the cell are written bare, as JSON numbers, so FormatSpeed has to keep to what
  // JSON takes as a number. What the text puts on one line is split here: the stack from its tray
  // status, and the RIL's mode from its delay. The tray status is null for a stack without a tray,
  // even though the state still holds a number for it.
  out << "{\n"
      << "  \"clock\": " << JsonString(device::FormatTime(status.now)) << ",\n"
      << "  \"speed\": " << FormatSpeed(state.clock.speed) << ",\n"
      << "  \"radio\": " << JsonString(device::RadioModeName(state.radio)) << ",\n"
      << "  \"stack\": " << JsonString(device::StackName(state.stack)) << ",\n"
      << "  \"tray_status\": " << (device::RunsWidcommTray(state.stack) ? std::to_string(state.trayStatus) : "null")
      << ",\n"
      << "  \"ril\": " << JsonString(device::RilModeName(state.ril)) << ",\n"
      << "  \"ril_delay\": " << JsonString(device::FormatDuration(state.rilDelay)) << ",\n"
      << "  \"cell\": " << state.cell << ",\n"
      << "  \"shell\": " << JsonString(device::ShellModeName(state.shell)) << ",\n"
      << "  \"errors\": " << JsonString(device::ErrorCodesName(state.errors)) << ",\n"
      << "  \"timed\": " << JsonArray(state.timed, [](const device::TimedLaunch& launch) {
           return "{\"program\": " + Json(launch.program) + ", \"at\": " + JsonString(device::FormatTime(launch.at)) +
                  "}";
         }) << ",\n"
      << "  \"wakeup\": " << JsonArray(state.wakeup, [](const std::u16string& program) { return Json(program); })
      << ",\n"
      << "  \"startup\": " << JsonArray(status.startup, [](const StartupShortcut& shortcut) {
           // A file that is not a shortcut has a null command, where the text says invalid.
           return "{\"file\": " + JsonString(shortcut.fileName) +
                  ", \"command\": " + (shortcut.command ? Json(*shortcut.command) : std::string("null")) + "}";
         }) << ",\n"
      << "  \"processes\": " << JsonArray(status.processes, [](const device::KernelProcess& process) {
           return "{\"pid\": " + std::to_string(process.id.pid) + ", \"program\": " + Json(process.program) +
                  ", \"waits_for_owner\": " + (process.waitsForOwner ? "true" : "false") + "}";
         }) << ",\n"
      << "  \"windows\": " << JsonArray(status.windows, [](const device::KernelWindow& window) {
           return "{\"pid\": " + std::to_string(window.owner.pid) + ", \"class\": " + Json(window.className) +
                  ", \"title\": " + Json(window.title) + "}";
         }) << ",\n"
      << "  \"named_events\": " << JsonArray(status.events, [](const device::NamedEvent& event) {
           return "{\"name\": " + Json(event.name) + ", \"holders\": " + std::to_string(event.holders) +
                  ", \"waiters\": " + std::to_string(event.waiters) + "}";
         }) << ",\n"
      << "  \"boxes\": " << JsonArray(status.boxes, [](const device::OwnerBox& box) {
           // The buttons are one string, "ok" or "yes no", not an array, because the same Buttons
           // serves the text.
           return "{\"program\": " + Json(box.program) + ", \"shown\": " + JsonString(device::FormatTime(box.shownAt)) +
                  ", \"title\": " + Json(box.caption) + ", \"text\": " + Json(box.text) +
                  ", \"buttons\": " + JsonString(Buttons(box)) + "}";
         }) << "\n"
      << "}\n";
}

}  // namespace

// The format is checked before the image is read, so a wrong one is refused without any output.
int Status(const device::Image& image, const std::string& format) {
  if (format != "text" && format != "json") throw UsageError("format " + device::Quote(format) + " is not text or json");
  const DeviceStatus status = ReadStatus(image);
  if (format == "json") {
    WriteStatusJson(std::cout, status);
  } else {
    WriteStatusText(std::cout, status);
  }
  return kExitOk;
}

// Tests the stream's state after a write and does not flush, so a failure shows only once the
// stream has tried to pass its buffer on. The log commands call it after each line, so that a
// closed pipe or a full disk ends the command with an error and not with a log cut short in
// silence.
void CheckOutput() {
  if (!std::cout) throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
}

namespace {

// What `log` chose from the lines it read: the last lines when it keeps a tail, and the programs
// that the lines named, to find the nearest to a program that none of them is.
struct LogChoice {
  // Holds no more lines than the tail asks for between two reads, however long the log is.
  std::deque<std::string> tail;
  bool programSeen = false;            // a line of the program asked for was read
  std::vector<std::string> programs;   // the programs that the lines name, without .exe, each once
};

// Answers whether the line is to be shown and, along the way, notes in `choice` what
// CheckProgramNamed needs later. The notes are made before the time is looked at, so a program
// whose lines are all older than --since still counts as seen and is not refused as unknown.
bool Wanted(const LogQuery& query, std::string_view line, LogChoice& choice) {
  if (query.program) {
    const auto logged = device::ParseLogLine(line);
    // With a program asked for, a line that does not parse belongs to no program and is dropped.
    // Without one, lines are not parsed here at all.
    if (!logged) return false;
    const std::string program = WithoutExe(logged->process.program);
    // Each name is kept once, in the order in which the log first names it. It is added whether or
    // not it is the one asked for, since the others are the candidates for the nearest name.
    if (std::find(choice.programs.begin(), choice.programs.end(), program) == choice.programs.end()) {
      choice.programs.push_back(program);
    }
    if (!NamesProcess(*query.program, logged->process)) return false;
    choice.programSeen = true;
  }
  if (query.since) {
    // The time is the line's first word; a line without a space is tried whole. A line that does
    // not begin with a time is left out, and one at exactly the time given is kept.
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
  // A file that is there but cannot be read is an error, so that it is not taken for a device that
  // has logged nothing.
  if (!text) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
  return text;
}

// Goes three ways: with no option the file is copied as it stands; with a program or a time the
// chosen lines are written as they are read; with a tail they are only gathered in `choice`,
// because the next file may still push them out. Log calls this for the older file first and
// writes the tail itself at the end.
void ShowLogFile(const std::filesystem::path& path, const LogQuery& query, LogChoice& choice) {
  const auto text = ReadLogFile(path);
  if (!text) return;  // a device that has logged nothing yet, or has not rotated its log
  std::istringstream log(*text);
  // It is the presence of a tail that counts, not its number: a tail of 0 would still take the way
  // through the filter.
  if (!query.program && !query.since && !query.tail) {
    // An empty stream would fail standard output.
    if (log.peek() != std::ifstream::traits_type::eof()) std::cout << log.rdbuf();
    CheckOutput();
    return;
  }
  // Also stops once standard output has failed. A last line without a newline is still read, and
  // is written with one, whereas the plain copy above leaves the bytes as they are.
  for (std::string line; std::getline(log, line) && std::cout;) {
    if (!Wanted(query, line, choice)) continue;
    if (!query.tail) {
      std::cout << line << '\n';
      CheckOutput();
      continue;
    }
    // The line is moved out, which is fine because getline empties the string before it fills it
    // again. With a tail of 2, the lines a, b and c go in turn: c makes three, a is dropped, and b
    // and c remain. As `choice` outlives the call, lines of the older file and of the newer one
    // share the same count.
    choice.tail.push_back(std::move(line));
    if (choice.tail.size() > *query.tail) choice.tail.pop_front();
  }
}

// A program asked for by a name that no line names and no program of the device has is a slip of
// the fingers, refused as `run` refuses one, with the nearest name; a start by its number, or a
// program that has not run yet, has no lines and is no slip.
void CheckProgramNamed(const std::string& given, const LogChoice& choice) {
  // Three cases need no check: a line of the program was read, the name has the form of a process
  // such as Tamrisk.exe[12], or it is all digits, such as 12, the number of a start. An empty name
  // would pass as all digits too, but AddLog does not hand one on.
  if (choice.programSeen || device::ParseProcess(given) ||
      std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return;
  }
  // The list holds views, not copies: those from the log point into `choice`, which has to stay
  // unchanged while the list is in use.
  std::vector<std::string_view> names(std::begin(kProgramNames), std::end(kProgramNames));
  names.push_back(kTrayName);
  names.push_back(device::kDeviceCommand);
  names.insert(names.end(), choice.programs.begin(), choice.programs.end());
  const std::string bare = WithoutExe(given);
  // A name that the device knows but the log does not is accepted, so the command ends well with
  // no lines shown.
  if (std::any_of(names.begin(), names.end(), [&](std::string_view name) { return SameName(name, bare); })) return;
  throw UsageError("no program " + device::Quote(given) + " in the log" + DidYouMean(bare, names));
}

}  // namespace

// Visits the lines of both files, the older file first, without their newlines. Each view points
// into a text that is freed when its file is done, so a visitor that wants to keep a line has to
// copy it. Empty lines are visited too.
void ForEachLogLine(const device::Image& image, const std::function<void(std::string_view)>& visit) {
  for (const auto& path : {device::PreviousLogPath(image), image.LogPath()}) {
    const auto text = ReadLogFile(path);
    if (!text) continue;
    std::string_view rest = *text;
    // Each round hands on what comes before the next newline and then drops both. For "a", a
    // newline and "b", the loop visits a and stops with b left over, which the test after it
    // visits; a text that ends in a newline leaves nothing over.
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      visit(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    if (!rest.empty()) visit(rest);
  }
}

int Log(const device::Image& image, const LogQuery& query) {
  // Clearing comes before all else and ends the command, so a query that also holds a filter would
  // have it ignored; the command line refuses that combination beforehand.
  if (query.clear) {
    device::ClearLog(image);
    return kExitOk;
  }
  LogChoice choice;
  // The previous file comes first, so the lines run from oldest to newest, and one `choice` goes
  // through both files.
  for (const auto& path : {device::PreviousLogPath(image), image.LogPath()}) ShowLogFile(path, query, choice);
  // Has to wait until both files are read, as only then is it known whether the program was seen.
  // A refusal cannot follow printed lines: a line is chosen for a program only when programSeen
  // has been set.
  if (query.program) CheckProgramNamed(*query.program, choice);
  for (const auto& line : choice.tail) {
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
  // Shared, because the values are filled in when the command line is parsed, after this function
  // has returned. The action holds a share, which keeps the storage alive for as long as the
  // command can run. `line` is captured by reference and so has to outlive the action.
  const auto given = std::make_shared<OptionalValue>();
  line.Runs(command, details, [&line, given, show] { return show(line.Image(), given->Get()); });
  // Goes before the check, which is hung on the option of `given`.
  given->AddTo(command, value, help);
  given->option->check(std::move(check));
}

}  // namespace

// The limits stand three times: in the Range, in the words beside it and in the help. A change to
// one has to be made in all. CLI::Range takes both ends as valid.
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
  // One shared block holds both values, since CLI11 writes into the strings by reference while
  // parsing, long after this function has returned.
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
  // The delay has no check of its own here, so a bad one is refused by ParseDuration when Ril
  // runs, which is still before the image changes.
  options->delay.option =
      ril.add_option("--delay", options->delay.text, "how long the RIL takes to answer")->type_name("DURATION");
}

// Built like AddRil: one positional value and one option, each of which may be left out. The name
// of the stack is checked while the command line is parsed, the status only in Stack.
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
  // Whether a status fits depends on the stack, which may be the one stored in the image, so the
  // test cannot be made before the command runs.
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

// Wired by hand and not through AddSetting, as it attaches no check: the time is read when Clock
// runs, and a bad one is refused there before the image is touched.
void AddClock(CommandLine& line, CLI::App& clock) {
  const auto given = std::make_shared<OptionalValue>();
  line.Runs(clock,
            "Shows, or sets, the local time on the device's clock, as YYYY-MM-DDTHH:MM:SS, a day "
            "of the phone's calendar (1601 to 30827). The clock runs on from the time set, at its "
            "speed.",
            [&line, given] { return Clock(line.Image(), given->Get()); });
  given->AddTo(clock, "TIME", "the new local time");
}

// The range is taken from the device's constants, but the words beside it and the help spell it
// out again, so all three have to change together.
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
  // CLI11 writes into this string only when --format is given, so without the option "text"
  // stands. The action shares ownership, which keeps the string alive until the command runs.
  const auto format = std::make_shared<std::string>("text");
  line.Runs(status,
            "A line each: clock TIME, speed X, radio on|off|discoverable, stack NAME (and status=N for the "
            "WIDCOMM stack), ril MODE delay=DURATION, cell N, shell MODE, errors usual|other; then "
            "timed \"PATH\" TIME for each timed launch, in time order; event \"PATH\" wakeup for each wake-up "
            "registration; startup \"FILE\" \"COMMAND\" for each .lnk file of the Startup folder, in name order, or "
            "startup \"FILE\" invalid for one that is not a shortcut; then what runs: process PID \"PROGRAM\" "
            "for each program (with waits for the owner while it does), window PID \"CLASS\" \"TITLE\" for each "
            "top-level window, named-event \"NAME\" holders=N waiters=N for each named event, and box "
            "\"PROGRAM\" TIME \"TITLE\" \"TEXT\" ok|yes no for each message box that waits for the owner, the one in "
            "front last; halt ends what runs. --format json gives one object of the same, for tools: clock, speed, radio, stack, "
            "tray_status (null but for the WIDCOMM stack), ril, ril_delay, cell, shell, errors, and the lists "
            "timed, wakeup, startup, processes, windows, named_events and boxes.",
            [&line, format] { return Status(line.Image(), *format); });
  // No check is attached: Status itself refuses anything but text and json.
  status.add_option("--format", *format, "text or json")->type_name("FORMAT");
}

// The options are kept as the strings that were typed and turned into a LogQuery only when the
// command runs. --clear alone writes straight into the query.
void AddLog(CommandLine& line, CLI::App& log) {
  struct Options {
    LogQuery query;
    std::string tail;
    std::string since;
    std::string program;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(log,
            "Shows the platform's record of what the programs did to the phone, a line per call, "
            "oldest first: TIME PROGRAM[N] CALL ARGUMENTS, and -> ANSWER where the call has one, N "
            "numbering the program's start on the device; what the device decided (a start, an exit, "
            "a launch, a boot, the radio's change, a box up and its answer) is a line of its own. The "
            "options choose lines and combine. The log keeps its latest lines: past 4 MB its file "
            "becomes .device/log.1, replacing the one before, so an image keeps 4 to 8 MB of log; log "
            "shows both files in order.",
            [&line, options] {
              // A copy is filled in, so the shared options stay as the command line left them.
              LogQuery query = options->query;
              // An empty string stands for an option that was not given, and the query's field
              // then stays unset, which the filters read as no limit.
              if (!options->tail.empty()) query.tail = ParseLineCount(options->tail);
              if (!options->since.empty()) query.since = ParseTime(options->since);
              if (!options->program.empty()) query.program = options->program;
              return Log(line.Image(), query);
            });
  // The options below each exclude this flag, so "--clear --tail 5" is refused while parsing and
  // is not taken as a request to empty the log.
  auto* clear = log.add_flag("--clear", options->query.clear, "empty the log instead");
  log.add_option("--tail", options->tail, "only the last N lines")
      ->type_name("N")
      ->check(Worded(
          CLI::Validator(
              [](std::string& v) {
                // A CLI11 validator reports by its return value, where an empty string means valid
                // and any other text is a failure. ParseLineCount throws instead, so the exception
                // is turned into a text here.
                try {
                  ParseLineCount(v);
                } catch (const UsageError&) {
                  return std::string("no count");
                }
                return std::string();
              },
              ""),
          [](const std::string& v) { ParseLineCount(v); }, ""))
      ->excludes(clear);
  // The check needs no try block, because device::ParseTime answers with an optional. The throwing
  // ParseTime of the tool is used for the wording and again in the action.
  log.add_option("--since", options->since, "only the lines from TIME on")
      ->type_name("TIME")
      ->check(Worded(
          CLI::Validator([](std::string& v) { return device::ParseTime(v) ? "" : "no time"; }, ""),
          [](const std::string& v) { ParseTime(v); }, ""))
      ->excludes(clear);
  // No check here: whether a name is known can depend on the programs that the log names, so
  // CheckProgramNamed judges it after the files are read.
  log.add_option("--program", options->program,
                 "only the lines of a program (Tamrisk, Settings) or of one start of it (12, Tamrisk.exe[12])")
      ->type_name("NAME")
      ->excludes(clear);
}

}  // namespace tool
