// coredll, window half: modal dialogs built from templates, and the message loop that the user
// drives.
#include <cstdio>
#include <utility>

#include "controls.h"
#include "coredll/calls.h"
#include "coredll/module.h"
#include "device/log.h"
#include "msgbox.h"
#include "resources.h"
#include "user.h"
#include "window.h"

namespace coredll {

// A dialog window: its procedure, its controls, the windows it owns, and how it ended. While it
// lives, other programs on the device find it by its class and title.
class DialogWindow final : public Window {
 public:
  DialogWindow(const DialogTemplate& source, DLGPROC procedure)
      : Window(u"Dialog", source.title, source.style, 0, {source.x, source.y, source.cx, source.cy}),
        procedure_(procedure),
        entry_(this, ClassName(), Text()) {}

  bool SetText(std::u16string_view text) override {
    Window::SetText(text);
    entry_.SetTitle(text);
    return true;
  }

  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override {
    return procedure_(this, message, wParam, lParam);
  }

  std::string ShowLine() const override { return DialogLine(Text()); }

  std::vector<Command> Commands() const override {
    std::vector<Command> commands;
    for (const auto& owned : owned_) {
      for (Command& command : owned->Commands()) commands.push_back(std::move(command));
    }
    return commands;
  }

  void End(INT_PTR result) {
    ended_ = true;
    result_ = result;
  }
  bool Ended() const { return ended_; }
  INT_PTR Result() const { return result_; }

  void Own(std::unique_ptr<Window> owned) { owned_.push_back(std::move(owned)); }
  const std::vector<std::unique_ptr<Window>>& Owned() const { return owned_; }

  HWND SetFocusTo(HWND window) { return std::exchange(focus_, window); }

