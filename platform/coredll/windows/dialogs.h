// The window half's private header of the dialog manager: a modal dialog window, its owner and
// what it does by default with the focus and its activations, as the dialog manager's own
// procedure does behind the program's.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "resources.h"
#include "user.h"
#include "window.h"

namespace coredll {

// A dialog window: its procedure, its controls, the windows it owns, and how it ended. While it
// lives, other programs on the device find it by its class and title.
class DialogWindow final : public Window {
 public:
  DialogWindow(const DialogTemplate& source, DLGPROC procedure, DialogWindow* owner);
  ~DialogWindow() override;

  bool SetText(std::u16string_view text) override;
  // The procedure's answer; where it answers FALSE, the dialog manager's own: on WM_ACTIVATE,
  // it keeps the control that has the focus as the dialog goes inactive and gives it the focus
  // again as the dialog becomes active; on WM_SETFOCUS, the dialog passes the focus on to the
  // control it keeps (or to its first control with a tab stop).
  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override;
  void FocusChanged(bool gained) override;
  std::string ShowLine() const override;
  std::vector<Command> Commands() const override;

  // How the device knows the dialog among the top-level windows of every program.
  uint32_t DeviceId() const { return entry_.Id(); }

  void End(INT_PTR result);
  bool Ended() const { return ended_; }
  INT_PTR Result() const { return result_; }

  // The dialog that owns this one, disabled while it is up; nullptr for none.
  DialogWindow* Owner() const { return owner_; }
  // A dialog is disabled while a modal window that it owns is up, and takes no input then.
  void Disable() { ++disabledBy_; }
  void Enable() { --disabledBy_; }
  bool Enabled() const { return disabledBy_ == 0; }

  // The window that was active when the dialog came up, which becomes active again after it
  // when it has no owner.
  HWND ActiveBefore() const { return activeBefore_; }
  void SetActiveBefore(HWND window) { activeBefore_ = window; }

  // Gives the focus to the control, as the dialog manager does at the start and for the Tab key,
  // and keeps it as the control to give the focus to again.
  void FocusControl(Window* control);
  // Moves the focus to the next control with a tab stop (step 1) or the one before (-1).
  void FocusNextTabStop(int step);
  // The control with a tab stop that the dialog's focus goes to first.
  Window* FirstTabStop() const;

  void Own(std::unique_ptr<Window> owned) { owned_.push_back(std::move(owned)); }
  const std::vector<std::unique_ptr<Window>>& Owned() const { return owned_; }

 private:
  void RestoreFocus();

  DLGPROC procedure_;
  TopLevelEntry entry_;
  DialogWindow* owner_;
  int disabledBy_ = 0;
  HWND activeBefore_ = nullptr;
  Window* keptFocus_ = nullptr;
  bool ended_ = false;
  INT_PTR result_ = 0;
  std::vector<std::unique_ptr<Window>> owned_;
};

// The dialog that runs modally on the program's thread on top of any others, if one does.
DialogWindow* TopDialog();

// Ends the dialog as EndDialog does: its owner is enabled again, and where the dialog was the
// active window, it goes inactive and its owner (or, without one, the window active before it)
// becomes active.
void EndModalDialog(DialogWindow& dialog, INT_PTR result);

// Does a user's action on the dialog's controls, its menu bar or the dialog itself (click,
// toggle, select, menu, close, tab): a tap on a control gives it the focus first. The action's
// line is rejected when the dialog has no such control or is disabled.
void PerformOnDialog(DialogWindow& dialog, const Action& action);

}  // namespace coredll
