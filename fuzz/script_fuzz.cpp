// The user's script as the settings program reads it from standard input: the whole input as
// one line, and each of its lines.
//
// Promises: a line gives an action or a reason, never both; a blank or comment line gives the
// empty action; the arguments are in their ranges; an action written back in its plain form
// reads as the same action.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "coredll/windows/user.h"
#include "device/device.h"

namespace {

using coredll::Action;

constexpr std::chrono::milliseconds kCentury = std::chrono::hours(24) * 36'500;

std::string_view Verb(Action::Kind kind) {
  switch (kind) {
    case Action::Kind::Click:
      return "click";
    case Action::Kind::Menu:
      return "menu";
    case Action::Kind::Toggle:
      return "toggle";
    case Action::Kind::Select:
      return "select";
    case Action::Kind::Answer:
      return "answer";
    case Action::Kind::Wait:
      return "wait";
    case Action::Kind::Show:
      return "show";
    case Action::Kind::Close:
      return "close";
    case Action::Kind::Tab:  // a person's key, which no script line gives
      break;
  }
  return "?";
}

std::string Reply(Action::Reply reply) {
  switch (reply) {
    case Action::Reply::Yes:
      return "yes";
    case Action::Reply::No:
      return "no";
    case Action::Reply::Ok:
      return "ok";
    case Action::Reply::Cancel:
      return "cancel";
  }
  return "?";
}

// The action in the form a script author would write it.
std::string Written(const Action& action) {
  std::string line(Verb(action.kind));
  switch (action.kind) {
    case Action::Kind::Click:
    case Action::Kind::Menu:
    case Action::Kind::Toggle:
      return line + ' ' + std::to_string(action.id);
    case Action::Kind::Select:
      return line + ' ' + std::to_string(action.id) + ' ' + std::to_string(action.index);
    case Action::Kind::Answer:
      return line + ' ' + Reply(action.reply);
    case Action::Kind::Wait:
      return line + ' ' + std::to_string(action.duration.count()) + "ms";
    case Action::Kind::Show:
    case Action::Kind::Close:
    case Action::Kind::Tab:
      return line;
  }
  return line;
}

bool Same(const Action& a, const Action& b) {
  if (a.kind != b.kind || a.line != b.line) return false;
  switch (a.kind) {
    case Action::Kind::Click:
    case Action::Kind::Menu:
    case Action::Kind::Toggle:
      return a.id == b.id;
    case Action::Kind::Select:
      return a.id == b.id && a.index == b.index;
    case Action::Kind::Answer:
      return a.reply == b.reply;
    case Action::Kind::Wait:
      return a.duration == b.duration;
    case Action::Kind::Show:
    case Action::Kind::Close:
    case Action::Kind::Tab:
      return true;
  }
  return false;
}

bool Blank(std::string_view text) {
  text = text.substr(0, text.find('#'));
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

void CheckLine(std::string_view text) {
  const coredll::ParsedLine parsed = coredll::ParseActionLine(text);
  FUZZ_CHECK(parsed.action.has_value() != !parsed.error.empty(), "a line gives an action or a reason");
  if (!parsed.action) return;
  const Action& action = *parsed.action;
  if (action.line == 0) {
    FUZZ_CHECK(action.kind == Action::Kind::Show && Blank(text), "only a blank or comment line is no action");
    return;
  }
  FUZZ_CHECK(action.line == 1, "an action stands on the line it was read from");
  FUZZ_CHECK(!Blank(text), "a blank or comment line is no action");
  FUZZ_CHECK(action.kind != Action::Kind::Tab, "a script has no keys");
  if (action.kind == Action::Kind::Select) FUZZ_CHECK(action.index >= 0, "an item index is not negative");
  if (action.kind == Action::Kind::Wait) {
    FUZZ_CHECK(action.duration.count() >= 0 && action.duration <= kCentury, "a wait is at most a century");
  }
  const std::string written = Written(action);
  const coredll::ParsedLine again = coredll::ParseActionLine(written);
  FUZZ_CHECK(again.action && Same(*again.action, action), "an action reads back from its plain form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckLine(text);
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = rest.find('\n');
    CheckLine(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return 0;
}
