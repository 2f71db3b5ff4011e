// widcomm: the stack's answers, on the device's radio.
#include "stack.h"

#include "device/device.h"

namespace widcomm {
namespace {

namespace tray = device::tray;

// A stack that refuses its commands leaves the radio as it is. The change is the sender's doing,
// and its line says so.
LRESULT Switch(bool on, const std::optional<device::LoggedProcess>& sender) {
  const device::Image& image = device::Program::CurrentImage();
  if (image.Read().stack == device::Stack::WidcommRefuses) return tray::kCommandRefused;
  device::TurnRadio(on, sender);
  return tray::kCommandDone;
}

// The status of a radio that is on is the one the owner chose for this tray.
LRESULT Status() {
  const device::State state = device::Program::CurrentImage().Read();
  return device::IsOn(state.radio) ? state.trayStatus : tray::kStatusRadioOff;
}

}  // namespace

LRESULT Answer(StackMessage message, const std::optional<device::LoggedProcess>& sender) {
  switch (message) {
    case StackMessage::Status:
      return Status();
    case StackMessage::RadioOn:
      return Switch(true, sender);
    case StackMessage::RadioOff:
      return Switch(false, sender);
  }
  return 0;
}

}  // namespace widcomm
