// coredll: registered window messages, which are device-wide, and sending messages to windows.
#include "coredll.h"
#include "device/kernel/kernel.h"
#include "windowing.h"

namespace coredll {

std::u16string RegisteredMessageName(UINT message) { return device::Program::CurrentKernel().MessageName(message); }

}  // namespace coredll

// The same name gives the same number in every program on the device.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  return coredll::Guarded("RegisterWindowMessageW", 0u, [&]() -> UINT {
    if (!lpString || !*lpString) {
      SetLastError(ERROR_INVALID_PARAMETER);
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
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    const LRESULT answer = hWnd->Deliver(Msg, wParam, lParam);
    if (!hWnd->OfAnotherProgram()) return answer;
    const std::u16string name = coredll::RegisteredMessageName(Msg);
    device::Log("SendMessageW " + hWnd->LogName() + " " +
                (name.empty() ? std::to_string(Msg) : device::LogQuote(name)) + " -> " + std::to_string(answer));
    return answer;
  });
}
