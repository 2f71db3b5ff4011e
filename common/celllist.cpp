//======================================================================
// celllist.cpp - The list of cells in which the radio is kept off
//======================================================================
#include "celllist.h"

#include "paths.h"

// One read yields at most 35 characters; a longer line arrives as several entries.
static const int c_cchLineBuffer = 36;
static const WCHAR c_szLineEnd[] = TEXT("\n");
// The new list's name after the list's: its writer's process, so that each writer has its own.
static const WCHAR c_szNewListSuffixFormat[] = TEXT(".%u.new");
static const int c_cchNewListSuffix = 16;

//----------------------------------------------------------------------
// TrimLineEnd
//
static void TrimLineEnd(LPWSTR pszLine)
{
    size_t cch = wcslen(pszLine);
    while (cch > 0 && (pszLine[cch - 1] == TEXT('\n') || pszLine[cch - 1] == TEXT('\r')))
        pszLine[--cch] = 0;
}

//----------------------------------------------------------------------
// ReadCellEntries
//
BOOL ReadCellEntries(LPCWSTR pszPath, CELLENTRYPROC pfnVisit, LPVOID pvContext)
{
    FILE* pFile = _wfopen(pszPath, TEXT("r"));
    if (!pFile)
        return FALSE;

    WCHAR szLine[c_cchLineBuffer];
    while (fgetws(szLine, c_cchLineBuffer, pFile)) {
        TrimLineEnd(szLine);
        if (szLine[0])
            pfnVisit(szLine, pvContext);
    }
    fclose(pFile);
    return TRUE;
}

//----------------------------------------------------------------------
// WriteEntries - every write and the close checked
//
static BOOL WriteEntries(LPCWSTR pszPath, int cEntries, GETCELLENTRYPROC pfnGet, LPVOID pvContext)
{
    FILE* pFile = _wfopen(pszPath, TEXT("w"));
    if (!pFile)
        return FALSE;

    BOOL fWritten = TRUE;
    for (int i = 0; i < cEntries && fWritten; i++) {
        LPCWSTR pszEntry = pfnGet(i, pvContext);
        if (pszEntry)
            fWritten = fputws(pszEntry, pFile) != WEOF && fputws(c_szLineEnd, pFile) != WEOF;
    }
    if (fclose(pFile) != 0)
        fWritten = FALSE;
    return fWritten;
}

//----------------------------------------------------------------------
// PutInPlace - the new file takes the old one's place, or both stay
//
static BOOL PutInPlace(LPCWSTR pszPath, LPCWSTR pszNewPath)
{
    if (DeleteAndRenameFile(pszPath, pszNewPath))
        return TRUE;

    // The object store replaces only a file that exists; the first list is merely renamed, and
    // the rename refuses a name that is taken.
    return MoveFileW(pszNewPath, pszPath);
}

//----------------------------------------------------------------------
// BuildNewListPath - the new list of this writer alone: two saves at once never write into one
// file, so whichever rename comes last puts one writer's whole list in place. No process that
// runs has another's number, so a file found at this name is one that a writer killed while it
// saved left behind; it is written over.
//
static BOOL BuildNewListPath(LPWSTR pszNewPath, LPCWSTR pszPath)
{
    WCHAR szSuffix[c_cchNewListSuffix];
    wsprintfW(szSuffix, c_szNewListSuffixFormat, GetCurrentProcessId());
    return pszPath[0] && BuildPath(pszNewPath, pszPath, wcslen(pszPath), szSuffix);
}

//----------------------------------------------------------------------
// WriteCellEntries
//
BOOL WriteCellEntries(LPCWSTR pszPath, int cEntries, GETCELLENTRYPROC pfnGet, LPVOID pvContext)
{
    WCHAR szNewPath[MAX_PATH];
    if (!BuildNewListPath(szNewPath, pszPath))
        return FALSE;

    if (WriteEntries(szNewPath, cEntries, pfnGet, pvContext) && PutInPlace(pszPath, szNewPath))
        return TRUE;

    DeleteFileW(szNewPath);
    return FALSE;
}
