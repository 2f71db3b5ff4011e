// coredll, window half: message boxes, answered by the user. A box with an owner disables the
// owner while it is up; one without an owner leaves the dialogs' input alive. A box takes the
// activation and the focus as it comes up, and gives the activation back as it goes: to its
// owner, or to the window that was active before it.
#include "msgbox.h"

#include <optional>
#include <vector>

#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "device/log.h"
#include "dialogs.h"
#include "user.h"
#include "window.h"

namespace coredll {
namespace {

constexpr UINT kButtonMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;
constexpr UINT kKnownFlags = kButtonMask | kIconMask | MB_SETFOREGROUND | MB_TOPMOST;

// A box that is up, as a window of the program's: it has the focus and the activation while it
// is in front.
class BoxWindow final : public Window {
 public:
  BoxWindow(const MessageBox& box, DialogWindow* owner)
      : Window(u"MessageBox", box.caption, WS_POPUP | WS_VISIBLE, 0, {}), box_(box), owner_(owner) {}
  ~BoxWindow() override { ForgetWindow(*this); }

  const MessageBox& Box() const { return box_; }
  DialogWindow* Owner() const { return owner_; }
  HWND ActiveBefore() const { return activeBefore_; }
  void SetActiveBefore(HWND window) { activeBefore_ = window; }
  std::string ShowLine() const override { return MessageBoxLine(box_); }

