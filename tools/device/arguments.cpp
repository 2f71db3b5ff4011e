// The command line's help and validators.
#include "arguments.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <sstream>

#include "commands.h"

namespace tool {
namespace {

constexpr size_t kNarrowest = 40;
constexpr size_t kDefaultWidth = 80;

// Where a help line's text goes on when it wraps: at its description's column (after the first
// gap of two spaces or more that follows the line's name, where room is left), or at its indent.
size_t ContinuationIndent(std::string_view line, size_t width) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos) return 0;
  const size_t gap = line.find("  ", indent);
  // In "  --device DIR   the device image" the name starts at 2, the gap at 14 and the description
  // at 17, so wrapped lines go on at column 17.
  if (gap != std::string_view::npos) {
    const size_t text = line.find_first_not_of(' ', gap);
    // A description that starts beyond three quarters of the width, column 60 of 80, would leave
    // too narrow a strip, so the line's own indent serves instead.
    if (text != std::string_view::npos && text <= width * 3 / 4) return text;
  }
  return indent;
}

void WrapLine(std::string_view line, size_t width, std::string& out) {
  if (line.size() <= width) {
    out.append(line).append("\n");
    return;
  }
  const std::string margin(ContinuationIndent(line, width), ' ');
  size_t pos = std::min(line.find_first_not_of(' '), line.size());
  std::string current(line.substr(0, pos));
  bool fresh = true;  // the current line holds its margin and no word yet
  while (pos < line.size()) {
    const size_t wordStart = std::min(line.find_first_not_of(' ', pos), line.size());
    const size_t spaces = wordStart - pos;
    const size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
    const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
    pos = wordEnd;
    // Only trailing spaces were left; they are dropped.
    if (word.empty()) break;
    // At width 40, a line of 36 takes one space and a word of 3, but a word of 4 makes 41 and
    // moves down, losing the spaces before it. A fresh line takes its word whatever the length, so
    // an overlong word overflows rather than leaving a line that holds only the margin.
    if (!fresh && current.size() + spaces + word.size() > width) {
      out.append(current).append("\n");
      current = margin;
      fresh = true;
    }
    if (!fresh) current.append(spaces, ' ');
    current += word;
    fresh = false;
  }
  out.append(current).append("\n");
}

}  // namespace

size_t HelpWidth() {
  winsize size{};
  // A terminal can report 0 columns, which counts as not knowing the width and falls through to
  // COLUMNS.
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return std::max<size_t>(size.ws_col, kNarrowest);
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    size_t width = 0;
    const std::string_view text(columns);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
    // The whole of COLUMNS must be a positive number that fits: "100" is taken, while "100x", "0"
    // and an empty value give the default.
    if (error == std::errc() && end == text.data() + text.size() && width > 0) return std::max(width, kNarrowest);
  }
  return kDefaultWidth;
}

std::string Wrap(std::string_view text, size_t width) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    WrapLine(text.substr(0, end), width, out);
    if (end == std::string_view::npos) {
      // WrapLine ends each line with a newline, so "a\nb" would otherwise come out as "a\nb\n".
      out.pop_back();  // the text had no newline of its own at its end
      break;
    }
    text.remove_prefix(end + 1);
  }
  return out;
}

// CLI11 lays out the whole help first and the finished text is then wrapped, so the description
// columns found by ContinuationIndent are the ones CLI11 chose.
std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  return Wrap(CLI::Formatter::make_help(app, std::move(name), mode), HelpWidth());
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  // CLI11 joins the value's type name and its validators' descriptions with colons.
  const std::string full = option->get_type_name();
  // A type name of "MODE:{a,b}" splits into the type "MODE" and what it takes, "{a,b}".
  const size_t colon = full.find(':');
  const std::string type = full.substr(0, colon);
  std::string takes = colon == std::string::npos ? std::string() : full.substr(colon + 1);
  while (!takes.empty() && takes.back() == ':') takes.pop_back();
  std::string out;
  const bool positional = !option->nonpositional();
  // A flag takes no value and shows no type. A positional whose type repeats its name shows the
  // word once, as "MODE ({a,b})" and not "MODE MODE ({a,b})".
  if (option->get_type_size() != 0 && !type.empty() && !(positional && type == option->get_name())) out += " " + type;
  if (!takes.empty()) out += " (" + takes + ")";
  if (!option->get_envname().empty()) out += " (or " + option->get_envname() + ")";
  return out;
}

std::string HelpFormatter::make_expanded(const CLI::App* command) const {
  std::string text = CLI::Formatter::make_expanded(command);
  const std::string footer = command->get_footer();
  std::string_view details = footer;
  if (details.empty()) return text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += "\n";
  while (!details.empty()) {
    const size_t end = details.find('\n');
    text.append("  ").append(details.substr(0, end)).append("\n");
    details.remove_prefix(end == std::string_view::npos ? details.size() : end + 1);
  }
  return text;
}

CLI::Validator NonEmpty(std::string what) {
  // To CLI11 an empty result means the value is accepted; any other text is the refusal shown to
  // the user.
  return CLI::Validator(
      [what](std::string& value) { return value.empty() ? "an empty " + what + " names no folder" : std::string(); },
      "");
}

CLI::Validator Worded(CLI::Validator check, std::function<void(const std::string&)> parse, std::string description) {
  return CLI::Validator(
      [check = std::move(check), parse = std::move(parse)](std::string& value) {
        // A CLI11 validator may rewrite the value it is given, so the check runs on a copy and
        // `parse` sees the value as typed.
        std::string probe = value;
        std::string refusal = check(probe);
        if (refusal.empty()) return refusal;
        try {
          // Called only for what it throws; a value that `check` accepts never gets here.
          parse(value);
        } catch (const UsageError& refused) {
          return std::string(refused.what());
        }
        return refusal;  // the command's own reading takes what CLI11 refuses: CLI11's words it is
      },
      std::move(description));
}

CLI::Validator OneOf(const std::vector<std::string_view>& names, std::function<void(const std::string&)> parse) {
  std::string listed;
  for (std::string_view name : names) listed += (listed.empty() ? "" : "|") + std::string(name);
  // The names are copied into strings that the validator owns, so the views need not outlive this
  // call.
  return Worded(CLI::IsMember(std::vector<std::string>(names.begin(), names.end())), std::move(parse), listed);
}

}  // namespace tool
