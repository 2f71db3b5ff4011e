//======================================================================
// dialog.cpp - The settings dialog from the settings program's own template: its controls as
// created, their texts, the check box and the sorted list, a window-less timer run by the
// dialog's loop, a message box and the dialog's result
//======================================================================
#include "probe.h"

#include "resource.h"

//----------------------------------------------------------------------
// Global Variables
//
static HWND g_hwndProbe;   // the dialog, once it is made
static UINT_PTR g_idTimer; // what SetTimer answered for the dialog's timer
static BOOL g_fTimerRan;   // the timer's procedure has run once; later beats are ignored
static BOOL g_fInDialog;   // the dialog's loop is running

static const UINT_PTR c_idAskedTimer = 291;
static const UINT c_uTimerPeriod = 200;
static const INT_PTR c_iDialogResult = 42;
static const WCHAR c_szBoxTitle[] = TEXT("Удаление");
static const WCHAR c_szBoxText[] = TEXT("Удалить эту запись?");

// The strings added to the sorted list, in the order added: digits, signs and spaces as cell
// identities may be written, then Latin and Cyrillic text of both cases.
static const LPCWSTR c_rgpszItems[] = {
    TEXT("100"),
    TEXT("99"),
    TEXT("12345"),
    TEXT("-1"),
    TEXT("+5"),
    TEXT(" 7"),
    TEXT("0"),
    TEXT("2147483647"),
    TEXT("-2147483648"),
    TEXT("40"),
    TEXT("-5"),
    TEXT("Abc"),
    TEXT("abc"),
    TEXT("ABD"),
    TEXT("Zeta"),
    TEXT("_x"),
    TEXT("дом"),
    TEXT("Дом"),
    TEXT("ёж"),
    TEXT("Ёлка"),
    TEXT("еж"),
    TEXT("яблоко"),
    TEXT("Жук"),
};

// CB_FINDSTRINGEXACT: the text, and the index the search starts after.
struct FindCase {
    LPCWSTR pszText;
    int iStart;
};
static const FindCase c_rgFindCases[] = {
    { TEXT("99"), -1 },
    { TEXT("abc"), -1 },
    { TEXT("ABC"), -1 },
    { TEXT("abc"), 50 }, // past the end
    { TEXT("100"), 22 }, // from the last item: the search wraps
    { TEXT("ab"), -1 },  // a prefix is no exact match
    { TEXT("9"), -1 },
    { TEXT("ДОМ"), -1 },
    { TEXT("ЁЖ"), -1 },
    { TEXT(""), -1 },
};

