// coredll for the desktop: a dialog is Wine's, and its user is the device's.
//
// Once Wine's dialog manager has the dialog on the screen, the dialog's procedure hands it to
// the device, which reads the user (a script, or nobody) and passes each action back to be done
// on the program's thread, through Wine's windows: a press of a push button (BM_CLICK), a click of
// a check box, a pick in the combo box with its notification, each by a tap that gives its
// control the focus first, a command of the menu bar, the close. The device ends the handing-over
// once the dialog has ended. For a person at a display the dialog is theirs, and nothing is
// handed over.
#include <string>

#include "coredll.h"

namespace coredll {
namespace {

// A message of this library's own, posted to the dialog.
constexpr UINT kHandOver = WM_APP + 0x2A1;

struct Dialog {
  DLGPROC procedure = nullptr;
  HWND window = nullptr;
  bool handedOver = false;
};

// The program's dialog while it is up; the program shows one at a time.
Dialog dialog;

std::u16string TextOf(HWND window) {
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  const int length = GetWindowTextW(window, reinterpret_cast<LPWSTR>(text.data()), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

channel::Control KindOf(HWND control) {
  const std::u16string name = ClassOf(control);
  if (lstrcmpiW(desktop::Wide(name), L"Static") == 0) return channel::Control::Static;
  if (lstrcmpiW(desktop::Wide(name), L"ComboBox") == 0) return channel::Control::ComboBox;
  if (lstrcmpiW(desktop::Wide(name), L"Button") != 0) return channel::Control::Other;
  switch (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      return channel::Control::PushButton;
    case BS_AUTOCHECKBOX:
      return channel::Control::CheckBox;
    case BS_GROUPBOX:
      return channel::Control::GroupBox;
    default:
      return channel::Control::Other;
  }
}

// Wine's dialog manager hides a dialog as it ends it.
bool Ended() { return !IsWindowVisible(dialog.window); }

// A tap on a control gives it the focus, as a press of the stylus does, before it acts.
void Tap(HWND control, bool tapped) {
  if (tapped) SetFocus(control);
}

channel::Done Click(int id, bool tapped) {
  const HWND button = GetDlgItem(dialog.window, id);
  const channel::Control kind = button ? KindOf(button) : channel::Control::Other;
  if (kind == channel::Control::GroupBox) return channel::Done::GroupBox;
  if (kind != channel::Control::PushButton && kind != channel::Control::CheckBox) return channel::Done::NoControl;
  Tap(button, tapped);
  SendMessageW(button, BM_CLICK, 0, 0);
  return channel::Done::Done;
}

channel::Done Toggle(int id, bool tapped) {
  const HWND box = GetDlgItem(dialog.window, id);
  const channel::Control kind = box ? KindOf(box) : channel::Control::Other;
  if (kind == channel::Control::CheckBox) {
    Tap(box, tapped);
    SendMessageW(box, BM_CLICK, 0, 0);
    return channel::Done::Done;
  }
  const bool button = kind == channel::Control::PushButton || kind == channel::Control::GroupBox;
  return button ? channel::Done::NotCheckBox : channel::Done::NoControl;
}

// A pick as the person's makes it: the selection moves, and the box tells the dialog.
channel::Done Select(int id, int index, bool tapped) {
  const HWND list = GetDlgItem(dialog.window, id);
  if (!list || KindOf(list) != channel::Control::ComboBox) return channel::Done::NoControl;
  if (index < 0 || index >= SendMessageW(list, CB_GETCOUNT, 0, 0)) return channel::Done::NoItem;
  Tap(list, tapped);
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  return channel::Done::Done;
}

channel::Done Perform(channel::Act act, int id, int index, bool tapped) {
  switch (act) {
    case channel::Act::Click:
      return Click(id, tapped);
    case channel::Act::Toggle:
      return Toggle(id, tapped);
    case channel::Act::Select:
      return Select(id, index, tapped);
    case channel::Act::Command:
      SendMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return channel::Done::Done;
    case channel::Act::Close:
      SendMessageW(dialog.window, WM_CLOSE, 0, 0);
      return channel::Done::Done;
    case channel::Act::End:
      EndDialog(dialog.window, 0);
      return channel::Done::Done;
  }
  return channel::Done::NoControl;
}

channel::Writer OnPerform(channel::Reader& question) {
  const auto act = static_cast<channel::Act>(question.U32());
  const int id = question.I32();
  const int index = question.I32();
  const bool tapped = question.Flag();
  channel::Done done = channel::Done::NoControl;
  if (question.Ok() && dialog.window) done = Perform(act, id, index, tapped);
  if (done == channel::Done::Done && Ended()) done = channel::Done::Ended;
  channel::Writer answer;
  answer.U32(static_cast<uint32_t>(done));
  return answer;
}

void WriteControl(channel::Writer& lines, HWND control) {
  const channel::Control kind = KindOf(control);
  lines.U32(static_cast<uint32_t>(kind)).U32(static_cast<WORD>(GetDlgCtrlID(control))).Text(TextOf(control));
  lines.Flag(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED && kind == channel::Control::CheckBox);
  const LRESULT count = kind == channel::Control::ComboBox ? SendMessageW(control, CB_GETCOUNT, 0, 0) : 0;
  lines.U32(static_cast<uint32_t>(std::max<LRESULT>(count, 0)));
  for (LRESULT i = 0; i < count; ++i) {
    std::u16string item(
        static_cast<size_t>(std::max<LRESULT>(SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0), 0)) +
            1,
        u'\0');
    const LRESULT length =
        SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    lines.Text(item);
  }
  lines.I32(kind == channel::Control::ComboBox ? static_cast<int32_t>(SendMessageW(control, CB_GETCURSEL, 0, 0)) : -1);
  lines.Flag(GetFocus() == control);
}

// The dialog as Wine has it: its title, then its controls in template order, which is the order
// of its children, each with whether it has the focus.
channel::Writer OnShowDialog(channel::Reader&) {
  channel::Writer lines;
  lines.Flag(dialog.window);
  if (!dialog.window) return lines;
  lines.Text(TextOf(dialog.window)).Flag(GetFocus() == dialog.window);
  std::vector<HWND> controls;
  for (HWND child = GetWindow(dialog.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    controls.push_back(child);
  }
  lines.U32(static_cast<uint32_t>(controls.size()));
  for (HWND control : controls) WriteControl(lines, control);
  return lines;
}

INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  dialog.window = hwnd;
  if (message == kHandOver) {
    channel::Writer question;
    question.U64(reinterpret_cast<uintptr_t>(hwnd));
    desktop::Ask(channel::Kind::RunDialog, question);
    return TRUE;
  }
  const INT_PTR result = dialog.procedure(hwnd, message, wParam, lParam);
  // Wine's dialog manager shows a modal dialog once its loop first has nothing to do; the user
  // takes it from there.
  if (message == WM_SHOWWINDOW && wParam && !std::exchange(dialog.handedOver, true))
    PostMessageW(hwnd, kHandOver, 0, 0);
  return result;
}

}  // namespace

HWND ShownDialog() { return dialog.window; }

INT_PTR WINAPI DeviceDialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const auto box = DESKTOP_CALL(L"user32.dll", DialogBoxIndirectParamW);
  if (desktop::ProgramUser() == channel::User::Display || !lpDialogFunc) {
    return box(hInstance, lpTemplate, hWndParent, lpDialogFunc, dwInitParam);
  }
  static bool answering = false;
  if (!std::exchange(answering, true)) {
    desktop::AnswerWith(channel::Kind::Perform, OnPerform);
    desktop::AnswerWith(channel::Kind::ShowDialog, OnShowDialog);
  }
  const Dialog outer = std::exchange(dialog, Dialog{lpDialogFunc, nullptr, false});
  const INT_PTR result = box(hInstance, lpTemplate, hWndParent, DialogProcedure, dwInitParam);
  dialog = outer;
  return result;
}

}  // namespace coredll
