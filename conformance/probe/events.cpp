//======================================================================
// events.cpp - Events and timed waits: named auto-reset events as the cell query uses them,
// created unset by name, set once by the answer, waited on with a bound; then manual-reset
// events, events made set, pulses and resets, and the rules for names
//======================================================================
#include "probe.h"

static const WCHAR c_szEventName[] = TEXT("ProbeEvent");
static const WCHAR c_szOtherEventName[] = TEXT("ProbeEvent2");
static const WCHAR c_szManualName[] = TEXT("ProbeManual");

//----------------------------------------------------------------------
// PutKind - how the line names an event's reset and first state
//
static void PutKind(BOOL fManualReset, BOOL fInitialState)
{
    Put(fManualReset ? TEXT("manual-reset") : TEXT("auto-reset"));
    Put(fInitialState ? TEXT("set") : TEXT("unset"));
}

//----------------------------------------------------------------------
// CreateAs - the handle and whether the name was taken
//
static HANDLE CreateAs(BOOL fManualReset, BOOL fInitialState, LPCWSTR pszName)
{
    SetLastError(0);
    HANDLE hEvent = CreateEventW(NULL, fManualReset, fInitialState, pszName);
    Put(TEXT("CreateEventW"));
    PutKind(fManualReset, fInitialState);
    if (pszName)
        PutQuoted(pszName);
    else
        Put(TEXT("none"));
    Put(TEXT("->"));
    PutHandle(hEvent);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
    return hEvent;
}

//----------------------------------------------------------------------
// Create - an auto-reset event made unset, as the cell query makes it
//
static HANDLE Create(LPCWSTR pszName)
{
    return CreateAs(FALSE, FALSE, pszName);
}

//----------------------------------------------------------------------
// Wait
//
static void Wait(LPCWSTR pszWhich, HANDLE hEvent, DWORD dwTimeout)
{
    SetLastError(0);
    DWORD dwAnswer = WaitForSingleObject(hEvent, dwTimeout);
    Put(TEXT("WaitForSingleObject"));
    Put(pszWhich);
    PutNumber((LONG)dwTimeout);
    Put(TEXT("->"));
    PutHex(dwAnswer);
    if (dwAnswer == WAIT_FAILED) {
        Put(TEXT("error"));
        PutNumber((LONG)GetLastError());
    }
    EndLine();
}

//----------------------------------------------------------------------
// Modify - EVENT_SET, EVENT_RESET or EVENT_PULSE
//
static void Modify(LPCWSTR pszWhich, HANDLE hEvent, DWORD dwFunc)
{
    BOOL fDone = EventModify(hEvent, dwFunc);
    Put(TEXT("EventModify"));
    Put(pszWhich);
    Put(dwFunc == EVENT_SET ? TEXT("EVENT_SET") : dwFunc == EVENT_RESET ? TEXT("EVENT_RESET") : TEXT("EVENT_PULSE"));
    Put(TEXT("->"));
    PutBool(fDone);
    EndLine();
}

//----------------------------------------------------------------------
// Set
//
static void Set(LPCWSTR pszWhich, HANDLE hEvent)
{
    Modify(pszWhich, hEvent, EVENT_SET);
}

//----------------------------------------------------------------------
// Close
//
static void Close(LPCWSTR pszWhich, HANDLE hEvent)
{
    SetLastError(0);
    BOOL fDone = CloseHandle(hEvent);
    Put(TEXT("CloseHandle"));
    Put(pszWhich);
    Put(TEXT("->"));
    PutBool(fDone);
    if (!fDone) {
        Put(TEXT("error"));
        PutNumber((LONG)GetLastError());
    }
    EndLine();
}

//----------------------------------------------------------------------
// ProbeAutoReset - "first" and "second" name one event, "other" another
//
static void ProbeAutoReset()
{
    HANDLE hFirst = Create(c_szEventName);
    HANDLE hSecond = Create(c_szEventName);
    HANDLE hOther = Create(c_szOtherEventName);

    Wait(TEXT("first"), hFirst, 0);
    Set(TEXT("first"), hFirst);
    Wait(TEXT("other"), hOther, 0);
    Wait(TEXT("second"), hSecond, 0);
    Wait(TEXT("first"), hFirst, 0);
    Wait(TEXT("first"), hFirst, 100);
    Set(TEXT("second"), hSecond);
    Set(TEXT("second"), hSecond);
    Wait(TEXT("first"), hFirst, 60000);
    Wait(TEXT("first"), hFirst, 0);
    Set(TEXT("first"), hFirst);
    Wait(TEXT("first"), hFirst, INFINITE);
    Modify(TEXT("first"), hFirst, EVENT_PULSE);
    Wait(TEXT("first"), hFirst, 0);
    Set(TEXT("first"), hFirst);
    Modify(TEXT("first"), hFirst, EVENT_RESET);
    Wait(TEXT("first"), hFirst, 0);

    Close(TEXT("first"), hFirst);
    Close(TEXT("second"), hSecond);
    Close(TEXT("other"), hOther);
    Close(TEXT("first"), hFirst);
    Wait(TEXT("first"), hFirst, 0);
}

