//======================================================================
// dialog.cpp - The settings dialog: its set-up, its messages and the current cell
//======================================================================
#include "dialog.h"

#include <aygshell.h>

#include "autorun.h"
#include "cellquery.h"
#include "celllist.h"
#include "listcommands.h"
#include "resource.h"
#include "settings.h"

static const WCHAR c_szEventName[] = TEXT("TamriskEvent2");
static const WCHAR c_szTitle[] = TEXT("Settings");
static const UINT_PTR c_idRefreshTimer = 291;
static const UINT c_uRefreshPeriod = 10000;

//----------------------------------------------------------------------
// RefreshCurrentCell - failures are not reported; the display keeps its text, and shows -1
// after a request that got no answer
//
void CALLBACK RefreshCurrentCell(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR /*idEvent*/, DWORD /*dwTime*/)
{
    CellQueryOptions options = { c_szEventName, TRUE };
    if (QueryCurrentCell(&options) != Done || g_lCellId == 0)
        return;

    WCHAR szCell[12];
    _itow(g_lCellId, szCell, 10);
    SetWindowTextW(GetDlgItem(g_hwndDialog, IDC_CURRENT_CELL), szCell);
}

//----------------------------------------------------------------------
// AddEntryToList
//
static void AddEntryToList(LPCWSTR pszEntry, LPVOID pvCells)
{
    SendMessageW((HWND)pvCells, CB_ADDSTRING, 0, (LPARAM)pszEntry);
}

//----------------------------------------------------------------------
// LoadCellList - a list that cannot be opened leaves the box empty, with nothing selected; one
// that is there all the same is marked, so that no save replaces it with what the box holds
//
static void LoadCellList(HWND hwnd)
{
    HWND hwndCells = GetDlgItem(hwnd, IDC_CELLS);
    if (ReadCellEntries(g_szCellListPath, AddEntryToList, hwndCells)) {
        SendMessageW(hwndCells, CB_SETCURSEL, 0, 0);
        return;
    }
    g_fCellListUnread = IsCellListThere(g_szCellListPath);
}

//----------------------------------------------------------------------
// CreateMenuBar
//
static BOOL CreateMenuBar(HWND hwnd)
{
    SHMENUBARINFO mbi;
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = hwnd;
    mbi.dwFlags = 0;
    mbi.nToolBarId = IDR_MENUBAR;
    mbi.hInstRes = g_hInstance;
    mbi.nBmpId = 0;
    mbi.cBmpImages = 0;
    mbi.hwndMB = NULL;
    mbi.clrBk = 0;
    return SHCreateMenuBar(&mbi);
}

//----------------------------------------------------------------------
// SizeToScreen - the dialog fills the screen with the input panel down
//
static BOOL SizeToScreen(HWND hwnd)
{
    SHINITDLGINFO shidi;
    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = hwnd;
    shidi.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    return SHInitDialog(&shidi);
}

//----------------------------------------------------------------------
// SetUpDialog - the first refresh comes before the list is loaded; opening the program
// re-arms the switcher's launches, or clears them, as the shortcut says
//
static BOOL SetUpDialog(HWND hwnd)
{
    if (!CreateMenuBar(hwnd) || !SizeToScreen(hwnd))
        return FALSE;

    SetWindowTextW(hwnd, c_szTitle);
    SetTimer(NULL, c_idRefreshTimer, c_uRefreshPeriod, RefreshCurrentCell);
    RefreshCurrentCell(NULL, 0, 0, 0);
    LoadCellList(hwnd);

    HWND hwndEnable = GetDlgItem(hwnd, IDC_ENABLE);
    if (IsAutorunEnabled())
        SendMessageW(hwndEnable, BM_SETCHECK, BST_CHECKED, 0);
    ApplySchedule(SendMessageW(hwndEnable, BM_GETCHECK, 0, 0) == BST_CHECKED);
    return TRUE;
}

//----------------------------------------------------------------------
// OnInitDialog
//
static INT_PTR OnInitDialog(HWND hwnd)
{
    if (!SetUpDialog(hwnd))
        EndDialog(hwnd, -1);
    return TRUE;
}

//----------------------------------------------------------------------
// OnActivate
//
static INT_PTR OnActivate(HWND hwnd, WPARAM wParam)
{
    if (LOWORD(wParam) != WA_INACTIVE)
        SetFocus(hwnd);
    return TRUE;
}

//----------------------------------------------------------------------
// OnCommand - the controls' own notifications are not handled
//
static INT_PTR OnCommand(HWND hwnd, WORD wCommand)
{
    switch (wCommand) {
    case IDM_EXIT:
        EndDialog(hwnd, 0);
        return TRUE;
    case IDM_SAVE:
        OnSave();
        return TRUE;
    case IDC_ADD:
        OnAdd(hwnd);
        return TRUE;
    case IDC_DELETE:
        OnDelete(hwnd);
        return TRUE;
    }
    return FALSE;
}

//----------------------------------------------------------------------
// SettingsDialogProc
//
INT_PTR CALLBACK SettingsDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/)
{
    g_hwndDialog = hwnd;
    switch (uMsg) {
    case WM_ACTIVATE:
        return OnActivate(hwnd, wParam);
    case WM_HOTKEY:
        return TRUE;
    case WM_CLOSE:
        EndDialog(hwnd, 0);
        return TRUE;
    case WM_INITDIALOG:
        return OnInitDialog(hwnd);
    case WM_COMMAND:
        return OnCommand(hwnd, LOWORD(wParam));
    }
    return FALSE;
}