//----------------------------------------------------------------------
// ProbeControl - one control as created: identifier, class, style and text
//
static void ProbeControl(HWND hwndControl)
{
    WCHAR szClass[64];
    WCHAR szText[128];
    szClass[0] = 0;
    szText[0] = 0;
    GetClassNameW(hwndControl, szClass, ARRAYSIZE(szClass));
    GetWindowTextW(hwndControl, szText, ARRAYSIZE(szText));
    Put(TEXT("control"));
    PutNumber((short)GetDlgCtrlID(hwndControl));
    PutQuoted(szClass);
    PutHex((DWORD)GetWindowLongW(hwndControl, GWL_STYLE));
    PutQuoted(szText);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeControls - every child in the dialog's order, then the look-ups by identifier
//
static void ProbeControls(HWND hwnd)
{
    static const int c_rgidControls[] = { IDC_CURRENT_CELL, IDC_ADD, IDC_DELETE, IDC_CELLS, IDC_ENABLE, 9999 };

    for (HWND hwndChild = GetWindow(hwnd, GW_CHILD); hwndChild; hwndChild = GetWindow(hwndChild, GW_HWNDNEXT))
        ProbeControl(hwndChild);

    for (int i = 0; i < (int)ARRAYSIZE(c_rgidControls); i++) {
        HWND hwndControl = GetDlgItem(hwnd, c_rgidControls[i]);
        Put(TEXT("GetDlgItem"));
        PutNumber(c_rgidControls[i]);
        Put(TEXT("->"));
        PutHandle(hwndControl);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeText - sets the text, then reads it back into a buffer of cchBuffer characters
//
static void ProbeText(HWND hwndControl, LPCWSTR pszText, int cchBuffer)
{
    if (pszText) {
        BOOL fSet = SetWindowTextW(hwndControl, pszText);
        Put(TEXT("SetWindowTextW"));
        PutQuoted(pszText);
        Put(TEXT("->"));
        PutBool(fSet);
        EndLine();
    }
    WCHAR szText[64];
    for (int i = 0; i < (int)ARRAYSIZE(szText); i++)
        szText[i] = TEXT('#');
    int cch = GetWindowTextW(hwndControl, szText, cchBuffer);
    szText[ARRAYSIZE(szText) - 1] = 0;
    Put(TEXT("GetWindowTextW"));
    PutNumber(cchBuffer);
    Put(TEXT("->"));
    PutNumber(cch);
    PutQuoted(szText);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeTexts - the current cell's static read as the add command reads it, 15 characters
//
static void ProbeTexts(HWND hwnd)
{
    HWND hwndCell = GetDlgItem(hwnd, IDC_CURRENT_CELL);
    ProbeText(hwndCell, NULL, 15);
    ProbeText(hwndCell, TEXT("12345"), 15);
    ProbeText(hwndCell, TEXT("-2147483648"), 15);
    ProbeText(hwndCell, TEXT("12345678901234"), 15);
    ProbeText(hwndCell, TEXT("123456789012345"), 15);
    ProbeText(hwndCell, NULL, 1);
    ProbeText(hwndCell, TEXT("Ёлка"), 3);
    ProbeText(hwndCell, TEXT(""), 15);
    ProbeText(hwnd, TEXT("Settings"), 15);
}

//----------------------------------------------------------------------
// Check - a check-box message and its answer
//
static void Check(HWND hwndBox, LPCWSTR pszMessage, UINT uMsg, WPARAM wParam)
{
    LRESULT lAnswer = SendMessageW(hwndBox, uMsg, wParam, 0);
    Put(pszMessage);
    PutNumber((LONG)wParam);
    Put(TEXT("->"));
    PutNumber((LONG)lAnswer);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeCheckBox
//
static void ProbeCheckBox(HWND hwnd)
{
    HWND hwndEnable = GetDlgItem(hwnd, IDC_ENABLE);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_CHECKED);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_UNCHECKED);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_CHECKED);
}

//----------------------------------------------------------------------
// Combo - a combo-box message and its answer
//
static LRESULT Combo(HWND hwndCells, LPCWSTR pszMessage, UINT uMsg, WPARAM wParam, LPCWSTR pszText)
{
    LRESULT lAnswer = SendMessageW(hwndCells, uMsg, wParam, (LPARAM)pszText);
    Put(pszMessage);
    if (uMsg != CB_ADDSTRING && uMsg != CB_GETCOUNT && uMsg != CB_GETCURSEL)
        PutNumber((LONG)wParam);
    if (pszText)
        PutQuoted(pszText);
    Put(TEXT("->"));
    PutNumber((LONG)lAnswer);
    EndLine();
    return lAnswer;
}

//----------------------------------------------------------------------
// ListItems - the list in its order, each item fetched as the save fetches it
//
static void ListItems(HWND hwndCells)
{
    LRESULT cItems = Combo(hwndCells, TEXT("CB_GETCOUNT"), CB_GETCOUNT, 0, NULL);
    for (int i = 0; i <= (int)cItems; i++) {
        WCHAR szItem[280];
        szItem[0] = 0;
        LRESULT cch = SendMessageW(hwndCells, CB_GETLBTEXT, (WPARAM)i, (LPARAM)szItem);
        Put(TEXT("CB_GETLBTEXT"));
        PutNumber(i);
        Put(TEXT("->"));
        PutNumber((LONG)cch);
        if (cch != CB_ERR)
            PutQuoted(szItem);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeComboBox
//
static void ProbeComboBox(HWND hwnd)
{
    HWND hwndCells = GetDlgItem(hwnd, IDC_CELLS);
    Combo(hwndCells, TEXT("CB_GETCOUNT"), CB_GETCOUNT, 0, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)-1, TEXT("1"));

    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszItems); i++)
        Combo(hwndCells, TEXT("CB_ADDSTRING"), CB_ADDSTRING, 0, c_rgpszItems[i]);
    ListItems(hwndCells);

    for (int i = 0; i < (int)ARRAYSIZE(c_rgFindCases); i++)
        Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)c_rgFindCases[i].iStart,
            c_rgFindCases[i].pszText);

    // From each match on: the search begins after its start and comes round to the first again.
    LRESULT iMatch = -1;
    for (int i = 0; i < 3; i++)
        iMatch = Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)iMatch, TEXT("abc"));

    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 3, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 0, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 2, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 50, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, (WPARAM)-1, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 50, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, (WPARAM)-1, NULL);
    ListItems(hwndCells);
}

//----------------------------------------------------------------------
// FoundAs - what FindWindowW found, told apart from the dialog itself
//
static LPCWSTR FoundAs(HWND hwnd, HWND hwndFound)
{
    return hwndFound == hwnd ? TEXT("the-dialog") : hwndFound ? TEXT("another") : TEXT("none");
}

