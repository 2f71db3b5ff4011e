//======================================================================
// windows.cpp - What the window manager answers beside the dialog: finding a window, the
// errors of a handle that names no window and of a missing control, registered messages, the
// program's resources, the cursor and the module's path
//======================================================================
#include "probe.h"

#include "resource.h"

// A handle that names no window on either side.
static const HWND c_hwndBad = (HWND)(UINT_PTR)0x0BAD0;

//----------------------------------------------------------------------
// FoundAs - what FindWindowW found, told apart from the dialog itself
//
static LPCWSTR FoundAs(HWND hwnd, HWND hwndFound)
{
    return hwndFound == hwnd ? TEXT("the-dialog") : hwndFound ? TEXT("another") : TEXT("none");
}

//----------------------------------------------------------------------
// ProbeFindWindow - the settings program's look-up of a running instance, by the phone's
// dialog class and by the desktop's: one line, since one class is the answer; then by its
// title alone, in another case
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

    static const LPCWSTR c_rgpszTitles[] = { TEXT("Settings"), TEXT("SETTINGS"), TEXT("Setting") };
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszTitles); i++) {
        Put(TEXT("FindWindowW none"));
        PutQuoted(c_rgpszTitles[i]);
        Put(TEXT("->"));
        Put(FoundAs(hwnd, FindWindowW(NULL, c_rgpszTitles[i])));
        EndLine();
    }
}

//----------------------------------------------------------------------
// EndWithError - a call's answer and the error it left, which was cleared before it
//
static void EndWithError(LPCWSTR pszCall, LONG lAnswer)
{
    Put(pszCall);
    Put(TEXT("->"));
    PutNumber(lAnswer);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
}

//----------------------------------------------------------------------
// ProbeBadHandles - each call given a handle that names no window, and a control that the
// dialog does not have
//
static void ProbeBadHandles(HWND hwnd)
{
    WCHAR szText[16];
    szText[0] = 0;

    SetLastError(0);
    EndWithError(TEXT("bad SetWindowTextW"), SetWindowTextW(c_hwndBad, TEXT("x")));
    SetLastError(0);
    EndWithError(TEXT("bad GetWindowTextW"), GetWindowTextW(c_hwndBad, szText, ARRAYSIZE(szText)));
    SetLastError(0);
    EndWithError(TEXT("bad SendMessageW"), (LONG)SendMessageW(c_hwndBad, BM_GETCHECK, 0, 0));
    SetLastError(0);
    EndWithError(TEXT("bad GetDlgItem"), GetDlgItem(c_hwndBad, IDC_ADD) != NULL);
    SetLastError(0);
    EndWithError(TEXT("missing GetDlgItem"), GetDlgItem(hwnd, 9999) != NULL);
    SetLastError(0);
    EndWithError(TEXT("bad EndDialog"), EndDialog(c_hwndBad, 1));
    SetLastError(0);
    EndWithError(TEXT("bad SetFocus"), SetFocus(c_hwndBad) != NULL);
    SetLastError(0);
    EndWithError(TEXT("bad SetForegroundWindow"), SetForegroundWindow(c_hwndBad));
    SetLastError(0);
    EndWithError(TEXT("bad GetWindow"), GetWindow(c_hwndBad, GW_CHILD) != NULL);
    SetLastError(0);
    EndWithError(TEXT("bad GetClassNameW"), GetClassNameW(c_hwndBad, szText, ARRAYSIZE(szText)));
    SetLastError(0);
    EndWithError(TEXT("bad GetWindowLongW"), GetWindowLongW(c_hwndBad, GWL_STYLE));
    SetLastError(0);
    EndWithError(TEXT("bad GetDlgCtrlID"), GetDlgCtrlID(c_hwndBad));
    SetLastError(0);
    EndWithError(TEXT("bad SetTimer"), SetTimer(c_hwndBad, 1, 100, NULL) != 0);
}

//----------------------------------------------------------------------
// ProbeMessages - a registered message is the same for any case of its name
//
static void ProbeMessages()
{
    UINT uFirst = RegisterWindowMessageW(TEXT("ProbeMessage"));
    UINT uAgain = RegisterWindowMessageW(TEXT("ProbeMessage"));
    UINT uUpper = RegisterWindowMessageW(TEXT("PROBEMESSAGE"));
    UINT uOther = RegisterWindowMessageW(TEXT("ProbeMessage2"));
    Put(TEXT("RegisterWindowMessageW"));
    Put(uFirst >= 0xC000 && uFirst <= 0xFFFF ? TEXT("in-range") : TEXT("out-of-range"));
    Put(TEXT("again"));
    Put(uAgain == uFirst ? TEXT("same") : TEXT("other"));
    Put(TEXT("upper-case"));
    Put(uUpper == uFirst ? TEXT("same") : TEXT("other"));
    Put(TEXT("another-name"));
    Put(uOther == uFirst ? TEXT("same") : TEXT("other"));
    EndLine();

    SetLastError(0);
    EndWithError(TEXT("RegisterWindowMessageW \"\""), (LONG)RegisterWindowMessageW(TEXT("")));
}

