//======================================================================
// dialog.cpp - The settings dialog from the settings program's own template, run as the
// program runs it: the focus it is given and where SetFocus moves it, its activations as boxes
// and a dialog that it owns come and go, its controls' focus notifications, timers with and
// without a window or a procedure, message boxes of each kind, and the dialog's result
//======================================================================
#include "probe.h"

#include "resource.h"

//----------------------------------------------------------------------
// Global Variables
//
static HINSTANCE g_hInstance;   // the probe's own module, which holds the template
static HWND g_hwndProbe;        // the dialog, once it is made
static UINT_PTR g_idTimer;      // what SetTimer answered for the dialog's timer
static BOOL g_fTimerRan;        // the timer's procedure has run once; later beats are ignored
static BOOL g_fInDialog;        // the dialog's loop is running
static BOOL g_fWindowTimerRan;  // the dialog's window timer has sent its first WM_TIMER
static BOOL g_fProcedureRan;    // the window timer with a procedure has run once
static BOOL g_fNestedTimerRan;  // the owned dialog's timer has ended it

static const UINT_PTR c_idAskedTimer = 291;
static const UINT c_uTimerPeriod = 300;
static const UINT_PTR c_idWindowTimer = 5;
static const UINT c_uWindowTimerPeriod = 50;
static const UINT_PTR c_idProcedureTimer = 6;
static const UINT c_uProcedureTimerPeriod = 120;
static const UINT_PTR c_idNestedTimer = 7;
static const UINT c_uNestedTimerPeriod = 100;
static const INT_PTR c_iDialogResult = 42;
static const INT_PTR c_iNestedResult = 7;

// The message boxes of the first beat, in order: the delete question owned by the dialog, a
// question of OK and Cancel answered each way, and a notice with no owner.
struct BoxCase {
    BOOL fOwned;
    LPCWSTR pszText;
    LPCWSTR pszTitle;
    UINT uType;
    int idAnswer;
};
static const BoxCase c_rgBoxCases[] = {
    { TRUE, TEXT("Удалить эту запись?"), TEXT("Удаление"), MB_YESNO | MB_ICONQUESTION, IDYES },
    { TRUE, TEXT("Continue?"), TEXT("Probe"), MB_OKCANCEL, IDCANCEL },
    { TRUE, TEXT("Continue?"), TEXT("Probe"), MB_OKCANCEL | MB_ICONEXCLAMATION, IDOK },
    { FALSE, TEXT("Alone"), TEXT("Probe"), MB_OK | MB_ICONINFORMATION, IDOK },
};

//----------------------------------------------------------------------
// NameOf - a window of the probe's as the transcript names it
//
static LPCWSTR NameOf(HWND hwnd)
{
    if (!hwnd)
        return TEXT("none");
    if (hwnd == g_hwndProbe)
        return TEXT("dialog");
    switch (GetDlgCtrlID(hwnd)) {
    case IDC_ADD:
        return TEXT("add");
    case IDC_DELETE:
        return TEXT("delete");
    case IDC_CELLS:
        return TEXT("cells");
    case IDC_ENABLE:
        return TEXT("enable");
    case IDC_CURRENT_CELL:
        return TEXT("current");
    }
    return TEXT("other");
}

//----------------------------------------------------------------------
// PutFocus - where the focus is, learnt from what SetFocus answers: it is moved to the
// current cell's static, which tells nobody, and back
//
static void PutFocus(LPCWSTR pszWhen)
{
    HWND hwndFocus = SetFocus(GetDlgItem(g_hwndProbe, IDC_CURRENT_CELL));
    SetFocus(hwndFocus);
    Put(TEXT("focus"));
    Put(pszWhen);
    Put(TEXT("->"));
    Put(NameOf(hwndFocus));
    EndLine();
}

//----------------------------------------------------------------------
// MoveFocus - SetFocus and what it answers
//
static void MoveFocus(HWND hwnd)
{
    HWND hwndPrevious = SetFocus(hwnd);
    Put(TEXT("SetFocus"));
    Put(NameOf(hwnd));
    Put(TEXT("->"));
    Put(NameOf(hwndPrevious));
    EndLine();
}