 private:
  DLGPROC procedure_;
  TopLevelEntry entry_;
  bool ended_ = false;
  INT_PTR result_ = 0;
  HWND focus_ = nullptr;
  std::vector<std::unique_ptr<Window>> owned_;
};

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

DialogWindow* activeDialog = nullptr;

// The template's bytes: a template is read only within the resource that holds it.
std::optional<std::span<const std::byte>> TemplateBytes(LPCDLGTEMPLATE source) {
  for (const Resource& resource : ProgramResources()) {
    if (resource.data.data() == reinterpret_cast<const std::byte*>(source)) return resource.data;
  }
  return std::nullopt;
}

std::unique_ptr<DialogWindow> BuildDialog(const DialogTemplate& source, DLGPROC procedure) {
  auto dialog = std::make_unique<DialogWindow>(source, procedure);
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

HWND FirstTabStop(const DialogWindow& dialog) {
  for (const auto& child : dialog.Children()) {
    if (child->Style() & WS_TABSTOP) return child.get();
  }
  return nullptr;
}

// The program's own dialog as its user acts on it.
class OwnDialog final : public UserDialog {
 public:
  explicit OwnDialog(DialogWindow& dialog) : dialog_(dialog) {}

  Outcome Click(int id) override {
    auto* button = dynamic_cast<Button*>(dialog_.Child(id));
    if (!button) return Outcome::NoControl;
    if (button->ButtonKind() == Button::Kind::GroupBox) return Outcome::GroupBox;
    button->Click();
    return Outcome::Done;
  }

  Outcome Toggle(int id) override {
    auto* box = dynamic_cast<Button*>(dialog_.Child(id));
    if (!box) return Outcome::NoControl;
    if (box->ButtonKind() != Button::Kind::AutoCheckBox) return Outcome::NotCheckBox;
    box->Click();
    return Outcome::Done;
  }

  Outcome Select(int id, int index) override {
    auto* list = dynamic_cast<ComboBox*>(dialog_.Child(id));
    if (!list) return Outcome::NoControl;
    if (static_cast<size_t>(index) >= list->Items().Size()) return Outcome::NoItem;
    list->Pick(static_cast<size_t>(index));
    return Outcome::Done;
  }

  Outcome Command(int id) override {
    for (const auto& owned : dialog_.Owned()) {
      if (owned->PressCommand(id)) return Outcome::Done;
    }
    return Outcome::NoCommand;
  }

  void Close() override { dialog_.Deliver(WM_CLOSE, 0, 0); }
  void End() override { dialog_.End(0); }
  bool Ended() const override { return dialog_.Ended(); }

  std::vector<std::string> ShowLines() const override {
    std::vector<std::string> lines{dialog_.ShowLine()};
    for (const auto& child : dialog_.Children()) lines.push_back(child->ShowLine());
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
  switch (action.kind) {
    case Action::Kind::Click:
      Refuse(action, dialog.Click(action.id));
      break;
    case Action::Kind::Toggle:
      Refuse(action, dialog.Toggle(action.id));
      break;
    case Action::Kind::Select:
      Refuse(action, dialog.Select(action.id, action.index));
      break;
    case Action::Kind::Menu:
      Refuse(action, dialog.Command(action.id));
      break;
    case Action::Kind::Answer:
      RejectAction(action, "no message box is open");
    case Action::Kind::Wait:
      PassTime(action.duration);
      break;
    case Action::Kind::Show:
      ShowScreen();
      break;
    case Action::Kind::Close:
      dialog.Close();
      break;
  }
}

INT_PTR RunDialog(LPCDLGTEMPLATE source, DLGPROC procedure, LPARAM parameter) {
  const auto bytes = TemplateBytes(source);
  if (!bytes) {
    device::Complain("DialogBoxIndirectParamW: templates outside the program's resources are not implemented");
    return -1;
  }
  const auto parsed = ParseDialogTemplate(*bytes);
  if (!parsed || !procedure) return -1;
  std::unique_ptr<DialogWindow> dialog;
  try {
    dialog = BuildDialog(*parsed, procedure);
  } catch (const NoRoomForWindow&) {
    // As the phone fails a dialog it has no memory for.
    device::Log(std::string(device::logged::kDialogBox) + " " + device::LogQuote(parsed->title) +
                std::string(device::logged::kArrow) + "-1 " + std::string(device::logged::kNoRoomForWindow));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  if (!dialog) return -1;

  // The dialog is the screen's from its creation: a box that its set-up shows is shown above it.
  DialogWindow* outer = std::exchange(activeDialog, dialog.get());
  OwnDialog driven(*dialog);
  const UserDialog* outerDriven = std::exchange(drivenDialog, &driven);
  const HWND first = FirstTabStop(*dialog);
  if (dialog->Deliver(WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter) && first && !dialog->Ended()) {
    dialog->SetFocusTo(first);
  }
  if (!dialog->Ended()) {
    dialog->Deliver(WM_ACTIVATE, WA_ACTIVE, 0);
    DriveDialog(driven);
  }
  drivenDialog = outerDriven;
  activeDialog = outer;
  return dialog->Result();
}

}  // namespace

Window* ActiveDialog() { return activeDialog; }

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

void DriveDialog(UserDialog& dialog) {
  const UserDialog* outer = std::exchange(drivenDialog, &dialog);
  while (!dialog.Ended()) {
    const auto action = NextAction();
    if (!action) {
      dialog.Close();
      if (!dialog.Ended()) {
        device::Complain("the dialog did not end when its input ended and it was closed");
        dialog.End();
      }
      break;
    }
    Perform(dialog, *action);
  }
  drivenDialog = outer;
}

}  // namespace coredll

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return coredll::Guarded("DialogBoxIndirectParamW", static_cast<INT_PTR>(-1), [&]() -> INT_PTR {
    if (!coredll::IsProgramModule(hInstance) || hWndParent) {
      device::Complain("DialogBoxIndirectParamW: only dialogs of the program's own, without an owner, are implemented");
      return -1;
    }
    return coredll::RunDialog(lpTemplate, lpDialogFunc, dwInitParam);
  });
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  auto* dialog = coredll::IsWindowHandle(hDlg) ? dynamic_cast<coredll::DialogWindow*>(hDlg) : nullptr;
  if (!dialog) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dialog->End(nResult);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  auto* dialog = coredll::IsWindowHandle(hDlg) ? dynamic_cast<coredll::Window*>(hDlg) : nullptr;
  HWND item = dialog ? dialog->Child(nIDDlgItem) : nullptr;
  if (!item) SetLastError(ERROR_INVALID_PARAMETER);
  return item;
}

HWND WINAPI SetFocus(HWND hWnd) {
  coredll::DialogWindow* dialog = coredll::activeDialog;
  if (!dialog || !coredll::IsWindowHandle(hWnd)) return nullptr;
  return dialog->SetFocusTo(hWnd);
}
