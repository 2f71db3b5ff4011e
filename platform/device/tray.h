// The WIDCOMM stack's tray as the device runs it: its program, its window's class, the stack's
// registered messages and the answers its window gives. The tray answers with them, the device
// command starts and finds the tray by them, and the readers of the log read the radio's status
// with them.
#pragma once

#include <cstdint>
#include <string_view>

namespace device::tray {

inline constexpr std::u16string_view kProgram = u"WidcommTray.exe";
inline constexpr std::u16string_view kWindowClass = u"WCE_BTTRAY";

inline constexpr std::u16string_view kStatusMessage = u"WIDCOMM_WM_GETSTACKSTATUS";
inline constexpr std::u16string_view kRadioOnMessage = u"WIDCOMM_WM_BTRADIO_ON";
inline constexpr std::u16string_view kRadioOffMessage = u"WIDCOMM_WM_BTRADIO_OFF";

// The status's answers: any status but kStatusRadioOff is a radio that is on; a radio that is on
// answers kStatusRadioOn unless the owner has the tray answer another (`tamrisk stack --status`).
inline constexpr intptr_t kStatusRadioOn = 1;
inline constexpr intptr_t kStatusRadioOff = 4;
// A switching command's answers.
inline constexpr intptr_t kCommandDone = 1;
inline constexpr intptr_t kCommandRefused = 0;

}  // namespace device::tray
