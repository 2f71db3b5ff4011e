// coredll, window half, private header: the program's user: a person at the terminal, or a script
// on standard input, one action a line. Every window of the program is driven through the actions
// that this reads.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "coredll/driven_dialog.h"
#include "device/device.h"
#include "msgbox.h"

namespace coredll {

struct Action {
  // Tab, the person's key, moves the focus to the next control with a tab stop (index 1) or the
  // one before (-1); a script has no keys.
  enum class Kind { Click, Menu, Toggle, Select, Answer, Wait, Show, Close, Tab };
  Kind kind = Kind::Show;
  int id = 0;
  int index = 0;
  enum class Reply { Yes, No, Ok, Cancel } reply = Reply::Ok;
  // A click, toggle or select by a tap on the control, which takes the focus to it first; by a
  // key on the control that has the focus otherwise. A script's actions are taps.
  bool tapped = true;
  std::chrono::milliseconds duration{0};
  int line = 0;  // where the action stands in the input
};

// The next action of the user; nullopt once the input has ended. A line that is no action ends
// the program with exit code 2 after naming the line on standard error. The user is chosen at
// the first call: nobody for a program that the device launched (DEVICE_USER=none), which then
// waits for the owner and never returns; the person at the terminal when standard input and
// output are a terminal, DEVICE_USER is not "script" and the program links the screen (see
// person.h); else the script on standard input. A person's input never ends.
std::optional<Action> NextAction();

// Tells the user of a message box that has come up and waits for an answer: a script's user
// reads its `show` line on standard output; the person at the terminal sees it drawn.
void MessageBoxOpened(const MessageBox& box);

// Ends the program with exit code 2, naming the action's line and why it cannot be done now.
[[noreturn]] void RejectAction(const Action& action, std::string_view why);

// Parses one line of a script: nullopt with the reason for a line that is no action, an action
// of kind Show with line 0 for a line that holds none (blank or a comment).
struct ParsedLine {
  std::optional<Action> action;
  std::string error;
};
ParsedLine ParseActionLine(std::string_view text);

// Lets device time pass for the user's `wait`; whatever the program's windows run meanwhile
// (their timers) runs on this thread. A wait stops early where `stop` comes to hold (the dialog
// whose loop waits has ended), and the rest of it is left for the loop outside to finish.
void PassTime(std::chrono::milliseconds duration, const std::function<bool()>& stop);
// Finishes a wait that an inner loop left, unless `stop` holds.
void FinishWait(const std::function<bool()>& stop);

// For a program that no user drives: waits for the owner for ever, the program's timers running
// as they come due. A launcher stops waiting for such a program.
[[noreturn]] void WaitForOwner();

// Whether the program has no user: the device launched it, and what it shows waits on the
// phone's screen for the owner (DEVICE_USER=none).
bool NoUser();

// Prints the program's screen for the user's `show`: the dialog that the user drives, if one is
// up, and the message box that waits, if one does.
void ShowScreen();

}  // namespace coredll
