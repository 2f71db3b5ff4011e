//======================================================================
// events.cpp - Named auto-reset events and timed waits, as the cell query uses them: created
// unset by name, set once by the answer, waited on with a bound
//======================================================================
#include "probe.h"

static const WCHAR c_szEventName[] = TEXT("ProbeEvent");
static const WCHAR c_szOtherEventName[] = TEXT("ProbeEvent2");

//----------------------------------------------------------------------
// Create - the handle and whether the name was taken
//
static HANDLE Create(LPCWSTR pszName)
{
    SetLastError(0);
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, pszName);
    Put(TEXT("CreateEventW auto-reset unset"));
    PutQuoted(pszName);
    Put(TEXT("->"));
    PutHandle(hEvent);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
    return hEvent;
}

//----------------------------------------------------------------------
// Wait
//
static void Wait(LPCWSTR pszWhich, HANDLE hEvent, DWORD dwTimeout)
{
    DWORD dwAnswer = WaitForSingleObject(hEvent, dwTimeout);
    Put(TEXT("WaitForSingleObject"));
    Put(pszWhich);
    PutNumber((LONG)dwTimeout);
    Put(TEXT("->"));
    PutHex(dwAnswer);
    EndLine();
}

//----------------------------------------------------------------------
// Set
//
static void Set(LPCWSTR pszWhich, HANDLE hEvent)
{
    BOOL fDone = EventModify(hEvent, EVENT_SET);
    Put(TEXT("EventModify"));
    Put(pszWhich);
    Put(TEXT("EVENT_SET ->"));
    PutBool(fDone);
    EndLine();
}

//----------------------------------------------------------------------
// Close
//
static void Close(LPCWSTR pszWhich, HANDLE hEvent)
{
    BOOL fDone = CloseHandle(hEvent);
    Put(TEXT("CloseHandle"));
    Put(pszWhich);
    Put(TEXT("->"));
    PutBool(fDone);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeEvents - "first" and "second" name one event, "other" another
//
void ProbeEvents()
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

    Close(TEXT("first"), hFirst);
    Close(TEXT("second"), hSecond);
    Close(TEXT("other"), hOther);
}
