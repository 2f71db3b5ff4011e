// coredll's interface to the device's agent for a program under Wine (desktop/agent), whose
// dialog is a window of another window system's, and to its own window half: the user's loop
// that drives a dialog an action at a time, whichever system shows it, and the lines that `show`
// prints for a dialog and its controls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coredll {

// A dialog as its user acts on it, whichever window system shows it: this library's own, or
// another's for a program that the device runs on that system. Each action answers what became of
// it; the user's loop says why it could not be done, in the words the script's author reads.
class UserDialog {
 public:
  enum class Outcome { Done, Disabled, NoControl, GroupBox, NotCheckBox, NoItem, NoCommand };
  virtual ~UserDialog() = default;
  // The user turns to the dialog for an action on it, which brings it forward; Disabled while a
  // window that it owns is up.
  virtual Outcome Approach() = 0;
  // A press of a push button, or a click of a check box; `tapped`: by a tap on the control,
  // which takes the focus to it first, else by a key on the control that has the focus.
  virtual Outcome Click(int id, bool tapped) = 0;
  virtual Outcome Toggle(int id, bool tapped) = 0;
  virtual Outcome Select(int id, int index, bool tapped) = 0;
  // A press of a menu bar's button.
  virtual Outcome Command(int id) = 0;
  // The Tab key: the focus to the next control with a tab stop (step 1) or the one before (-1).
  virtual void Tab(int step) = 0;
  virtual void Close() = 0;
  // Ends the dialog with result 0: a close did not end it.
  virtual void End() = 0;
  virtual bool Ended() const = 0;
  // What `show` prints for the dialog: a line for it, one for each control in template order,
  // and one for its menu bar; the window with the focus carries the mark `focus`.
  virtual std::vector<std::string> ShowLines() const = 0;
};

// The dialog's modal loop as its user drives it: an action at a time, until the dialog has ended;
// once the input ends, the dialog is closed. Input comes before timers, as on the phone: timers
// run while the user waits, and a wait ends early once the dialog has ended.
void DriveDialog(UserDialog& dialog);

// A message box of a known type for a program whose windows are another system's, as MessageBoxW
// puts it up for the device's user and logs it, with its owner as the log names it ("none" for
// none); the owner is no window of this library's, so it stays enabled.
int ShowMessageBox(std::string_view ownerName, LPCWSTR text, LPCWSTR caption, UINT type);

// The kinds of button that a dialog shows.
enum class ButtonType { Push, AutoCheckBox, GroupBox };

// The lines that `show` prints for a dialog and its controls.
std::string DialogLine(std::u16string_view title);
// The line with the mark `focus` where its window has the focus.
std::string FocusMarked(std::string line, bool focus);
std::string StaticLine(WORD id, std::u16string_view text);
std::string ButtonLine(ButtonType kind, WORD id, std::u16string_view text, bool checked);
std::string ComboBoxLine(WORD id, std::optional<size_t> selection, size_t count,
                         const std::function<std::u16string_view(size_t)>& item);

}  // namespace coredll
