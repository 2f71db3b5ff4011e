//======================================================================
// streams.cpp - The runtime's wide streams: the cell list read in pieces of at most 35
// characters and written with every write and the close checked, then every mode of _wfopen,
// text and binary translation, Ctrl-Z, and the update modes
//======================================================================
#include "probe.h"

// The cell list's read buffer: a piece holds at most 35 characters and the terminator.
static const int c_cchLineBuffer = 36;

// Laid beside the probe before it runs: short, long, 34- and 35-character lines, a CR LF line,
// an empty line and a last line without a line end.
static const WCHAR c_szLinesName[] = TEXT("lines.txt");
// Laid beside it too: "12" CR LF, "3" Ctrl-Z "4" CR LF, "56" LF.
static const WCHAR c_szCtrlZName[] = TEXT("ctrlz.txt");
static const WCHAR c_szWrittenName[] = TEXT("written.txt");
static const WCHAR c_szMissingName[] = TEXT("missing.txt");
static const WCHAR c_szModeName[] = TEXT("mode.txt");

// What the settings program writes: entries, each with its line end.
static const LPCWSTR c_rgpszEntries[] = { TEXT("4711"), TEXT("\n"), TEXT("-1"), TEXT("\n"), TEXT("") };

// Every mode the runtime documents, with and without a translation letter and in either
// order, with the letters of committing, and modes that start with no access letter.
static const LPCWSTR c_rgpszModes[] = {
    TEXT("r"), TEXT("w"), TEXT("a"), TEXT("r+"), TEXT("w+"), TEXT("a+"), TEXT("rt"), TEXT("rb"), TEXT("wt"),
    TEXT("wb"), TEXT("at"), TEXT("ab"), TEXT("r+t"), TEXT("r+b"), TEXT("rb+"), TEXT("rt+"), TEXT("w+b"),
    TEXT("wb+"), TEXT("a+t"), TEXT("ab+"), TEXT("rc"), TEXT("wn"), TEXT(""), TEXT("x"), TEXT("+r"),
};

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
// Close
//
static void Close(FILE* pFile)
{
    Put(TEXT("fclose ->"));
    PutNumber(fclose(pFile));
    EndLine();
}

//----------------------------------------------------------------------
// ReadAll - every piece that fgetws gives from the stream, then its answer at the end
//
static void ReadAll(FILE* pFile)
{
    WCHAR szLine[c_cchLineBuffer];
    for (;;) {
        LPWSTR pszPiece = fgetws(szLine, c_cchLineBuffer, pFile);
        Put(TEXT("fgetws 36 ->"));
        if (!pszPiece) {
            Put(TEXT("none"));
            EndLine();
            return;
        }
        PutQuoted(szLine);
        if (pszPiece != szLine)
            Put(TEXT("other"));
        EndLine();
    }
}

//----------------------------------------------------------------------
// Write - one fputws answer as the program tests it: WEOF or not
//
static void Write(FILE* pFile, LPCWSTR pszText)
{
    int iAnswer = fputws(pszText, pFile);
    Put(TEXT("fputws"));
    PutQuoted(pszText);
    Put(TEXT("->"));
    Put(iAnswer == WEOF ? TEXT("WEOF") : TEXT("ok"));
    EndLine();
}

//----------------------------------------------------------------------
// ReadPieces - the file read whole in the mode
//
static void ReadPieces(LPCWSTR pszName, LPCWSTR pszMode)
{
    FILE* pFile = Open(pszName, pszMode);
    if (!pFile)
        return;
    ReadAll(pFile);
    Close(pFile);
}

//----------------------------------------------------------------------
// WriteFile - the file written anew in the mode with the texts
//
static void WriteFile(LPCWSTR pszName, LPCWSTR pszMode, const LPCWSTR* rgpszTexts, int cTexts)
{
    FILE* pFile = Open(pszName, pszMode);
    if (!pFile)
        return;
    for (int i = 0; i < cTexts; i++)
        Write(pFile, rgpszTexts[i]);
    Close(pFile);
}

//----------------------------------------------------------------------
// Remove - the probe's own files go, unchecked: the next open says what is there
//
static void Remove(LPCWSTR pszName)
{
    WCHAR szPath[MAX_PATH];
    FilePath(pszName, szPath);
    DeleteFileW(szPath);
}

