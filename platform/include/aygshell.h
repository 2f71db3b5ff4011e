// The Windows Mobile shell library (aygshell): the menu bar and full-screen dialogs.
#pragma once

#include <windows.h>

// Menu-bar data: a button with no image, enabled, sized to its text, without a submenu.
#define I_IMAGENONE (-2)
#define TBSTATE_ENABLED 0x04
#define TBSTYLE_AUTOSIZE 0x0010
#define NOMENU 0xFFFF

#ifndef RC_INVOKED

typedef DWORD COLORREF;

typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // 36 on the phone, whose pointers are 32 bits wide
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

// Creates the menu bar of hwndParent from the menu-bar data nToolBarId of hInstRes; its buttons
// send their commands to hwndParent. The new bar is answered in hwndMB.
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

#endif  // RC_INVOKED
