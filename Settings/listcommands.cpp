//======================================================================
// listcommands.cpp - The owner's commands on the list of cells
//======================================================================
#include "listcommands.h"

#include "autorun.h"
#include "celllist.h"
#include "cellquery.h"
#include "resource.h"
#include "settings.h"

// The current cell's text is at most 14 characters: a signed 32-bit number fits.
static const int c_cchCurrentCell = 15;

static const WCHAR c_szDeleteQuestion[] = TEXT("Удалить эту запись?");
static const WCHAR c_szDeleteTitle[] = TEXT("Удаление");
static const WCHAR c_szSavedText[] = TEXT("Настройки сохранены!");
static const WCHAR c_szSavedTitle[] = TEXT("Сообщение");
static const WCHAR c_szNotSavedTitle[] = TEXT("Ошибка");
// What was not saved, a line each.
static const WCHAR c_szListNotSavedText[] = TEXT("Не удалось сохранить список сот!");
static const WCHAR c_szAutorunNotEnabledText[] = TEXT("Не удалось включить автозапуск!");
static const WCHAR c_szAutorunNotDisabledText[] = TEXT("Не удалось выключить автозапуск!");
static const WCHAR c_szLineBreak[] = TEXT("\n");

// The list while it is being saved: the combo box and the buffer that each item is fetched into.
struct ListSource {
    HWND hwndCells;
    WCHAR szItem[COMMAND_TEXT_CCH];
};

//----------------------------------------------------------------------
// OnAdd - an exact, whole-text search: a listed 356 does not stand for a current 35; nothing is
// added while no cell is shown, or only the mark of a request that got no answer
//
void OnAdd(HWND hwnd)
{
    WCHAR szCell[COMMAND_TEXT_CCH];
    GetWindowTextW(GetDlgItem(hwnd, IDC_CURRENT_CELL), szCell, c_cchCurrentCell);
    if (!szCell[0] || _wtol(szCell) == c_lCellNoAnswer)
        return;

    HWND hwndCells = GetDlgItem(hwnd, IDC_CELLS);
    LRESULT iItem = SendMessageW(hwndCells, CB_FINDSTRINGEXACT, 0, (LPARAM)szCell);
    if (iItem == CB_ERR)
        iItem = SendMessageW(hwndCells, CB_ADDSTRING, 0, (LPARAM)szCell);
    if (iItem != CB_ERR)
        SendMessageW(hwndCells, CB_SETCURSEL, (WPARAM)iItem, 0);
}

//----------------------------------------------------------------------
// OnDelete
//
void OnDelete(HWND hwnd)
{
    if (MessageBoxW(hwnd, c_szDeleteQuestion, c_szDeleteTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    HWND hwndCells = GetDlgItem(hwnd, IDC_CELLS);
    LRESULT iSelected = SendMessageW(hwndCells, CB_GETCURSEL, 0, 0);
    if (iSelected == CB_ERR)
        return;
    SendMessageW(hwndCells, CB_DELETESTRING, (WPARAM)iSelected, 0);
    SendMessageW(hwndCells, CB_SETCURSEL, 0, 0);
}

//----------------------------------------------------------------------
// FetchListItem - an item that cannot be fetched is left out
//
static LPCWSTR FetchListItem(int iItem, LPVOID pvSource)
{
    ListSource* pSource = (ListSource*)pvSource;
    pSource->szItem[0] = 0;
    if (SendMessageW(pSource->hwndCells, CB_GETLBTEXT, (WPARAM)iItem, (LPARAM)pSource->szItem) == CB_ERR)
        return NULL;
    return pSource->szItem;
}

//----------------------------------------------------------------------
// SaveCellList - the items in list order, index 0 first
//
static BOOL SaveCellList()
{
    ListSource source;
    source.hwndCells = GetDlgItem(g_hwndDialog, IDC_CELLS);
    LRESULT cItems = SendMessageW(source.hwndCells, CB_GETCOUNT, 0, 0);
    if (cItems == CB_ERR)
        return FALSE;
    return WriteCellEntries(g_szCellListPath, (int)cItems, FetchListItem, &source);
}

//----------------------------------------------------------------------
// IsEnableChecked
//
static BOOL IsEnableChecked()
{
    return SendMessageW(GetDlgItem(g_hwndDialog, IDC_ENABLE), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

//----------------------------------------------------------------------
// ShowSaveOutcome - the saved notice, or a line for each thing that was not saved
//
static void ShowSaveOutcome(BOOL fListSaved, LPCWSTR pszAutorunNotSaved)
{
    if (fListSaved && !pszAutorunNotSaved) {
        MessageBoxW(g_hwndDialog, c_szSavedText, c_szSavedTitle, MB_ICONINFORMATION);
        return;
    }
    WCHAR szText[COMMAND_TEXT_CCH];
    szText[0] = 0;
    if (!fListSaved)
        wcscpy(szText, c_szListNotSavedText);
    if (pszAutorunNotSaved) {
        if (szText[0])
            wcscat(szText, c_szLineBreak);
        wcscat(szText, pszAutorunNotSaved);
    }
    MessageBoxW(g_hwndDialog, szText, c_szNotSavedTitle, MB_ICONERROR);
}

//----------------------------------------------------------------------
// OnSave - a list that could not be saved stays as it was, and so does a list that was there
// but could not be read when the dialog opened: the box does not hold it. The rest of the save
// goes on, but the launches follow the check box only once the shortcut does, since the next
// start arms or clears them by the shortcut. The owner is told what was not saved.
//
void OnSave()
{
    SetCursor(LoadCursorW(NULL, IDC_WAIT));
    BOOL fListSaved = !g_fCellListUnread && SaveCellList();
    BOOL fEnabled = IsEnableChecked();
    BOOL fShortcutSet = SetAutorunShortcut(fEnabled);
    if (fShortcutSet)
        ApplySchedule(fEnabled);
    SetCursor(NULL);

    LPCWSTR pszAutorunNotSaved = NULL;
    if (!fShortcutSet)
        pszAutorunNotSaved = fEnabled ? c_szAutorunNotEnabledText : c_szAutorunNotDisabledText;
    ShowSaveOutcome(fListSaved, pszAutorunNotSaved);
}
