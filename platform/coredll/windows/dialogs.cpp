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

std::string DialogWindow::ShowLine() const { return DialogLine(Text()); }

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

// A tap on a control gives it the focus, as a press of the stylus does, before it acts; the
// dialog keeps the control it had, which only the keys move.
void Tap(Window& control, bool tapped) {
  if (tapped) MoveFocus(&control);
}

// The program's own dialog as its user acts on it.
class OwnDialog final : public UserDialog {
 public:
  explicit OwnDialog(DialogWindow& dialog) : dialog_(dialog) {}

  // A tap on a dialog behind a box that it does not own brings the dialog forward.
  Outcome Approach() override {
    if (!dialog_.Enabled()) return Outcome::Disabled;
    Activate(&dialog_);
    return Outcome::Done;
  }

  Outcome Click(int id, bool tapped) override {
    auto* button = dynamic_cast<Button*>(dialog_.Child(id));
    if (!button) return Outcome::NoControl;
    if (button->ButtonKind() == Button::Kind::GroupBox) return Outcome::GroupBox;
    Tap(*button, tapped);
    button->Click();
    return Outcome::Done;
  }

  Outcome Toggle(int id, bool tapped) override {
    auto* box = dynamic_cast<Button*>(dialog_.Child(id));
    if (!box) return Outcome::NoControl;
    if (box->ButtonKind() != Button::Kind::AutoCheckBox) return Outcome::NotCheckBox;
    Tap(*box, tapped);
    box->Click();
    return Outcome::Done;
  }

  Outcome Select(int id, int index, bool tapped) override {
    auto* list = dynamic_cast<ComboBox*>(dialog_.Child(id));
    if (!list) return Outcome::NoControl;
    if (static_cast<size_t>(index) >= list->Items().Size()) return Outcome::NoItem;
    Tap(*list, tapped);
    list->Pick(static_cast<size_t>(index));
    return Outcome::Done;
  }

  Outcome Command(int id) override {
    for (const auto& owned : dialog_.Owned()) {
      if (owned->PressCommand(id)) return Outcome::Done;
    }
    return Outcome::NoCommand;
  }

  void Tab(int step) override { dialog_.FocusNextTabStop(step); }
  void Close() override { dialog_.Deliver(WM_CLOSE, 0, 0); }
  void End() override { EndModalDialog(dialog_, 0); }
  bool Ended() const override { return dialog_.Ended(); }

  // The window with the focus carries the mark `focus` at the end of its line.
  std::vector<std::string> ShowLines() const override {
    const auto marked = [](const Window& window) { return FocusMarked(window.ShowLine(), FocusWindow() == &window); };
    std::vector<std::string> lines{marked(dialog_)};
    for (const auto& child : dialog_.Children()) lines.push_back(marked(*child));
    for (const auto& owned : dialog_.Owned()) lines.push_back(owned->ShowLine());
    return lines;
  }

 private:
  DialogWindow& dialog_;
};

// The dialog that the user drives, while one is up.
const UserDialog* drivenDialog = nullptr;

// The kind of control an action is for, as its refusal names it.
std::string ControlKind(Action::Kind kind) {
  switch (kind) {
    case Action::Kind::Toggle:
      return "check box";
    case Action::Kind::Select:
      return "combo box";
    default:
      return "button";
  }
}

void Refuse(const Action& action, UserDialog::Outcome outcome) {
  switch (outcome) {
    case UserDialog::Outcome::Done:
      return;
    case UserDialog::Outcome::Disabled:
      RejectAction(action, "the dialog is disabled while the window it owns is up");
    case UserDialog::Outcome::NoControl:
      RejectAction(action, "the dialog has no " + ControlKind(action.kind) + " " + std::to_string(action.id));
    case UserDialog::Outcome::GroupBox:
      RejectAction(action, "a group box cannot be pressed");
    case UserDialog::Outcome::NotCheckBox:
      RejectAction(action, "the control is no check box");
    case UserDialog::Outcome::NoItem:
      RejectAction(action, "the combo box has no item " + std::to_string(action.index));
    case UserDialog::Outcome::NoCommand:
      RejectAction(action, "the menu bar has no button " + std::to_string(action.id));
  }
}

void Perform(UserDialog& dialog, const Action& action) {
  Refuse(action, dialog.Approach());
  switch (action.kind) {
    case Action::Kind::Click:
      Refuse(action, dialog.Click(action.id, action.tapped));
      break;
    case Action::Kind::Toggle:
      Refuse(action, dialog.Toggle(action.id, action.tapped));
      break;
    case Action::Kind::Select:
      Refuse(action, dialog.Select(action.id, action.index, action.tapped));
      break;
    case Action::Kind::Menu:
      Refuse(action, dialog.Command(action.id));
      break;
    case Action::Kind::Tab:
      dialog.Tab(action.index);
      break;
    case Action::Kind::Close:
      dialog.Close();
      break;
    case Action::Kind::Answer:
    case Action::Kind::Wait:
    case Action::Kind::Show:
      break;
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

  // The dialog is the screen's from its creation: a box that its set-up shows is shown above it.
  if (owner) owner->Disable();
  dialogs.push_back(dialog.get());
  OwnDialog driven(*dialog);
  const UserDialog* outerDriven = std::exchange(drivenDialog, &driven);
  Window* first = dialog->FirstTabStop();
  if (dialog->Deliver(WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter) && first && !dialog->Ended()) {
    dialog->FocusControl(first);
  }
  if (!dialog->Ended()) {
    dialog->SetActiveBefore(ActiveWindow());
    Activate(dialog.get());
    DriveDialog(driven);
  }
  drivenDialog = outerDriven;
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
  OwnDialog own(dialog);
  Perform(own, action);
}

HWND AttachBar(HWND dialog, std::u16string_view className, std::unique_ptr<DialogBar> bar) {
  auto* window = IsWindowHandle(dialog) ? dynamic_cast<DialogWindow*>(dialog) : nullptr;
  if (!window) return nullptr;
  auto owned = std::make_unique<BarWindow>(className, std::move(bar));
  const HWND handle = owned.get();
  window->Own(std::move(owned));
  return handle;
}

void ShowScreen() {
  if (drivenDialog) {
    for (const std::string& line : drivenDialog->ShowLines()) std::printf("%s\n", line.c_str());
  }
  if (const MessageBox* box = OpenMessageBox()) std::printf("%s\n", MessageBoxLine(*box).c_str());
  std::fflush(stdout);
}

// Input comes before timers, as on the phone: timers run while the user waits; a wait that a
// dialog's own end cut short within it is finished once the loop outside has the user again.
void DriveDialog(UserDialog& dialog) {
  const UserDialog* outer = std::exchange(drivenDialog, &dialog);
  const auto ended = [&] { return dialog.Ended(); };
  for (;;) {
    FinishWait(ended);
    if (dialog.Ended()) break;
    const auto action = NextAction();
    if (!action) {
      dialog.Close();
      if (!dialog.Ended()) {
        device::Complain("the dialog did not end when its input ended and it was closed");
        dialog.End();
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
        Perform(dialog, *action);
    }
  }
  drivenDialog = outer;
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
