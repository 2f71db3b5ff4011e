// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <string>

#include "device/device.h"
#include "device/log.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

constexpr std::string_view kSetMode = device::logged::kBthSetMode;
constexpr std::string_view kGetMode = device::logged::kBthGetMode;

}  // namespace

int WINAPI BthSetMode(DWORD dwMode) {
  return device::Guarded(kSetMode, kReadFailed, [&]() -> int {
    device::SwitchRadio(dwMode != BTH_POWER_OFF);
    device::Log(std::string(kSetMode) + " " + std::to_string(dwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}

// A device whose library cannot read the mode leaves the caller's word as it was.
int WINAPI BthGetMode(DWORD* pdwMode) {
  return device::Guarded(kGetMode, kReadFailed, [&]() -> int {
    const device::State state = device::Program::CurrentImage().Read();
    if (state.stack == device::Stack::BthutilReadFails || !pdwMode) {
      device::Log(std::string(kGetMode) + std::string(device::logged::kArrow) + std::string(device::logged::kFailed));
      return kReadFailed;
    }
    *pdwMode = state.radioOn ? BTH_CONNECTABLE : BTH_POWER_OFF;
    device::Log(std::string(kGetMode) + std::string(device::logged::kArrow) + std::to_string(*pdwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}
