// widcomm: the stack's answers to the messages that its tray window takes, from the device's radio
// and stack: the answers of the stand-in's tray and of the tray that the device runs under Wine.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "device/log.h"
#include "device/tray.h"

namespace widcomm {

// The stack's messages, by the names under which it registers them.
enum class StackMessage { Status = 0, RadioOn, RadioOff };
inline constexpr std::u16string_view kMessageNames[] = {device::tray::kStatusMessage, device::tray::kRadioOnMessage,
                                                        device::tray::kRadioOffMessage};

// The radio's status (device::tray::kStatusRadioOn or kStatusRadioOff), or whether a switching
// command was done or refused; a change of the radio is logged for `sender`, the program whose
// message it answers (nullopt: one that runs no program).
LRESULT Answer(StackMessage message, const std::optional<device::LoggedProcess>& sender);

}  // namespace widcomm
