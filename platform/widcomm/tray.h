// The WIDCOMM Bluetooth stack's tray window, played inside the process that talks to it. The
// stack runs when the device says so; its window answers the stack's registered messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace widcomm {

inline constexpr std::u16string_view kTrayClass = u"WCE_BTTRAY";

// The status answer of a stack whose radio is off; any other status means on.
inline constexpr intptr_t kStatusRadioOff = 4;

// True when the device runs this stack, so that its tray window exists.
bool TrayRunning();

// The tray window's answer to the registered message of that name; nullopt for a message that
// the stack does not know.
std::optional<intptr_t> TrayAnswer(std::u16string_view messageName);

}  // namespace widcomm
