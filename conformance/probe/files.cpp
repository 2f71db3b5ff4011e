//======================================================================
// files.cpp - Files as the list's save puts its new file in place: renames that refuse a
// taken name, an open file or a missing folder, renames of folders, deletes that may find
// nothing, names compared without regard to case, and what is at a name
//======================================================================
#include "probe.h"

static const WCHAR c_szFirstName[] = TEXT("first.tmp");
static const WCHAR c_szSecondName[] = TEXT("second.tmp");
static const WCHAR c_szThirdName[] = TEXT("third.tmp");
static const WCHAR c_szMissingName[] = TEXT("missing.tmp");
static const WCHAR c_szInMissingFolder[] = TEXT("missing\\file.tmp");
// Laid beside the probe before it runs: a folder that holds one file.
static const WCHAR c_szFolderName[] = TEXT("folder");
static const WCHAR c_szInFolder[] = TEXT("folder\\inner.txt");

//----------------------------------------------------------------------
// MakeFileHolding - a file of one line of ASCII text, which every runtime writes alike
//
static void MakeFileHolding(LPCWSTR pszName, LPCWSTR pszText)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    FILE* pFile = _wfopen(szPath, TEXT("w"));
    if (!pFile)
        return;
    fputws(pszText, pFile);
    fclose(pFile);
}

//----------------------------------------------------------------------
// MakeFile - a file that holds its own name
//
static void MakeFile(LPCWSTR pszName)
{
    MakeFileHolding(pszName, pszName);
}

//----------------------------------------------------------------------
// ShowFile - what the file beside the probe holds, by that name
//
static void ShowFile(LPCWSTR pszName)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    FILE* pFile = _wfopen(szPath, TEXT("r"));
    Put(TEXT("holds"));
    PutQuoted(pszName);
    Put(TEXT("->"));
    if (!pFile) {
        Put(TEXT("none"));
        EndLine();
        return;
    }
    WCHAR szLine[64];
    if (fgetws(szLine, ARRAYSIZE(szLine), pFile))
        PutQuoted(szLine);
    else
        Put(TEXT("nothing"));
    EndLine();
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
// ProbeRenames - a rename refuses a taken name and a missing folder on either side
//
static void ProbeRenames()
{
    MakeFile(c_szFirstName);
    MakeFile(c_szSecondName);
    Move(c_szFirstName, c_szSecondName);
    Move(c_szFirstName, c_szThirdName);
    Move(c_szMissingName, c_szFirstName);
    Move(c_szInMissingFolder, c_szFirstName);
    Move(c_szThirdName, c_szInMissingFolder);
    Move(c_szThirdName, c_szFolderName);
    Delete(c_szThirdName);
    Delete(c_szThirdName);
    Delete(c_szSecondName);
    Delete(c_szInMissingFolder);
}

//----------------------------------------------------------------------
// ProbeOpenFiles - a file that a stream holds open is neither renamed nor deleted
//
static void ProbeOpenFiles()
{
    static const LPCWSTR c_rgpszModes[] = { TEXT("r"), TEXT("w"), TEXT("a+") };
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszModes); i++) {
        MakeFile(c_szFirstName);
        WCHAR szPath[MAX_PATH];
        FilePath(c_szFirstName, szPath);
        FILE* pFile = _wfopen(szPath, c_rgpszModes[i]);
        Put(TEXT("open"));
        PutQuoted(c_szFirstName);
        PutQuoted(c_rgpszModes[i]);
        Put(TEXT("->"));
        PutHandle(pFile);
        EndLine();
        Move(c_szFirstName, c_szSecondName);
        Delete(c_szFirstName);
        if (pFile)
            fclose(pFile);
        Delete(c_szFirstName);
    }
}

//----------------------------------------------------------------------
// ProbeFolders - a folder is renamed with what it holds; it is no file to delete
//
static void ProbeFolders()
{
    static const WCHAR c_szMovedFolder[] = TEXT("moved");
    static const WCHAR c_szInMovedFolder[] = TEXT("moved\\inner.txt");
    ShowFile(c_szInFolder);
    Delete(c_szFolderName);
    Move(c_szFolderName, c_szMovedFolder);
    ShowFile(c_szInFolder);
    ShowFile(c_szInMovedFolder);
    Move(c_szMovedFolder, c_szFolderName);
    ShowFile(c_szInFolder);
}

