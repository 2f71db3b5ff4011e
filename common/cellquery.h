//======================================================================
// cellquery.h - The serving cell, asked of the radio interface layer
//======================================================================
#pragma once

#include <windows.h>

enum CellQueryOutcome {
    InitFailed,    // the RIL could not be opened
    RequestFailed, // the RIL refused the request
    Done           // the request was made and its wait has ended, answered or not
};

struct CellQueryOptions {
    LPCWSTR pszEventName; // the named event that the answer sets; one name per program
    BOOL fPreset;         // mark the identifier -1 while the request is under way
};

// The cell identity that a preset request leaves when it gets no answer.
static const LONG c_lCellNoAnswer = -1;

// The cell identity of the last answer: 0 when none was reported, c_lCellNoAnswer after a preset
// request that got no answer. Read it when QueryCurrentCell has returned.
extern LONG g_lCellId;

// Asks for the serving cell and waits at most a minute for the answer.
CellQueryOutcome QueryCurrentCell(const CellQueryOptions* pOptions);