//----------------------------------------------------------------------
// FindAndSize - a resource of the program's own, and its size
//
static void FindAndSize(HINSTANCE hInstance, LPCWSTR pszWhat, LPCWSTR pszName, LPCWSTR pszType)
{
    SetLastError(0);
    HRSRC hrsrc = FindResourceW(hInstance, pszName, pszType);
    Put(TEXT("FindResourceW"));
    Put(pszWhat);
    Put(TEXT("->"));
    PutHandle(hrsrc);
    if (hrsrc) {
        Put(TEXT("size"));
        PutNumber((LONG)SizeofResource(hInstance, hrsrc));
    } else {
        Put(TEXT("error"));
        PutNumber((LONG)GetLastError());
    }
    EndLine();
}

//----------------------------------------------------------------------
// ProbeResources
//
static void ProbeResources(HINSTANCE hInstance)
{
    FindAndSize(hInstance, TEXT("101 RT_DIALOG"), MAKEINTRESOURCE(IDD_SETTINGS), RT_DIALOG);
    FindAndSize(hInstance, TEXT("102 RT_RCDATA"), MAKEINTRESOURCE(IDR_MENUBAR), RT_RCDATA);
    // Strings 105 and 106 are in the table's block 7, of strings 96 to 111.
    FindAndSize(hInstance, TEXT("7 RT_STRING"), MAKEINTRESOURCE(IDS_EXIT / 16 + 1), RT_STRING);
    FindAndSize(hInstance, TEXT("999 RT_DIALOG"), MAKEINTRESOURCE(999), RT_DIALOG);
    FindAndSize(hInstance, TEXT("101 RT_RCDATA"), MAKEINTRESOURCE(IDD_SETTINGS), RT_RCDATA);
}

//----------------------------------------------------------------------
// ProbeCursor - the wait cursor is had from the system, and set and cleared
//
static void ProbeCursor()
{
    HCURSOR hWait = LoadCursorW(NULL, IDC_WAIT);
    Put(TEXT("LoadCursorW none IDC_WAIT ->"));
    PutHandle(hWait);
    EndLine();
    SetCursor(hWait);
    HCURSOR hPrevious = SetCursor(NULL);
    Put(TEXT("SetCursor none -> the previous is"));
    Put(hPrevious == hWait ? TEXT("the-wait-cursor") : TEXT("another"));
    EndLine();
}

//----------------------------------------------------------------------
// ProbeModule - the program's own path, whole and into a buffer too short for it
//
static void ProbeModule()
{
    static const WCHAR c_szName[] = TEXT("\\Probe.exe");
    WCHAR szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    DWORD cchName = (DWORD)wcslen(c_szName);
    BOOL fEnds = cch == wcslen(szPath) && cch >= cchName;
    for (DWORD i = 0; fEnds && i < cchName; i++)
        fEnds = szPath[cch - cchName + i] == c_szName[i];
    Put(TEXT("GetModuleFileNameW none 260 -> the length, ending in"));
    PutQuoted(c_szName);
    PutBool(fEnds);
    EndLine();

    WCHAR szShort[8];
    for (int i = 0; i < (int)ARRAYSIZE(szShort); i++)
        szShort[i] = TEXT('#');
    SetLastError(0);
    cch = GetModuleFileNameW(NULL, szShort, 4);
    szShort[ARRAYSIZE(szShort) - 1] = 0;
    Put(TEXT("GetModuleFileNameW none 4 ->"));
    PutNumber((LONG)cch);
    Put(TEXT("terminated at"));
    int iEnd = 0;
    while (iEnd < 4 && szShort[iEnd])
        iEnd++;
    PutNumber(iEnd < 4 ? iEnd : -1);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();

    Put(TEXT("GetCurrentProcessId ->"));
    Put(GetCurrentProcessId() != 0 ? TEXT("nonzero") : TEXT("0"));
    EndLine();

    // The local time itself differs from run to run: only that each field is in its range.
    SYSTEMTIME st;
    GetLocalTime(&st);
    BOOL fInRange = st.wYear >= 2000 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDayOfWeek <= 6 && st.wDay >= 1 &&
        st.wDay <= 31 && st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59 && st.wMilliseconds <= 999;
    Put(TEXT("GetLocalTime -> every field in its range"));
    PutBool(fInRange);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeWindows
//
void ProbeWindows(HWND hwnd, HINSTANCE hInstance)
{
    ProbeFindWindow(hwnd);
    ProbeBadHandles(hwnd);
    ProbeMessages();
    ProbeResources(hInstance);
    ProbeCursor();
    ProbeModule();
}
