// The device command's line: the table of commands, each added by its own file with its options,
// its help and the function that runs it; the line read with CLI11; and CLI11's refusals said in
// the command's own words.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/device.h"

namespace tool {

class CommandLine;

// A command of the table, as ninja lists its tools: the name and the summary head the list of
// commands; `add`, in the command's own file, gives the command its details, its options and the
// function that runs it.
struct CommandEntry {
  const char* name;
  const char* summary;
  void (*add)(CommandLine& line, CLI::App& command);
};

// A positional value that a command may be given or not.
struct OptionalValue {
  std::string text;
  CLI::Option* option = nullptr;

  void AddTo(CLI::App& command, const std::string& name, const std::string& help);
  std::optional<std::string> Get() const;
};

class CommandLine {
 public:
  // The line of `tamrisk`: its help's description and footer, and what --version prints.
  CommandLine(const std::string& description, const std::string& footer, const std::string& version);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Adds the commands in the table's order, which is the order of the help.
  void Add(std::span<const CommandEntry> commands);

  // What a command's file says of its command: the details that its help gives under the
  // summary, and the function that runs it once the line has chosen it.
  void Runs(CLI::App& command, const std::string& details, std::function<int()> run);
  // Lets the command take the words after the first "--" (a program's arguments); the line
  // refuses them for any other.
  void TakesWordsAfterMark(const CLI::App& command);
  // The words after the first "--", as they were given; nullopt when there is none.
  const std::optional<std::vector<std::string>>& WordsAfterMark() const { return afterMark_; }

  // The image that --device names, else DEVICE_IMAGE, else a build's default device; a
  // UsageError when none does or it holds no image.
  device::Image Image() const;

  // Reads the words after the command's name and answers the function of the command they
  // choose. Throws CLI11's errors: its calls for help and for the version, and its refusals.
  std::function<int()> Parse(std::vector<std::string> words);
  // Prints the help or the version that CLI11 was called for; answers its exit status.
  int Answer(const CLI::Error& call);
  // Prints the help of the command named, as `COMMAND --help` prints it, or without one the
  // command line's own; a UsageError, with the nearest name, for a command there is not.
  int ShowHelp(const std::optional<std::string>& command) const;
  // A refusal of the line, said as the command says its own: what was wrong, the nearest name to
  // a mistyped command, and where help is.
  std::string Refusal(const CLI::ParseError& error) const;

 private:
  CLI::App app_;
  CLI::Option* deviceOption_ = nullptr;
  std::string deviceDir_;
  std::function<int()> chosen_;
  const CLI::App* takesAfterMark_ = nullptr;
  std::optional<std::vector<std::string>> afterMark_;
};

}  // namespace tool
