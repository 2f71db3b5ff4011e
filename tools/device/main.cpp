// The device command's line: its commands, their help, and the one-line refusal of a bad line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>

#include "arguments.h"
#include "commands.h"
#include "values.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescription =
    "Plays the phone for the programs installed on a device image: the serving cell that its RIL "
    "reports, its Bluetooth stack and radio, its clock, and the launches that its notification "
    "service and Startup folder make.";

constexpr const char* kFooter =
    "DIR is a device image: the one --device names, else the one DEVICE_IMAGE names, else the default "
    "device of a build (the folder default-device beside the folder that holds this command).\n"
    "N is a whole number; TIME is a device time as YYYY-MM-DDTHH:MM:SS (2026-12-22T10:00:00); DURATION "
    "is a whole number with ms, s, m, h or d (250ms, 90s, 10m, 2h, 1d), at most 36500d. Device paths are "
    "shown in double quotes as the phone writes them, with \\\" and \\n inside.\n"
    "Exit status: 0 when done; 1 when the host failed (standard output could not be written, the image "
    "could not be changed) or a due launch could not start; 2 for an unknown command, a bad value or no "
    "device image, with nothing changed; run exits with its program's status.";

// Durations more than a year long run every launch due on the way, which takes a while and fills
// the log; advance asks for --yes first.
constexpr auto kLongAdvance = std::chrono::days(365);
// The switcher arms its next pass ten minutes after each.
constexpr auto kSwitcherPeriod = std::chrono::minutes(10);

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) line += c == '\n' ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int Refuse(std::string_view text) {
  std::cerr << "device: " << OneLine(text) << '\n';
  return tool::kExitUsage;
}

// Everything the command printed reached standard output, or it says that it did not: a full
// disk or a file that may grow no more is the host failing the command. (A closed pipe ends it
// by SIGPIPE, quietly, as it does any command in a pipeline.)
int CheckedOutput(int status) {
  // The reason is that of the write that failed: this flush's, or the last one before it.
  const int earlier = errno;
  errno = 0;
  std::cout.flush();  // through to standard output's own buffer, whose write gives the reason
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno != 0 ? errno : earlier;
  if (std::cout && flushed && std::ferror(stdout) == 0) return status;
  std::cerr << "device: cannot write to standard output" << (error != 0 ? ": " + std::string(std::strerror(error)) : "")
            << '\n';
  return tool::kExitFailed;
}

std::vector<std::string_view> Names(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string_view> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  return names;
}

// A positional value that a command may be given or not.
struct OptionalValue {
  std::string text;
  CLI::Option* option = nullptr;

  void AddTo(CLI::App& command, const std::string& name, const std::string& help) {
    option = command.add_option(name, text, help)->type_name(name);
  }
  std::optional<std::string> Get() const { return option->count() > 0 ? std::optional(text) : std::nullopt; }
};

class CommandLine {
 public:
  CommandLine() : app_(kDescription, "device") {
    app_.formatter(std::make_shared<tool::HelpFormatter>());
    app_.footer(kFooter);
    app_.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app_.set_help_flag("-h,--help", "show this help and exit");
    app_.set_help_all_flag("--help-all", "show the help of every command and exit");
    app_.require_subcommand(1);
    app_.set_version_flag("--version", std::string("device (Tamrisk) ") + TAMRISK_VERSION, "show the version and exit");
    deviceOption_ = app_.add_option("--device", deviceDir_, "the device image to act on")
                        ->type_name("DIR")
                        ->envname("DEVICE_IMAGE")
                        ->check(tool::NonEmpty("--device"));
    AddImageCommands();
    AddSettingCommands();
    AddLaunchCommands();
    AddDayCommands();
  }

