// coredll: the cursor, which the phone shows as its wait indicator.
#include "cursors.h"
#include "coredll.h"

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

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  const HCURSOR previous = std::exchange(coredll::currentCursor, hCursor);
  if (coredll::cursorWatcher) coredll::cursorWatcher();
  return previous;
}