 private:
  const MessageBox& box_;
  DialogWindow* owner_;
  HWND activeBefore_ = nullptr;
};

// The boxes that are up, the latest last: a box without an owner leaves the dialog's input alive,
// so a command of the dialog may put up another box over it.
std::vector<const BoxWindow*> openBoxes;

bool Offers(UINT buttons, Action::Reply reply) {
  switch (buttons) {
    case MB_YESNO:
      return reply == Action::Reply::Yes || reply == Action::Reply::No;
    case MB_OKCANCEL:
      return reply == Action::Reply::Ok || reply == Action::Reply::Cancel;
    default:
      return reply == Action::Reply::Ok;
  }
}

int AnswerOf(Action::Reply reply) {
  switch (reply) {
    case Action::Reply::Yes:
      return IDYES;
    case Action::Reply::No:
      return IDNO;
    case Action::Reply::Cancel:
      return IDCANCEL;
    case Action::Reply::Ok:
      return IDOK;
  }
  return IDOK;
}

// A box whose input has ended is answered with its way out: no to a question, Cancel to a box
// that offers it, else OK.
int DefaultAnswer(UINT buttons) {
  switch (buttons) {
    case MB_YESNO:
      return IDNO;
    case MB_OKCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

device::BoxButton ButtonOf(int answer) {
  switch (answer) {
    case IDYES:
      return device::BoxButton::Yes;
    case IDNO:
      return device::BoxButton::No;
    case IDCANCEL:
      return device::BoxButton::Cancel;
    default:
      return device::BoxButton::Ok;
  }
}

void LogBoxUp(const MessageBox& box) {
  device::Log(device::FormatBoxUp({device::ToUtf8(box.caption), device::ToUtf8(box.text), BoxButtonsOf(box.buttons)}));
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

// The user's actions until one answers the box. An action on a dialog's controls goes to the
// dialog in front when the box has no owner; with one, the owner is disabled and takes none.
int AwaitAnswer(const BoxWindow& window, device::Answerer& by) {
  const MessageBox& box = window.Box();
  for (;;) {
    const auto action = NextAction();
    if (!action) {
      by = device::Answerer::EndOfInput;
      return DefaultAnswer(box.buttons);
    }
    switch (action->kind) {
      case Action::Kind::Answer:
        if (!Offers(box.buttons, action->reply)) RejectAction(*action, "the message box has no such button");
        // A person's actions stand on no line of the input.
        by = action->line > 0 ? device::Answerer::Script : device::Answerer::Screen;
        return AnswerOf(action->reply);
      case Action::Kind::Wait:
        PassTime(action->duration, [] { return false; });
        break;
      case Action::Kind::Show:
        ShowScreen();
        break;
      default: {
        DialogWindow* dialog = TopDialog();
        if (window.Owner() || !dialog) RejectAction(*action, "a message box is waiting for an answer");
        PerformOnDialog(*dialog, *action);
      }
    }
  }
}

// The box's coming up and its answer are lines of their own: the answer may be long in coming, and
// the log says who gave it.
std::optional<int> RunBox(const MessageBox& box, DialogWindow* owner) {
  if (NoUser()) return WaitForTheOwner(box);
  LogBoxUp(box);
  BoxWindow window(box, owner);
  if (owner) owner->Disable();
  window.SetActiveBefore(ActiveWindow());
  Activate(&window);
  MoveFocus(&window);
  openBoxes.push_back(&window);
  MessageBoxOpened(box);
  device::Answerer by = device::Answerer::EndOfInput;
  const int answer = AwaitAnswer(window, by);
  openBoxes.pop_back();
  ForgetWindow(window);
  if (owner) owner->Enable();
  if (ActiveWindow() == nullptr || ActiveWindow() == &window) {
    HWND next = owner ? static_cast<HWND>(owner) : window.ActiveBefore();
    if (auto* dialog = dynamic_cast<DialogWindow*>(next); dialog && dialog->Ended()) next = nullptr;
    Activate(next);
  }
  device::Log(device::FormatBoxAnswer({ButtonOf(answer), by, std::nullopt}));
  return answer;
}

// The dialog that a box's owner belongs to: the window itself, or the dialog of a control.
DialogWindow* OwnerDialog(HWND owner) {
  for (auto* window = dynamic_cast<Window*>(owner); window; window = window->Parent()) {
    if (auto* dialog = dynamic_cast<DialogWindow*>(window)) return dialog;
  }
  return nullptr;
}

}  // namespace

device::BoxButtons BoxButtonsOf(UINT type) {
  switch (type & kButtonMask) {
    case MB_YESNO:
      return device::BoxButtons::YesNo;
    case MB_OKCANCEL:
      return device::BoxButtons::OkCancel;
    default:
      return device::BoxButtons::Ok;
  }
}

// A box of a known type, owned by the dialog (nullptr: none), logged with the owner's name.
int ShowBox(DialogWindow* owner, std::string_view ownerName, LPCWSTR text, LPCWSTR caption, UINT type) {
  const MessageBox box{std::u16string(View(text)), std::u16string(View(caption)), type & kButtonMask,
                       type & kIconMask, owner != nullptr};
  const std::string call = std::string(device::logged::kMessageBox) + " " + std::string(ownerName) + " " +
                           LogString(text) + " " + LogString(caption) + " " + LogFlags(type) +
                           std::string(device::logged::kArrow);
  const auto answer = RunBox(box, owner);
  if (!answer) {
    // As the phone answers when it has no memory for another box; the program goes on without.
    device::Log(call + "0 " + std::string(device::logged::kNoRoomForBox));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  device::Log(call + std::to_string(*answer));
  return *answer;
}

int ShowMessageBox(std::string_view ownerName, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ShowBox(nullptr, ownerName, text, caption, type);
}

const MessageBox* OpenMessageBox() { return openBoxes.empty() ? nullptr : &openBoxes.back()->Box(); }

std::string MessageBoxLine(const MessageBox& box) {
  std::string line = "messagebox " + device::Quote(box.caption) + " " + device::Quote(box.text);
  switch (box.buttons) {
    case MB_YESNO:
      return line + " yes no";
    case MB_OKCANCEL:
      return line + " ok cancel";
    default:
      return line + " ok";
  }
}

}  // namespace coredll

// The buttons OK, OK and Cancel, or yes and no, with any icon; the device's owner answers a
// launched program's box with OK, yes or no.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  return coredll::Guarded("MessageBoxW", 0, [&]() -> int {
    const UINT buttons = uType & coredll::kButtonMask;
    if ((uType & ~coredll::kKnownFlags) != 0 || (buttons != MB_OK && buttons != MB_OKCANCEL && buttons != MB_YESNO)) {
      device::Complain("MessageBoxW: only OK, OK and Cancel, and yes/no boxes are implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    if (buttons == MB_OKCANCEL && coredll::NoUser()) {
      device::Complain("MessageBoxW: boxes of OK and Cancel for the device's owner are not implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    if (hWnd && !coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return coredll::ShowBox(coredll::OwnerDialog(hWnd), hWnd ? hWnd->LogName() : std::string(device::logged::kNone),
                            lpText, lpCaption, uType);
  });
}
