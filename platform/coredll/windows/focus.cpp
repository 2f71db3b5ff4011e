// coredll, window half: the keyboard focus and the active window of the program's thread, as the
// window manager keeps them, and the device's front, which programs share: the active window is
// the program's only while one of its windows is in front of the device.
#include <utility>

#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "dialogs.h"
#include "window.h"

namespace coredll {
namespace {

// All belong to the program's one thread, which alone moves them.
HWND focus = nullptr;
HWND active = nullptr;
// The device's front as this program last followed it or put it there.
uint32_t deviceFront = 0;
// The window that was active when another program's window came in front.
HWND activeWhenLeft = nullptr;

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
  if (activeWhenLeft == &going) activeWhenLeft = nullptr;
}

HWND ActiveWindow() { return active; }

namespace {

// The top-level window by which the device knows the program's window: a dialog by its own, a
// box by the dialog on top, if one is.
uint32_t DeviceWindowOf(HWND window) {
  if (auto* dialog = dynamic_cast<DialogWindow*>(OwnWindowOf(window))) return dialog->DeviceId();
  const DialogWindow* top = TopDialog();
  return top ? top->DeviceId() : 0;
}

// Another program's window has come in front: as the window manager deactivates a thread that
// loses the foreground, the active window hears WA_INACTIVE, then the focus goes. The window on
// the other side of an activation is never named across programs: lParam is NULL.
void LeaveFront() {
  if (!active) return;
  activeWhenLeft = active;
  Activate(nullptr);
  MoveFocus(nullptr);
}

// The window that was active comes back, else the window brought in front. A box, which has no
// procedure to give itself the focus, takes it as it did coming up.
void ComeToFront(uint32_t front) {
  if (active) return;
  HWND window = std::exchange(activeWhenLeft, nullptr);
  if (auto* dialog = dynamic_cast<DialogWindow*>(OwnWindowOf(window)); !window || (dialog && dialog->Ended())) {
    window = OwnTopLevelWindow(front);
  }
  Activate(window);
  if (window && !dynamic_cast<DialogWindow*>(window) && !FocusWindow()) MoveFocus(window);
}

}  // namespace

void TakeDeviceFront(uint32_t id) {
  if (id == 0) return;
  device::Program::CurrentKernel().BringToFront(id);
  deviceFront = id;
}

void FollowDeviceFront() {
  const uint32_t front = device::Program::CurrentKernel().FrontWindow();
  if (front == deviceFront) return;
  deviceFront = front;
  if (OwnTopLevelWindow(front)) {
    ComeToFront(front);
  } else {
    LeaveFront();
  }
}

uint32_t FollowedDeviceFront() { return deviceFront; }

void Activate(HWND window) {
  const HWND previous = active;
  if (window == previous) return;
  active = window;
  if (window) TakeDeviceFront(DeviceWindowOf(window));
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
