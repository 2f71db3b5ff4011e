//======================================================================
// radio.h - The Bluetooth radio, through the WIDCOMM stack where it runs, else bthutil
//======================================================================
#pragma once

#include <windows.h>

BOOL IsRadioOn();

// TRUE when the radio already was on, when the utility library was told (its result is not
// known), or when the stack's tray window confirmed; FALSE when the tray window answered 0.
BOOL TurnRadioOn();

// The mirror of TurnRadioOn.
BOOL TurnRadioOff();
