// widcomm: the stack's tray window and its radio commands.
#include "tray.h"

#include "device/device.h"

namespace widcomm {
namespace {

constexpr intptr_t kStatusRadioOn = 1;
constexpr intptr_t kCommandDone = 1;

intptr_t SwitchRadio(bool on) {
  device::Program::CurrentImage().Update([&](device::State& state) { state.radioOn = on; });
  return kCommandDone;
}

}  // namespace

bool TrayRunning() { return device::Program::CurrentImage().Read().stack == device::Stack::Widcomm; }

std::optional<intptr_t> TrayAnswer(std::u16string_view messageName) {
  if (messageName == u"WIDCOMM_WM_GETSTACKSTATUS") {
    return device::Program::CurrentImage().Read().radioOn ? kStatusRadioOn : kStatusRadioOff;
  }
  if (messageName == u"WIDCOMM_WM_BTRADIO_ON") return SwitchRadio(true);
  if (messageName == u"WIDCOMM_WM_BTRADIO_OFF") return SwitchRadio(false);
  return std::nullopt;
}

}  // namespace widcomm
