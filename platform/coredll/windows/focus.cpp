// coredll, window half: the keyboard focus and the active window of the program's thread, as the
// window manager keeps them.
#include "coredll/calls.h"
#include "dialogs.h"
#include "window.h"

namespace coredll {
namespace {

// Both belong to the program's one thread, which alone moves them.
HWND focus = nullptr;
HWND active = nullptr;

Window* OwnWindowOf(HWND window) { return IsWindowHandle(window) ? dynamic_cast<Window*>(window) : nullptr; }

bool IsWithin(HWND window, const Window& top) {
  for (const Window* w = OwnWindowOf(window); w; w = w->Parent()) {
    if (w == &top) return true;
  }
  return false;
}

}  // namespace

HWND FocusWindow() { return focus; }

// The window that loses the focus hears of it first, then the one that gains it.
HWND MoveFocus(HWND window) {
  const HWND previous = focus;
  if (window == previous) return previous;
  focus = window;
  if (Window* lost = OwnWindowOf(previous)) lost->FocusChanged(false);
  if (Window* gained = OwnWindowOf(window); gained && focus == window) gained->FocusChanged(true);
  return previous;
}

void ForgetWindow(const Window& going) {
  if (IsWithin(focus, going)) focus = nullptr;
  if (active == &going) active = nullptr;
}

HWND ActiveWindow() { return active; }

void Activate(HWND window) {
  const HWND previous = active;
  if (window == previous) return;
  active = window;
  if (auto* dialog = dynamic_cast<DialogWindow*>(OwnWindowOf(previous))) {
    dialog->Deliver(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  if (auto* dialog = dynamic_cast<DialogWindow*>(OwnWindowOf(window)); dialog && active == window) {
    dialog->Deliver(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  }
}

}  // namespace coredll

// A window of this program takes the focus; NULL takes it away. The answer is the window that
// had it.
HWND WINAPI SetFocus(HWND hWnd) {
  return coredll::Guarded("SetFocus", static_cast<HWND>(nullptr), [&]() -> HWND {
    if (hWnd && !coredll::OwnWindowOf(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    return coredll::MoveFocus(hWnd);
  });
}