//----------------------------------------------------------------------
// ProbeManualReset - a set manual-reset event releases every wait until it is reset; a name
// that is taken keeps the kind and state it was made with
//
static void ProbeManualReset()
{
    HANDLE hManual = CreateAs(TRUE, FALSE, c_szManualName);
    Wait(TEXT("manual"), hManual, 0);
    Set(TEXT("manual"), hManual);
    Wait(TEXT("manual"), hManual, 0);
    Wait(TEXT("manual"), hManual, 100);
    HANDLE hAgain = CreateAs(FALSE, FALSE, c_szManualName);
    Wait(TEXT("again"), hAgain, 0);
    Modify(TEXT("manual"), hManual, EVENT_RESET);
    Wait(TEXT("again"), hAgain, 0);
    Modify(TEXT("manual"), hManual, EVENT_PULSE);
    Wait(TEXT("manual"), hManual, 0);
    Close(TEXT("again"), hAgain);
    Close(TEXT("manual"), hManual);

    HANDLE hSetManual = CreateAs(TRUE, TRUE, NULL);
    Wait(TEXT("set-manual"), hSetManual, 0);
    Wait(TEXT("set-manual"), hSetManual, 0);
    Close(TEXT("set-manual"), hSetManual);

    HANDLE hSetAuto = CreateAs(FALSE, TRUE, NULL);
    Wait(TEXT("set-auto"), hSetAuto, 0);
    Wait(TEXT("set-auto"), hSetAuto, 0);
    Close(TEXT("set-auto"), hSetAuto);
}

//----------------------------------------------------------------------
// ProbeNames - unnamed events are each their own; a name is compared by case; the runtime
// documents the name's length and the one character it may not hold
//
static void ProbeNames()
{
    static WCHAR s_szLongest[MAX_PATH + 1];
    static WCHAR s_szTooLong[MAX_PATH + 2];
    for (int i = 0; i < MAX_PATH; i++)
        s_szLongest[i] = (WCHAR)(TEXT('a') + i % 26);
    s_szLongest[MAX_PATH] = 0;
    for (int i = 0; i < MAX_PATH + 1; i++)
        s_szTooLong[i] = (WCHAR)(TEXT('a') + i % 26);
    s_szTooLong[MAX_PATH + 1] = 0;

    HANDLE hUnnamed = Create(NULL);
    HANDLE hOtherUnnamed = Create(NULL);
    Set(TEXT("unnamed"), hUnnamed);
    Wait(TEXT("other-unnamed"), hOtherUnnamed, 0);
    Close(TEXT("unnamed"), hUnnamed);
    Close(TEXT("other-unnamed"), hOtherUnnamed);

    HANDLE hEmpty = Create(TEXT(""));
    HANDLE hEmptyAgain = Create(TEXT(""));
    Set(TEXT("empty"), hEmpty);
    Wait(TEXT("empty-again"), hEmptyAgain, 0);
    if (hEmpty)
        Close(TEXT("empty"), hEmpty);
    if (hEmptyAgain)
        Close(TEXT("empty-again"), hEmptyAgain);

    HANDLE hLower = Create(TEXT("probecase"));
    HANDLE hUpper = Create(TEXT("PROBECASE"));
    Close(TEXT("lower"), hLower);
    Close(TEXT("upper"), hUpper);

    HANDLE hSlash = Create(TEXT("probe\\slash"));
    if (hSlash)
        Close(TEXT("slash"), hSlash);

    SetLastError(0);
    HANDLE hLongest = CreateEventW(NULL, FALSE, FALSE, s_szLongest);
    Put(TEXT("CreateEventW auto-reset unset of"));
    PutNumber(MAX_PATH);
    Put(TEXT("characters ->"));
    PutHandle(hLongest);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
    if (hLongest)
        CloseHandle(hLongest);

    SetLastError(0);
    HANDLE hTooLong = CreateEventW(NULL, FALSE, FALSE, s_szTooLong);
    Put(TEXT("CreateEventW auto-reset unset of"));
    PutNumber(MAX_PATH + 1);
    Put(TEXT("characters ->"));
    PutHandle(hTooLong);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
    if (hTooLong)
        CloseHandle(hTooLong);
}

//----------------------------------------------------------------------
// ProbeEvents
//
void ProbeEvents()
{
    ProbeAutoReset();
    ProbeManualReset();
    ProbeNames();
}
