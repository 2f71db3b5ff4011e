// coredll, window half: the program's user, read from standard input.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "coredll/calls.h"
#include "coredll/module.h"
#include "person.h"
#include "user.h"
#include "window.h"

namespace coredll {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  size_t end = text.find_first_of(" \t");
  if (end == std::string_view::npos) end = text.size();
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool ParseInt(std::string_view text, int& value) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

struct Verb {
  std::string_view name;
  Action::Kind kind;
};
constexpr Verb kVerbs[] = {{"click", Action::Kind::Click},   {"menu", Action::Kind::Menu},
                           {"toggle", Action::Kind::Toggle}, {"select", Action::Kind::Select},
                           {"answer", Action::Kind::Answer}, {"wait", Action::Kind::Wait},
                           {"show", Action::Kind::Show},     {"close", Action::Kind::Close}};

std::string ParseArguments(Action& action, std::string_view& rest) {
  switch (action.kind) {
    case Action::Kind::Click:
    case Action::Kind::Menu:
    case Action::Kind::Toggle:
      if (!ParseInt(NextWord(rest), action.id)) return "expects a control identifier";
      return {};
    case Action::Kind::Select:
      if (!ParseInt(NextWord(rest), action.id)) return "expects a control identifier";
      if (!ParseInt(NextWord(rest), action.index) || action.index < 0) return "expects an item index";
      return {};
    case Action::Kind::Answer: {
      const std::string_view reply = NextWord(rest);
      if (reply == "yes") {
        action.reply = Action::Reply::Yes;
      } else if (reply == "no") {
        action.reply = Action::Reply::No;
      } else if (reply == "ok") {
        action.reply = Action::Reply::Ok;
      } else if (reply == "cancel") {
        action.reply = Action::Reply::Cancel;
      } else {
        return "expects yes, no, ok or cancel";
      }
      return {};
    }
    case Action::Kind::Wait: {
      const auto duration = device::ParseDuration(NextWord(rest));
      if (!duration) return "expects a duration such as 10s or 250ms";
      action.duration = *duration;
      return {};
    }
    case Action::Kind::Show:
    case Action::Kind::Close:
    case Action::Kind::Tab:
      return {};
  }
  return {};
}

// Standard input, read a line at a time as the program asks for actions.
class Input {
 public:
  std::optional<std::string> NextLine() {
    std::string line;
    int c;
    while ((c = std::getc(stdin)) != EOF) {
      if (c == '\n') {
        ++number_;
        return line;
      }
      line += static_cast<char>(c);
    }
    if (line.empty()) return std::nullopt;
    ++number_;
    return line;
  }
  int Number() const { return number_; }

 private:
  int number_ = 0;
};

Input& StandardInput() {
  static Input input;
  return input;
}

// The user that DEVICE_USER names: "script" makes a program on a terminal read its actions as a
// script (a person may type them a line at a time; the device command's --script sets it), and
// "none" is the user of a program that the device launched, which has nobody.
enum class ForcedUser { None, Script, Nobody };

ForcedUser Forced() {
  static const ForcedUser forced = [] {
    const char* name = std::getenv("DEVICE_USER");
    if (!name || !*name) return ForcedUser::None;
    if (std::string_view(name) == "script") return ForcedUser::Script;
    if (std::string_view(name) == "none") return ForcedUser::Nobody;
    device::Complain("DEVICE_USER: only \"script\" and \"none\" are implemented; the user is chosen by standard input");
    return ForcedUser::None;
  }();
  return forced;
}

// The screen's person, in a program that links it.
Person* linkedPerson = nullptr;

// A program without the screen has its person at the terminal type the script's actions.
bool OpenPerson() {
  if (linkedPerson) return linkedPerson->Open();
  device::Complain(device::Program::Name() + " draws no screen; actions are read from the terminal a line at a time");
  return false;
}

// Whether the person at the terminal is the user, rather than the script; chosen once.
bool PersonIsUser() {
  static const bool person =
      Forced() == ForcedUser::None && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && OpenPerson();
  return person;
}

}  // namespace

void LinkPerson(Person& person) { linkedPerson = &person; }

void ReleaseTerminal() {
  if (linkedPerson) linkedPerson->Release();
}

ParsedLine ParseActionLine(std::string_view text) {
  const size_t comment = text.find('#');
  std::string_view rest = Trim(text.substr(0, comment));
  ParsedLine parsed;
  if (rest.empty()) {
    parsed.action = Action{};
    return parsed;
  }
  const std::string_view verb = NextWord(rest);
  for (const Verb& known : kVerbs) {
    if (known.name != verb) continue;
    Action action;
    action.kind = known.kind;
    parsed.error = ParseArguments(action, rest);
    if (parsed.error.empty() && !Trim(rest).empty()) parsed.error = "has more than it expects";
    if (!parsed.error.empty()) {
      parsed.error = std::string(verb) + " " + parsed.error;
      return parsed;
    }
    action.line = 1;
    parsed.action = action;
    return parsed;
  }
  parsed.error = "unknown action \"" + std::string(verb) + "\"";
  return parsed;
}

bool NoUser() { return Forced() == ForcedUser::Nobody; }

std::optional<Action> NextAction() {
  if (NoUser()) WaitForOwner();
  // The user acts on the windows as the device's front has left them.
  FollowDeviceFront();
  if (PersonIsUser()) return linkedPerson->Next();
  Input& input = StandardInput();
  while (auto line = input.NextLine()) {
    ParsedLine parsed = ParseActionLine(*line);
    if (!parsed.action) {
      std::fprintf(stderr, "%s:%d: %s\n", device::StandardInputName().c_str(), input.Number(), parsed.error.c_str());
      EndProgram(2);
    }
    if (parsed.action->line == 0) continue;  // blank or a comment
    parsed.action->line = input.Number();
    return parsed.action;
  }
  return std::nullopt;
}

void RejectAction(const Action& action, std::string_view why) {
  // The reason goes to the terminal as it was found, not under the screen that is about to go.
  ReleaseTerminal();
  if (action.line > 0) {
    std::fprintf(stderr, "%s:%d: %.*s\n", device::StandardInputName().c_str(), action.line,
                 static_cast<int>(why.size()), why.data());
  } else {
    std::fprintf(stderr, "the terminal's action: %.*s\n", static_cast<int>(why.size()), why.data());
  }
  EndProgram(2);
}

void MessageBoxOpened(const MessageBox& box) {
  if (PersonIsUser()) return;
  std::printf("%s\n", MessageBoxLine(box).c_str());
  std::fflush(stdout);
}

}  // namespace coredll
