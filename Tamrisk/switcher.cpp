//======================================================================
// switcher.cpp - One pass of the switcher
//======================================================================
#include "switcher.h"

#include <notify.h>

#include "cellquery.h"
#include "celllist.h"
#include "paths.h"
#include "radio.h"

//----------------------------------------------------------------------
// Global Variables
//
static WCHAR g_szPath[MAX_PATH]; // the cell list's path, then the program's own

static const WCHAR c_szEventName[] = TEXT("TamriskEvent");
static const WCHAR c_szCellListName[] = TEXT("cells.cfg");
static const WCHAR c_szErrorTitle[] = TEXT("Error!");
static const WCHAR c_szInitFailed[] = TEXT("RIL_Initialize failed.");
static const WCHAR c_szRequestFailed[] = TEXT("RIL_GetCellTowerInfo failed.");

//----------------------------------------------------------------------
// ShowError - the pass waits for the owner and then goes on, whatever the answer
//
static void ShowError(LPCWSTR pszText)
{
    MessageBoxW(NULL, pszText, c_szErrorTitle, MB_TOPMOST | MB_ICONERROR);
}

//----------------------------------------------------------------------
// ReportQueryOutcome
//
static void ReportQueryOutcome(CellQueryOutcome outcome)
{
    if (outcome == InitFailed)
        ShowError(c_szInitFailed);
    else if (outcome == RequestFailed)
        ShowError(c_szRequestFailed);
}

//----------------------------------------------------------------------
// MatchEntry - every entry is read; a match does not end the reading
//
static void MatchEntry(LPCWSTR pszEntry, LPVOID pvListed)
{
    if ((LONG)_wtol(pszEntry) == g_lCellId)
        *(BOOL*)pvListed = TRUE;
}

//----------------------------------------------------------------------
// IsCellListed - a list that cannot be opened lists nothing
//
BOOL IsCellListed(LPCWSTR pszListPath)
{
    BOOL fListed = FALSE;
    ReadCellEntries(pszListPath, MatchEntry, &fListed);
    return fListed;
}

//----------------------------------------------------------------------
// SwitchRadioForCell - the commands' results are not checked
//
static void SwitchRadioForCell()
{
    SiblingPath(c_szCellListName, g_szPath);
    if (IsCellListed(g_szPath))
        TurnRadioOff();
    else
        TurnRadioOn();
}

//----------------------------------------------------------------------
// ArmNextPass - keeps the ten-minute cycle going; its result is not checked
//
static void ArmNextPass()
{
    SYSTEMTIME stNext;
    ModulePath(g_szPath);
    NextRunTime(&stNext);
    CeRunAppAtTime(g_szPath, &stNext);
}

//----------------------------------------------------------------------
// RunSwitcher
//
int RunSwitcher()
{
    CellQueryOptions options = { c_szEventName, FALSE };
    ReportQueryOutcome(QueryCurrentCell(&options));

    // No cell known: the list is not read and the radio is left alone.
    if (g_lCellId != 0)
        SwitchRadioForCell();

    ArmNextPass();
    return 0;
}
