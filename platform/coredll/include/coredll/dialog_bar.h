// coredll's interface to the shell library (aygshell), whose menu bar lives in the window
// manager's dialogs: a bar of commands that another library adds below a dialog's controls, and
// the check of a window handle that such a library is given.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace coredll {

// A button that a bar offers, as the screen shows it: its command and its text.
struct BarCommand {
  int id;
  std::u16string text;
};

// What the bar's library does for the dialog that owns it: press one of its commands, list them
// left to right (the soft keys of the person's screen), and give its `show` line.
class DialogBar {
 public:
  virtual ~DialogBar() = default;
  // False when the bar has no button of that command.
  virtual bool Press(int command) = 0;
  virtual std::vector<BarCommand> Commands() const = 0;
  virtual std::string ShowLine() const = 0;
};

// Gives the bar to the dialog, which owns it from then on as a window of the class named, shown
// below its controls; answers the bar's window. nullptr, the bar dropped, when `dialog` names no
// dialog of this program.
HWND AttachBar(HWND dialog, std::u16string_view className, std::unique_ptr<DialogBar> bar);

// Whether the handle names a window of this program, or one of another program that it found.
bool IsWindowHandle(HWND window);

}  // namespace coredll
