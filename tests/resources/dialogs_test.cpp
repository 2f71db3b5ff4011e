// coredll's dialog manager, on the settings program's own dialog template and a procedure of the
// test's: the messages that the dialog's procedure hears for each action of the user's script,
// the activations and the focus as message boxes and an owned dialog come and go, the dialog's
// timers, and the actions that the dialog refuses, ending the program with status 2.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "attached_program_test.h"
#include "coredll/module.h"
#include "device/kernel/kernel.h"
#include "resource.h"

namespace {

constexpr INT_PTR kClosed = 42;  // what the procedure ends the dialog with on WM_CLOSE

// What the procedures heard, a line a message: "command 1001 0" is WM_COMMAND from the control
// 1001 with notification 0, "activate 1" WM_ACTIVATE with WA_ACTIVE; an owned dialog's lines
// start with "owned".
std::vector<std::string> heard;
// Whether the procedure ends the dialog when it is closed, as every dialog of the programs does.
bool endsWhenClosed = true;

// How the procedure answers WM_ACTIVATE: left to the dialog manager (FALSE), handled (TRUE), or
// handled by giving the dialog itself the focus, as the settings program does.
enum class OnActivate { Default, Handled, FocusTheDialog };
OnActivate onActivate = OnActivate::Handled;

// What "Удалить" (IDC_DELETE) does: puts up a box owned by the dialog, or by nobody; "Добавить"
// (IDC_ADD) runs the same template as a dialog owned by this one, when `addOpensOwned` is set.
bool boxOwned = true;
bool addOpensOwned = false;

// Whether the dialog's window timer moves the device's front: at its first beat to another
// program's window (`otherWindow`, as the kernel knows it), at its second back to the dialog.
bool movesFront = false;
uint32_t otherWindow = 0;
int frontBeats = 0;
constexpr UINT_PTR kFrontTimer = 8;
// The beats come at 400 and 800 ms; the script's `show` lines at 600 and 1000 ms after its start,
// so a start up to 200 ms late still shows the dialog once behind and once in front again.
constexpr UINT kFrontBeat = 400;

constexpr UINT_PTR kOwnedTimer = 7;
constexpr INT_PTR kOwnedResult = 5;

std::string Notification(const char* who, WPARAM wParam) {
  // The control's identifier in the low word, its notification in the high one.
  return std::string(who) + "command " + std::to_string(wParam & 0xFFFF) + " " + std::to_string(wParam >> 16);
}

LPCDLGTEMPLATE SettingsTemplate() {
  const HINSTANCE instance = coredll::ProgramInstance();
  const HRSRC found = FindResourceW(instance, MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
  return static_cast<LPCDLGTEMPLATE>(LoadResource(instance, found));
}

// The owned dialog ends itself at its window timer's first beat.
INT_PTR CALLBACK OwnedProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetTimer(dialog, kOwnedTimer, 100, nullptr);
      return TRUE;
    case WM_ACTIVATE:
      heard.push_back("owned activate " + std::to_string(wParam & 0xFFFF));
      return TRUE;
    case WM_COMMAND:
      heard.push_back(Notification("owned ", wParam));
      return TRUE;
    case WM_TIMER:
      heard.push_back("owned timer " + std::to_string(wParam));
      EndDialog(dialog, kOwnedResult);
      return TRUE;
    default:
      return FALSE;
  }
}

void CALLBACK MoveFront(HWND dialog, UINT, UINT_PTR, DWORD) {
  switch (++frontBeats) {
    case 1:
      device::Program::CurrentKernel().BringToFront(otherWindow);
      break;
    case 2:
      SetForegroundWindow(dialog);
      break;
  }
}

INT_PTR AnswerActivate(HWND dialog, WPARAM wParam) {
  heard.push_back("activate " + std::to_string(wParam & 0xFFFF));
  if (onActivate == OnActivate::Default) return FALSE;
  if (onActivate == OnActivate::FocusTheDialog && (wParam & 0xFFFF) != WA_INACTIVE) SetFocus(dialog);
  return TRUE;
}

