// coredll, window half: message boxes, answered by the user.
#include "msgbox.h"
#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "device/log.h"
#include "user.h"
#include "window.h"

namespace coredll {
namespace {

constexpr UINT kButtonMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;
constexpr UINT kKnownFlags = kButtonMask | kIconMask | MB_SETFOREGROUND | MB_TOPMOST;

// The box that is up, for the user's `show`.
const MessageBox* openBox = nullptr;

bool Offers(UINT buttons, Action::Reply reply) {
  if (buttons == MB_YESNO) return reply != Action::Reply::Ok;
  return reply == Action::Reply::Ok;
}

int AnswerOf(Action::Reply reply) {
  switch (reply) {
    case Action::Reply::Yes:
      return IDYES;
    case Action::Reply::No:
      return IDNO;
    case Action::Reply::Ok:
      return IDOK;
  }
  return IDOK;
}

// A box whose input has ended is answered with its default button, except that a question is
// answered no.
int DefaultAnswer(UINT buttons) { return buttons == MB_YESNO ? IDNO : IDOK; }

device::BoxButton ButtonOf(int answer) {
  if (answer == IDYES) return device::BoxButton::Yes;
  if (answer == IDNO) return device::BoxButton::No;
  return device::BoxButton::Ok;
}

void LogBoxUp(const MessageBox& box) {
  device::Log(device::FormatBoxUp({device::ToUtf8(box.caption), device::ToUtf8(box.text), box.buttons == MB_YESNO}));
}

// A box of a program that no user drives stays up on the phone's screen until the owner answers it
// through the device, which logs the answer as it gives it; the program's timers run meanwhile, as
// its message loop runs them. nullopt when the device has no room for another box: it never comes
// up.
std::optional<int> WaitForTheOwner(const MessageBox& box) {
  device::OwnerBox shown;
  shown.program = device::ToUtf16(device::Program::Name());
  shown.caption = box.caption;
  shown.text = box.text;
  shown.yesNo = box.buttons == MB_YESNO;
  device::Kernel& kernel = device::Program::CurrentKernel();
  const auto up = kernel.PutUpBox(shown);
  if (!up) return std::nullopt;
  LogBoxUp(box);
  return kernel.AwaitAnswer(*up, NextTimerDue, RunDueTimers);
}

// The box's coming up and its answer are lines of their own: the answer may be long in coming, and
// the log says who gave it.
std::optional<int> RunBox(const MessageBox& box) {
  if (NoUser()) return WaitForTheOwner(box);
  LogBoxUp(box);
  openBox = &box;
  MessageBoxOpened(box);
  int answer = 0;
  device::Answerer by = device::Answerer::EndOfInput;
  while (answer == 0) {
    const auto action = NextAction();
    if (!action) {
      answer = DefaultAnswer(box.buttons);
      break;
    }
    switch (action->kind) {
      case Action::Kind::Answer:
        if (!Offers(box.buttons, action->reply)) RejectAction(*action, "the message box has no such button");
        answer = AnswerOf(action->reply);
        // A person's actions stand on no line of the input.
        by = action->line > 0 ? device::Answerer::Script : device::Answerer::Screen;
        break;
      case Action::Kind::Wait:
        PassTime(action->duration);
        break;
      case Action::Kind::Show:
        ShowScreen();
        break;
      default:
        RejectAction(*action, "a message box is waiting for an answer");
    }
  }
  openBox = nullptr;
  device::Log(device::FormatBoxAnswer({ButtonOf(answer), by, std::nullopt}));
  return answer;
}

}  // namespace

const MessageBox* OpenMessageBox() { return openBox; }

std::string MessageBoxLine(const MessageBox& box) {
  std::string line = "messagebox " + device::Quote(box.caption) + " " + device::Quote(box.text);
  line += box.buttons == MB_YESNO ? " yes no" : " ok";
  return line;
}

}  // namespace coredll

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return coredll::Guarded("MessageBoxW", 0, [&]() -> int {
    const UINT buttons = uType & coredll::kButtonMask;
    if ((uType & ~coredll::kKnownFlags) != 0 || (buttons != MB_OK && buttons != MB_YESNO)) {
      device::Complain("MessageBoxW: only OK and yes/no boxes are implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    if (hWnd && !coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    const coredll::MessageBox box{std::u16string(coredll::View(lpText)), std::u16string(coredll::View(lpCaption)),
                                  buttons, uType & coredll::kIconMask};
    const std::string call = std::string(device::logged::kMessageBox) + " " + coredll::LogString(lpText) + " " +
                             coredll::LogString(lpCaption) + " " + coredll::LogFlags(uType) +
                             std::string(device::logged::kArrow);
    const auto answer = coredll::RunBox(box);
    if (!answer) {
      // As the phone answers when it has no memory for another box; the program goes on without.
      device::Log(call + "0 " + std::string(device::logged::kNoRoomForBox));
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    device::Log(call + std::to_string(*answer));
    return *answer;
  });
}
