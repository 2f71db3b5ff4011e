// The shell's Startup folder and shortcuts (coredll).
#pragma once

#include <windows.h>

#define CSIDL_STARTUP 0x0007

// The path of a special folder, without a trailing backslash; FALSE when there is none.
BOOL WINAPI SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);

// Creates the shortcut file szShortcut that starts szTarget (a command: a program's path, in
// double quotes where it holds spaces, and its arguments).
DWORD WINAPI SHCreateShortcut(LPWSTR szShortcut, LPWSTR szTarget);
