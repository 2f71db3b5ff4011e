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
// The shell's text form of a shortcut: the target's length in characters, '#', the target.
static const WCHAR c_szShortcutFormat[] = TEXT("%u#%s");

// What stands at the shortcut's path, as a boot reads it.
enum ShortcutFound { SHORTCUT_NONE, SHORTCUT_TO_SWITCHER, SHORTCUT_PASSED_OVER };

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
// IsSwitcherShortcut - whether the text is the shell's form of the switcher's shortcut: the
// target's length, '#', the target, and at most a line end (which the text mode reads as '\n')
//
static BOOL IsSwitcherShortcut(LPWSTR pszText)
{
    WCHAR szTarget[COMMAND_TEXT_CCH];
    WCHAR szExpected[COMMAND_TEXT_CCH];
    if (!QuoteSwitcherPath(szTarget))
        return FALSE;
    wsprintfW(szExpected, c_szShortcutFormat, (UINT)wcslen(szTarget), szTarget);
    size_t cchText = wcslen(pszText);
    if (cchText > 0 && pszText[cchText - 1] == TEXT('\n'))
        pszText[cchText - 1] = 0;
    return wcscmp(pszText, szExpected) == 0;
}

//----------------------------------------------------------------------
// FindShortcut - the shortcut as a boot finds it: none, the switcher's, or a file in its place
// that a boot passes over (cut short, unreadable, or a shortcut to another program); none where
// there is no place for one
//
static ShortcutFound FindShortcut()
{
    if (!g_szShortcutPath[0])
        return SHORTCUT_NONE;
    FILE* pFile = _wfopen(g_szShortcutPath, TEXT("r"));
    if (!pFile) {
        DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? SHORTCUT_NONE
                                                                                 : SHORTCUT_PASSED_OVER;
    }
    WCHAR szText[COMMAND_TEXT_CCH];
    WCHAR szMore[2];
    BOOL fSwitcher = fgetws(szText, ARRAYSIZE(szText), pFile) && !fgetws(szMore, ARRAYSIZE(szMore), pFile) &&
                     IsSwitcherShortcut(szText);
    fclose(pFile);
    return fSwitcher ? SHORTCUT_TO_SWITCHER : SHORTCUT_PASSED_OVER;
}

//----------------------------------------------------------------------
// IsAutorunEnabled
//
BOOL IsAutorunEnabled()
{
    return FindShortcut() == SHORTCUT_TO_SWITCHER;
}

//----------------------------------------------------------------------
// SetAutorunShortcut - the switcher's shortcut is left untouched, and a file that a boot would
// pass over is replaced; a shortcut that was not there to delete is gone as asked; without a place
// for the shortcut, enabling fails
//
BOOL SetAutorunShortcut(BOOL fEnabled)
{
    if (!fEnabled)
        return !g_szShortcutPath[0] || DeleteFileW(g_szShortcutPath) || !IsPathTaken(g_szShortcutPath);
    if (!g_szShortcutPath[0])
        return FALSE;
    ShortcutFound found = FindShortcut();
    if (found == SHORTCUT_TO_SWITCHER)
        return TRUE;
    if (found == SHORTCUT_PASSED_OVER && !DeleteFileW(g_szShortcutPath))
        return FALSE;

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
