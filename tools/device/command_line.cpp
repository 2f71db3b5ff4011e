// The device command's line: its commands from the table, and its refusals.
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "values.h"

namespace tool {
namespace {

std::vector<std::string_view> Names(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string_view> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  return names;
}

// The command's own words: "tamrisk --help", "tamrisk log --help".
std::string Named(const std::string& words) { return std::string(device::kCommandName) + " " + words; }

// The long options that a command takes, as they are typed: "--tail".
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// "; did you mean --tail?" for an unknown option that is a slip of the fingers from one that the
// commands take.
std::string NearestOption(std::string_view word, const std::vector<const CLI::App*>& commands) {
  std::vector<std::string> names;
  for (const CLI::App* command : commands) {
    for (std::string& name : OptionNames(*command)) names.push_back(std::move(name));
  }
  return DidYouMean(word.substr(0, word.find('=')), {names.begin(), names.end()});
}

}  // namespace

void OptionalValue::AddTo(CLI::App& command, const std::string& name, const std::string& help) {
  option = command.add_option(name, text, help)->type_name(name);
}

std::optional<std::string> OptionalValue::Get() const {
  return option->count() > 0 ? std::optional(text) : std::nullopt;
}

CommandLine::CommandLine(const std::string& description, const std::string& footer, const std::string& version)
    : app_(description, std::string(device::kCommandName)) {
  app_.formatter(std::make_shared<HelpFormatter>());
  app_.footer(footer);
  app_.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app_.set_help_flag("-h,--help", "show this help and exit");
  app_.set_help_all_flag("--help-all", "show the help of every command and exit");
  app_.require_subcommand(1);
  app_.set_version_flag("--version", version, "show the version and exit");
  deviceOption_ = app_.add_option("--device", deviceDir_, "the device image to act on")
                      ->type_name("DIR")
                      ->envname("DEVICE_IMAGE")
                      ->check(NonEmpty("--device"));
}

void CommandLine::Add(std::span<const CommandEntry> commands) {
  for (const CommandEntry& entry : commands) {
    CLI::App* command = app_.add_subcommand(entry.name, entry.summary);
    command->group("Commands");
    command->set_help_flag("-h,--help", "show this help and exit");
    entry.add(*this, *command);
  }
}

// A command's summary heads the list of commands; its details and the summary head its own help.
void CommandLine::Runs(CLI::App& command, const std::string& details, std::function<int()> run) {
  command.footer(details);
  command.callback([this, run = std::move(run)] { chosen_ = run; });
}

void CommandLine::TakesWordsAfterMark(const CLI::App& command) { takesAfterMark_ = &command; }

device::Image CommandLine::Image() const {
  if (deviceOption_->count() > 0) return OpenImage(deviceDir_);
  if (const auto defaultDevice = OwnLayout().defaultDevice) return OpenImage(*defaultDevice);
  throw UsageError("no device image given: name one with --device DIR or DEVICE_IMAGE=DIR");
}

std::function<int()> CommandLine::Parse(std::vector<std::string> words) {
  // The words after the first "--" are a program's arguments, whatever they look like; CLI11
  // never sees them.
  if (const auto mark = std::find(words.begin(), words.end(), "--"); mark != words.end()) {
    afterMark_ = std::vector<std::string>(mark + 1, words.end());
    words.erase(mark, words.end());
  }
  std::reverse(words.begin(), words.end());  // CLI11 takes its words from the back
  app_.parse(words);
  if (afterMark_ && (!takesAfterMark_ || !app_.got_subcommand(takesAfterMark_))) throw CLI::ExtrasError({"--"});
  return chosen_;
}

int CommandLine::Answer(const CLI::Error& call) { return app_.exit(call); }

int CommandLine::ShowHelp(const std::optional<std::string>& command) const {
  const auto formatter = app_.get_formatter();
  if (!command) {
    std::cout << formatter->make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal);
    return kExitOk;
  }
  const auto commands = app_.get_subcommands({});
  const auto named = std::find_if(commands.begin(), commands.end(),
                                  [&](const CLI::App* each) { return each->get_name() == *command; });
  if (named == commands.end()) {
    throw UsageError("unknown command " + device::Quote(*command) + DidYouMean(*command, Names(commands)) + " (" +
                     Named("--help") + " lists them)");
  }
  // As CLI11 prints a command's help: under the name of the command line and the command's.
  std::cout << formatter->make_help(*named, app_.get_name() + " " + *command, CLI::AppFormatMode::Normal);
  return kExitOk;
}

void AddHelp(CommandLine& line, CLI::App& help) {
  const auto command = std::make_shared<OptionalValue>();
  line.Runs(help, "The help of COMMAND, as COMMAND --help shows it; without COMMAND, the list of commands.",
            [&line, command] { return line.ShowHelp(command->Get()); });
  command->AddTo(help, "COMMAND", "the command whose help to show");
}

// CLI11's refusals name what was wrong in sentences of their own; each is said again as the
// command says its refusals. The tool's tests hold a row for every refusal changed here.
std::string CommandLine::Refusal(const CLI::ParseError& error) const {
  const auto commands = app_.get_subcommands();
  if (commands.empty()) {
    if (const auto words = app_.remaining(); !words.empty()) {
      const std::string& word = words.front();
      if (word.starts_with("-")) {
        return "unknown option " + device::Quote(word) + NearestOption(word, {&app_}) + " (" + Named("--help") +
               " lists the options)";
      }
      return "unknown command " + device::Quote(word) + DidYouMean(word, Names(app_.get_subcommands({}))) + " (" +
             Named("--help") + " lists them)";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      return "no command given (" + Named("--help") + " lists them)";
    }
  }
  const std::string help =
      " (" + (commands.empty() ? Named("--help") : Named(commands.back()->get_name() + " --help")) + ")";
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
      return "unknown option " + device::Quote(word) + NearestOption(word, {commands.back(), &app_}) + " (" +
             Named("--help") + " and " + Named(commands.back()->get_name() + " --help") + " list the options)";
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
  // CLI11's sentences start with a capital; the command's lines go on after its name and a colon.
  if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1]))) {
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  }
  return what + help;
}

}  // namespace tool
