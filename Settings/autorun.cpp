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
// BuildShortcutPath - bounded as every path is: one that does not fit comes out empty
//
void BuildShortcutPath()
{
    WCHAR szStartup[MAX_PATH];
    szStartup[0] = 0;
    SHGetSpecialFolderPath(NULL, szStartup, CSIDL_STARTUP, FALSE);
    BuildPath(g_szShortcutPath, szStartup, wcslen(szStartup), c_szShortcutName);
}

//----------------------------------------------------------------------
// IsAutorunEnabled
//
BOOL IsAutorunEnabled()
{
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
// delete is gone as asked
//
BOOL SetAutorunShortcut(BOOL fEnabled)
{
    if (!fEnabled) {
        if (DeleteFileW(g_szShortcutPath))
            return TRUE;
        DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
    }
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