//----------------------------------------------------------------------
// ProbeModes - each mode on a file that is missing, then on one that holds a line
//
static void ProbeModes()
{
    static const LPCWSTR c_rgpszLine[] = { TEXT("ab\n") };
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszModes); i++) {
        Remove(c_szModeName);
        FILE* pFile = Open(c_szModeName, c_rgpszModes[i]);
        if (pFile)
            fclose(pFile);
        Remove(c_szModeName);
        WriteFile(c_szModeName, TEXT("w"), c_rgpszLine, 1);
        pFile = Open(c_szModeName, c_rgpszModes[i]);
        if (pFile)
            fclose(pFile);
        ReadPieces(c_szModeName, TEXT("rb"));
    }
    Remove(c_szModeName);
}

//----------------------------------------------------------------------
// ProbeDirections - a stream opened for one direction refuses the other
//
static void ProbeDirections()
{
    static const LPCWSTR c_rgpszLine[] = { TEXT("ab\n") };
    WriteFile(c_szModeName, TEXT("w"), c_rgpszLine, 1);
    FILE* pFile = Open(c_szModeName, TEXT("r"));
    if (pFile) {
        Write(pFile, TEXT("x"));
        ReadAll(pFile);
        Close(pFile);
    }
    pFile = Open(c_szModeName, TEXT("a"));
    if (pFile) {
        ReadAll(pFile);
        Write(pFile, TEXT("cd\n"));
        Close(pFile);
    }
    ReadPieces(c_szModeName, TEXT("r"));
    Remove(c_szModeName);
}

//----------------------------------------------------------------------
// ProbeUpdates - reading to the end and then writing, as the update modes allow without a
// change of position
//
static void ProbeUpdates()
{
    static const LPCWSTR c_rgpszLine[] = { TEXT("ab\n") };
    static const LPCWSTR c_rgpszUpdateModes[] = { TEXT("r+"), TEXT("w+"), TEXT("a+"), TEXT("r+b"), TEXT("a+b") };
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszUpdateModes); i++) {
        WriteFile(c_szModeName, TEXT("w"), c_rgpszLine, 1);
        FILE* pFile = Open(c_szModeName, c_rgpszUpdateModes[i]);
        if (!pFile)
            continue;
        ReadAll(pFile);
        Write(pFile, TEXT("cd\n"));
        Close(pFile);
        ReadPieces(c_szModeName, TEXT("rb"));
        ReadPieces(c_szModeName, TEXT("r"));
    }
    Remove(c_szModeName);
}

//----------------------------------------------------------------------
// ProbeTranslation - text mode writes each LF as CR LF and reads CR LF as LF, ending at a
// Ctrl-Z; binary mode writes and reads the wide characters as they stand
//
static void ProbeTranslation()
{
    static const LPCWSTR c_rgpszTexts[] = { TEXT("a\r\n"), TEXT("b\n"), TEXT("\r"), TEXT("c\x1A") TEXT("d\n") };
    WriteFile(c_szModeName, TEXT("w"), c_rgpszTexts, ARRAYSIZE(c_rgpszTexts));
    ReadPieces(c_szModeName, TEXT("r"));
    ReadPieces(c_szModeName, TEXT("rb"));
    WriteFile(c_szModeName, TEXT("wb"), c_rgpszTexts, ARRAYSIZE(c_rgpszTexts));
    ReadPieces(c_szModeName, TEXT("rb"));
    ReadPieces(c_szModeName, TEXT("r"));
    Remove(c_szModeName);

    ReadPieces(c_szCtrlZName, TEXT("r"));
    ReadPieces(c_szCtrlZName, TEXT("rt"));
    ReadPieces(c_szCtrlZName, TEXT("rb"));
}

//----------------------------------------------------------------------
// ProbeStreams
//
void ProbeStreams()
{
    ReadPieces(c_szLinesName, TEXT("r"));
    ReadPieces(c_szMissingName, TEXT("r"));
    WriteFile(c_szWrittenName, TEXT("w"), c_rgpszEntries, ARRAYSIZE(c_rgpszEntries));
    ReadPieces(c_szWrittenName, TEXT("r"));
    ReadPieces(c_szWrittenName, TEXT("rb"));
    Remove(c_szWrittenName);

    ProbeModes();
    ProbeDirections();
    ProbeUpdates();
    ProbeTranslation();
}
