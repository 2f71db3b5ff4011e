// coredll, window half: the cursor, which the phone shows as its wait indicator.
#include "cursors.h"
#include "coredll/calls.h"

#include <utility>

struct HCURSOR__ {};

namespace coredll {
namespace {

HCURSOR__ waitCursor;
HCURSOR currentCursor = nullptr;
void (*cursorWatcher)() = nullptr;

}  // namespace

bool WaitCursorShown() { return currentCursor == &waitCursor; }

void WatchCursor(void (*watcher)()) { cursorWatcher = watcher; }

}  // namespace coredll

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (hInstance || lpCursorName != IDC_WAIT) {
    device::Complain("LoadCursorW: only the system's wait cursor is implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return &coredll::waitCursor;
}

// The phone's one cursor is the wait indicator: on with the wait cursor, off with none.
HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  return coredll::Guarded("SetCursor", static_cast<HCURSOR>(nullptr), [&]() -> HCURSOR {
    if (hCursor && hCursor != &coredll::waitCursor) {
      device::Complain("SetCursor: only the wait cursor and no cursor are implemented");
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    device::Log(hCursor ? "SetCursor wait" : "SetCursor none");
    const HCURSOR previous = std::exchange(coredll::currentCursor, hCursor);
    if (coredll::cursorWatcher) coredll::cursorWatcher();
    return previous;
  });
}
