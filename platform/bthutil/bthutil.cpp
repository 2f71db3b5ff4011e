// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <exception>
#include <string>

#include "device/device.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

template <class Body>
int Guarded(const char* call, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    device::Complain(std::string(call) + ": " + error.what());
    return kReadFailed;
  }
}

}  // namespace

int WINAPI BthSetMode(DWORD dwMode) {
  return Guarded("bthutil#1", [&]() -> int {
    device::Program::CurrentImage().Update([&](device::State& state) { state.radioOn = dwMode != BTH_POWER_OFF; });
    device::Log("bthutil#1 " + std::to_string(dwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}

// A device whose library cannot read the mode leaves the caller's word as it was.
int WINAPI BthGetMode(DWORD* pdwMode) {
  return Guarded("bthutil#2", [&]() -> int {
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
