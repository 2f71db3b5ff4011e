//======================================================================
// cellquery.cpp - The serving cell, asked of the radio interface layer
//======================================================================
#include "cellquery.h"

#include <ril.h>

//----------------------------------------------------------------------
// Global Variables
//
LONG g_lCellId;             // the cell identity of the last answer
static HANDLE g_hCellEvent; // set by the result callback; open for the length of a query

static const DWORD c_dwRilPort = 1;
static const DWORD c_dwAnswerTimeout = 60000;

// The answer's cell identity is its fifth word; shorter data does not reach it.
static const DWORD c_cbCellIdentityEnd = 24;

//----------------------------------------------------------------------
// OnCellTowerResult - called by the RIL on a thread of its own
//
static void CALLBACK OnCellTowerResult(
    DWORD /*dwCode*/, HRESULT /*hrCmdID*/, const void* lpData, DWORD cbData, DWORD /*dwParam*/)
{
    if (lpData && cbData >= c_cbCellIdentityEnd)
        g_lCellId = (LONG)((const RILCELLTOWERINFO*)lpData)->dwCellID;

    // Any result ends the wait, an error result too.
    EventModify(g_hCellEvent, EVENT_SET);
}

//----------------------------------------------------------------------
// OnRilNotify - notifications are of no interest
//
static void CALLBACK OnRilNotify(DWORD /*dwCode*/, const void* /*lpData*/, DWORD /*cbData*/, DWORD /*dwParam*/)
{
}

//----------------------------------------------------------------------
// AskRil - one request on an open event; the RIL is closed again before this returns, so no
// answer can arrive once it has. A driver that still waits for its radio answers S_FALSE: no
// request is made of it, but the handle it gave is released all the same.
//
static CellQueryOutcome AskRil()
{
    HRIL hRil = NULL;
    HRESULT hr = RIL_Initialize(c_dwRilPort, OnCellTowerResult, OnRilNotify, RIL_NCLASS_ALL, 0, &hRil);
    if (hr != S_OK) {
        if (hr == S_FALSE)
            RIL_Deinitialize(hRil);
        return InitFailed;
    }

    if (RIL_GetCellTowerInfo(hRil) < 0) {
        RIL_Deinitialize(hRil);
        return RequestFailed;
    }

    // Whether the answer came is told by the identifier, not by the wait.
    WaitForSingleObject(g_hCellEvent, c_dwAnswerTimeout);
    RIL_Deinitialize(hRil);
    return Done;
}

//----------------------------------------------------------------------
// QueryCurrentCell
//
CellQueryOutcome QueryCurrentCell(const CellQueryOptions* pOptions)
{
    g_hCellEvent = CreateEventW(NULL, FALSE, FALSE, pOptions->pszEventName);
    if (pOptions->fPreset)
        g_lCellId = c_lCellNoAnswer;

    CellQueryOutcome outcome = AskRil();

    // Closed only now that no callback can come: a signal of this query never carries into the
    // next one, and a program that queries again and again holds no growing set of handles.
    CloseHandle(g_hCellEvent);
    g_hCellEvent = NULL;
    return outcome;
}
