// The device command's line as CLI11 reads it, in the command's own voice: help wrapped to the
// terminal, and CLI11's validators with the wording of the command's other refusals.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The columns that help is wrapped to: the terminal's width when standard output is one, else
// COLUMNS, else 80; never fewer than 40.
size_t HelpWidth();

// Text wrapped at spaces to the width. A line that is too long goes on in the lines below,
// indented as far as its text starts: its description's column for an option's or a command's
// line ("  --device DIR   the device image..."), its own indent for any other.
std::string Wrap(std::string_view text, size_t width);

// CLI11's formatter, wrapping what it makes to HelpWidth(), and naming each value by its type and
// what it takes: "--tail N", "MODE ({answer,init-fails,...})", "--device DIR (or DEVICE_IMAGE)".
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  // A command's part of --help-all: its own help's details too, indented under it.
  std::string make_expanded(const CLI::App* command) const override;
};

// Refuses an empty value, which would otherwise stand for the current folder.
CLI::Validator NonEmpty(std::string what);

// A CLI11 validator whose refusal reads as the command's: when `check` refuses a value, the
// refusal is what `parse` throws for it (a UsageError of values.h). The help shows `description`
// for what the value takes.
CLI::Validator Worded(CLI::Validator check, std::function<void(const std::string&)> parse, std::string description);
// Worded for a value among the names, which the help lists as "a|b|c".
CLI::Validator OneOf(const std::vector<std::string_view>& names, std::function<void(const std::string&)> parse);

}  // namespace tool
