// coredll, window half: registered window messages, which are device-wide, and sending messages to
// windows.
#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "device/log.h"
#include "window.h"

namespace {

// The name under which a message number was registered; empty for an unregistered number.
std::u16string RegisteredMessageName(UINT message) { return device::Program::CurrentKernel().MessageName(message); }

}  // namespace

// The same name gives the same number in every program on the device.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  return coredll::Guarded("RegisterWindowMessageW", 0u, [&]() -> UINT {
    if (!lpString || !*lpString) {
      SetLastError(lpString ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
      return 0;
    }
    const UINT message = device::Program::CurrentKernel().RegisterMessage(coredll::View(lpString));
    if (message == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return message;
  });
}

// A message to a window of another program is delivered to that program, which answers it.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return coredll::Guarded("SendMessageW", static_cast<LRESULT>(0), [&]() -> LRESULT {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    const LRESULT answer = hWnd->Deliver(Msg, wParam, lParam);
    if (!hWnd->OfAnotherProgram()) return answer;
    const std::u16string name = RegisteredMessageName(Msg);
    device::Log(std::string(device::logged::kSendMessage) + " " + hWnd->LogName() + " " +
                (name.empty() ? std::to_string(Msg) : device::LogQuote(name)) + std::string(device::logged::kArrow) +
                std::to_string(answer));
    return answer;
  });
}
