// coredll, window half: modal dialogs built from templates, their owners, the focus and the
// activations they take as the dialog manager gives them, and the message loop that the user
// drives.
#include "dialogs.h"

#include <cstdio>
#include <utility>

#include "controls.h"
#include "coredll/calls.h"
#include "coredll/module.h"
#include "device/log.h"
#include "msgbox.h"

namespace coredll {

DialogWindow::DialogWindow(const DialogTemplate& source, DLGPROC procedure, DialogWindow* owner)
    : Window(u"Dialog", source.title, source.style, 0, {source.x, source.y, source.cx, source.cy}),
      procedure_(procedure),
      entry_(this, ClassName(), Text()),
      owner_(owner) {
  // A dialog comes in front of the device as it is made, and so before its procedure runs: other
  // programs hear of it while it only starts.
  TakeDeviceFront(entry_.Id());
}

DialogWindow::~DialogWindow() {
  ForgetWindow(*this);
  ForgetTimersOf(this);
}

bool DialogWindow::SetText(std::u16string_view text) {
  Window::SetText(text);
  entry_.SetTitle(text);
  return true;
}

LRESULT DialogWindow::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT handled = procedure_(this, message, wParam, lParam);
  if (handled) return handled;
  const bool activate = message == WM_ACTIVATE;
  const bool inactive = (wParam & 0xFFFF) == WA_INACTIVE;
  if (activate && inactive) {
    if (auto* control = dynamic_cast<Window*>(FocusWindow()); control && control->Parent() == this) {
      keptFocus_ = control;
    }
  } else if ((activate && !inactive) || message == WM_SETFOCUS) {
    RestoreFocus();
  }
  return handled;
}

// The dialog itself given the focus is told so, and so passes it on.
void DialogWindow::FocusChanged(bool gained) {
  if (gained) Deliver(WM_SETFOCUS, 0, 0);
}

std::string DialogWindow::ShowLine() const { return "dialog " + device::Quote(Text()); }

std::vector<Window::Command> DialogWindow::Commands() const {
  std::vector<Command> commands;
  for (const auto& owned : owned_) {
    for (Command& command : owned->Commands()) commands.push_back(std::move(command));
  }
  return commands;
}

void DialogWindow::End(INT_PTR result) {
  ended_ = true;
  result_ = result;
}

void DialogWindow::FocusControl(Window* control) {
  keptFocus_ = control;
  MoveFocus(control);
}

// A control the focus can go to: visible and not disabled.
static bool TakesFocus(const Window& control) {
  return (control.Style() & WS_VISIBLE) != 0 && (control.Style() & WS_DISABLED) == 0;
}

Window* DialogWindow::FirstTabStop() const {
  for (const auto& child : Children()) {
    if ((child->Style() & WS_TABSTOP) != 0 && TakesFocus(*child)) return child.get();
  }
  return nullptr;
}

void DialogWindow::FocusNextTabStop(int step) {
  std::vector<Window*> stops;
  for (const auto& child : Children()) {
    if ((child->Style() & WS_TABSTOP) != 0 && TakesFocus(*child)) stops.push_back(child.get());
  }
  if (stops.empty()) return;
  const long count = static_cast<long>(stops.size());
  long at = -1;
  for (long i = 0; i < count; ++i) {
    if (stops[static_cast<size_t>(i)] == FocusWindow()) at = i;
  }
  // From no stop, the first one forward and the last one back.
  const long next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
  FocusControl(stops[static_cast<size_t>(next)]);
}

// To the control that the dialog keeps, while it stands; else to the first control with a tab
// stop, else to the first control of all.
void DialogWindow::RestoreFocus() {
  Window* target = nullptr;
  for (const auto& child : Children()) {
    if (child.get() == keptFocus_) target = keptFocus_;
  }
  if (!target) target = FirstTabStop();
  if (!target && !Children().empty()) target = Children().front().get();
  if (target) FocusControl(target);
}

namespace {

// A bar that another library made for a dialog, as a window that the dialog owns.
class BarWindow final : public Window {
 public:
  BarWindow(std::u16string_view className, std::unique_ptr<DialogBar> bar)
      : Window(std::u16string(className), u"", WS_VISIBLE, 0, {}), bar_(std::move(bar)) {}

  bool PressCommand(int command) override { return bar_->Press(command); }
  std::vector<Command> Commands() const override { return bar_->Commands(); }
  std::string ShowLine() const override { return bar_->ShowLine(); }

