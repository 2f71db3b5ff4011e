// coredll, window half: what a program's own window tells of itself: its class, style and
// identifier as created, and its place among its siblings.
#include "coredll/calls.h"
#include "window.h"

namespace {

// The program's own window that a handle names; nullptr, with the error set, for anything else:
// for a handle that names no window, `noWindow`.
coredll::Window* OwnWindow(std::string_view call, HWND window, DWORD noWindow = ERROR_INVALID_WINDOW_HANDLE) {
  if (!coredll::IsWindowHandle(window)) {
    SetLastError(noWindow);
    return nullptr;
  }
  auto* own = dynamic_cast<coredll::Window*>(window);
  if (!own) {
    device::Complain(std::string(call) + ": windows of other programs are not implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  }
  return own;
}

HWND NextSibling(const coredll::Window& window) {
  const coredll::Window* parent = window.Parent();
  if (!parent) return nullptr;
  const auto& siblings = parent->Children();
  for (size_t i = 0; i + 1 < siblings.size(); ++i) {
    if (siblings[i].get() == &window) return siblings[i + 1].get();
  }
  return nullptr;
}

}  // namespace

// The first child is the first control of the template, and each next one follows it there.
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  return coredll::Guarded("GetWindow", static_cast<HWND>(nullptr), [&]() -> HWND {
    const coredll::Window* window = OwnWindow("GetWindow", hWnd);
    if (!window) return nullptr;
    switch (uCmd) {
      case GW_CHILD:
        return window->Children().empty() ? nullptr : window->Children().front().get();
      case GW_HWNDNEXT:
        return NextSibling(*window);
      default:
        device::Complain("GetWindow: relation " + std::to_string(uCmd) + " is not implemented");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
  });
}

// Copies at most nMaxCount - 1 characters and a terminator; answers how many were copied. A
// handle that names no window is an invalid parameter here, as Wine answers it; the platform
// documents no error.
int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  return coredll::Guarded("GetClassNameW", 0, [&]() -> int {
    const coredll::Window* window = OwnWindow("GetClassNameW", hWnd, ERROR_INVALID_PARAMETER);
    if (!window) return 0;
    if (!lpClassName || nMaxCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return static_cast<int>(coredll::CopyTerminated(window->ClassName(), lpClassName, static_cast<size_t>(nMaxCount)));
  });
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  return coredll::Guarded("GetWindowLongW", 0, [&]() -> LONG {
    const coredll::Window* window = OwnWindow("GetWindowLongW", hWnd);
    if (!window) return 0;
    switch (nIndex) {
      case GWL_STYLE:
        return static_cast<LONG>(window->Style());
      case GWL_ID:
        return window->Id();
      default:
        device::Complain("GetWindowLongW: index " + std::to_string(nIndex) + " is not implemented");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
  });
}

// A control's identifier as its template gives it, a 16-bit word; 0 for a window without a parent.
int WINAPI GetDlgCtrlID(HWND hWnd) {
  return coredll::Guarded("GetDlgCtrlID", 0, [&]() -> int {
    const coredll::Window* window = OwnWindow("GetDlgCtrlID", hWnd);
    if (!window) return 0;
    return window->Parent() ? window->Id() : 0;
  });
}
