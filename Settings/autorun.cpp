//======================================================================
// autorun.cpp - Whether, and how, the switcher runs by itself
//
// No result of the notification service is checked: a failed operation leaves things as they
// were.
//======================================================================
#include "autorun.h"

#include <notify.h>
#include <shellapi.h>

#include "paths.h"
#include "settings.h"

static const WCHAR c_szShortcutName[] = TEXT("\\Tamrisk.lnk");
static const WCHAR c_szQuotedFormat[] = TEXT("\"%s\"");

// The shell takes a shortcut target of at most 256 characters; a switcher deep enough for its
// quoted path to pass that gets no shortcut rather than one the shell cannot hold.
static const size_t c_cchShortcutTargetMax = 256;
static const size_t c_cchQuotes = 2;

//----------------------------------------------------------------------
// BuildShortcutPath - bounded as every path is: one that does not fit comes out empty. So does
// the path on a phone without a Startup folder, which the shell does not make here: there the
// shortcut is neither found nor made, rather than made in the root where no boot reads it.
//
void BuildShortcutPath()
{
    WCHAR szStartup[MAX_PATH];
    g_szShortcutPath[0] = 0;
    if (!SHGetSpecialFolderPath(NULL, szStartup, CSIDL_STARTUP, FALSE))
        return;
    BuildPath(g_szShortcutPath, szStartup, wcslen(szStartup), c_szShortcutName);
}

//----------------------------------------------------------------------
// IsAutorunEnabled - no shortcut where there is no place for one
//
BOOL IsAutorunEnabled()
{
    if (!g_szShortcutPath[0])
        return FALSE;
    FILE* pFile = _wfopen(g_szShortcutPath, TEXT("r"));
    if (!pFile)
        return FALSE;
    fclose(pFile);
    return TRUE;
}

//----------------------------------------------------------------------
// QuoteSwitcherPath - the shortcut's target, into a buffer of COMMAND_TEXT_CCH characters; empty
// when it would pass what the shell takes
//
static BOOL QuoteSwitcherPath(LPWSTR pszTarget)
{
    pszTarget[0] = 0;
    if (wcslen(g_szSwitcherPath) + c_cchQuotes > c_cchShortcutTargetMax)
        return FALSE;
    wsprintfW(pszTarget, c_szQuotedFormat, g_szSwitcherPath);
    return TRUE;
}

//----------------------------------------------------------------------
// SetAutorunShortcut - an existing shortcut is left untouched; a shortcut that was not there to
// delete is gone as asked; without a place for the shortcut, enabling fails
//
BOOL SetAutorunShortcut(BOOL fEnabled)
{
    if (!fEnabled)
        return !g_szShortcutPath[0] || DeleteFileW(g_szShortcutPath) || !IsPathTaken(g_szShortcutPath);
    if (!g_szShortcutPath[0])
        return FALSE;
    if (IsAutorunEnabled())
        return TRUE;

    WCHAR szTarget[COMMAND_TEXT_CCH];
    return QuoteSwitcherPath(szTarget) && SHCreateShortcut(g_szShortcutPath, szTarget) != FALSE;
}

//----------------------------------------------------------------------
// ApplySchedule
//
void ApplySchedule(BOOL fEnabled)
{
    CeRunAppAtEvent(g_szSwitcherPath, NOTIFICATION_EVENT_NONE);
    CeRunAppAtTime(g_szSwitcherPath, NULL);
    if (!fEnabled)
        return;

    SYSTEMTIME stNext;
    NextRunTime(&stNext);
    CeRunAppAtTime(g_szSwitcherPath, &stNext);
    CeRunAppAtEvent(g_szSwitcherPath, NOTIFICATION_EVENT_WAKEUP);
}
