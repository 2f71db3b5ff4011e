// The person at the terminal as the program's user: the phone's screen drawn in the terminal,
// and the phone's keys and taps turned into the same actions that a script gives, so that the
// program's dialogs and message boxes do exactly what they do for a script.
#pragma once

#include <optional>

#include "frame.h"
#include "screen.h"

namespace display {

class TerminalUser final : public Terminal {
 public:
  // Keys that the terminal describes by name rather than by a fixed code: Alt with the arrows.
  struct ExtraKeys {
    int altDown = 0;
    int altUp = 0;
  };
  TerminalUser(Host& host, ExtraKeys keys) : host_(host), keys_(keys) {}

  Action NextAction() override;
  void Draw() override;
  void Release() override;

 private:
  struct Key {
    int code = 0;
    bool function = false;  // a key code of the terminal's (an arrow, F1), not a character
  };

  // The open list follows the dialog: a new dialog has none open, and a control that is gone
  // keeps none.
  void Follow(const Dialog& dialog);
  std::optional<Action> OnKey(const Key& key);
  std::optional<Action> OnBoxKey(const MessageBox& box, const Key& key);
  std::optional<Action> OnListKey(const Dialog& dialog, const Key& key);
  std::optional<Action> OnDialogKey(const Dialog& dialog, const Key& key);
  std::optional<Action> OnClick(int row, int column);
  std::optional<Action> Press(const Dialog& dialog, size_t place, bool tapped);
  void MoveHighlight(const Dialog& dialog, long step);
  static std::optional<Action> SoftKeyAction(const Dialog& dialog, size_t place);

  Host& host_;
  ExtraKeys keys_;
  const void* dialog_ = nullptr;  // the identity of the dialog that the open list follows
  Pointing pointing_;
  // The screen as last drawn and where it stands in the terminal; nullopt while the terminal is
  // too small to show it.
  std::optional<Frame> shown_;
  int top_ = 0;
  int left_ = 0;
};

}  // namespace display