 private:
  std::unique_ptr<DialogBar> bar_;
};

// The dialogs that run modally, the one on top last.
std::vector<DialogWindow*> dialogs;

// The template's bytes: a template is read only within the resource that holds it.
std::optional<std::span<const std::byte>> TemplateBytes(LPCDLGTEMPLATE source) {
  for (const Resource& resource : ProgramResources()) {
    if (resource.data.data() == reinterpret_cast<const std::byte*>(source)) return resource.data;
  }
  return std::nullopt;
}

std::unique_ptr<DialogWindow> BuildDialog(const DialogTemplate& source, DLGPROC procedure, DialogWindow* owner) {
  auto dialog = std::make_unique<DialogWindow>(source, procedure, owner);
  for (const DialogItem& item : source.items) {
    auto control = MakeControl(item.className, item.text, item.style, item.id, {item.x, item.y, item.cx, item.cy});
    if (!control) {
      device::Complain("DialogBoxIndirectParamW: controls of class " + device::Quote(item.className) + " with style " +
                       std::to_string(item.style) + " are not implemented");
      return nullptr;
    }
    dialog->AddChild(std::move(control));
  }
  return dialog;
}

template <class Control>
Control* ControlFor(const DialogWindow& dialog, const Action& action, std::string_view kind) {
  auto* control = dynamic_cast<Control*>(dialog.Child(action.id));
  if (!control) RejectAction(action, "the dialog has no " + std::string(kind) + " " + std::to_string(action.id));
  return control;
}

// A tap on a control gives it the focus, as a press of the stylus does, before it acts; the
// dialog keeps the control it had, which only the keys move.
void Tap(Window& control) { MoveFocus(&control); }

// Input comes before timers, as on the phone: timers run while the user waits.
void RunModalLoop(DialogWindow& dialog) {
  const auto ended = [&] { return dialog.Ended(); };
  for (;;) {
    FinishWait(ended);
    if (dialog.Ended()) break;
    const auto action = NextAction();
    if (!action) {
      dialog.Deliver(WM_CLOSE, 0, 0);
      if (!dialog.Ended()) {
        device::Complain("the dialog did not end when its input ended and it was closed");
        EndModalDialog(dialog, 0);
      }
      break;
    }
    switch (action->kind) {
      case Action::Kind::Answer:
        RejectAction(*action, "no message box is open");
      case Action::Kind::Wait:
        PassTime(action->duration, ended);
        break;
      case Action::Kind::Show:
        ShowScreen();
        break;
      default:
        PerformOnDialog(dialog, *action);
    }
  }
}

INT_PTR RunDialog(LPCDLGTEMPLATE source, DLGPROC procedure, LPARAM parameter, DialogWindow* owner) {
  const auto bytes = TemplateBytes(source);
  if (!bytes) {
    device::Complain("DialogBoxIndirectParamW: templates outside the program's resources are not implemented");
    return -1;
  }
  const auto parsed = ParseDialogTemplate(*bytes);
  if (!parsed || !procedure) return -1;
  std::unique_ptr<DialogWindow> dialog;
  try {
    dialog = BuildDialog(*parsed, procedure, owner);
  } catch (const NoRoomForWindow&) {
    // As the phone fails a dialog it has no memory for.
    device::Log(std::string(device::logged::kDialogBox) + " " + device::LogQuote(parsed->title) +
                std::string(device::logged::kArrow) + "-1 " + std::string(device::logged::kNoRoomForWindow));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  if (!dialog) return -1;

  if (owner) owner->Disable();
  dialogs.push_back(dialog.get());
  Window* first = dialog->FirstTabStop();
  if (dialog->Deliver(WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter) && first && !dialog->Ended()) {
    dialog->FocusControl(first);
  }
  if (!dialog->Ended()) {
    dialog->SetActiveBefore(ActiveWindow());
    Activate(dialog.get());
    RunModalLoop(*dialog);
  }
  dialogs.pop_back();
  return dialog->Result();
}

}  // namespace

DialogWindow* TopDialog() { return dialogs.empty() ? nullptr : dialogs.back(); }

void EndModalDialog(DialogWindow& dialog, INT_PTR result) {
  if (dialog.Ended()) {
    dialog.End(result);
    return;
  }
  dialog.End(result);
  DialogWindow* owner = dialog.Owner();
  if (owner) owner->Enable();
  if (ActiveWindow() != &dialog) return;
  // Going, the dialog goes inactive and takes the focus within it away, telling its control;
  // then the next window becomes active.
  Activate(nullptr);
  if (auto* focused = dynamic_cast<Window*>(FocusWindow()); focused && (focused == &dialog || focused->Parent() == &dialog)) {
    MoveFocus(nullptr);
  }
  HWND next = owner ? static_cast<HWND>(owner) : dialog.ActiveBefore();
  if (auto* before = dynamic_cast<DialogWindow*>(next); before && before->Ended()) next = nullptr;
  Activate(next);
}

void PerformOnDialog(DialogWindow& dialog, const Action& action) {
  if (!dialog.Enabled()) RejectAction(action, "the dialog is disabled while the window it owns is up");
  // A tap on a dialog behind a box that it does not own brings the dialog forward.
  if (action.kind != Action::Kind::Wait && action.kind != Action::Kind::Show) Activate(&dialog);
  switch (action.kind) {
    case Action::Kind::Click: {
      auto* button = ControlFor<Button>(dialog, action, "button");
      if (button->ButtonKind() == Button::Kind::GroupBox) RejectAction(action, "a group box cannot be pressed");
      if (action.tapped) Tap(*button);
      button->Click();
      break;
    }
    case Action::Kind::Toggle: {
      auto* box = ControlFor<Button>(dialog, action, "check box");
      if (box->ButtonKind() != Button::Kind::AutoCheckBox) RejectAction(action, "the control is no check box");
      if (action.tapped) Tap(*box);
      box->Click();
      break;
    }
    case Action::Kind::Select: {
      auto* list = ControlFor<ComboBox>(dialog, action, "combo box");
      if (static_cast<size_t>(action.index) >= list->Items().Size()) {
        RejectAction(action, "the combo box has no item " + std::to_string(action.index));
      }
      if (action.tapped) Tap(*list);
      list->Pick(static_cast<size_t>(action.index));
      break;
    }
    case Action::Kind::Menu: {
      bool pressed = false;
      for (const auto& owned : dialog.Owned()) pressed = pressed || owned->PressCommand(action.id);
      if (!pressed) RejectAction(action, "the menu bar has no button " + std::to_string(action.id));
      break;
    }
    case Action::Kind::Tab:
      dialog.FocusNextTabStop(action.index);
      break;
    case Action::Kind::Close:
      dialog.Deliver(WM_CLOSE, 0, 0);
      break;
    case Action::Kind::Answer:
    case Action::Kind::Wait:
    case Action::Kind::Show:
      break;
  }
}

HWND AttachBar(HWND dialog, std::u16string_view className, std::unique_ptr<DialogBar> bar) {
  auto* window = IsWindowHandle(dialog) ? dynamic_cast<DialogWindow*>(dialog) : nullptr;
  if (!window) return nullptr;
  auto owned = std::make_unique<BarWindow>(className, std::move(bar));
  const HWND handle = owned.get();
  window->Own(std::move(owned));
  return handle;
}

// The window with the focus carries the mark `focus` at the end of its line.
void ShowScreen() {
  const auto marked = [](const Window& window) {
    return window.ShowLine() + (FocusWindow() == &window ? " focus" : "");
  };
  if (const DialogWindow* dialog = TopDialog()) {
    std::printf("%s\n", marked(*dialog).c_str());
    for (const auto& child : dialog->Children()) std::printf("%s\n", marked(*child).c_str());
    for (const auto& owned : dialog->Owned()) std::printf("%s\n", owned->ShowLine().c_str());
  }
  if (const MessageBox* box = OpenMessageBox()) std::printf("%s\n", MessageBoxLine(*box).c_str());
  std::fflush(stdout);
}

}  // namespace coredll