//----------------------------------------------------------------------
// ProbeFindWindow - the settings program's look-up of a running instance, by the phone's
// dialog class and by the desktop's: one line, since one class is the answer
//
static void ProbeFindWindow(HWND hwnd)
{
    Put(TEXT("FindWindowW"));
    PutQuoted(TEXT("Settings"));
    Put(TEXT("by class"));
    PutQuoted(TEXT("Dialog"));
    Put(TEXT("->"));
    Put(FoundAs(hwnd, FindWindowW(TEXT("Dialog"), TEXT("Settings"))));
    PutQuoted(TEXT("#32770"));
    Put(TEXT("->"));
    Put(FoundAs(hwnd, FindWindowW(TEXT("#32770"), TEXT("Settings"))));
    EndLine();
}

//----------------------------------------------------------------------
// OnProbeTimer - the first beat asks its question and ends the dialog
//
static void CALLBACK OnProbeTimer(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD /*dwTime*/)
{
    if (g_fTimerRan)
        return;
    g_fTimerRan = TRUE;

    Put(TEXT("timer"));
    Put(hwnd ? TEXT("window") : TEXT("no-window"));
    Put(uMsg == WM_TIMER ? TEXT("WM_TIMER") : TEXT("other-message"));
    Put(idEvent == g_idTimer ? TEXT("answered-id") : TEXT("other-id"));
    Put(g_fInDialog ? TEXT("in-dialog") : TEXT("outside"));
    EndLine();

    ArrangeAnswer(c_szBoxTitle, IDYES);
    int iAnswer = MessageBoxW(g_hwndProbe, c_szBoxText, c_szBoxTitle, MB_YESNO | MB_ICONQUESTION);
    Put(TEXT("MessageBoxW"));
    PutQuoted(c_szBoxText);
    PutQuoted(c_szBoxTitle);
    PutHex(MB_YESNO | MB_ICONQUESTION);
    Put(TEXT("->"));
    PutNumber(iAnswer);
    EndLine();

    BOOL fEnded = EndDialog(g_hwndProbe, c_iDialogResult);
    Put(TEXT("EndDialog"));
    PutNumber((LONG)c_iDialogResult);
    Put(TEXT("->"));
    PutBool(fEnded);
    EndLine();
}

//----------------------------------------------------------------------
// OnInitDialog
//
static INT_PTR OnInitDialog(HWND hwnd, WPARAM wParam)
{
    g_hwndProbe = hwnd;
    Put(TEXT("WM_INITDIALOG focus"));
    PutHandle((HWND)wParam);
    Put((HWND)wParam == GetDlgItem(hwnd, IDC_ADD) ? TEXT("add") : TEXT("other"));
    EndLine();

    ProbeControls(hwnd);
    ProbeTexts(hwnd);
    ProbeCheckBox(hwnd);
    ProbeComboBox(hwnd);
    ProbeFindWindow(hwnd);

    g_idTimer = SetTimer(NULL, c_idAskedTimer, c_uTimerPeriod, OnProbeTimer);
    Put(TEXT("SetTimer none 291 200 ->"));
    Put(g_idTimer == 0 ? TEXT("0") : g_idTimer == c_idAskedTimer ? TEXT("291") : TEXT("another-id"));
    EndLine();
    return TRUE;
}

//----------------------------------------------------------------------
// ProbeDialogProc
//
static INT_PTR CALLBACK ProbeDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, wParam);
    case WM_CLOSE:
        EndDialog(hwnd, 0);
        return TRUE;
    }
    return FALSE;
}

//----------------------------------------------------------------------
// ProbeDialog
//
void ProbeDialog(HINSTANCE hInstance)
{
    HRSRC hrsrc = FindResourceW(hInstance, MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
    HGLOBAL hTemplate = hrsrc ? LoadResource(hInstance, hrsrc) : NULL;
    Put(TEXT("FindResourceW 101 RT_DIALOG ->"));
    PutHandle(hrsrc);
    Put(TEXT("LoadResource ->"));
    PutHandle(hTemplate);
    EndLine();
    if (!hTemplate)
        return;

    g_fInDialog = TRUE;
    INT_PTR iResult = DialogBoxIndirectParamW(hInstance, (LPCDLGTEMPLATE)hTemplate, NULL, ProbeDialogProc, 0);
    g_fInDialog = FALSE;
    Put(TEXT("DialogBoxIndirectParamW ->"));
    PutNumber((LONG)iResult);
    EndLine();
}
