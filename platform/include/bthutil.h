// The phone's Bluetooth utility library (bthutil.dll), imported by ordinal.
#pragma once

#include <windows.h>

#define BTH_POWER_OFF 0
#define BTH_CONNECTABLE 1
#define BTH_DISCOVERABLE 2

// Ordinal 1: switches the radio to the mode: off, on and connectable, or on, connectable and
// discoverable. ERROR_SUCCESS, or ERROR_TIMEOUT when the controller's command timed out.
int WINAPI BthSetMode(DWORD dwMode);

// Ordinal 2: writes the radio's mode into *pdwMode; 0 (ERROR_SUCCESS) when it could be read.
int WINAPI BthGetMode(DWORD* pdwMode);
