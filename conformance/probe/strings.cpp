//======================================================================
// strings.cpp - The runtime's wide strings: the conversions the switcher and the settings
// program make of cell identities, and the quoted path of the shortcut
//======================================================================
#include "probe.h"

// The entries that the switcher's match may meet in a cell list.
static const LPCWSTR c_rgpszWtolCases[] = {
    TEXT("12345"),
    TEXT("0012"),
    TEXT(" 12"),
    TEXT("\t\r\n12"),
    TEXT("12abc"),
    TEXT("12 34"),
    TEXT("abc"),
    TEXT(""),
    TEXT("-1"),
    TEXT("+5"),
    TEXT("- 5"),
    TEXT("-"),
    TEXT("2147483647"),
    TEXT("2147483648"),
    TEXT("-2147483648"),
    TEXT("-2147483649"),
    TEXT("99999999999999999999"),
};

// The identities that the settings program shows.
static const int c_rgItowCases[] = { 0, 12345, -1, 2147483647, -2147483647 - 1 };

//----------------------------------------------------------------------
// ProbeWtol
//
static void ProbeWtol()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszWtolCases); i++) {
        Put(TEXT("_wtol"));
        PutQuoted(c_rgpszWtolCases[i]);
        Put(TEXT("->"));
        PutNumber((LONG)_wtol(c_rgpszWtolCases[i]));
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeItow - into the settings program's 12-character buffer
//
static void ProbeItow()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgItowCases); i++) {
        WCHAR szCell[12];
        LPWSTR pszAnswer = _itow(c_rgItowCases[i], szCell, 10);
        Put(TEXT("_itow"));
        PutNumber(c_rgItowCases[i]);
        Put(TEXT("10 ->"));
        PutQuoted(szCell);
        Put(pszAnswer == szCell ? TEXT("buffer") : TEXT("other"));
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeWsprintf - the shortcut's target, as the settings program builds it
//
static void ProbeWsprintf()
{
    static const LPCWSTR c_rgpszPaths[] = {
        TEXT("\\Program Files\\Tamrisk\\Tamrisk.exe"),
        TEXT(""),
        TEXT("\\Программы\\Tamrisk.exe"),
    };
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszPaths); i++) {
        WCHAR szTarget[280];
        int cch = wsprintfW(szTarget, TEXT("\"%s\""), c_rgpszPaths[i]);
        Put(TEXT("wsprintfW"));
        PutQuoted(TEXT("\"%s\""));
        PutQuoted(c_rgpszPaths[i]);
        Put(TEXT("->"));
        PutNumber(cch);
        PutQuoted(szTarget);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbePaths - the string calls that build the programs' paths
//
static void ProbePaths()
{
    static const WCHAR c_szModule[] = TEXT("\\Program Files\\Tamrisk\\Settings.exe");
    WCHAR szPath[MAX_PATH];

    Put(TEXT("wcslen"));
    PutQuoted(c_szModule);
    Put(TEXT("->"));
    PutNumber((LONG)wcslen(c_szModule));
    EndLine();

    LPCWSTR pszSlash = wcsrchr(c_szModule, TEXT('\\'));
    Put(TEXT("wcsrchr"));
    PutQuoted(c_szModule);
    PutQuoted(TEXT("\\"));
    Put(TEXT("-> at"));
    PutNumber(pszSlash ? (LONG)(pszSlash - c_szModule) : -1);
    EndLine();

    Put(TEXT("wcsrchr"));
    PutQuoted(c_szModule);
    PutQuoted(TEXT("/"));
    Put(TEXT("->"));
    Put(wcsrchr(c_szModule, TEXT('/')) ? TEXT("found") : TEXT("none"));
    EndLine();

    wcscpy(szPath, TEXT("\\Windows\\StartUp"));
    wcscat(szPath, TEXT("\\Tamrisk.lnk"));
    Put(TEXT("wcscpy wcscat ->"));
    PutQuoted(szPath);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeStrings
//
void ProbeStrings()
{
    ProbeWtol();
    ProbeItow();
    ProbeWsprintf();
    ProbePaths();
}
