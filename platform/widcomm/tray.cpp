// widcomm: the WIDCOMM Bluetooth stack's tray, a program of the device whose one window, of the
// class WCE_BTTRAY, answers the stack's registered messages: the radio's status, and the
// commands that switch the radio. The device runs it for as long as its stack is this one.
#include <windows.h>

#include "coredll/served_window.h"
#include "device/device.h"
#include "device/kernel/kernel.h"
#include "device/tray.h"
#include "stack.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  UINT messages[std::size(widcomm::kMessageNames)];
  for (size_t i = 0; i < std::size(messages); ++i) {
    messages[i] = RegisterWindowMessageW(widcomm::kMessageNames[i].data());
  }
  coredll::ServeTopLevelWindow(device::tray::kWindowClass, u"", [&](UINT message, WPARAM, LPARAM) -> LRESULT {
    for (size_t i = 0; i < std::size(messages); ++i) {
      if (message == messages[i]) {
        return widcomm::Answer(static_cast<widcomm::StackMessage>(i), device::Program::CurrentKernel().MessageSender());
      }
    }
    return 0;  // a message the stack does not know
  });
}
