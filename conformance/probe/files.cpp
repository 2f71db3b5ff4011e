//======================================================================
// files.cpp - Files as the list's save puts its new file in place: a rename that refuses a
// taken name, and deletes that may find nothing
//======================================================================
#include "probe.h"

static const WCHAR c_szFirstName[] = TEXT("first.tmp");
static const WCHAR c_szSecondName[] = TEXT("second.tmp");
static const WCHAR c_szThirdName[] = TEXT("third.tmp");
static const WCHAR c_szMissingName[] = TEXT("missing.tmp");
static const WCHAR c_szInMissingFolder[] = TEXT("missing\\file.tmp");

//----------------------------------------------------------------------
// MakeFile - a file of one line
//
static void MakeFile(LPCWSTR pszName)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    FILE* pFile = _wfopen(szPath, TEXT("w"));
    if (!pFile)
        return;
    fputws(pszName, pFile);
    fclose(pFile);
}

//----------------------------------------------------------------------
// EndWithError - the answer and the error it left, which is cleared before each call
//
static void EndWithError(BOOL fDone)
{
    Put(TEXT("->"));
    PutBool(fDone);
    Put(TEXT("error"));
    PutNumber((LONG)GetLastError());
    EndLine();
}

//----------------------------------------------------------------------
// Move
//
static void Move(LPCWSTR pszFrom, LPCWSTR pszTo)
{
    WCHAR szFrom[MAX_PATH];
    WCHAR szTo[MAX_PATH];
    FilePath(pszFrom, szFrom);
    FilePath(pszTo, szTo);
    SetLastError(0);
    BOOL fDone = MoveFileW(szFrom, szTo);
    Put(TEXT("MoveFileW"));
    PutQuoted(pszFrom);
    PutQuoted(pszTo);
    EndWithError(fDone);
}

//----------------------------------------------------------------------
// Delete
//
static void Delete(LPCWSTR pszName)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    SetLastError(0);
    BOOL fDone = DeleteFileW(szPath);
    Put(TEXT("DeleteFileW"));
    PutQuoted(pszName);
    EndWithError(fDone);
}

//----------------------------------------------------------------------
// ProbeFiles
//
void ProbeFiles()
{
    MakeFile(c_szFirstName);
    MakeFile(c_szSecondName);
    Move(c_szFirstName, c_szSecondName);
    Move(c_szFirstName, c_szThirdName);
    Move(c_szMissingName, c_szFirstName);
    Delete(c_szThirdName);
    Delete(c_szThirdName);
    Delete(c_szSecondName);
    Delete(c_szInMissingFolder);
}
