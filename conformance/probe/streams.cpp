//======================================================================
// streams.cpp - The runtime's wide streams as the cell list is read and written: text mode,
// pieces of at most 35 characters, every write and the close checked
//======================================================================
#include "probe.h"

// The cell list's read buffer: a piece holds at most 35 characters and the terminator.
static const int c_cchLineBuffer = 36;

// Laid beside the probe before it runs: short, long, 34- and 35-character lines, a CR LF line,
// an empty line and a last line without a line end.
static const WCHAR c_szLinesName[] = TEXT("lines.txt");
static const WCHAR c_szWrittenName[] = TEXT("written.txt");
static const WCHAR c_szMissingName[] = TEXT("missing.txt");

// What the settings program writes: entries, each with its line end.
static const LPCWSTR c_rgpszEntries[] = { TEXT("4711"), TEXT("\n"), TEXT("-1"), TEXT("\n"), TEXT("") };

//----------------------------------------------------------------------
// Open - the file beside the probe, opened in the mode, and the answer
//
static FILE* Open(LPCWSTR pszName, LPCWSTR pszMode)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    FILE* pFile = _wfopen(szPath, pszMode);
    Put(TEXT("_wfopen"));
    PutQuoted(pszName);
    PutQuoted(pszMode);
    Put(TEXT("->"));
    PutHandle(pFile);
    EndLine();
    return pFile;
}

//----------------------------------------------------------------------
// ReadPieces - every piece that fgetws gives, then its answer at the end
//
static void ReadPieces(LPCWSTR pszName)
{
    FILE* pFile = Open(pszName, TEXT("r"));
    if (!pFile)
        return;

    WCHAR szLine[c_cchLineBuffer];
    for (;;) {
        LPWSTR pszPiece = fgetws(szLine, c_cchLineBuffer, pFile);
        Put(TEXT("fgetws 36 ->"));
        if (!pszPiece) {
            Put(TEXT("none"));
            EndLine();
            break;
        }
        PutQuoted(szLine);
        if (pszPiece != szLine)
            Put(TEXT("other"));
        EndLine();
    }
    Put(TEXT("fclose ->"));
    PutNumber(fclose(pFile));
    EndLine();
}

//----------------------------------------------------------------------
// WriteEntries - each fputws answer as the program tests it: WEOF or not
//
static void WriteEntries()
{
    FILE* pFile = Open(c_szWrittenName, TEXT("w"));
    if (!pFile)
        return;

    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszEntries); i++) {
        int iAnswer = fputws(c_rgpszEntries[i], pFile);
        Put(TEXT("fputws"));
        PutQuoted(c_rgpszEntries[i]);
        Put(TEXT("->"));
        Put(iAnswer == WEOF ? TEXT("WEOF") : TEXT("ok"));
        EndLine();
    }
    Put(TEXT("fclose ->"));
    PutNumber(fclose(pFile));
    EndLine();
}

//----------------------------------------------------------------------
// ProbeStreams
//
void ProbeStreams()
{
    ReadPieces(c_szLinesName);
    ReadPieces(c_szMissingName);
    WriteEntries();
    ReadPieces(c_szWrittenName);

    WCHAR szPath[MAX_PATH];
    FilePath(c_szWrittenName, szPath);
    DeleteFileW(szPath);
}
