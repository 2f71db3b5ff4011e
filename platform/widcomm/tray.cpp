// widcomm: the WIDCOMM Bluetooth stack's tray, a program of the device whose one window, of the
// class WCE_BTTRAY, answers the stack's registered messages: the radio's status, and the
// commands that switch the radio. The device runs it for as long as its stack is this one.
#include <windows.h>

#include "coredll/served_window.h"
#include "device/device.h"

namespace {

constexpr LRESULT kStatusRadioOn = 1;
constexpr LRESULT kStatusRadioOff = 4;
constexpr LRESULT kCommandDone = 1;
constexpr LRESULT kCommandRefused = 0;

// A stack that refuses its commands leaves the radio as it is.
LRESULT SwitchRadio(bool on) {
  const device::Image& image = device::Program::CurrentImage();
  if (image.Read().stack == device::Stack::WidcommRefuses) return kCommandRefused;
  image.Update([&](device::State& state) { state.radioOn = on; });
  return kCommandDone;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const UINT status = RegisterWindowMessageW(u"WIDCOMM_WM_GETSTACKSTATUS");
  const UINT radioOn = RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_ON");
  const UINT radioOff = RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_OFF");
  coredll::ServeTopLevelWindow(u"WCE_BTTRAY", u"", [&](UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == status) return device::Program::CurrentImage().Read().radioOn ? kStatusRadioOn : kStatusRadioOff;
    if (message == radioOn) return SwitchRadio(true);
    if (message == radioOff) return SwitchRadio(false);
    return 0;  // a message the stack does not know
  });
}
