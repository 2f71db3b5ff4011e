// What a Pocket PC program finds in its platform's headers and the desktop's headers lack:
// the calls that only the phone has, with their types and values, declared from the phone's
// documentation for a build against the desktop's headers.
//
// It is the one header of ours in that build. Every source of the system gets it first
// (-include), because on the phone <windows.h> itself declares the runtime's wide streams and
// strings, which the desktop keeps in <stdio.h>, <stdlib.h> and <wchar.h>. The phone's own
// header names (<ril.h>, <notify.h>, <aygshell.h>, <bthutil.h>) are one-line files that the
// build makes, each including this one, so that the #include lines resolve and the resource
// compiler, which is given no -include, finds the menu bar's values through <aygshell.h>.
#pragma once

#include <windows.h>
#include <commctrl.h>

// ---- aygshell: the menu bar's data -------------------------------------------------------------

// A menu-bar button without a submenu.
#define NOMENU 0xFFFF

#ifndef RC_INVOKED

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

// The phone's entry takes its command line as wide text: the desktop calls that entry wWinMain. A
// runtime whose start-up code calls the entry itself names it.
#ifdef PHONE_PROGRAM_ENTRY
#define WinMain PHONE_PROGRAM_ENTRY
#else
#define WinMain wWinMain
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- aygshell: the menu bar and full-screen dialogs --------------------------------------------

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi);

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008

typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);

// ---- ril: the radio interface layer ------------------------------------------------------------

typedef HANDLE HRIL;

typedef void(CALLBACK* RILRESULTCALLBACK)(
    DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD dwParam);
typedef void(CALLBACK* RILNOTIFYCALLBACK)(DWORD dwCode, const void* lpData, DWORD cbData, DWORD dwParam);

#define RIL_NCLASS_ALL 0xFFFFFFFF

#define MAXLENGTH_BCCH 48
#define MAXLENGTH_NMR 16

typedef struct rilcelltowerinfo_tag {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwMobileCountryCode;
    DWORD dwMobileNetworkCode;
    DWORD dwLocationAreaCode;
    DWORD dwCellID;
    DWORD dwBaseStationID;
    DWORD dwBroadcastControlChannel;
    DWORD dwRxLevel;
    DWORD dwRxLevelFull;
    DWORD dwRxLevelSub;
    DWORD dwRxQuality;
    DWORD dwRxQualityFull;
    DWORD dwRxQualitySub;
    DWORD dwIdleTimeSlot;
    DWORD dwTimingAdvance;
    DWORD dwGPRSCellID;
    DWORD dwGPRSBaseStationID;
    DWORD dwNumBCCH;
    BYTE rgbBCCH[MAXLENGTH_BCCH];
    BYTE rgbNMR[MAXLENGTH_NMR];
} RILCELLTOWERINFO, *LPRILCELLTOWERINFO;

HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
    DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil);
HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil);
HRESULT WINAPI RIL_Deinitialize(HRIL hRil);

// ---- bthutil: the Bluetooth utility library ----------------------------------------------------

#define BTH_POWER_OFF 0

int WINAPI BthSetMode(DWORD dwMode);
int WINAPI BthGetMode(DWORD* pdwMode);

// ---- coredll: the notification service ---------------------------------------------------------

#define NOTIFICATION_EVENT_NONE 0
#define NOTIFICATION_EVENT_WAKEUP 11

BOOL WINAPI CeRunAppAtTime(LPCWSTR pwszAppName, SYSTEMTIME* lpTime);
BOOL WINAPI CeRunAppAtEvent(LPCWSTR pwszAppName, LONG lWhichEvent);

// ---- coredll: events and files -----------------------------------------------------------------

// The phone sets, resets and pulses an event through this one call.
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

BOOL WINAPI EventModify(HANDLE hEvent, DWORD func);

BOOL WINAPI DeleteAndRenameFile(LPCWSTR lpszDestFile, LPCWSTR lpszSourceFile);

// ---- coredll: the shell's folders and shortcuts ------------------------------------------------

#define CSIDL_STARTUP 0x0007

// The phone's call has no A and W forms: it is the wide one under its plain name.
BOOL WINAPI SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);
DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget);

#ifdef __cplusplus
}
#endif

#endif // RC_INVOKED