//----------------------------------------------------------------------
// ProbeSeparators - a name with a separator at its end names a folder, not a file
//
static void ProbeSeparators()
{
    static const WCHAR c_szFileSlash[] = TEXT("first.tmp\\");
    static const WCHAR c_szFolderSlash[] = TEXT("folder\\");
    static const WCHAR c_szMovedSlash[] = TEXT("moved\\");
    MakeFile(c_szFirstName);
    ShowFile(c_szFileSlash);
    Delete(c_szFileSlash);
    Move(c_szFileSlash, c_szSecondName);
    Move(c_szFirstName, c_szMovedSlash);
    Delete(c_szFolderSlash);
    Move(c_szFolderSlash, c_szMovedSlash);
    Move(c_szMovedSlash, c_szFolderName);
    ShowFile(c_szInFolder);
    Delete(c_szFirstName);
    Delete(c_szSecondName);
}

//----------------------------------------------------------------------
// ProbeCase - one file under every case of its name
//
static void ProbeCase()
{
    static const WCHAR c_szMixed[] = TEXT("Case.tmp");
    static const WCHAR c_szUpper[] = TEXT("CASE.TMP");
    static const WCHAR c_szLower[] = TEXT("case.tmp");
    static const WCHAR c_szCyrillic[] = TEXT("Дом.tmp");
    static const WCHAR c_szCyrillicUpper[] = TEXT("ДОМ.TMP");
    MakeFile(c_szMixed);
    ShowFile(c_szUpper);
    MakeFile(c_szLower);
    ShowFile(c_szMixed);
    Move(c_szUpper, c_szFirstName);
    ShowFile(c_szFirstName);
    Move(c_szFirstName, c_szLower);
    Move(c_szLower, c_szUpper);
    ShowFile(c_szLower);
    MakeFile(c_szSecondName);
    Move(c_szUpper, TEXT("SECOND.tmp"));
    Delete(c_szMixed);
    Delete(c_szUpper);
    Delete(TEXT("Second.TMP"));
    ShowFile(TEXT("FOLDER\\INNER.TXT"));
    MakeFileHolding(c_szCyrillic, TEXT("cyrillic"));
    ShowFile(c_szCyrillicUpper);
    Delete(c_szCyrillicUpper);
    Delete(c_szCyrillic);
}

//----------------------------------------------------------------------
// ProbeAttributes - a file, a folder or nothing at each kind of name: by any case, with a
// separator at its end, in a folder that is missing
//
static void ProbeAttributes()
{
    static const LPCWSTR c_rgpszNames[] = {
        c_szFirstName,
        TEXT("FIRST.TMP"),
        TEXT("first.tmp\\"),
        c_szFolderName,
        TEXT("FOLDER"),
        TEXT("folder\\"),
        c_szInFolder,
        c_szMissingName,
        c_szInMissingFolder,
        TEXT("missing\\"),
    };
    MakeFile(c_szFirstName);
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszNames); i++) {
        WCHAR szPath[MAX_PATH];
        FilePath(c_rgpszNames[i], szPath);
        SetLastError(0);
        DWORD dwAttributes = GetFileAttributesW(szPath);
        Put(TEXT("GetFileAttributesW"));
        PutQuoted(c_rgpszNames[i]);
        Put(TEXT("->"));
        PutHex(dwAttributes);
        Put(TEXT("error"));
        PutNumber((LONG)GetLastError());
        EndLine();
    }
    Delete(c_szFirstName);
}

//----------------------------------------------------------------------
// ProbeFiles
//
void ProbeFiles()
{
    ProbeRenames();
    ProbeOpenFiles();
    ProbeFolders();
    ProbeSeparators();
    ProbeCase();
    ProbeAttributes();
}
