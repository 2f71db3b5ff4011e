// coredll, window half: the person at the terminal, through the screen library: the plain view of
// the program's windows that it is handed, and the person's actions that it hands back. A program
// that links this file has the screen (see person.h).
#include "person.h"

#include <string>

#include "controls.h"
#include "coredll/calls.h"
#include "coredll/module.h"
#include "cursors.h"
#include "dialogs.h"
#include "msgbox.h"
#include "screen/screen.h"
#include "window.h"

namespace coredll {
namespace {

// The static styles' alignment field: SS_LEFT, SS_CENTER, SS_RIGHT, or another kind of static.
constexpr DWORD kStaticAlignMask = 0x0003;

display::Control::Align AlignOf(DWORD style) {
  switch (style & kStaticAlignMask) {
    case SS_CENTER:
      return display::Control::Align::Center;
    case SS_RIGHT:
      return display::Control::Align::Right;
    default:
      return display::Control::Align::Left;
  }
}

display::MessageBox::Icon IconOf(UINT icon) {
  switch (icon) {
    case MB_ICONHAND:
      return display::MessageBox::Icon::Error;
    case MB_ICONQUESTION:
      return display::MessageBox::Icon::Question;
    case MB_ICONEXCLAMATION:
      return display::MessageBox::Icon::Warning;
    case MB_ICONINFORMATION:
      return display::MessageBox::Icon::Information;
    default:
      return display::MessageBox::Icon::None;
  }
}

display::Control ViewOf(const Window& window) {
  display::Control control;
  control.id = window.Id();
  const DWORD style = window.Style();
  control.visible = (style & WS_VISIBLE) != 0;
  control.disabled = (style & WS_DISABLED) != 0;
  control.align = AlignOf(style);
  const Placement& place = window.Place();
  control.placement = {place.x, place.y, place.cx, place.cy};
  control.text = window.Text();
  if (const auto* button = dynamic_cast<const Button*>(&window)) {
    switch (button->ButtonKind()) {
      case Button::Kind::Push:
        control.kind = display::Control::Kind::PushButton;
        break;
      case Button::Kind::AutoCheckBox:
        control.kind = display::Control::Kind::CheckBox;
        control.checked = button->Checked();
        break;
      case Button::Kind::GroupBox:
        control.kind = display::Control::Kind::GroupBox;
        break;
    }
  } else if (const auto* list = dynamic_cast<const ComboBox*>(&window)) {
    control.kind = display::Control::Kind::ComboBox;
    control.itemCount = list->Items().Size();
    control.item = [list](size_t index) -> std::u16string_view { return list->Items().At(index); };
    control.selection = list->Selection();
  }
  return control;
}

display::View CurrentView() {
  display::View view;
  if (const DialogWindow* dialog = TopDialog()) {
    display::Dialog& shown = view.dialog.emplace();
    shown.identity = dialog;
    shown.title = dialog->Text();
    for (const auto& child : dialog->Children()) {
      if (FocusWindow() == child.get()) shown.focus = shown.controls.size();
      shown.controls.push_back(ViewOf(*child));
    }
    for (Window::Command& command : dialog->Commands()) shown.softKeys.push_back({command.id, std::move(command.text)});
  }
  if (const MessageBox* box = OpenMessageBox()) {
    auto buttons = display::MessageBox::Buttons::Ok;
    if (box->buttons == MB_YESNO) buttons = display::MessageBox::Buttons::YesNo;
    if (box->buttons == MB_OKCANCEL) buttons = display::MessageBox::Buttons::OkCancel;
    view.box = display::MessageBox{box->text, box->caption, buttons, IconOf(box->icon), box->owned};
  }
  view.waiting = WaitCursorShown();
  return view;
}

class ProgramHost final : public display::Host {
 public:
  display::View Current() const override { return CurrentView(); }

  // The screen's loop looks at the device's front as often as it runs the timers: it shows the
  // activation and the focus that another program's window took, or gave back, within its
  // longest wait for a key.
  void RunDueTimers() override {
    FollowDeviceFront();
    coredll::RunDueTimers();
  }

  std::optional<std::chrono::milliseconds> UntilNextTimer() const override {
    const auto due = NextTimerDue();
    if (!due) return std::nullopt;
    const device::DeviceTime now = device::Program::CurrentImage().Now();
    if (*due <= now) return std::chrono::milliseconds{0};
    return std::chrono::ceil<std::chrono::milliseconds>(
        device::Program::CurrentImage().Clock().RealDuration(*due - now));
  }

  // The screen is the device's: its notices are the device command's lines.
  void Complain(std::string_view text) const override { device::Notice(text); }
};

ProgramHost host;
// The screen that holds the terminal, once it is open.
display::Terminal* terminal = nullptr;

Action::Kind KindOf(display::Action::Kind kind) {
  switch (kind) {
    case display::Action::Kind::Click:
      return Action::Kind::Click;
    case display::Action::Kind::Menu:
      return Action::Kind::Menu;
    case display::Action::Kind::Toggle:
      return Action::Kind::Toggle;
    case display::Action::Kind::Select:
      return Action::Kind::Select;
    case display::Action::Kind::Answer:
      return Action::Kind::Answer;
    case display::Action::Kind::Tab:
      return Action::Kind::Tab;
  }
  return Action::Kind::Show;
}

Action::Reply ReplyOf(display::Action::Reply reply) {
  switch (reply) {
    case display::Action::Reply::Yes:
      return Action::Reply::Yes;
    case display::Action::Reply::No:
      return Action::Reply::No;
    case display::Action::Reply::Ok:
      return Action::Reply::Ok;
    case display::Action::Reply::Cancel:
      return Action::Reply::Cancel;
  }
  return Action::Reply::Ok;
}

class TerminalPerson final : public Person {
 public:
  TerminalPerson() { LinkPerson(*this); }

  bool Open() override {
    terminal = display::OpenTerminal(host);
    if (!terminal) return false;
    // A wait cursor matters while the program is busy and asks the person nothing.
    WatchCursor([] { terminal->Draw(); });
    // The terminal comes back as it was found before anything more is written to it.
    BeforeProgramEnd(ReleaseTerminal);
    return true;
  }

  Action Next() override {
    const display::Action done = terminal->NextAction();
    Action action;
    action.kind = KindOf(done.kind);
    action.id = done.id;
    action.index = done.index;
    action.reply = ReplyOf(done.reply);
    action.tapped = done.tapped;
    return action;
  }

  void Release() override {
    if (terminal) terminal->Release();
  }
};

// Registers the screen's person as the program starts.
TerminalPerson person;

}  // namespace
}  // namespace coredll
