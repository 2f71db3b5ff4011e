//======================================================================
// main.cpp - The settings program's entry: one instance, one modal dialog
//======================================================================
#include <windows.h>

#include "autorun.h"
#include "dialog.h"
#include "paths.h"
#include "resource.h"
#include "settings.h"

//----------------------------------------------------------------------
// Global Variables
//
HWND g_hwndDialog;                // the settings dialog, as its procedure last received it
HINSTANCE g_hInstance;            // the program's instance, which holds its resources
WCHAR g_szCellListPath[MAX_PATH]; // the cell list beside the program
WCHAR g_szSwitcherPath[MAX_PATH]; // the switcher, expected beside the program
WCHAR g_szShortcutPath[MAX_PATH]; // the switcher's shortcut in the Startup folder
BOOL g_fCellListUnread;           // the stored list is there but could not be read: never replaced

// Created by the first instance and held to its end: a second start finds it in one step, so that
// two starts at once never both open the dialog.
static const WCHAR c_szInstanceName[] = TEXT("TamriskSettings");
static const WCHAR c_szDialogClass[] = TEXT("Dialog");
static const WCHAR c_szDialogTitle[] = TEXT("Settings");
static const WCHAR c_szCellListName[] = TEXT("cells.cfg");
static const WCHAR c_szSwitcherName[] = TEXT("Tamrisk.exe");

//----------------------------------------------------------------------
// AnotherInstanceRuns - the first instance keeps the marker in *phMarker to its end; a marker that
// cannot be made leaves the dialog's window as the only sign of another instance
//
static BOOL AnotherInstanceRuns(HANDLE* phMarker)
{
    *phMarker = CreateEventW(NULL, FALSE, FALSE, c_szInstanceName);
    if (!*phMarker)
        return FindWindowW(c_szDialogClass, c_szDialogTitle) != NULL;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return FALSE;
    CloseHandle(*phMarker);
    *phMarker = NULL;
    return TRUE;
}

//----------------------------------------------------------------------
// ActivateRunningInstance - brings another instance's dialog forward, if it is up
//
static void ActivateRunningInstance()
{
    HWND hwndOther = FindWindowW(c_szDialogClass, c_szDialogTitle);
    if (hwndOther)
        SetForegroundWindow(hwndOther);
}

//----------------------------------------------------------------------
// BuildPaths
//
static void BuildPaths()
{
    SiblingPath(c_szCellListName, g_szCellListPath);
    SiblingPath(c_szSwitcherName, g_szSwitcherPath);
    BuildShortcutPath();
}

//----------------------------------------------------------------------
// RunSettingsDialog - the dialog's result, or -1 when its template cannot be loaded
//
static int RunSettingsDialog()
{
    HRSRC hrsrc = FindResourceW(g_hInstance, MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
    HGLOBAL hTemplate = hrsrc ? LoadResource(g_hInstance, hrsrc) : NULL;
    if (!hTemplate)
        return -1;
    return (int)DialogBoxIndirectParamW(g_hInstance, (LPCDLGTEMPLATE)hTemplate, NULL, SettingsDialogProc, 0);
}

//----------------------------------------------------------------------
// WinMain - the command line is ignored
//
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    // Another instance that is still starting has no window yet: it comes up by itself.
    HANDLE hMarker;
    if (AnotherInstanceRuns(&hMarker)) {
        ActivateRunningInstance();
        return 0;
    }

    g_hInstance = hInstance;
    BuildPaths();
    int nResult = RunSettingsDialog();
    if (hMarker)
        CloseHandle(hMarker);
    return nResult;
}
