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
// Where a save that cannot replace the list in one step sets the old list aside meanwhile.
static const WCHAR c_szOldListSuffix[] = TEXT(".old");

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
// BuildListSibling - the list's path with the suffix added; FALSE for no list or no room
//
static BOOL BuildListSibling(LPWSTR pszSibling, LPCWSTR pszPath, LPCWSTR pszSuffix)
{
    return pszPath[0] && BuildPath(pszSibling, pszPath, wcslen(pszPath), pszSuffix);
}

//----------------------------------------------------------------------
// OpenList - the list; where it is missing, the old list that a save cut short had set aside
// before its new list took the name, which is then the whole list
//
static FILE* OpenList(LPCWSTR pszPath)
{
    FILE* pFile = _wfopen(pszPath, TEXT("r"));
    if (pFile || IsPathTaken(pszPath))
        return pFile;

    WCHAR szOldPath[MAX_PATH];
    if (!BuildListSibling(szOldPath, pszPath, c_szOldListSuffix))
        return NULL;
    return _wfopen(szOldPath, TEXT("r"));
}

//----------------------------------------------------------------------
// IsCellListThere
//
BOOL IsCellListThere(LPCWSTR pszPath)
{
    WCHAR szOldPath[MAX_PATH];
    return IsPathTaken(pszPath) || (BuildListSibling(szOldPath, pszPath, c_szOldListSuffix) && IsPathTaken(szOldPath));
}

//----------------------------------------------------------------------
// ReadCellEntries
//
BOOL ReadCellEntries(LPCWSTR pszPath, CELLENTRYPROC pfnVisit, LPVOID pvContext)
{
    FILE* pFile = OpenList(pszPath);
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
// SetOldListAside - the list moves to the old list's name; an old list already there was left by
// a save cut short after its new list had taken the name, so it is stale and goes first
//
static BOOL SetOldListAside(LPCWSTR pszPath, LPCWSTR pszOldPath)
{
    if (MoveFileW(pszPath, pszOldPath))
        return TRUE;
    if (!IsPathTaken(pszOldPath) || !DeleteFileW(pszOldPath))
        return FALSE;
    return MoveFileW(pszPath, pszOldPath);
}

//----------------------------------------------------------------------
// ReplaceByRenames - for a file system that replaces no file in one step (a storage card): the
// list is set aside, the new list takes its name, and the old one goes. Cut short in between,
// the list's name is free and the old list whole at its own name, where readers look then.
//
static BOOL ReplaceByRenames(LPCWSTR pszPath, LPCWSTR pszNewPath)
{
    WCHAR szOldPath[MAX_PATH];
    if (!BuildListSibling(szOldPath, pszPath, c_szOldListSuffix) || !SetOldListAside(pszPath, szOldPath))
        return FALSE;

    if (!MoveFileW(pszNewPath, pszPath)) {
        MoveFileW(szOldPath, pszPath);
        return FALSE;
    }
    DeleteFileW(szOldPath);
    return TRUE;
}

//----------------------------------------------------------------------
// PutInPlace - the new file takes the old one's place, or both stay. No failure's code is
// examined: the phone promises none for these calls.
//
static BOOL PutInPlace(LPCWSTR pszPath, LPCWSTR pszNewPath)
{
    if (DeleteAndRenameFile(pszPath, pszNewPath))
        return TRUE;

    // The object store replaces only a file that exists; the first list is merely renamed, and
    // the rename refuses a name that is taken.
    if (MoveFileW(pszNewPath, pszPath))
        return TRUE;

    // A list is there, on a storage card, whose file system replaces no file in one step. On the
    // object store the failure stands: the list may be open.
    if (!IsOnStorageCard(pszPath) || !IsPathTaken(pszPath))
        return FALSE;
    return ReplaceByRenames(pszPath, pszNewPath);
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
    return BuildListSibling(pszNewPath, pszPath, szSuffix);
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
