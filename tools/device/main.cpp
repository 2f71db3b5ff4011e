// The device command's line: its commands, their help, and the one-line refusal of a bad line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>

#include "commands.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescription =
    "Plays the phone for the programs installed on a device image: the serving cell that its RIL "
    "reports, its Bluetooth stack and radio, its clock, and the launches that its notification "
    "service and Startup folder make.";

constexpr const char* kFooter =
    "DIR is a device image; without --device, the default device: the folder default-device beside "
    "the folder that holds this command.\n"
    "Device paths are shown in double quotes as the phone writes them, with \\\" and \\n inside, times as "
    "YYYY-MM-DDTHH:MM:SS, durations as a whole number with ms, s, m, h or d.\n"
    "Exit status: 0 when done; 1 when the host failed or a due launch could not start; 2 for an "
    "unknown command, a bad value or no device image, with nothing changed; run exits with its "
    "program's status.";

// The folder that holds this executable: the build's programs, and the screen library that they
// load, sit beside it.
fs::path ToolFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the device command's own file");
  return self.parent_path();
}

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

// A positional value that a command may be given or not.
struct OptionalValue {
  std::string text;
  CLI::Option* option = nullptr;

  void AddTo(CLI::App& command, const std::string& name, const std::string& help) {
    option = command.add_option(name, text, help);
  }
  std::optional<std::string> Get() const { return option->count() > 0 ? std::optional(text) : std::nullopt; }
};