void AnswerCommand(HWND dialog, WPARAM wParam) {
  heard.push_back(Notification("", wParam));
  switch (wParam & 0xFFFF) {
    case IDC_ENABLE:
      heard.push_back("checked " + std::to_string(SendMessageW(GetDlgItem(dialog, IDC_ENABLE), BM_GETCHECK, 0, 0)));
      break;
    case IDC_DELETE:
      heard.push_back("box " + std::to_string(MessageBoxW(boxOwned ? dialog : nullptr, u"?", u"Box", MB_OK)));
      break;
    case IDC_ADD:
      if (addOpensOwned) {
        const INT_PTR result =
            DialogBoxIndirectParamW(coredll::ProgramInstance(), SettingsTemplate(), dialog, OwnedProcedure, 0);
        heard.push_back("owned ended " + std::to_string(result));
      }
      break;
  }
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      heard.push_back("init, focus " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))));
      SendMessageW(GetDlgItem(dialog, IDC_CELLS), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"4711"));
      if (movesFront) SetTimer(dialog, kFrontTimer, kFrontBeat, MoveFront);
      return TRUE;
    case WM_ACTIVATE:
      return AnswerActivate(dialog, wParam);
    case WM_COMMAND:
      AnswerCommand(dialog, wParam);
      return TRUE;
    case WM_TIMER:
      heard.push_back("timer " + std::to_string(wParam));
      return TRUE;
    case WM_CLOSE:
      heard.push_back("close");
      if (endsWhenClosed) EndDialog(dialog, kClosed);
      return TRUE;
    default:
      return FALSE;
  }
}

class Dialogs : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    heard.clear();
    endsWhenClosed = true;
    onActivate = OnActivate::Handled;
    boxOwned = true;
    addOpensOwned = false;
    movesFront = false;
    // The user is the script on standard input, even where the tests run from a terminal.
    ASSERT_EQ(::setenv("DEVICE_USER", "script", 1), 0);
  }

  // Runs the settings dialog with the test's procedure, the script as its user's input.
  INT_PTR Run(const std::string& script) {
    WriteHostFile(u"\\script", script);
    EXPECT_NE(std::freopen(Host(u"\\script").c_str(), "r", stdin), nullptr);
    return DialogBoxIndirectParamW(coredll::ProgramInstance(), SettingsTemplate(), nullptr, Procedure, 0);
  }

  // What the procedures heard after the dialog's first activation, but for the WA_INACTIVE that
  // it hears as it ends, and what the script's `show` printed.
  std::vector<std::string> Between(const std::string& script, std::string& shown) {
    heard.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(script), kClosed);
    shown = testing::internal::GetCapturedStdout();
    EXPECT_GE(heard.size(), 3u);
    if (heard.size() < 3) return {};
    EXPECT_EQ(heard.front(), "init, focus 1001");
    EXPECT_EQ(heard[1], "activate 1");
    // Ending, the dialog goes inactive, and its control with the focus hears that it lost it.
    const auto last = std::find(heard.rbegin(), heard.rend(), "activate 0");
    EXPECT_NE(last, heard.rend()) << "ending, the dialog goes inactive";
    if (last == heard.rend()) return {};
    std::vector<std::string> between(heard.begin() + 2, last.base() - 1);
    between.insert(between.end(), last.base(), heard.end());
    return between;
  }
};

