// WidcommTray.exe for the desktop: the WIDCOMM stack's tray, a window of Wine's of the class
// WCE_BTTRAY. Its answers to the stack's registered messages (the radio's status, the commands
// that switch the radio) are the device's, as the stand-in's tray gives them.
#include "device/device.h"

namespace {

constexpr wchar_t kTrayClass[] = L"WCE_BTTRAY";

// The stack's messages, in the order the device numbers them.
UINT stackMessages[3];

LRESULT CALLBACK TrayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (uint32_t which = 0; which < 3; ++which) {
    if (message != stackMessages[which]) continue;
    channel::Writer question;
    question.U32(which);
    const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::TrayMessage, question);
    channel::Reader reader(answer);
    return static_cast<LRESULT>(reader.I64());
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  if (!desktop::Attach()) return 2;
  stackMessages[0] = RegisterWindowMessageW(L"WIDCOMM_WM_GETSTACKSTATUS");
  stackMessages[1] = RegisterWindowMessageW(L"WIDCOMM_WM_BTRADIO_ON");
  stackMessages[2] = RegisterWindowMessageW(L"WIDCOMM_WM_BTRADIO_OFF");
  WNDCLASSW trayClass{};
  trayClass.lpfnWndProc = TrayProcedure;
  trayClass.hInstance = hInstance;
  trayClass.lpszClassName = kTrayClass;
  RegisterClassW(&trayClass);
  if (!CreateWindowW(kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr)) desktop::End(1);
  channel::Writer window;
  window.Text(u"WCE_BTTRAY").Text(u"");
  desktop::Ask(channel::Kind::ShowsWindow, window);
  // The tray answers until the device ends it.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  desktop::End(0);
}
