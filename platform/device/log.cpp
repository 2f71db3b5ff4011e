// The log's lines and the words of what the device decides: written and read here alike.
#include "log.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>

namespace device {
namespace {

// Writes each kind of log text with a Format function and reads it back with a Parse function that
// shares its prefixes and name tables, so a wording changed in one place changes for both.
// ParseLogLine splits a line into time, process and text, and the text then goes to a parser such
// as ParseLaunch. Parsers eat a string_view from the front, while an optional process at the end
// is taken off first by ForAtEnd. Text that does not fit gives nullopt, not a half-filled result.
// LastLoggedStart follows the same path through whole files to find the highest start number.
constexpr std::string_view kLaunch = "launch ";
constexpr std::string_view kRadio = "radio ";
constexpr std::string_view kBoxUp = "box up ";
constexpr std::string_view kBoxAnswered = "box answered ";
constexpr std::string_view kBy = " by ";
constexpr std::string_view kFor = " for ";
constexpr std::string_view kHalt = "halt";
constexpr std::string_view kOkButton = "ok";
constexpr std::string_view kYesNoButtons = "yes no";
constexpr std::string_view kOkCancelButtons = "ok cancel";

std::string_view ButtonsName(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok:
      return kOkButton;
    case BoxButtons::YesNo:
      return kYesNoButtons;
    case BoxButtons::OkCancel:
      return kOkCancelButtons;
  }
  return kOkButton;
}

// Moves the text past the prefix only on a match; on false the text is as it was, so the caller
// can go on with it.
bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A start's number as the log writes it: decimal, with no leading zero, so that each number has
// one text.
std::optional<uint64_t> Number(std::string_view text) {
  // This refuses "007" and also "0" itself, so the lowest number that can be read is 1.
  if (text.starts_with('0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole text: "12a" stops at the "a" and is refused, as is a number too
  // large for 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The name field of a line: everything up to the first "[N]" that a space or the line's end
// follows, so that a program whose file name holds a space or brackets is still read whole.
std::optional<LoggedProcess> ProcessAtFront(std::string_view& text) {
  // With "a[b] c[7] text", the first bracket pair holds no number and is passed over. The second
  // gives the program "a[b] c" and the number 7, and leaves " text" with its leading space for the
  // caller to consume.
  for (size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
    const size_t close = text.find(']', open);
    // With no closing bracket after this point, no later opening bracket can have one either, so
    // the search ends here.
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < text.size() && text[close + 1] != ' ') continue;
    const auto number = Number(text.substr(open + 1, close - open - 1));
    // A bracket at the very start would mean an empty program name, so it is not accepted as the
    // process.
    if (!number || open == 0) continue;
    LoggedProcess process{std::string(text.substr(0, open)), *number};
    text.remove_prefix(close + 1);
    return process;
  }
  return std::nullopt;
}

// Takes a trailing " for NAME[N]" off the text.
std::optional<LoggedProcess> ForAtEnd(std::string_view& text) {
  const size_t at = text.rfind(kFor);
  if (at == std::string_view::npos) return std::nullopt;
  auto process = ParseProcess(text.substr(at + kFor.size()));
  // The text is cut only when a process really follows. "halt for app.exe[12]" becomes "halt" with
  // app.exe and 12, while "halt for now" stays whole and gives nullopt.
  if (process) text.remove_suffix(text.size() - at);
  return process;
}

std::string WithFor(std::string line, const std::optional<LoggedProcess>& forProcess) {
  if (forProcess) line += std::string(kFor) + FormatProcess(*forProcess);
  return line;
}

// Turns a name function round by trying each listed value, so the words are kept in one switch
// alone. The word has to match in full.
template <class Enum, size_t N>
std::optional<Enum> Named(std::string_view word, const Enum (&values)[N], std::string_view (*name)(Enum)) {
  for (const Enum value : values) {
    if (word == name(value)) return value;
  }
  return std::nullopt;
}

// Named finds only what these arrays list. A value added to an enum and its name function but not
// here could be written to the log and not read back.
constexpr LaunchKind kLaunchKinds[] = {LaunchKind::Timed, LaunchKind::Wakeup, LaunchKind::Startup, LaunchKind::Run};
constexpr BoxButton kButtons[] = {BoxButton::Ok, BoxButton::Yes, BoxButton::No, BoxButton::Cancel};
constexpr BoxButtons kButtonSets[] = {BoxButtons::Ok, BoxButtons::YesNo, BoxButtons::OkCancel};
constexpr Answerer kAnswerers[] = {Answerer::Screen, Answerer::Script, Answerer::EndOfInput, Answerer::Owner,
                                   Answerer::Route};

}  // namespace

std::string FormatProcess(const LoggedProcess& process) {
  return process.program + "[" + std::to_string(process.number) + "]";
}

std::optional<LoggedProcess> ParseProcess(std::string_view text) {
  auto process = ProcessAtFront(text);
  // ProcessAtFront leaves what follows the bracket in the text, so "app[3] x" is refused here: the
  // process has to be the whole of it.
  if (!process || !text.empty()) return std::nullopt;
  return process;
}

std::string FormatLogLine(DeviceTime time, const LoggedProcess& process, std::string_view text) {
  std::string line = FormatTime(time);
  line += ' ';
  line += process.program;
  line += '[';
  line += std::to_string(process.number);
  line += "] ";
  line += text;
  // The newline is the only mark between lines, so the text passed in must not hold one itself;
  // LastLoggedStart would read the remainder as a line of its own.
  line += '\n';
  return line;
}

std::optional<LogLine> ParseLogLine(std::string_view line) {
  // The time is as FormatTime writes it: 19 characters, or 20 from the year 10000 on.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto time = ParseTime(line.substr(0, space));
  if (!time) return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  auto process = ProcessAtFront(rest);
  // The space after the bracket is required even when the text is empty, as FormatLogLine writes
  // it in either case.
  if (!process || !Consume(rest, " ")) return std::nullopt;
  return LogLine{*time, std::move(*process), rest};
}

std::string_view LoggedAnswer(std::string_view text) {
  // The last arrow counts, so one inside a quoted path or caption earlier in the text is not taken
  // for the answer's. Text without an arrow gives an empty view.
  const size_t arrow = text.rfind(logged::kArrow);
  return arrow == std::string_view::npos ? std::string_view() : text.substr(arrow + logged::kArrow.size());
}

std::optional<std::string> LogUnquote(std::string_view& text) {
  if (!Consume(text, "\"")) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      // The text now starts just behind the closing quote, where the caller expects a space or an
      // arrow. Without a closing quote the loop runs out and the result is nullopt.
      text.remove_prefix(i + 1);
      return out;
    }
    // Only these two escapes are known. A backslash before another character, or at the very end,
    // is kept as it stands.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == 'n')) {
      out += text[++i] == 'n' ? '\n' : '"';
    } else {
      out += text[i];
    }
  }
  return std::nullopt;
}

