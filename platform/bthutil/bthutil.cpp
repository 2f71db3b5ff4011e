// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <string>

#include "device/device.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

}  // namespace

int WINAPI BthSetMode(DWORD dwMode) {
  return device::Guarded("bthutil#1", kReadFailed, [&]() -> int {
    device::Program::CurrentImage().Update([&](device::State& state) { state.radioOn = dwMode != BTH_POWER_OFF; });
    device::Log("bthutil#1 " + std::to_string(dwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}

// A device whose library cannot read the mode leaves the caller's word as it was.
int WINAPI BthGetMode(DWORD* pdwMode) {
  return device::Guarded("bthutil#2", kReadFailed, [&]() -> int {
    const device::State state = device::Program::CurrentImage().Read();
    if (state.stack == device::Stack::BthutilReadFails || !pdwMode) {
      device::Log("bthutil#2 -> failed");
      return kReadFailed;
    }
    *pdwMode = state.radioOn ? BTH_CONNECTABLE : BTH_POWER_OFF;
    device::Log("bthutil#2 -> " + std::to_string(*pdwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}
