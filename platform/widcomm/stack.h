// widcomm: the stack's answers to the messages that its tray window takes, from the device's radio
// and stack: the answers of the stand-in's tray and of the tray that the device runs under Wine.
#pragma once

#include <windows.h>

#include <string_view>

namespace widcomm {

// The stack's messages, by the names under which it registers them.
enum class StackMessage { Status = 0, RadioOn, RadioOff };
inline constexpr std::u16string_view kMessageNames[] = {u"WIDCOMM_WM_GETSTACKSTATUS", u"WIDCOMM_WM_BTRADIO_ON",
                                                        u"WIDCOMM_WM_BTRADIO_OFF"};

// The radio's status (1 on, 4 off), or whether a switching command was done (1) or refused (0).
LRESULT Answer(StackMessage message);

}  // namespace widcomm