  int Main(int argc, char** argv) {
    // The words after the first "--" are a program's arguments, whatever they look like; CLI11
    // never sees them.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (const auto mark = std::find(words.begin(), words.end(), "--"); mark != words.end()) {
      afterMark_ = std::vector<std::string>(mark + 1, words.end());
      words.erase(mark, words.end());
    }
    std::reverse(words.begin(), words.end());  // CLI11 takes its words from the back
    try {
      app_.parse(words);
      if (afterMark_ && !app_.got_subcommand(runCommand_)) {
        throw CLI::ExtrasError({"--"});
      }
    } catch (const CLI::CallForHelp& help) {
      return CheckedOutput(app_.exit(help));
    } catch (const CLI::CallForAllHelp& help) {
      return CheckedOutput(app_.exit(help));
    } catch (const CLI::CallForVersion& version) {
      return CheckedOutput(app_.exit(version));
    } catch (const CLI::ParseError& error) {
      return Refuse(ParseFailure(error));
    }
    try {
      return CheckedOutput(action_());
    } catch (const tool::UsageError& error) {
      return Refuse(error.what());
    } catch (const std::exception& error) {
      std::cerr << "device: " << OneLine(error.what()) << '\n';
      return tool::kExitFailed;
    }
  }

 private:
  // CLI11's refusals, said as the command says its own: what was wrong, and where help is.
  std::string ParseFailure(const CLI::ParseError& error) const {
    const auto commands = app_.get_subcommands();
    if (commands.empty()) {
      if (const auto words = app_.remaining(); !words.empty()) {
        const std::string& word = words.front();
        if (word.starts_with("-")) return "unknown option " + device::Quote(word) + " (device --help lists the options)";
        return "unknown command " + device::Quote(word) + tool::DidYouMean(word, Names(app_.get_subcommands({}))) +
               " (device --help lists them)";
      }
      if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        return "no command given (device --help lists them)";
      }
    }
    const std::string help =
        commands.empty() ? " (device --help)" : " (device " + commands.back()->get_name() + " --help)";
    std::string what = error.what();
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
      // CLI11 puts the option's name before the validator's words, which name the value already.
      if (const size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
      return what;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !commands.empty()) {
      auto extra = commands.back()->remaining();
      if (extra.empty()) extra = app_.remaining();
      if (extra.empty() || extra.front().starts_with("-")) {
        const std::string word = extra.empty() ? std::string("--") : extra.front();
        return "unknown option " + device::Quote(word) + " (device --help and device " + commands.back()->get_name() +
               " --help list the options)";
      }
      return "unexpected argument " + device::Quote(extra.front()) + " of " + commands.back()->get_name() + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
      // "--delay: 1 required DURATION missing"
      const size_t colon = what.find(": ");
      const size_t type = what.find(" required ");
      const size_t missing = what.rfind(" missing");
      if (colon != std::string::npos && type != std::string::npos && missing != std::string::npos && type < missing) {
        return what.substr(0, colon) + " needs its " + what.substr(type + 10, missing - type - 10) + help;
      }
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && what.ends_with(" is required") &&
        !commands.empty()) {
      return commands.back()->get_name() + " needs its " + what.substr(0, what.size() - 12) + help;
    }
    // CLI11's sentences start with a capital; the command's lines go on after "device: ".
    if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1]))) {
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    return what + help;
  }

  fs::path DeviceDir() const {
    if (deviceOption_->count() > 0) return deviceDir_;
    if (const auto defaultDevice = tool::OwnLayout().defaultDevice) return *defaultDevice;
    throw tool::UsageError("no device image given: name one with --device DIR or DEVICE_IMAGE=DIR");
  }
  device::Image Image() const { return tool::OpenImage(DeviceDir()); }

  // A command's summary heads the list of commands; its details and the summary head its own help.
  CLI::App* Command(const std::string& name, const std::string& summary, const std::string& details,
                    std::function<int()> action) {
    CLI::App* command = app_.add_subcommand(name, summary);
    command->group("Commands");
    command->set_help_flag("-h,--help", "show this help and exit");
    command->footer(details);
    command->callback([this, run = std::move(action)] { action_ = run; });
    return command;
  }

  void AddImageCommands() {
    auto* init = Command("init", "Lay out a new device image at DIR",
                         "The new image's clock stands at the host's local time, and the programs of this "
                         "command's install (Tamrisk.exe, Settings.exe: those that are there) are copied into "
                         "\\Program Files\\Tamrisk of the object store, or with --on-card into \\Storage "
                         "Card\\Program Files\\Tamrisk on the storage card, whose file system replaces no file in "
                         "one step; where none is found, init says where it looked and lays out nothing. With --runtime "
                         "wine, the programs are those built for Windows (scripts/desktop), with the phone's own "
                         "libraries for the desktop in \\Windows, and every program of the image runs under Wine, "
                         "started through device-agent. A DIR that already holds an image, a file, or a folder "
                         "that is not empty is refused.",
                         [this] { return tool::Init(initDir_, tool::OwnLayout(), initOnCard_, InitRuntime()); });
    init->add_flag("--on-card", initOnCard_, "install the programs on the storage card");
    init->add_option("--runtime", initRuntime_, "stand-in (the default) or wine")
        ->type_name("RUNTIME")
        ->check(tool::Worded(CLI::IsMember(Strings(tool::RuntimeNames())),
                             [](const std::string& v) { tool::ReadRuntime(v); }, Listed(tool::RuntimeNames())));
    init->add_option("DIR", initDir_, "the folder of the new image")
        ->required()
        ->type_name("DIR")
        ->check(tool::NonEmpty("DIR"));

    Command("install", "Install this command's programs on the device",
            "Copies Tamrisk.exe and Settings.exe (those that are there) from this command's install into "
            "the device image's program folder (\\Storage Card\\Program Files\\Tamrisk where init --on-card put "
            "them, else \\Program Files\\Tamrisk), replacing older copies without disturbing one that "
            "runs, and keeps the device's state. A DIR that holds no image is refused: init lays one out.",
            [this] { return tool::Install(Image(), tool::OwnLayout()); });
  }

  void AddSettingCommands() {
    auto* cell = Command("cell", "Show or set the serving cell",
                         "Shows, or sets to N, the identity of the serving cell that the RIL reports: a signed "
                         "32-bit decimal number, from -2147483648 to 2147483647.",
                         [this] { return tool::Cell(Image(), cell_.Get()); });
    cell_.AddTo(*cell, "N", "the new cell identity");
    cell_.option->check(tool::Worded(CLI::Range(INT32_MIN, INT32_MAX), [](const std::string& v) { tool::ParseCell(v); },
                                     "from -2147483648 to 2147483647"));

    auto* ril = Command("ril", "Show or set how the RIL answers",
                        "Shows the RIL's mode and delay as MODE delay=DURATION (answer delay=0ms), or sets "
                        "what is given; what is not given stays as it was. Modes: answer (the cell, after "
                        "the delay), init-fails (RIL_Initialize fails), refuses (RIL_GetCellTowerInfo "
                        "fails), silent (accepted, never answered), error (answered with an error result and "
                        "no data), short (answered with data shorter than the cell identity), early "
                        "(answered before RIL_GetCellTowerInfo returns).",
                        [this] { return tool::Ril(Image(), rilMode_.Get(), rilDelay_.Get()); });
    rilMode_.AddTo(*ril, "MODE", "the new mode");
    rilMode_.option->check(tool::Worded(CLI::IsMember(Strings(tool::RilModeNames())),
                                        [](const std::string& v) { tool::ParseRilMode(v); }, Listed(tool::RilModeNames())));
    rilDelay_.option =
        ril->add_option("--delay", rilDelay_.text, "how long the RIL takes to answer")->type_name("DURATION");

    auto* stack = Command("stack", "Show or set the Bluetooth stack",
                          "Shows, or sets, the Bluetooth controller the phone runs: bthutil (the utility "
                          "library alone), widcomm (the other stack, whose tray program runs with its window "
                          "WCE_BTTRAY), bthutil-read-fails (the utility library, whose reading of the radio's "
                          "mode fails) or widcomm-refuses (the other stack, whose tray answers 0 to the commands "
                          "that switch the radio and leaves it as it is).",
                          [this] { return tool::Stack(Image(), stack_.Get()); });
    stack_.AddTo(*stack, "STACK", "the new stack");
    stack_.option->check(tool::Worded(CLI::IsMember(Strings(tool::StackNames())),
                                      [](const std::string& v) { tool::ParseStack(v); }, Listed(tool::StackNames())));

    auto* radio = Command("radio", "Show or set the Bluetooth radio", "Shows, or sets, the radio: on or off.",
                          [this] { return tool::Radio(Image(), radio_.Get()); });
    radio_.AddTo(*radio, "STATE", "the radio's new state");
    radio_.option->check(
        tool::Worded(CLI::IsMember({"on", "off"}), [](const std::string& v) { tool::ParseRadio(v); }, "on|off"));

    auto* clock = Command("clock", "Show or set the device's local time",
                          "Shows, or sets, the local time on the device's clock, as YYYY-MM-DDTHH:MM:SS, a day "
                          "of the phone's calendar (1601 to 30827). The clock runs on from the time set, at its "
                          "speed.",
                          [this] { return tool::Clock(Image(), clock_.Get()); });
    clock_.AddTo(*clock, "TIME", "the new local time");

    auto* speed = Command("speed", "Show or set the clock's speed",
                          "Shows, or sets, how many device seconds pass in a real second: a number from 1e-9 (a "
                          "clock that all but stands) to 1e7 (a year in about three seconds). The clock runs on "
                          "from where it stands, at the new speed.",
                          [this] { return tool::Speed(Image(), speed_.Get()); });
    speed_.AddTo(*speed, "X", "device seconds per real second");
    speed_.option->check(tool::Worded(CLI::Range(device::kSlowestSpeed, device::kFastestSpeed),
                                      [](const std::string& v) { tool::ParseSpeed(v); }, "from 1e-9 to 1e7"));

    Command("status", "Show the device's state",
            "A line each: clock TIME, speed X, radio on|off, stack NAME, ril MODE delay=DURATION, cell N; then "
            "timed \"PATH\" TIME for each timed launch, in time order; event \"PATH\" wakeup for each wake-up "
            "registration; startup \"FILE\" \"COMMAND\" for each .lnk file of the Startup folder, in name order, or "
            "startup \"FILE\" invalid for one that is not a shortcut; then box \"PROGRAM\" TIME \"TITLE\" "
            "\"TEXT\" ok|yes no for each message box that waits for the owner, the one in front last.",
            [this] { return tool::Status(Image()); });

    auto* log = Command("log", "Show the device's log",
                        "Shows the platform's record of what the programs did to the phone, a line per call, "
                        "oldest first: TIME PROGRAM CALL ARGUMENTS, and -> ANSWER where the call has one. The "
                        "options choose lines and combine. The log keeps its latest lines: past 4 MB, its older "
                        "half goes.",
                        [this] { return tool::Log(Image(), LogQuery()); });
    auto* clear = log->add_flag("--clear", logQuery_.clear, "empty the log instead");
    log->add_option("--tail", logTail_, "only the last N lines")
        ->type_name("N")
        ->check(tool::Worded(CLI::Range(size_t{1}, std::numeric_limits<size_t>::max()), [](const std::string& v) {
          throw tool::UsageError("--tail " + device::Quote(v) + " is not a number of lines: a whole number from 1");
        }, ""))
        ->excludes(clear);
    log->add_option("--since", logSince_, "only the lines from TIME on")
        ->type_name("TIME")
        ->check(tool::Worded(CLI::Validator([](std::string& v) { return device::ParseTime(v) ? "" : "no time"; }, ""),
                             [](const std::string& v) { tool::ParseTime(v); }, ""))
        ->excludes(clear);
    log->add_option("--program", logProgram_, "only the lines of a program: Tamrisk, Settings")
        ->type_name("NAME")
        ->excludes(clear);
  }

  void AddLaunchCommands() {
    auto* run = Command("run", "Run a program of the device",
                        "Usage: device run [--input FILE] [--script] PROGRAM [--] [ARGS...]\n"
                        "Runs PROGRAM in the foreground with ARGS and exits with its exit status (128+N when "
                        "signal N ends it). PROGRAM is Tamrisk, Settings (in any case, with or without .exe: the "
                        "copy in the image's program folder) or a device path such as \"\\Program Files\\Tamrisk\\Tamrisk.exe\". Its standard input is "
                        "FILE, or this command's. When its standard input and output are a terminal, the program "
                        "shows the phone's screen there and takes the phone's keys (Tab, Shift-Tab, Enter, Space, "
                        "F4, the arrows, Esc, Y, N, F1 and F2 for the soft keys, and mouse clicks); otherwise, or "
                        "with --script, it reads one action a line. ARGS begin at the first word after PROGRAM "
                        "that is not an option of run, or after --. A program that is missing or cannot start is "
                        "exit status 2. A second Settings on a device where the dialog is open brings that dialog "
                        "forward and ends at once, as on the phone; on a terminal, a line says so.",
                        [this] { return tool::Run(Image(), program_, input_.Get(), ProgramArguments(), script_); });
    run->add_option("PROGRAM", program_, "Tamrisk, Settings or a device path")
        ->required()
        ->type_name("PROGRAM")
        ->transform(CLI::Transformer(ProgramNames(), CLI::ignore_case).description(""));
    input_.option = run->add_option("--input", input_.text, "the program's standard input")
                        ->type_name("FILE")
                        ->check(tool::Worded(CLI::ExistingFile, [](const std::string& v) {
                          throw tool::UsageError("the input " + device::Quote(v) +
                                                 (fs::is_directory(v) ? " is a folder, not a file" : " does not exist"));
                        }, ""));
    run->add_flag("--script", script_, "read the user's actions a line at a time, even from a terminal");
    run->prefix_command();
    runCommand_ = run;

    auto* advance = Command("advance", "Move the clock forward, running the launches that fall due",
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
                            [this] { return Advance(); });
    advance->add_option("DURATION", duration_, "how far: 90s, 10m, 2h")->required()->type_name("DURATION");
    advance->add_flag("--yes", advanceLong_, "go on with more than a year");

    Command("wake", "Wake the device",
            "Every wake-up registration runs its program with the argument AppRunAfterWakeup, one after "
            "another, each to its end or until it waits for the owner; a program registered twice runs twice, "
            "as the phone merges no registrations. One that cannot start is named on "
            "standard error, the others still run, and the exit status is 1.",
            [this] { return tool::Wake(Image()); });

    Command("boot", "Start the device",
            "Every program still running on the device ends first, as at a reset (one that waits for the owner "
            "at a message box among them), after the line \"device boot\" in the log; the WIDCOMM stack's tray "
            "starts when that is the stack. Then the program of every .lnk shortcut in the Startup folder runs "
            "with no arguments, in file name order, one after another, each to its end or until it waits for "
            "the owner. A file that is not a shortcut is skipped with a line on standard error. A shortcut whose "
            "program is outside the device, missing or cannot start is named on standard error, the others "
            "still run, and the exit status is 1.",
            [this] { return tool::Boot(Image()); });

    auto* answer = Command("answer", "Answer the message box that waits for the owner",
                           "A program that the device launched (advance, wake, boot) has no user: a message box "
                           "it shows stays up, and the program waits there, until the owner answers it. This "
                           "answers the box in front (the last box line of status) with BUTTON, ok for a box "
                           "with an OK button, yes or no for a question, and returns once the program has gone "
                           "on to its end or to its next box.",
                           [this] { return tool::Answer(Image(), answer_); });
    answer->add_option("BUTTON", answer_, "ok, yes or no")->required()->type_name("BUTTON");
  }

  tool::Runtime InitRuntime() const { return tool::ReadRuntime(initRuntime_); }

  // The cost of a long advance, said before any of it is done.
  int Advance() const {
    const auto step = tool::ParseDuration(duration_);
    if (step > kLongAdvance && !advanceLong_) {
      const auto years = std::chrono::duration_cast<std::chrono::duration<double, std::ratio<31'536'000>>>(step);
      char text[256];
      std::snprintf(text, sizeof text,
                    "advance %s covers %.1f years of device time: with the switcher armed, that is about %lld "
                    "passes run one after another, minutes of work for each year; give --yes to go on",
                    duration_.c_str(), years.count(), static_cast<long long>(step / kSwitcherPeriod));
      throw tool::UsageError(text);
    }
    return tool::Advance(Image(), step);
  }

  tool::LogQuery LogQuery() const {
    tool::LogQuery query = logQuery_;
    if (logTail_ > 0) query.tail = logTail_;
    if (!logSince_.empty()) query.since = tool::ParseTime(logSince_);
    if (!logProgram_.empty()) query.program = logProgram_;
    return query;
  }

  static std::string Listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::string_view name : names) text += (text.empty() ? "" : "|") + std::string(name);
    return text;
  }

  static std::vector<std::string> Strings(const std::vector<std::string_view>& names) {
    return {names.begin(), names.end()};
  }

  // The short names that `run` takes, in any case and with .exe or without.
  static std::vector<std::pair<std::string, std::string>> ProgramNames() {
    std::vector<std::pair<std::string, std::string>> names;
    for (std::string_view name : tool::kProgramNames) {
      names.emplace_back(name, name);
      names.emplace_back(std::string(name) + ".exe", name);
    }
    return names;
  }

  void AddDayCommands() {
    auto* replay = Command(
        "replay", "Replay a route of cells on the device and sum up the day",
        "ROUTE is a file of one change a line, in time order: a time as YYYY-MM-DDTHH:MM (or with :SS), then "
        "cell N, ril MODE [--delay DURATION] (as the ril command takes them), wake, boot, answer ok|yes|no "
        "(the owner answers the message box in front, as the answer command does), or end, which closes the "
        "span; # starts a comment. The clock is set to the first time, and the device advances through the "
        "route as advance does, each change applying from its time on, before the launches due then; the "
        "clock moves only when every program on the device waits, so the same route gives the same passes at "
        "the same times on every run. At the end a summary of the span is printed: its passes, the radio's "
        "time on, its switches, the longest time the radio stayed on in a listed cell after entering it, the "
        "passes that found no cell, the boxes shown and how long the cycle stood still behind them. With "
        "--picture, the span is drawn as a timeline into a .png or .svg file. A bad line is named with its "
        "line number, and nothing is changed. An answer that finds no box to take it is named on standard "
        "error, the rest still plays, and the exit status is 1. Progress shows on standard error when it is "
        "a terminal.",
        [this] { return tool::Replay(Image(), route_, picture_.Get(), pictureSize_.Get()); });
    replay->add_option("ROUTE", route_, "the route file")->required();
    picture_.option = replay->add_option("--picture", picture_.text, "draw the span into this .png or .svg file")
                          ->type_name("FILE");
    pictureSize_.option =
        replay->add_option("--size", pictureSize_.text, "the picture's size in pixels, 1200x300 unless given")
            ->type_name("WIDTHxHEIGHT");

    auto* passes = Command(
        "passes", "List the switcher's passes from the log",
        "One line per pass of the switcher in the log (its previous file first, once it has been rotated), "
        "oldest first: when it started and why (timed, wakeup, startup from "
        "a shortcut, run by hand), the cell it got or why none (cell 0, no answer, refused, not initialised, "
        "error result, short answer), whether the cell is listed, the radio before and after, the next launch "
        "it armed, and each box it showed with how long it waited, or waiting while it is up. A pass still "
        "running is marked so. "
        "--format csv gives a header and a row per pass, json an array of objects.",
        [this] { return tool::Passes(Image(), passFormat_); });
    passes->add_option("--format", passFormat_, "text, csv or json")->type_name("FORMAT");
  }

  // A "--" that ends run's options is not the program's; one among the program's words is.
  std::vector<std::string> ProgramArguments() const {
    std::vector<std::string> arguments = runCommand_->remaining();
    if (afterMark_) {
      if (!arguments.empty()) arguments.push_back("--");
      arguments.insert(arguments.end(), afterMark_->begin(), afterMark_->end());
    }
    return arguments;
  }

  CLI::App app_;
  std::function<int()> action_;
  std::string deviceDir_;
  std::string initDir_;
  bool initOnCard_ = false;
  std::string initRuntime_ = "stand-in";
  OptionalValue cell_;
  OptionalValue rilMode_;
  OptionalValue stack_;
  OptionalValue radio_;
  OptionalValue clock_;
  OptionalValue speed_;
  OptionalValue rilDelay_;
  OptionalValue input_;
  std::string program_;
  std::string duration_;
  std::string answer_;
  tool::LogQuery logQuery_;
  size_t logTail_ = 0;
  std::string logSince_;
  std::string logProgram_;
  bool advanceLong_ = false;
  std::string route_;
  OptionalValue picture_;
  OptionalValue pictureSize_;
  std::string passFormat_ = "text";
  bool script_ = false;
  CLI::Option* deviceOption_ = nullptr;
  CLI::App* runCommand_ = nullptr;
  std::optional<std::vector<std::string>> afterMark_;  // the words after "--", when there is one
};

}  // namespace

int main(int argc, char** argv) {
  // A full store or a file-size limit fails the write, which the command reports, rather than
  // ending it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CommandLine line;
  return line.Main(argc, argv);
}
