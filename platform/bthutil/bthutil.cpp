// bthutil: the platform's Bluetooth utility library, on the device's radio.
#include <bthutil.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "device/device.h"
#include "device/log.h"

namespace {

constexpr int kReadFailed = 1;  // any value but ERROR_SUCCESS

constexpr std::string_view kSetMode = device::logged::kBthSetMode;
constexpr std::string_view kGetMode = device::logged::kBthGetMode;

// The radio's modes as the library numbers them, each at its number.
constexpr device::RadioMode kModes[] = {device::RadioMode::Off, device::RadioMode::Connectable,
                                        device::RadioMode::Discoverable};
static_assert(kModes[BTH_POWER_OFF] == device::RadioMode::Off &&
              kModes[BTH_CONNECTABLE] == device::RadioMode::Connectable &&
              kModes[BTH_DISCOVERABLE] == device::RadioMode::Discoverable);

// nullopt for a number that names no mode.
std::optional<device::RadioMode> ModeOf(DWORD mode) {
  if (mode >= std::size(kModes)) return std::nullopt;
  return kModes[mode];
}

DWORD NumberOf(device::RadioMode mode) {
  return static_cast<DWORD>(std::find(std::begin(kModes), std::end(kModes), mode) - std::begin(kModes));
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
