// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <string>

#include "device/device.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

// The library exports its calls by ordinal alone, as the programs import them; the log names
// each by its ordinal and by what it does, so that a reader need not know the numbers.
constexpr const char* kSetMode = "bthutil#1 BthSetMode";
constexpr const char* kGetMode = "bthutil#2 BthGetMode";

}  // namespace

int WINAPI BthSetMode(DWORD dwMode) {
  return device::Guarded(kSetMode, kReadFailed, [&]() -> int {
    device::Program::CurrentImage().Update([&](device::State& state) { state.radioOn = dwMode != BTH_POWER_OFF; });
    device::Log(std::string(kSetMode) + " " + std::to_string(dwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}

// A device whose library cannot read the mode leaves the caller's word as it was.
int WINAPI BthGetMode(DWORD* pdwMode) {
  return device::Guarded(kGetMode, kReadFailed, [&]() -> int {
    const device::State state = device::Program::CurrentImage().Read();
    if (state.stack == device::Stack::BthutilReadFails || !pdwMode) {
      device::Log(std::string(kGetMode) + " -> failed");
      return kReadFailed;
    }
    *pdwMode = state.radioOn ? BTH_CONNECTABLE : BTH_POWER_OFF;
    device::Log(std::string(kGetMode) + " -> " + std::to_string(*pdwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}
