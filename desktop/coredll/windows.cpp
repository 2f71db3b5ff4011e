// coredll for the desktop: windows are Wine's; the log records the calls that reach windows of
// other programs, and the wait cursor.
#include "coredll.h"

namespace coredll {

std::u16string ClassOf(HWND window) {
  WCHAR name[256];
  const int length = GetClassNameW(window, name, ARRAYSIZE(name));
  return std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(std::max(length, 0)));
}

namespace {

std::u16string TitleOf(HWND window) {
  WCHAR title[256];
  const int length = GetWindowTextW(window, title, ARRAYSIZE(title));
  return std::u16string(reinterpret_cast<const char16_t*>(title), static_cast<size_t>(std::max(length, 0)));
}

// A registered message's name; empty for a message of the system's. Registered messages share
// their numbers with the names of registered clipboard formats.
std::u16string MessageName(UINT message) {
  if (message < 0xC000 || message > 0xFFFF) return {};
  WCHAR name[256];
  const int length = GetClipboardFormatNameW(message, name, ARRAYSIZE(name));
  return std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(std::max(length, 0)));
}

bool OfAnotherProgram(HWND window) {
  DWORD process = 0;
  return GetWindowThreadProcessId(window, &process) != 0 && process != GetCurrentProcessId();
}

}  // namespace

HWND WINAPI DeviceFindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  const HWND found = DESKTOP_CALL(L"user32.dll", FindWindowW)(lpClassName, lpWindowName);
  Tell(channel::Kind::FindWindow, channel::Writer()
                                      .MaybeText(desktop::MaybeText(lpClassName))
                                      .MaybeText(desktop::MaybeText(lpWindowName))
                                      .Flag(found));
  return found;
}

BOOL WINAPI DeviceSetForegroundWindow(HWND hWnd) {
  const BOOL done = DESKTOP_CALL(L"user32.dll", SetForegroundWindow)(hWnd);
  if (IsWindow(hWnd)) Tell(channel::Kind::SetForeground, channel::Writer().Text(ClassOf(hWnd)).Text(TitleOf(hWnd)));
  return done;
}

// Wine tells the window nothing of who sent the message; the device names the sender to the other
// program's agent while the message is on its way.
LRESULT WINAPI DeviceSendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const bool another = OfAnotherProgram(hWnd);
  if (another) Tell(channel::Kind::Sending, channel::Writer());
  const LRESULT answer = DESKTOP_CALL(L"user32.dll", SendMessageW)(hWnd, Msg, wParam, lParam);
  if (another) {
    Tell(channel::Kind::SendMessage, channel::Writer().Text(ClassOf(hWnd)).Text(MessageName(Msg)).U32(Msg).I64(answer));
  }
  return answer;
}

HCURSOR WINAPI DeviceSetCursor(HCURSOR hCursor) {
  const HCURSOR previous = DESKTOP_CALL(L"user32.dll", SetCursor)(hCursor);
  Tell(channel::Kind::SetCursor, channel::Writer().Flag(hCursor));
  return previous;
}

}  // namespace coredll
