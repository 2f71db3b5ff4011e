//======================================================================
// dialog.h - The settings dialog
//======================================================================
#pragma once

#include <windows.h>

INT_PTR CALLBACK SettingsDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Shows the serving cell; also the refresh timer's procedure, whose arguments it ignores.
void CALLBACK RefreshCurrentCell(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