//----------------------------------------------------------------------
// ProbeFocus - the focus moved between controls, taken away and given to the dialog
//
static void ProbeFocus()
{
    PutFocus(TEXT("at the first beat"));
    MoveFocus(GetDlgItem(g_hwndProbe, IDC_CELLS));
    MoveFocus(GetDlgItem(g_hwndProbe, IDC_ENABLE));
    MoveFocus(NULL);
    MoveFocus(g_hwndProbe);
    PutFocus(TEXT("after the dialog took it"));
}

//----------------------------------------------------------------------
// ProbeBoxes - each box of the table, answered, and the focus after it
//
static void ProbeBoxes()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgBoxCases); i++) {
        const BoxCase& c = c_rgBoxCases[i];
        ArrangeAnswer(c.pszTitle, c.idAnswer);
        int iAnswer = MessageBoxW(c.fOwned ? g_hwndProbe : NULL, c.pszText, c.pszTitle, c.uType);
        Put(TEXT("MessageBoxW"));
        Put(c.fOwned ? TEXT("dialog") : TEXT("none"));
        PutQuoted(c.pszText);
        PutQuoted(c.pszTitle);
        PutHex(c.uType);
        Put(TEXT("->"));
        PutNumber(iAnswer);
        EndLine();
        PutFocus(TEXT("after the box"));
    }
}

//----------------------------------------------------------------------
// NestedDialogProc - the owned dialog ends itself at its window timer's first beat
//
static INT_PTR CALLBACK NestedDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (uMsg) {
    case WM_INITDIALOG: {
        UINT_PTR idTimer = SetTimer(hwnd, c_idNestedTimer, c_uNestedTimerPeriod, NULL);
        Put(TEXT("owned WM_INITDIALOG SetTimer window 7 ->"));
        PutNumber((LONG)idTimer);
        EndLine();
        return TRUE;
    }
    case WM_ACTIVATE:
        Put(TEXT("owned WM_ACTIVATE"));
        PutNumber(LOWORD(wParam));
        EndLine();
        return FALSE;
    case WM_TIMER:
        if (wParam != c_idNestedTimer || g_fNestedTimerRan)
            return TRUE;
        g_fNestedTimerRan = TRUE;
        Put(TEXT("owned WM_TIMER 7"));
        EndLine();
        EndDialog(hwnd, c_iNestedResult);
        return TRUE;
    }
    return FALSE;
}

//----------------------------------------------------------------------
// ProbeOwnedDialog - a dialog owned by the probe's, from the same template
//
static void ProbeOwnedDialog()
{
    HRSRC hrsrc = FindResourceW(g_hInstance, MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
    HGLOBAL hTemplate = hrsrc ? LoadResource(g_hInstance, hrsrc) : NULL;
    if (!hTemplate)
        return;
    INT_PTR iResult = DialogBoxIndirectParamW(g_hInstance, (LPCDLGTEMPLATE)hTemplate, g_hwndProbe, NestedDialogProc, 0);
    Put(TEXT("DialogBoxIndirectParamW owned by the dialog ->"));
    PutNumber((LONG)iResult);
    EndLine();
    PutFocus(TEXT("after the owned dialog"));
}

//----------------------------------------------------------------------
// OnProbeTimer - the first beat moves the focus, shows the boxes and the owned dialog, and
// ends the dialog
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

    ProbeFocus();
    // The dialog is in front already: nothing changes.
    Put(TEXT("SetForegroundWindow dialog ->"));
    PutBool(SetForegroundWindow(g_hwndProbe));
    EndLine();
    ProbeBoxes();
    ProbeOwnedDialog();

    BOOL fEnded = EndDialog(g_hwndProbe, c_iDialogResult);
    Put(TEXT("EndDialog"));
    PutNumber((LONG)c_iDialogResult);
    Put(TEXT("->"));
    PutBool(fEnded);
    EndLine();
}

