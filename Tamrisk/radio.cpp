//======================================================================
// radio.cpp - The Bluetooth radio, through the WIDCOMM stack where it runs, else bthutil
//======================================================================
#include "radio.h"

#include <bthutil.h>

// The stack is looked up afresh by every operation, so it is preferred whenever it runs.
static const WCHAR c_szTrayClass[] = TEXT("WCE_BTTRAY");
static const WCHAR c_szStatusMessage[] = TEXT("WIDCOMM_WM_GETSTACKSTATUS");
static const WCHAR c_szRadioOnMessage[] = TEXT("WIDCOMM_WM_BTRADIO_ON");
static const WCHAR c_szRadioOffMessage[] = TEXT("WIDCOMM_WM_BTRADIO_OFF");
static const LRESULT c_lStatusRadioOff = 4;

static const DWORD c_dwModeOn = 1;

//----------------------------------------------------------------------
// IsRadioOn
//
BOOL IsRadioOn()
{
    UINT uStatusMessage = RegisterWindowMessageW(c_szStatusMessage);
    HWND hwndTray = FindWindowW(c_szTrayClass, NULL);
    if (hwndTray)
        return SendMessageW(hwndTray, uStatusMessage, 0, 0) != c_lStatusRadioOff;

    // Preset, so that a mode the library could not read counts as off rather than as whatever
    // the word held.
    DWORD dwMode = BTH_POWER_OFF;
    BthGetMode(&dwMode);
    return dwMode != BTH_POWER_OFF;
}

//----------------------------------------------------------------------
// SwitchRadio - the message name is registered even when no tray window exists
//
static BOOL SwitchRadio(LPCWSTR pszMessage, DWORD dwMode)
{
    UINT uMessage = RegisterWindowMessageW(pszMessage);
    HWND hwndTray = FindWindowW(c_szTrayClass, NULL);
    if (hwndTray)
        return SendMessageW(hwndTray, uMessage, 0, 0) != 0;

    BthSetMode(dwMode);
    return TRUE;
}

//----------------------------------------------------------------------
// TurnRadioOn
//
BOOL TurnRadioOn()
{
    return IsRadioOn() || SwitchRadio(c_szRadioOnMessage, c_dwModeOn);
}

//----------------------------------------------------------------------
// TurnRadioOff
//
BOOL TurnRadioOff()
{
    return !IsRadioOn() || SwitchRadio(c_szRadioOffMessage, BTH_POWER_OFF);
}
