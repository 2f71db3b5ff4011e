// coredll: message boxes, put up by MessageBoxW and answered by the user's script: the kinds of
// box the platform takes, the answer each gets, what the user is shown, and a script's answer
// that the box cannot take.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "attached_program_test.h"
#include "read_back.h"

namespace {

constexpr UINT kDefaultButton2 = 0x100;  // MB_DEFBUTTON2, which the programs never ask for
constexpr UINT kSystemModal = 0x1000;    // MB_SYSTEMMODAL, the same
constexpr const char* kOkShown = "messagebox \"Сообщение\" \"Настройки сохранены!\" ok\n";
constexpr const char* kQuestionShown = "messagebox \"Сообщение\" \"Настройки сохранены!\" yes no\n";
constexpr const char* kOkCancelShown = "messagebox \"Сообщение\" \"Настройки сохранены!\" ok cancel\n";

class MessageBoxes : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    // The user is the script on standard input, even where the tests run from a terminal.
    ASSERT_EQ(::setenv("DEVICE_USER", "script", 1), 0);
  }

  // The rest of standard input: the script that answers the boxes.
  void Script(const std::string& text) {
    WriteHostFile(u"\\script", text);
    ASSERT_NE(std::freopen(Host(u"\\script").c_str(), "r", stdin), nullptr);
  }

  static int Show(UINT type, HWND owner = nullptr) {
    return MessageBoxW(owner, u"Настройки сохранены!", u"Сообщение", type);
  }
};

// The flags as the log shows them.
std::string Flags(UINT type) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", type);
  return text;
}

TEST_F(MessageBoxes, TakeTheAnswerTheScriptGivesOrTheirDefault) {
  struct Row {
    const char* why;
    UINT type;
    const char* script;
    int answer;
    std::string shown;  // on standard output
  };
  const Row rows[] = {
      {"an OK box answered ok", MB_OK | MB_ICONINFORMATION, "answer ok\n", IDOK, kOkShown},
      {"a question answered yes", MB_YESNO | MB_ICONQUESTION, "answer yes\n", IDYES, kQuestionShown},
      {"a question answered no", MB_YESNO | MB_ICONQUESTION, "answer no\n", IDNO, kQuestionShown},
      {"an OK box at the input's end takes OK", MB_OK, "", IDOK, kOkShown},
      {"a question at the input's end is answered no", MB_YESNO, "", IDNO, kQuestionShown},
      {"OK and Cancel answered ok", MB_OKCANCEL | MB_ICONEXCLAMATION, "answer ok\n", IDOK, kOkCancelShown},
      {"OK and Cancel answered cancel", MB_OKCANCEL, "answer cancel\n", IDCANCEL, kOkCancelShown},
      {"OK and Cancel at the input's end takes its way out, Cancel", MB_OKCANCEL, "", IDCANCEL, kOkCancelShown},
      // The switcher's topmost error box that comes to the foreground.
      {"a topmost foreground error box", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST, "answer ok\n", IDOK,
       kOkShown},
      // Time passes while the box is up, and `show` prints it again.
      {"a wait and a show before the answer", MB_OK, "wait 10ms\nshow\nanswer ok\n", IDOK,
       std::string(kOkShown) + kOkShown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Script(row.script);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Show(row.type), row.answer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.shown);
    EXPECT_EQ(LogCalls().back(), "MessageBoxW none \"Настройки сохранены!\" \"Сообщение\" " + Flags(row.type) + " -> " +
                                     std::to_string(row.answer));
  }
}

// Boxes of other buttons or ways are refused loudly, before anything is shown or logged.
TEST_F(MessageBoxes, OnlyOKOKCancelAndYesNoBoxesOfTheirOwnAreShown) {
  int elsewhere = 0;
  struct Row {
    const char* why;
    UINT type;
    HWND owner;
    DWORD error;
  };
  const Row rows[] = {
      {"yes, no and cancel", 0x3, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {"retry and cancel", 0x5, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {"a second default button", MB_YESNO | kDefaultButton2, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {"system-modal", MB_OK | kSystemModal, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {"an owner that is no window", MB_OK, reinterpret_cast<HWND>(&elsewhere), ERROR_INVALID_WINDOW_HANDLE},
  };
  Script("");  // a box wrongly shown would take its default answer
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    SetLastError(ERROR_SUCCESS);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Show(row.type, row.owner), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_TRUE(support::NoLineContains(LogCalls(), "MessageBoxW"));
}

// A script's line that the box cannot take ends the program with status 2, naming the line.
using MessageBoxesDeathTest = MessageBoxes;

TEST_F(MessageBoxesDeathTest, ALineTheBoxCannotTakeEndsTheProgram) {
  struct Row {
    UINT type;
    const char* script;
    const char* why;
  };
  const Row rows[] = {
      {MB_OK, "answer yes\n", ":1: the message box has no such button"},
      {MB_YESNO, "answer ok\n", ":1: the message box has no such button"},
      {MB_OKCANCEL, "answer no\n", ":1: the message box has no such button"},
      {MB_OK, "answer cancel\n", ":1: the message box has no such button"},
      {MB_OK, "show\nclick 1001\n", ":2: a message box is waiting for an answer"},
      {MB_OK, "close\n", ":1: a message box is waiting for an answer"},
      {MB_OK, "dismiss\n", ":1: unknown action \"dismiss\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EXIT(
        {
          Script(row.script);
          Show(row.type);
        },
        testing::ExitedWithCode(2), row.why);
  }
}

}  // namespace