//----------------------------------------------------------------------
// OnWindowTimer - a window's timer with a procedure: called with the window
//
static void CALLBACK OnWindowTimer(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD /*dwTime*/)
{
    if (g_fProcedureRan)
        return;
    g_fProcedureRan = TRUE;
    Put(TEXT("window timer procedure"));
    Put(NameOf(hwnd));
    Put(uMsg == WM_TIMER ? TEXT("WM_TIMER") : TEXT("other-message"));
    PutNumber((LONG)idEvent);
    EndLine();
}

//----------------------------------------------------------------------
// PutTimer - what SetTimer answered
//
static void PutTimer(LPCWSTR pszWhat, UINT_PTR idTimer, UINT_PTR idAsked)
{
    Put(TEXT("SetTimer"));
    Put(pszWhat);
    Put(TEXT("->"));
    Put(idTimer == 0 ? TEXT("0") : idTimer == idAsked ? TEXT("the-asked-id") : TEXT("another-id"));
    EndLine();
}

//----------------------------------------------------------------------
// StartTimers - with the dialog and no procedure, with both, with neither, and the one the
// settings program starts: no window, a procedure
//
static void StartTimers(HWND hwnd)
{
    PutTimer(TEXT("dialog 5 50 none"), SetTimer(hwnd, c_idWindowTimer, c_uWindowTimerPeriod, NULL), c_idWindowTimer);
    PutTimer(TEXT("dialog 5 50 none again"), SetTimer(hwnd, c_idWindowTimer, c_uWindowTimerPeriod, NULL),
        c_idWindowTimer);
    PutTimer(TEXT("dialog 6 120 procedure"),
        SetTimer(hwnd, c_idProcedureTimer, c_uProcedureTimerPeriod, OnWindowTimer), c_idProcedureTimer);
    PutTimer(TEXT("none 0 1000 none"), SetTimer(NULL, 0, 1000, NULL), 0);
    g_idTimer = SetTimer(NULL, c_idAskedTimer, c_uTimerPeriod, OnProbeTimer);
    PutTimer(TEXT("none 291 300 procedure"), g_idTimer, c_idAskedTimer);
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
    ProbeWindows(hwnd, g_hInstance);
    StartTimers(hwnd);
    return TRUE;
}

//----------------------------------------------------------------------
// OnActivate - as the settings program answers it: the dialog takes the focus
//
static INT_PTR OnActivate(HWND hwnd, WPARAM wParam)
{
    Put(TEXT("WM_ACTIVATE"));
    PutNumber(LOWORD(wParam));
    EndLine();
    if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(hwnd);
        PutFocus(TEXT("on activation"));
    }
    return TRUE;
}

//----------------------------------------------------------------------
// OnCommand - the controls' notifications, told by identifier and code
//
static INT_PTR OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return FALSE;
    Put(TEXT("WM_COMMAND"));
    PutNumber(LOWORD(wParam));
    PutNumber(HIWORD(wParam));
    EndLine();
    return FALSE;
}

//----------------------------------------------------------------------
// OnWindowTimerMessage - the dialog's timer without a procedure sends it WM_TIMER
//
static INT_PTR OnTimerMessage(WPARAM wParam)
{
    if (wParam == c_idWindowTimer && !g_fWindowTimerRan) {
        g_fWindowTimerRan = TRUE;
        Put(TEXT("WM_TIMER"));
        PutNumber((LONG)wParam);
        EndLine();
    }
    return TRUE;
}

//----------------------------------------------------------------------
// ProbeDialogProc
//
static INT_PTR CALLBACK ProbeDialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, wParam);
    case WM_ACTIVATE:
        return OnActivate(hwnd, wParam);
    case WM_COMMAND:
        return OnCommand(wParam, lParam);
    case WM_TIMER:
        return OnTimerMessage(wParam);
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
    g_hInstance = hInstance;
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
