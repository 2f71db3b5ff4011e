// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <optional>
#include <string>

#include "device/device.h"
#include "device/log.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

constexpr std::string_view kSetMode = device::logged::kBthSetMode;
constexpr std::string_view kGetMode = device::logged::kBthGetMode;

// The modes of the library's numbering; nullopt for a number that names none.
std::optional<device::RadioMode> ModeOf(DWORD mode) {
  switch (mode) {
    case BTH_POWER_OFF:
      return device::RadioMode::Off;
    case BTH_CONNECTABLE:
      return device::RadioMode::Connectable;
    case BTH_DISCOVERABLE:
      return device::RadioMode::Discoverable;
    default:
      return std::nullopt;
  }
}

DWORD NumberOf(device::RadioMode mode) {
  switch (mode) {
    case device::RadioMode::Off:
      return BTH_POWER_OFF;
    case device::RadioMode::Connectable:
      return BTH_CONNECTABLE;
    case device::RadioMode::Discoverable:
      return BTH_DISCOVERABLE;
  }
  return BTH_POWER_OFF;
}

}  // namespace

// A mode outside the library's numbering is refused, and a device whose library's command times
// out leaves the radio as it was; either answers with its error, which the line shows.
int WINAPI BthSetMode(DWORD dwMode) {
  return device::Guarded(kSetMode, kReadFailed, [&]() -> int {
    const auto mode = ModeOf(dwMode);
    int result = ERROR_SUCCESS;
    if (!mode) {
      result = ERROR_INVALID_PARAMETER;
    } else if (device::Program::CurrentImage().Read().stack == device::Stack::BthutilSetTimesOut) {
      result = ERROR_TIMEOUT;
    } else {
      device::SwitchRadio(*mode);
    }
    device::Log(std::string(kSetMode) + " " + std::to_string(dwMode) +
                (result == ERROR_SUCCESS ? "" : std::string(device::logged::kArrow) + std::to_string(result)));
    return result;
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
    *pdwMode = NumberOf(state.radio);
    device::Log(std::string(kGetMode) + std::string(device::logged::kArrow) + std::to_string(*pdwMode));
    return static_cast<int>(ERROR_SUCCESS);
  });
}
