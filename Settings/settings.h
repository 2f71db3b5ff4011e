//======================================================================
// settings.h - The settings program's state, shared by its parts
//======================================================================
#pragma once

#include <windows.h>

extern HWND g_hwndDialog;                // the settings dialog, as its procedure last received it
extern HINSTANCE g_hInstance;            // the program's instance, which holds its resources
extern WCHAR g_szCellListPath[MAX_PATH]; // the cell list beside the program
extern WCHAR g_szSwitcherPath[MAX_PATH]; // the switcher, expected beside the program
extern WCHAR g_szShortcutPath[MAX_PATH]; // the switcher's shortcut in the Startup folder
extern BOOL g_fCellListUnread;           // the stored list is there but could not be read: never replaced

// The commands' text buffer: the current cell, each entry while saving, the shortcut target.
#define COMMAND_TEXT_CCH 280