TEST_F(Dialogs, EachActionReachesTheProcedureAsTheControlTellsIt) {
  struct Row {
    const char* script;
    std::vector<std::string> heard;  // after "init, focus 1001" and "activate"
  };
  const Row rows[] = {
      // The input's end closes the dialog.
      {"", {"close"}},
      {"click 1001\n", {"command 1001 0", "close"}},
      {"toggle 1006\nclick 1001\n", {"command 1006 0", "checked 1", "command 1001 0", "close"}},
      // An automatic check box is ticked before its parent hears of the click.
      {"toggle 1006\n", {"command 1006 0", "checked 1", "close"}},
      {"toggle 1006\ntoggle 1006\n", {"command 1006 0", "checked 1", "command 1006 0", "checked 0", "close"}},
      // A tap on the list gives it the focus: the list tells of that before the change, and of
      // the focus going, its selection cancelled, as the dialog ends.
      {"select 1003 0\n", {"command 1003 3", "command 1003 1", "close", "command 1003 10", "command 1003 4"}},
      // Closing is WM_CLOSE, which this procedure ends the dialog on; nothing after it is read.
      {"close\nclick 1001\n", {"close"}},
      // Time passing and the screen shown reach no procedure.
      {"wait 10ms\nshow\n", {"close"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    std::string shown;
    EXPECT_EQ(Between(row.script, shown), row.heard);
  }
}

// A dialog that stays up when its input has ended and it is closed is ended for it, with 0.
TEST_F(Dialogs, OneThatStaysUpWhenItsInputEndsIsEnded) {
  endsWhenClosed = false;
  EXPECT_EQ(Run("click 1001\n"), 0);
  EXPECT_EQ(heard,
            (std::vector<std::string>{"init, focus 1001", "activate 1", "command 1001 0", "close", "activate 0"}));
}

// The line of each control in `show`, by its identifier: "1001 button "Добавить" focus".
std::string ShownLineOf(const std::string& shown, int id, int which = 0) {
  const std::string start = std::to_string(id) + " ";
  size_t at = 0;
  for (;;) {
    at = shown.find("\n" + start, at);
    if (at == std::string::npos) return "";
    if (which-- == 0) break;
    ++at;
  }
  const size_t end = shown.find('\n', at + 1);
  return shown.substr(at + 1, end - at - 1);
}

// A box takes the activation as it comes up and gives it back as it goes: the dialog hears
// WA_INACTIVE, then WA_ACTIVE. Where the focus is then is the dialog's procedure's to decide: a
// procedure that leaves WM_ACTIVATE to the dialog manager gets the focus back where the box found
// it, on the button that was tapped; one that gives the dialog itself the focus, as the settings
// program does, passes it to the control the dialog kept since it opened, "Добавить"; one that
// does neither leaves the focus nowhere.
TEST_F(Dialogs, ABoxTakesTheActivationAndWhereTheFocusGoesAfterIsTheProceduresToSay) {
  struct Row {
    const char* name;
    OnActivate onActivate;
    bool addFocused;     // after the box, "Добавить" has the focus
    bool deleteFocused;  // "Удалить" has it
  };
  const Row rows[] = {
      {"left to the dialog manager", OnActivate::Default, false, true},
      {"the dialog given the focus", OnActivate::FocusTheDialog, true, false},
      {"handled alone", OnActivate::Handled, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    onActivate = row.onActivate;
    std::string shown;
    EXPECT_EQ(Between("show\nclick 1004\nshow\nanswer ok\nshow\n", shown),
              (std::vector<std::string>{"command 1004 0", "activate 0", "activate 1", "box 1", "close"}));
    EXPECT_EQ(ShownLineOf(shown, 1001, 0), "1001 button \"Добавить\" focus") << "the first control with a tab stop";
    EXPECT_EQ(ShownLineOf(shown, 1001, 1), "1001 button \"Добавить\"") << "while the box has the focus";
    EXPECT_EQ(ShownLineOf(shown, 1004, 1), "1004 button \"Удалить\"");
    EXPECT_EQ(ShownLineOf(shown, 1001, 2), row.addFocused ? "1001 button \"Добавить\" focus" : "1001 button \"Добавить\"");
    EXPECT_EQ(ShownLineOf(shown, 1004, 2), row.deleteFocused ? "1004 button \"Удалить\" focus" : "1004 button \"Удалить\"");
  }
}

// The device's front is device-wide: another program's window brought in front deactivates the
// dialog, which hears WA_INACTIVE and then loses the focus, its list telling of that; brought in
// front again, the dialog hears WA_ACTIVE, and where the focus goes is the procedure's to say, as
// after a box of its own: back on the list that had it, on the control the dialog keeps, or
// nowhere.
TEST_F(Dialogs, AnotherProgramsWindowInFrontTakesTheActivationUntilTheDialogIsBroughtBack) {
  struct Row {
    const char* name;
    OnActivate onActivate;
    std::vector<std::string> afterBack;  // what the procedure hears after "activate 1"
    const char* focused;                 // the line of `show` that ends in "focus" at the end
  };
  const Row rows[] = {
      {"left to the dialog manager",
       OnActivate::Default,
       {"command 1003 3", "close", "command 1003 10", "command 1003 4"},
       "1003 combobox selected=0 \"4711\" focus"},
      {"the dialog given the focus", OnActivate::FocusTheDialog, {"close"}, "1001 button \"Добавить\" focus"},
      {"handled alone", OnActivate::Handled, {"close"}, ""},
  };
  device::Kernel& kernel = device::Program::CurrentKernel();
  otherWindow = kernel.AddWindow(u"Other", u"Another program", false);
  ASSERT_NE(otherWindow, 0u);
  movesFront = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    onActivate = row.onActivate;
    frontBeats = 0;
    std::string shown;
    std::vector<std::string> expected{"command 1003 3",  "command 1003 1", "activate 0",
                                      "command 1003 10", "command 1003 4", "activate 1"};
    expected.insert(expected.end(), row.afterBack.begin(), row.afterBack.end());
    EXPECT_EQ(Between("select 1003 0\nwait 600ms\nshow\nwait 400ms\nshow\n", shown), expected);
    EXPECT_EQ(frontBeats, 2);
    const auto focusedLines = [&](int which) {
      std::string lines;
      for (const int id : {1001, 1003}) {
        const std::string line = ShownLineOf(shown, id, which);
        if (line.ends_with(" focus")) lines += line;
      }
      return lines;
    };
    EXPECT_EQ(focusedLines(0), "") << "while the other window is in front";
    EXPECT_EQ(focusedLines(1), row.focused);
  }
  kernel.RemoveWindow(otherWindow);
}

// A box with an owner disables the owner while it is up: the owner takes no action. A box without
// one leaves the dialog's input alive: a tap on the dialog brings the dialog forward and acts,
// and the box stays up until it is answered.
TEST_F(Dialogs, ABoxWithoutAnOwnerLeavesTheDialogsInputAlive) {
  boxOwned = false;
  std::string shown;
  EXPECT_EQ(Between("click 1004\nclick 1001\nanswer ok\n", shown),
            (std::vector<std::string>{"command 1004 0", "activate 0", "activate 1", "command 1001 0", "box 1", "close"}));
}

// An owned dialog disables its owner while it is up, and takes the user's actions itself; each
// dialog hears its activation as the other comes and goes. The owned dialog's window timer
// sends it WM_TIMER, and ends with it.
TEST_F(Dialogs, AnOwnedDialogTakesTheActivationAndTheInput) {
  addOpensOwned = true;
  std::string shown;
  EXPECT_EQ(Between("click 1001\nclick 1004\nwait 1s\n", shown),
            (std::vector<std::string>{"command 1001 0", "activate 0", "owned activate 1", "owned command 1004 0",
                                      "owned timer 7", "owned activate 0", "activate 1", "owned ended 5", "close"}));
}

using DialogsDeathTest = Dialogs;

TEST_F(DialogsDeathTest, AnActionTheDialogCannotTakeEndsTheProgram) {
  struct Row {
    const char* script;
    const char* why;
  };
  const Row rows[] = {
      {"click 1003\n", ":1: the dialog has no button 1003"},  // the combo box
      {"click 999\n", ":1: the dialog has no button 999"},
      {"toggle 1001\n", ":1: the control is no check box"},
      {"toggle 1005\n", ":1: the dialog has no check box 1005"},  // a static
      {"select 1003 1\n", ":1: the combo box has no item 1"},
      {"select 1006 0\n", ":1: the dialog has no combo box 1006"},
      {"menu 104\n", ":1: the menu bar has no button 104"},  // no bar was made
      {"show\nanswer ok\n", ":2: no message box is open"},
      // The delete button's box is owned by the dialog, which takes no action while it is up.
      {"click 1004\nclick 1001\n", ":2: a message box is waiting for an answer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EXIT(
        {
          testing::internal::CaptureStdout();
          Run(row.script);
        },
        testing::ExitedWithCode(2), row.why);
  }
}

}  // namespace
