// Reading a route: every line is checked before anything is replayed, so that a bad one
// changes nothing.
#include "route.h"

#include <algorithm>
#include <fstream>
#include <sstream>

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
    step.button = words[2];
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

}  // namespace

Route ParseRoute(std::string_view text, const std::string& name) {
  Route route;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    line = line.substr(0, line.find('#'));
    const auto words = Words(line);
    if (words.empty()) continue;
    try {
      RouteStep step = ParseStep(words);
      step.line = number;
      CheckOrder(route, step);
      route.steps.push_back(step);
    } catch (const UsageError& error) {
      throw UsageError(name + ":" + std::to_string(number) + ": " + error.what());
    }
  }
  if (route.steps.empty() || route.steps.back().kind != RouteStep::Kind::End) {
    throw UsageError(name + ":" + std::to_string(std::max(number, 1)) + ": the route has no end line: TIME end");
  }
  return route;
}

Route ReadRoute(const std::filesystem::path& file) {
  std::error_code error;
  std::ifstream in(file, std::ios::binary);
  if (!std::filesystem::is_regular_file(file, error) || !in) {
    throw UsageError("cannot read the route " + device::Quote(file.string()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseRoute(text.str(), file.string());
}

}  // namespace tool
