//======================================================================
// paths.cpp - Paths beside the running program, and the next run's time
//======================================================================
#include "paths.h"

// Builds file paths in caller-supplied buffers of MAX_PATH characters, asks the file system about
// them, and works out the local time ten minutes ahead. A path that cannot be built comes back as
// an empty string along with FALSE, and the check for a taken name counts an empty path as not
// there. The time is carried by hand through the fields of a SYSTEMTIME.
static const WORD c_wRunIntervalMinutes = 10;
// GetFileAttributesW's answer for a name that nothing has.
static const DWORD c_dwNothingThere = 0xFFFFFFFF;

//----------------------------------------------------------------------
// BuildPath
//
BOOL BuildPath(LPWSTR pszPath, LPCWSTR pszHead, size_t cchHead, LPCWSTR pszTail)
{
    size_t cchTail = wcslen(pszTail);
    pszPath[0] = 0;
    // The terminator needs a place too, so with MAX_PATH at 260 a joined length of 259 fits and
    // 260 is refused.
    if (cchHead + cchTail >= MAX_PATH)
        return FALSE;
    // Copied by count, since the head may be just the front part of a longer string, as when
    // SiblingPath passes a module path up to its last backslash.
    for (size_t i = 0; i < cchHead; i++)
        pszPath[i] = pszHead[i];
    wcscpy(pszPath + cchHead, pszTail);
    return TRUE;
}

//----------------------------------------------------------------------
// ModulePath
//
BOOL ModulePath(LPWSTR pszPath)
{
    DWORD cch = GetModuleFileNameW(NULL, pszPath, MAX_PATH);

    // An answer that fills the buffer means the path was cut short.
    if (cch == 0 || cch >= MAX_PATH) {
        pszPath[0] = 0;
        return FALSE;
    }
    return TRUE;
}

//----------------------------------------------------------------------
// SiblingPath
//
BOOL SiblingPath(LPCWSTR pszName, LPWSTR pszPath)
{
    WCHAR szModule[MAX_PATH];
    if (!ModulePath(szModule)) {
        pszPath[0] = 0;
        return FALSE;
    }
    LPCWSTR pszSlash = wcsrchr(szModule, TEXT('\\'));
    // The 1 keeps the backslash in the head, so the name can follow directly; without a backslash
    // the head is empty and the name stands alone.
    size_t cchDirectory = pszSlash ? (size_t)(pszSlash - szModule) + 1 : 0;
    return BuildPath(pszPath, szModule, cchDirectory, pszName);
}

//----------------------------------------------------------------------
// IsPathTaken
//
BOOL IsPathTaken(LPCWSTR pszPath)
{
    return pszPath[0] && GetFileAttributesW(pszPath) != c_dwNothingThere;
}

//----------------------------------------------------------------------
// IsOnStorageCard - a file in the root lies in the object store
//
BOOL IsOnStorageCard(LPCWSTR pszPath)
{
    WCHAR szFolder[MAX_PATH];
    LPCWSTR pszSlash = wcsrchr(pszPath, TEXT('\\'));
    if (!pszSlash || pszSlash == pszPath || !BuildPath(szFolder, pszPath, (size_t)(pszSlash - pszPath), TEXT("")))
        return FALSE;
    DWORD dwAttributes = GetFileAttributesW(szFolder);
    return dwAttributes != c_dwNothingThere && (dwAttributes & FILE_ATTRIBUTE_TEMPORARY) != 0;
}

//----------------------------------------------------------------------
// DaysInMonth
//
static WORD DaysInMonth(WORD wYear, WORD wMonth)
{
    static const WORD c_rgDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    BOOL fLeap = (wYear % 4 == 0 && wYear % 100 != 0) || wYear % 400 == 0;
    return (wMonth == 2 && fLeap) ? 29 : c_rgDays[(wMonth - 1) % 12];
}

//----------------------------------------------------------------------
// AddTenMinutes
//
void AddTenMinutes(SYSTEMTIME* pTime)
{
    // Each field that overflows carries into the next, and the first that does not ends the work:
    // 23:55 on 31 December gives minute 65, so 00:05 on 1 January of the next year. Seconds and
    // milliseconds stay as they were.
    pTime->wMinute = (WORD)(pTime->wMinute + c_wRunIntervalMinutes);
    if (pTime->wMinute < 60)
        return;
    pTime->wMinute = (WORD)(pTime->wMinute - 60);
    if (++pTime->wHour < 24)
        return;
    pTime->wHour = 0;
    pTime->wDayOfWeek = (WORD)((pTime->wDayOfWeek + 1) % 7);
    if (++pTime->wDay <= DaysInMonth(pTime->wYear, pTime->wMonth))
        return;
    pTime->wDay = 1;
    if (++pTime->wMonth <= 12)
        return;
    pTime->wMonth = 1;
    pTime->wYear++;
}

//----------------------------------------------------------------------
// NextRunTime
//
void NextRunTime(SYSTEMTIME* pTime)
{
    GetLocalTime(pTime);
    AddTenMinutes(pTime);
}