// Each file is read whole: a number given long ago may be named again late (a dialog open all
// day), so the last lines alone do not tell the highest. This runs only as a kernel is laid out
// afresh.
uint64_t LastLoggedStart(const std::filesystem::path& stateFolder) {
  // Stays 0 when neither file can be read or no line parses; Number refuses 0, so it cannot be
  // mistaken for a logged start.
  uint64_t last = 0;
  const std::string previous = std::string(kLogFileName) + std::string(kPreviousLogSuffix);
  for (const std::string_view name : {std::string_view(previous), kLogFileName}) {
    const HostFile file = OpenOwnFile(stateFolder, name, O_RDONLY);
    const auto text = file ? ReadAll(file) : std::nullopt;
    if (!text) continue;
    std::string_view rest = *text;
    while (!rest.empty()) {
      // find gives npos for a last line without a newline, and min turns that into the rest of the
      // text, so this line is read too.
      const size_t end = std::min(rest.find('\n'), rest.size());
      if (const auto line = ParseLogLine(rest.substr(0, end))) {
        last = std::max(last, line->process.number);
        // A launch line holds two numbers, that of the process that wrote it and that of the
        // program it started. The started one may have written no line of its own, so both are
        // counted.
        if (const auto launch = ParseLaunch(line->text)) last = std::max(last, launch->started.number);
      }
      // Steps over the newline as well: for "ab\n", end is 2 and 3 characters go. On a last line
      // without one, end + 1 would exceed the size, which remove_prefix does not allow.
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return last;
}

std::string_view LaunchKindName(LaunchKind kind) {
  switch (kind) {
    case LaunchKind::Timed:
      return "timed";
    case LaunchKind::Wakeup:
      return "wakeup";
    case LaunchKind::Startup:
      return "startup";
    case LaunchKind::Run:
      return "run";
  }
  return "";
}

std::string FormatLaunch(const Launch& launch) {
  std::string line = std::string(kLaunch) + LogQuote(launch.path) + " " + std::string(LaunchKindName(launch.kind));
  // Only a Startup launch carries a shortcut, and ParseLaunch demands one for that kind alone, so
  // the two conditions have to change together.
  if (launch.kind == LaunchKind::Startup) line += " " + LogQuote(launch.shortcut);
  return line + std::string(logged::kArrow) + FormatProcess(launch.started);
}

std::optional<Launch> ParseLaunch(std::string_view text) {
  Launch launch;
  if (!Consume(text, kLaunch)) return std::nullopt;
  auto path = LogUnquote(text);
  if (!path || !Consume(text, " ")) return std::nullopt;
  launch.path = std::move(*path);
  // The kind's word ends at the first space. For kinds without a shortcut that space is the first
  // character of kArrow, so kArrow has to begin with one. Only the word is removed below, which
  // leaves the space for the next Consume.
  const std::string_view word = text.substr(0, text.find(' '));
  const auto kind = Named(word, kLaunchKinds, LaunchKindName);
  if (!kind) return std::nullopt;
  launch.kind = *kind;
  text.remove_prefix(word.size());
  if (launch.kind == LaunchKind::Startup) {
    auto shortcut = Consume(text, " ") ? LogUnquote(text) : std::nullopt;
    if (!shortcut) return std::nullopt;
    launch.shortcut = std::move(*shortcut);
  }
  if (!Consume(text, logged::kArrow)) return std::nullopt;
  auto started = ParseProcess(text);
  if (!started) return std::nullopt;
  launch.started = std::move(*started);
  return launch;
}

std::string FormatRadioChange(const RadioChange& change) {
  return WithFor(std::string(kRadio) + std::string(RadioModeName(change.before)) + std::string(logged::kArrow) +
                     std::string(RadioModeName(change.after)),
                 change.forProcess);
}

std::optional<RadioChange> ParseRadioChange(std::string_view text) {
  if (!Consume(text, kRadio)) return std::nullopt;
  RadioChange change;
  // The process comes off first because the mode after the arrow is read to the end of the text,
  // and would otherwise include " for NAME[N]".
  change.forProcess = ForAtEnd(text);
  const size_t arrow = text.find(logged::kArrow);
  if (arrow == std::string_view::npos) return std::nullopt;
  const auto before = ParseRadioMode(text.substr(0, arrow));
  const auto after = ParseRadioMode(text.substr(arrow + logged::kArrow.size()));
  if (!before || !after) return std::nullopt;
  change.before = *before;
  change.after = *after;
  return change;
}

std::string FormatBoxUp(const BoxUp& box) {
  // Caption and text are quoted because they can hold spaces, which would otherwise hide where one
  // ends and the next begins. The buttons come last and need no quotes.
  return std::string(kBoxUp) + LogQuote(box.caption) + " " + LogQuote(box.text) + " " +
         std::string(ButtonsName(box.buttons));
}

std::optional<BoxUp> ParseBoxUp(std::string_view text) {
  if (!Consume(text, kBoxUp)) return std::nullopt;
  BoxUp box;
  auto caption = LogUnquote(text);
  if (!caption || !Consume(text, " ")) return std::nullopt;
  auto boxText = LogUnquote(text);
  if (!boxText || !Consume(text, " ")) return std::nullopt;
  // The whole rest is compared, not one word, since a set's name can itself hold a space, as "yes
  // no" does.
  const auto buttons = Named(text, kButtonSets, ButtonsName);
  if (!buttons) return std::nullopt;
  box.caption = std::move(*caption);
  box.text = std::move(*boxText);
  box.buttons = *buttons;
  return box;
}

std::string_view BoxButtonName(BoxButton button) {
  switch (button) {
    case BoxButton::Ok:
      return "ok";
    case BoxButton::Yes:
      return "yes";
    case BoxButton::No:
      return "no";
    case BoxButton::Cancel:
      return "cancel";
  }
  return "";
}

std::optional<BoxButton> ParseBoxButton(std::string_view word) { return Named(word, kButtons, BoxButtonName); }

// Some of these names hold spaces, so ParseBoxAnswer reads the name up to the end of the text. A
// name with " for " in it would clash with the search in ForAtEnd.
std::string_view AnswererName(Answerer answerer) {
  switch (answerer) {
    case Answerer::Screen:
      return "screen";
    case Answerer::Script:
      return "script";
    case Answerer::EndOfInput:
      return "end of input";
    case Answerer::Owner:
      return "device answer";
    case Answerer::Route:
      return "route";
  }
  return "";
}

std::string FormatBoxAnswer(const BoxAnswer& answer) {
  return WithFor(std::string(kBoxAnswered) + std::string(BoxButtonName(answer.button)) + std::string(kBy) +
                     std::string(AnswererName(answer.by)),
                 answer.forProcess);
}

std::string FormatHalt(const Halt& halt) { return WithFor(std::string(kHalt), halt.forProcess); }

std::optional<Halt> ParseHalt(std::string_view text) {
  Halt halt;
  halt.forProcess = ForAtEnd(text);
  // By now a trailing process is gone, so exactly "halt" must be left. A plain "halt" is valid too
  // and leaves forProcess empty.
  if (text != kHalt) return std::nullopt;
  return halt;
}

std::optional<BoxAnswer> ParseBoxAnswer(std::string_view text) {
  if (!Consume(text, kBoxAnswered)) return std::nullopt;
  BoxAnswer answer;
  // For "box answered yes by script for app.exe[4]", this takes off app.exe and 4, leaving "yes by
  // script". The split at " by " then gives the button Yes and the answerer Script.
  answer.forProcess = ForAtEnd(text);
  const size_t by = text.find(kBy);
  if (by == std::string_view::npos) return std::nullopt;
  const auto button = ParseBoxButton(text.substr(0, by));
  const auto answerer = Named(text.substr(by + kBy.size()), kAnswerers, AnswererName);
  if (!button || !answerer) return std::nullopt;
  answer.button = *button;
  answer.by = *answerer;
  return answer;
}

}  // namespace device