class CommandLine {
 public:
  CommandLine() : app_(kDescription, "device") {
    app_.footer(kFooter);
    app_.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app_.get_formatter()->label("Subcommands", "Commands");
    app_.require_subcommand(1);
    app_.add_option("--device", deviceDir_, "the device image to act on")->type_name("DIR");
    AddImageCommands();
    AddSettingCommands();
    AddLaunchCommands();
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
      return app_.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
      return app_.exit(help);
    } catch (const CLI::ParseError& error) {
      return Refuse(ParseFailure(error));
    }
    try {
      return action_();
    } catch (const tool::UsageError& error) {
      return Refuse(error.what());
    } catch (const std::exception& error) {
      std::cerr << "device: " << OneLine(error.what()) << '\n';
      return tool::kExitFailed;
    }
  }

 private:
  // CLI11 takes a word that names no command for an extra argument; say what it is.
  std::string ParseFailure(const CLI::ParseError& error) const {
    if (app_.get_subcommands().empty()) {
      for (const auto& word : app_.remaining()) {
        if (!word.starts_with("-")) return "unknown command " + device::Quote(word) + " (device --help lists them)";
      }
      if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        return "no command given (device --help lists them)";
      }
    }
    return error.what();
  }

  fs::path DeviceDir() const {
    return deviceDir_.empty() ? ToolFolder().parent_path() / "default-device" : fs::path(deviceDir_);
  }
  device::Image Image() const { return tool::OpenImage(DeviceDir()); }

  // A command's summary heads the list of commands; its details and the summary head its own help.
  CLI::App* Command(const std::string& name, const std::string& summary, const std::string& details,
                    std::function<int()> action) {
    CLI::App* command = app_.add_subcommand(name, summary);
    command->footer(details);
    command->callback([this, run = std::move(action)] { action_ = run; });
    return command;
  }

  void AddImageCommands() {
    auto* init = Command("init", "Lay out a new device image at DIR",
                         "The new image's clock stands at the host's local time, and the programs beside this "
                         "command (Tamrisk.exe, Settings.exe, those that are built) are copied into "
                         "\\Program Files\\Tamrisk. A DIR that exists and is not empty is refused.",
                         [this] { return tool::Init(initDir_, ToolFolder()); });
    init->add_option("DIR", initDir_, "the folder of the new image")->required();

    Command("install", "Install the programs beside this command on the device",
            "Copies Tamrisk.exe and Settings.exe (those that are built) from beside this command into "
            "\\Program Files\\Tamrisk, replacing older copies without disturbing one that runs, and keeps the "
            "device's state. Lays out the image first when DIR holds none. The build runs it to refresh the "
            "default device.",
            [this] { return tool::Install(DeviceDir(), ToolFolder()); });
  }

  void AddSettingCommands() {
    auto* cell = Command("cell", "Show or set the serving cell",
                         "Shows, or sets to N, the identity of the serving cell that the RIL reports: a signed "
                         "32-bit decimal number.",
                         [this] { return tool::Cell(Image(), cell_.Get()); });
    cell_.AddTo(*cell, "N", "the new cell identity");

    auto* ril = Command("ril", "Show or set how the RIL answers",
                        "Shows the RIL's mode and delay as MODE delay=DURATION (answer delay=0ms), or sets "
                        "what is given; what is not given stays as it was. Modes: answer (the cell, after "
                        "the delay), init-fails (RIL_Initialize fails), refuses (RIL_GetCellTowerInfo "
                        "fails), silent (accepted, never answered), error (answered with an error result and "
                        "no data), short (answered with data shorter than the cell identity), early "
                        "(answered before RIL_GetCellTowerInfo returns).",
                        [this] { return tool::Ril(Image(), rilMode_.Get(), rilDelay_.Get()); });
    rilMode_.AddTo(*ril, "MODE", "the new mode");
    rilDelay_.option =
        ril->add_option("--delay", rilDelay_.text, "how long the RIL takes to answer")->type_name("DURATION");

    auto* stack = Command("stack", "Show or set the Bluetooth stack",
                          "Shows, or sets, the Bluetooth controller the phone runs: bthutil (the utility "
                          "library alone), widcomm (the other stack, with its tray window WCE_BTTRAY) or "
                          "bthutil-read-fails (the utility library, whose reading of the radio's mode fails).",
                          [this] { return tool::Stack(Image(), stack_.Get()); });
    stack_.AddTo(*stack, "STACK", "bthutil, widcomm or bthutil-read-fails");

    auto* radio = Command("radio", "Show or set the Bluetooth radio", "Shows, or sets, the radio: on or off.",
                          [this] { return tool::Radio(Image(), radio_.Get()); });
    radio_.AddTo(*radio, "STATE", "on or off");

    auto* clock = Command("clock", "Show or set the device's local time",
                          "Shows, or sets, the local time on the device's clock, as YYYY-MM-DDTHH:MM:SS. The "
                          "clock runs on from the time set, at its speed.",
                          [this] { return tool::Clock(Image(), clock_.Get()); });
    clock_.AddTo(*clock, "TIME", "the new local time");

    auto* speed = Command("speed", "Show or set the clock's speed",
                          "Shows, or sets, how many device seconds pass in a real second: a positive number. "
                          "The clock runs on from where it stands, at the new speed.",
                          [this] { return tool::Speed(Image(), speed_.Get()); });
    speed_.AddTo(*speed, "X", "device seconds per real second");

    Command("status", "Show the device's state",
            "A line each: clock TIME, speed X, radio on|off, stack NAME, ril MODE delay=DURATION, cell N; then "
            "timed \"PATH\" TIME for each timed launch, in time order; event \"PATH\" wakeup for each wake-up "
            "launch; startup \"FILE\" \"COMMAND\" for each .lnk file of the Startup folder, in name order, or "
            "startup \"FILE\" invalid for one that is not a shortcut.",
            [this] { return tool::Status(Image()); });

    auto* log = Command("log", "Show the device's log",
                        "Shows the platform's record of what the programs did to the phone, oldest first; with "
                        "--clear, empties it instead.",
                        [this] { return tool::Log(Image(), clearLog_); });
    log->add_flag("--clear", clearLog_, "empty the log");
  }

  void AddLaunchCommands() {
    auto* run = Command("run", "Run a program of the device",
                        "device run [--input FILE] [--script] PROGRAM [--] [ARGS...]\n"
                        "Runs PROGRAM in the foreground with ARGS and exits with its exit status (128+N when "
                        "signal N ends it). PROGRAM is Tamrisk, Settings or a device path such as "
                        "\"\\Program Files\\Tamrisk\\Tamrisk.exe\". Its standard input is FILE, or this "
                        "command's. When its standard input and output are a terminal, the program shows the "
                        "phone's screen there and takes the phone's keys (Tab, Shift-Tab, Enter, Space, F4, the "
                        "arrows, Esc, Y, N, F1 and F2 for the soft keys, and mouse clicks); otherwise, or with "
                        "--script, it reads one action a line. ARGS begin at the first word after PROGRAM that "
                        "is not an option of run, or after --. A program that is missing or cannot start is "
                        "exit status 2.",
                        [this] { return tool::Run(Image(), program_, input_.Get(), ProgramArguments(), script_); });
    run->add_option("PROGRAM", program_, "Tamrisk, Settings or a device path")->required();
    input_.option = run->add_option("--input", input_.text, "the program's standard input")->type_name("FILE");
    run->add_flag("--script", script_, "read the user's actions a line at a time, even from a terminal");
    run->prefix_command();
    runCommand_ = run;

    auto* advance = Command("advance", "Move the clock forward, running the launches that fall due",
                            "Every timed launch due on the way runs with the argument AppRunAtTime, in time "
                            "order, one after another, each to its end, the clock standing at its time as it "
                            "starts. A launch is used up as it runs; launches that the runs arm are taken in "
                            "turn. A due program that cannot start is named on standard error, the others still "
                            "run, and the exit status is 1.",
                            [this] { return tool::Advance(Image(), duration_); });
    advance->add_option("DURATION", duration_, "how far: 90s, 10m, 2h")->required();

    Command("wake", "Wake the device",
            "Every program registered for the wake-up event runs with the argument AppRunAfterWakeup, one "
            "after another, each to its end. One that cannot start is named on standard error, the others "
            "still run, and the exit status is 1.",
            [this] { return tool::Wake(Image()); });

    Command("boot", "Start the device",
            "The program of every .lnk shortcut in the Startup folder runs with no arguments, in file name "
            "order, one after another, each to its end. A file that is not a shortcut is skipped with a line "
            "on standard error. A shortcut whose program is outside the device, missing or cannot start is "
            "named on standard error, the others still run, and the exit status is 1.",
            [this] { return tool::Boot(Image()); });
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
  bool clearLog_ = false;
  bool script_ = false;
  CLI::App* runCommand_ = nullptr;
  std::optional<std::vector<std::string>> afterMark_;  // the words after "--", when there is one
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  return line.Main(argc, argv);
}
