// coredll's script reader: each line of a user's script as the action it gives, or the reason it
// gives none. A fault here would otherwise show only as a whole dialog that misbehaves.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "coredll/windows/user.h"

namespace {

using namespace std::chrono_literals;
using Kind = coredll::Action::Kind;
using Reply = coredll::Action::Reply;

struct Row {
  const char* line;
  // The action that the line gives; none with an error, or for a line that holds none.
  std::optional<Kind> kind = std::nullopt;
  int id = 0;
  int index = 0;
  Reply reply = Reply::Ok;
  std::chrono::milliseconds duration = 0ms;
  const char* error = "";
};

TEST(ScriptLine, IsTheActionItSaysOrWhyItIsNone) {
  const Row rows[] = {
      {.line = "click 1001", .kind = Kind::Click, .id = 1001},
      {.line = "menu 104", .kind = Kind::Menu, .id = 104},
      {.line = "toggle 1006", .kind = Kind::Toggle, .id = 1006},
      {.line = "select 1003 2", .kind = Kind::Select, .id = 1003, .index = 2},
      {.line = "select 1003 0", .kind = Kind::Select, .id = 1003},
      {.line = "answer yes", .kind = Kind::Answer, .reply = Reply::Yes},
      {.line = "answer no", .kind = Kind::Answer, .reply = Reply::No},
      {.line = "answer ok", .kind = Kind::Answer, .reply = Reply::Ok},
      {.line = "wait 10s", .kind = Kind::Wait, .duration = 10s},
      {.line = "wait 250ms", .kind = Kind::Wait, .duration = 250ms},
      {.line = "show", .kind = Kind::Show},
      {.line = "close", .kind = Kind::Close},
      // A label's identifier, as `show` prints it.
      {.line = "click -1", .kind = Kind::Click, .id = -1},
      // Spaces and tabs around the words, a CR LF line's CR, and a comment after the action.
      {.line = " \tclick\t 1001 \r", .kind = Kind::Click, .id = 1001},
      {.line = "click 1001 # add the cell", .kind = Kind::Click, .id = 1001},
      // Lines that hold no action.
      {.line = ""},
      {.line = " \t "},
      {.line = "# a comment"},
      // Lines that are no action.
      {.line = "click", .error = "click expects a control identifier"},
      {.line = "click 10x", .error = "click expects a control identifier"},
      {.line = "click 2147483648", .error = "click expects a control identifier"},  // past an int
      {.line = "select 1003", .error = "select expects an item index"},
      {.line = "select 1003 -1", .error = "select expects an item index"},
      {.line = "answer maybe", .error = "answer expects yes, no, ok or cancel"},
      {.line = "answer", .error = "answer expects yes, no, ok or cancel"},
      {.line = "wait 10", .error = "wait expects a duration such as 10s or 250ms"},
      {.line = "wait -1s", .error = "wait expects a duration such as 10s or 250ms"},
      {.line = "click 1 2", .error = "click has more than it expects"},
      {.line = "show now", .error = "show has more than it expects"},
      {.line = "Click 1001", .error = "unknown action \"Click\""},  // the verbs are lower case
      {.line = "jump", .error = "unknown action \"jump\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const coredll::ParsedLine parsed = coredll::ParseActionLine(row.line);
    EXPECT_EQ(parsed.error, row.error);
    ASSERT_EQ(parsed.action.has_value(), *row.error == '\0');
    if (!parsed.action) continue;
    // A line that gives an action is its input's line 1; one that holds none is line 0.
    EXPECT_EQ(parsed.action->line, row.kind ? 1 : 0);
    if (!row.kind) continue;
    EXPECT_EQ(parsed.action->kind, *row.kind);
    EXPECT_EQ(parsed.action->id, row.id);
    EXPECT_EQ(parsed.action->index, row.index);
    EXPECT_EQ(parsed.action->reply, row.reply);
    EXPECT_EQ(parsed.action->duration, row.duration);
  }
}

}  // namespace
