// coredll's dialog manager, on the settings program's own dialog template and a procedure of the
// test's: the messages that the dialog's procedure hears for each action of the user's script,
// and the actions that the dialog refuses, ending the program with status 2.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "attached_program_test.h"
#include "coredll/module.h"
#include "resource.h"

namespace {

constexpr INT_PTR kClosed = 42;  // what the procedure ends the dialog with on WM_CLOSE

// What the procedure heard, a line a message: "command 1001 0" is WM_COMMAND from the control
// 1001 with notification 0.
std::vector<std::string> heard;
// Whether the procedure ends the dialog when it is closed, as every dialog of the programs does.
bool endsWhenClosed = true;

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      heard.push_back("init, focus " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))));
      SendMessageW(GetDlgItem(dialog, IDC_CELLS), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"4711"));
      return TRUE;
    case WM_ACTIVATE:
      heard.push_back("activate");
      return TRUE;
    case WM_COMMAND:
      // The control's identifier in the low word, its notification in the high one.
      heard.push_back("command " + std::to_string(wParam & 0xFFFF) + " " + std::to_string(wParam >> 16));
      if ((wParam & 0xFFFF) == IDC_ENABLE) {
        heard.push_back("checked " + std::to_string(SendMessageW(GetDlgItem(dialog, IDC_ENABLE), BM_GETCHECK, 0, 0)));
      }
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
    // The user is the script on standard input, even where the tests run from a terminal.
    ASSERT_EQ(::setenv("DEVICE_USER", "script", 1), 0);
  }

  // Runs the settings dialog with the test's procedure, the script as its user's input.
  INT_PTR Run(const std::string& script) {
    WriteHostFile(u"\\script", script);
    EXPECT_NE(std::freopen(Host(u"\\script").c_str(), "r", stdin), nullptr);
    const HINSTANCE instance = coredll::ProgramInstance();
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
    const auto source = static_cast<LPCDLGTEMPLATE>(LoadResource(instance, found));
    return DialogBoxIndirectParamW(instance, source, nullptr, Procedure, 0);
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
      {"click 1004\nclick 1001\n", {"command 1004 0", "command 1001 0", "close"}},
      // An automatic check box is ticked before its parent hears of the click.
      {"toggle 1006\n", {"command 1006 0", "checked 1", "close"}},
      {"toggle 1006\ntoggle 1006\n", {"command 1006 0", "checked 1", "command 1006 0", "checked 0", "close"}},
      {"select 1003 0\n", {"command 1003 1", "close"}},
      // Closing is WM_CLOSE, which this procedure ends the dialog on; nothing after it is read.
      {"close\nclick 1001\n", {"close"}},
      // Time passing and the screen shown reach no procedure.
      {"wait 10ms\nshow\n", {"close"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    heard.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(row.script), kClosed);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> expected = {"init, focus 1001", "activate"};
    expected.insert(expected.end(), row.heard.begin(), row.heard.end());
    EXPECT_EQ(heard, expected);
  }
}

// A dialog that stays up when its input has ended and it is closed is ended for it, with 0.
TEST_F(Dialogs, OneThatStaysUpWhenItsInputEndsIsEnded) {
  endsWhenClosed = false;
  EXPECT_EQ(Run("click 1001\n"), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"init, focus 1001", "activate", "command 1001 0", "close"}));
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
