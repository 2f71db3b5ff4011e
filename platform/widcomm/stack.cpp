// widcomm: the stack's answers, on the device's radio.
#include "stack.h"

#include "device/device.h"

namespace widcomm {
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

LRESULT Answer(StackMessage message) {
  switch (message) {
    case StackMessage::Status:
      return device::Program::CurrentImage().Read().radioOn ? kStatusRadioOn : kStatusRadioOff;
    case StackMessage::RadioOn:
      return SwitchRadio(true);
    case StackMessage::RadioOff:
      return SwitchRadio(false);
  }
  return 0;
}

}  // namespace widcomm
