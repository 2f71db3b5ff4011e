// widcomm: the WIDCOMM Bluetooth stack's tray, a program of the device whose one window, of the
// class WCE_BTTRAY, answers the stack's registered messages: the radio's status, and the
// commands that switch the radio. The device runs it for as long as its stack is this one.
#include <windows.h>

#include "coredll/served_window.h"
#include "device/device.h"
#include "device/kernel/kernel.h"
#include "device/log.h"
#include "device/tray.h"

namespace {

namespace tray = device::tray;

// A stack that refuses its commands leaves the radio as it is. The change is the sender's doing,
// and its line says so.
LRESULT SwitchRadio(bool on) {
  const device::Image& image = device::Program::CurrentImage();
  if (image.Read().stack == device::Stack::WidcommRefuses) return tray::kCommandRefused;
  device::TurnRadio(on, device::Program::CurrentKernel().MessageSender());
  return tray::kCommandDone;
}

// The status of a radio that is on is the one the owner chose for this tray.
LRESULT Status() {
  const device::State state = device::Program::CurrentImage().Read();
  return device::IsOn(state.radio) ? state.trayStatus : tray::kStatusRadioOff;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const UINT status = RegisterWindowMessageW(tray::kStatusMessage.data());
  const UINT radioOn = RegisterWindowMessageW(tray::kRadioOnMessage.data());
  const UINT radioOff = RegisterWindowMessageW(tray::kRadioOffMessage.data());
  coredll::ServeTopLevelWindow(tray::kWindowClass, u"", [&](UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == status) return Status();
    if (message == radioOn) return SwitchRadio(true);
    if (message == radioOff) return SwitchRadio(false);
    return 0;  // a message the stack does not know
  });
}
