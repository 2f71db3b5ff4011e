// Reading a route: every line is checked before anything is replayed, so that a bad one
// changes nothing.
#include "route.h"

#include <algorithm>
#include <fstream>

#include "commands.h"
#include "values.h"

namespace tool {
namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > from) words.push_back(line.substr(from, i - from));
  }
  return words;
}

// YYYY-MM-DDTHH:MM, or with :SS.
device::DeviceTime StepTime(std::string_view word) {
  std::string text(word);
  if (std::count(text.begin(), text.end(), ':') == 1) text += ":00";
  const auto time = device::ParseTime(text);
  if (!time) throw UsageError(device::Quote(word) + " is not a time as YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS");
  return *time;
}

void ExpectWords(const std::vector<std::string_view>& words, size_t count, std::string_view form) {
  if (words.size() != count) throw UsageError("a " + std::string(words[1]) + " line is TIME " + std::string(form));
}

// The word of the button, kept with the step beyond the line's text.
std::string_view AnswerWord(std::string_view word) {
  for (std::string_view known : {"ok", "yes", "no"}) {
    if (word == known) return known;
  }
  return {};
}

RouteStep ParseStep(const std::vector<std::string_view>& words) {
  RouteStep step;
  step.at = StepTime(words[0]);
  if (words.size() < 2) throw UsageError("the time is not followed by cell, ril, wake, boot, answer or end");
  const std::string_view what = words[1];
  if (what == "cell") {
    ExpectWords(words, 3, "cell N");
    step.kind = RouteStep::Kind::Cell;
    step.cell = ParseCell(words[2]);
  } else if (what == "ril") {
    if (words.size() != 3 && !(words.size() == 5 && words[3] == "--delay")) {
      throw UsageError("a ril line is TIME ril MODE [--delay DURATION]");
    }
    step.kind = RouteStep::Kind::Ril;
    step.ril = ParseRilMode(words[2]);
    if (words.size() == 5) step.rilDelay = ParseDuration(words[4]);
  } else if (what == "answer") {
    ExpectWords(words, 3, "answer ok|yes|no");
    step.kind = RouteStep::Kind::Answer;
    step.answer = ParseAnswer(words[2]);
    step.button = AnswerWord(words[2]);
  } else if (what == "wake" || what == "boot" || what == "end") {
    ExpectWords(words, 2, what);
    step.kind = what == "wake" ? RouteStep::Kind::Wake : what == "boot" ? RouteStep::Kind::Boot : RouteStep::Kind::End;
  } else {
    throw UsageError(device::Quote(what) + " is not cell, ril, wake, boot, answer or end");
  }
  return step;
}

void CheckOrder(const Route& route, const RouteStep& step) {
  if (!route.steps.empty() && route.steps.back().kind == RouteStep::Kind::End) {
    throw UsageError("a line after the end");
  }
  if (!route.steps.empty() && step.at < route.steps.back().at) {
    throw UsageError(device::FormatTime(step.at) + " comes before " + device::FormatTime(route.steps.back().at) +
                     " of the line above: the lines go in time order");
  }
  if (step.kind == RouteStep::Kind::End && (route.steps.empty() || step.at == route.Start())) {
    throw UsageError("the end is at the route's start: there is no time to replay");
  }
}

// Whether the bytes are UTF-8 text: whole sequences of their shortest form, no surrogate, no
// code point past U+10FFFF, and no NUL (which text has none of: a UTF-16 file is full of them).
bool IsUtf8Text(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(line[at]); };
    const unsigned char lead = byte(i);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > line.size()) return false;
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A refusal says at most this much of what it quotes from the line, so that a line of a
// megabyte is not echoed whole.
constexpr size_t kEchoBytes = 160;

std::string Bounded(std::string text) {
  if (text.size() <= kEchoBytes) return text;
  size_t cut = kEchoBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  text.resize(cut);
  return text + "...";
}

// Reads a route a line at a time, checking each as it comes.
class RouteReader {
 public:
  explicit RouteReader(std::string name) : name_(std::move(name)) {}

  void Line(std::string_view line) {
    ++number_;
    try {
      if (!IsUtf8Text(line)) throw UsageError("the line is not UTF-8 text");
      const auto words = Words(line.substr(0, line.find('#')));
      if (words.empty()) return;
      RouteStep step = ParseStep(words);
      step.line = number_;
      CheckOrder(route_, step);
      route_.steps.push_back(step);
    } catch (const UsageError& error) {
      throw UsageError(name_ + ":" + std::to_string(number_) + ": " + Bounded(error.what()));
    }
  }

  Route Finish() {
    if (number_ == 0) throw UsageError(name_ + ": the route is empty");
    if (route_.steps.empty() || route_.steps.back().kind != RouteStep::Kind::End) {
      throw UsageError(name_ + ":" + std::to_string(number_) + ": the route has no end line: TIME end");
    }
    return std::move(route_);
  }

 private:
  const std::string name_;
  Route route_;
  int number_ = 0;
};

}  // namespace

Route ParseRoute(std::string_view text, const std::string& name) {
  RouteReader reader(name);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    reader.Line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return reader.Finish();
}

Route ReadRoute(const std::filesystem::path& file) {
  std::error_code error;
  std::ifstream in(file, std::ios::binary);
  // Any file that reads as one will do, /dev/null and a pipe among them; a folder will not.
  if (std::filesystem::is_directory(file, error) || !in) {
    throw UsageError("cannot read the route " + device::Quote(file.string()));
  }
  RouteReader reader(file.string());
  for (std::string line; std::getline(in, line);) reader.Line(line);
  if (in.bad()) throw UsageError("cannot read the route " + device::Quote(file.string()));
  return reader.Finish();
}

}  // namespace tool
