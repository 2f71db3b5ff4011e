// The person at the terminal as the program's user: the phone's screen drawn in the terminal,
// and the phone's keys and taps turned into the same actions that a script gives, so that the
// dialog manager and the message boxes do exactly what they do for a script.
#pragma once

#include <optional>

#include "screen.h"
#include "user.h"

namespace coredll {

class TerminalUser {
 public:
  // Takes over the terminal on standard input and output; the choice of the user calls it once.
  // nullptr, after a complaint, when the terminal cannot be driven (a TERM without a terminal
  // description).
  static TerminalUser* Open();

  // The person's next action. Until one comes, the program's timers run as they come due, and
  // the screen shows what they change. A person's input never ends.
  Action NextAction();

  // Draws the screen as the program's windows stand now.
  void Draw();

  // Keys that the terminal describes by name rather than by a fixed code: Alt with the arrows.
  struct ExtraKeys {
    int altDown = 0;
    int altUp = 0;
  };
  explicit TerminalUser(ExtraKeys keys) : keys_(keys) {}

 private:
  struct Key {
    int code = 0;
    bool function = false;  // a key code of the terminal's (an arrow, F1), not a character
  };

  // Focus and the open list follow the dialog: a new dialog starts at its first tab stop, and a
  // control that is gone takes neither.
  void Follow(const Window& dialog);
  std::optional<Action> OnKey(const Key& key);
  std::optional<Action> OnBoxKey(const MessageBox& box, const Key& key);
  std::optional<Action> OnListKey(const Key& key);
  std::optional<Action> OnDialogKey(const Window& dialog, const Key& key);
  std::optional<Action> OnClick(int row, int column);
  std::optional<Action> Press(const Window& control);
  void MoveFocus(const Window& dialog, int step);
  void MoveHighlight(long step);
  std::optional<Action> SoftKey(const Window& dialog, size_t place) const;

  ExtraKeys keys_;
  const Window* dialog_ = nullptr;
  const Window* focus_ = nullptr;
  std::optional<screen::DropDown> dropDown_;
  // The screen as last drawn and where it stands in the terminal; nullopt while the terminal is
  // too small to show it.
  std::optional<screen::Frame> shown_;
  int top_ = 0;
  int left_ = 0;
};

// Gives the terminal back as it was found, if the screen holds it, and does nothing otherwise:
// before the program ends, and from the signals that end it.
void ReleaseTerminal();

}  // namespace coredll
