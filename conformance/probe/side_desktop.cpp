//======================================================================
// side_desktop.cpp - What the probe does its own way on the desktop: the phone's event call
// made of the desktop's, and a message box answered by a timer that finds it
//======================================================================
#include "probe.h"

//----------------------------------------------------------------------
// Global Variables
//
static LPCWSTR g_pszAnswerTitle; // the title of the box to answer
static int g_idAnswer;           // the button to press in it
static UINT_PTR g_idAnswerTimer; // the timer that looks for the box

static const UINT c_uAnswerPeriod = 50;
static const WCHAR c_szBoxClass[] = TEXT("#32770");

//----------------------------------------------------------------------
// EventModify - the phone's one call for setting, resetting and pulsing an event
//
BOOL WINAPI EventModify(HANDLE hEvent, DWORD func)
{
    switch (func) {
    case EVENT_SET:
        return SetEvent(hEvent);
    case EVENT_RESET:
        return ResetEvent(hEvent);
    case EVENT_PULSE:
        return PulseEvent(hEvent);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

//----------------------------------------------------------------------
// OnAnswerTimer - runs in the box's own loop until the box is up, then presses its button
//
static void CALLBACK OnAnswerTimer(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR /*idEvent*/, DWORD /*dwTime*/)
{
    HWND hwndBox = FindWindowW(c_szBoxClass, g_pszAnswerTitle);
    if (!hwndBox)
        return;
    KillTimer(NULL, g_idAnswerTimer);
    PostMessageW(hwndBox, WM_COMMAND, MAKEWPARAM(g_idAnswer, BN_CLICKED), 0);
}

//----------------------------------------------------------------------
// ArrangeAnswer
//
void ArrangeAnswer(LPCWSTR pszTitle, int idAnswer)
{
    g_pszAnswerTitle = pszTitle;
    g_idAnswer = idAnswer;
    g_idAnswerTimer = SetTimer(NULL, 0, c_uAnswerPeriod, OnAnswerTimer);
}