// The owner, a dialog of this program, is disabled while the dialog is up.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return coredll::Guarded("DialogBoxIndirectParamW", static_cast<INT_PTR>(-1), [&]() -> INT_PTR {
    if (!coredll::IsProgramModule(hInstance)) {
      device::Complain("DialogBoxIndirectParamW: only dialogs of the program's own are implemented");
      return -1;
    }
    if (hWndParent && !coredll::IsWindowHandle(hWndParent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    auto* owner = dynamic_cast<coredll::DialogWindow*>(hWndParent);
    if (hWndParent && !owner) {
      device::Complain("DialogBoxIndirectParamW: owners other than a dialog are not implemented");
      return -1;
    }
    return coredll::RunDialog(lpTemplate, lpDialogFunc, dwInitParam, owner);
  });
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  return coredll::Guarded("EndDialog", FALSE, [&]() -> BOOL {
    auto* dialog = coredll::IsWindowHandle(hDlg) ? dynamic_cast<coredll::DialogWindow*>(hDlg) : nullptr;
    if (!dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    coredll::EndModalDialog(*dialog, nResult);
    return TRUE;
  });
}

// A control that the dialog lacks is no error that the platform documents; the last error is
// left as it was, as Wine leaves it.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  auto* dialog = coredll::IsWindowHandle(hDlg) ? dynamic_cast<coredll::Window*>(hDlg) : nullptr;
  return dialog ? dialog->Child(nIDDlgItem) : nullptr;
}
