//======================================================================
// transcript.cpp - The probe's transcript, written through the runtime's wide streams
//
// Lines are plain ASCII, so that both runtimes' text modes write them alike; every other
// character is spelled \uXXXX.
//======================================================================
#include "probe.h"

//----------------------------------------------------------------------
// Global Variables
//
static FILE* g_pTranscript;  // the transcript file, open for the probe's run
static WCHAR g_szLine[2048]; // the line being built
static int g_cchLine;        // its length

static const WCHAR c_szTranscriptName[] = TEXT("transcript.txt");
static const WCHAR c_szHexDigits[] = TEXT("0123456789abcdef");

//----------------------------------------------------------------------
// FilePath - the probe's own path with its file name replaced
//
void FilePath(LPCWSTR pszName, LPWSTR pszPath)
{
    DWORD cch = GetModuleFileNameW(NULL, pszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) {
        pszPath[0] = 0;
        return;
    }
    LPWSTR pszSlash = wcsrchr(pszPath, TEXT('\\'));
    LPWSTR pszEnd = pszSlash ? pszSlash + 1 : pszPath;
    if ((size_t)(pszEnd - pszPath) + wcslen(pszName) >= MAX_PATH) {
        pszPath[0] = 0;
        return;
    }
    wcscpy(pszEnd, pszName);
}

//----------------------------------------------------------------------
// OpenTranscript
//
BOOL OpenTranscript()
{
    WCHAR szPath[MAX_PATH];
    FilePath(c_szTranscriptName, szPath);
    g_pTranscript = _wfopen(szPath, TEXT("w"));
    return g_pTranscript != NULL;
}

//----------------------------------------------------------------------
// CloseTranscript
//
void CloseTranscript()
{
    fclose(g_pTranscript);
    g_pTranscript = NULL;
}

//----------------------------------------------------------------------
// PutChar - a line too long for the buffer is cut, never overrun
//
static void PutChar(WCHAR ch)
{
    if (g_cchLine + 1 < (int)ARRAYSIZE(g_szLine))
        g_szLine[g_cchLine++] = ch;
}

//----------------------------------------------------------------------
// Put
//
void Put(LPCWSTR pszText)
{
    if (g_cchLine > 0)
        PutChar(TEXT(' '));
    while (*pszText)
        PutChar(*pszText++);
}

//----------------------------------------------------------------------
// PutEscaped - one character of a quoted text
//
static void PutEscaped(WCHAR ch)
{
    switch (ch) {
    case TEXT('\\'):
    case TEXT('"'):
        PutChar(TEXT('\\'));
        PutChar(ch);
        return;
    case TEXT('\n'):
        PutChar(TEXT('\\'));
        PutChar(TEXT('n'));
        return;
    case TEXT('\r'):
        PutChar(TEXT('\\'));
        PutChar(TEXT('r'));
        return;
    case TEXT('\t'):
        PutChar(TEXT('\\'));
        PutChar(TEXT('t'));
        return;
    }
    if (ch >= 0x20 && ch < 0x7F) {
        PutChar(ch);
        return;
    }
    PutChar(TEXT('\\'));
    PutChar(TEXT('u'));
    for (int iShift = 12; iShift >= 0; iShift -= 4)
        PutChar(c_szHexDigits[(ch >> iShift) & 0xF]);
}

//----------------------------------------------------------------------
// PutQuoted
//
void PutQuoted(LPCWSTR pszText)
{
    if (g_cchLine > 0)
        PutChar(TEXT(' '));
    PutChar(TEXT('"'));
    while (*pszText)
        PutEscaped(*pszText++);
    PutChar(TEXT('"'));
}

//----------------------------------------------------------------------
// PutNumber - the probe's own decimal digits, so that no answer depends on the runtime's
//
void PutNumber(LONG lValue)
{
    WCHAR szDigits[16];
    int cDigits = 0;
    DWORD dwMagnitude = lValue < 0 ? 0u - (DWORD)lValue : (DWORD)lValue;
    do {
        szDigits[cDigits++] = (WCHAR)(TEXT('0') + dwMagnitude % 10);
        dwMagnitude /= 10;
    } while (dwMagnitude != 0);

    WCHAR szText[16];
    int cch = 0;
    if (lValue < 0)
        szText[cch++] = TEXT('-');
    while (cDigits > 0)
        szText[cch++] = szDigits[--cDigits];
    szText[cch] = 0;
    Put(szText);
}

//----------------------------------------------------------------------
// PutHex
//
void PutHex(DWORD dwValue)
{
    WCHAR szText[12];
    szText[0] = TEXT('0');
    szText[1] = TEXT('x');
    for (int i = 0; i < 8; i++)
        szText[2 + i] = c_szHexDigits[(dwValue >> (28 - 4 * i)) & 0xF];
    szText[10] = 0;
    Put(szText);
}

//----------------------------------------------------------------------
// PutHandle
//
void PutHandle(HANDLE h)
{
    Put(h ? TEXT("ok") : TEXT("none"));
}

//----------------------------------------------------------------------
// PutBool
//
void PutBool(BOOL f)
{
    Put(f ? TEXT("TRUE") : TEXT("FALSE"));
}

//----------------------------------------------------------------------
// EndLine - the transcript's own writes are not checked: a line lost shows as a difference
//
void EndLine()
{
    g_szLine[g_cchLine] = 0;
    if (g_pTranscript) {
        fputws(g_szLine, g_pTranscript);
        fputws(TEXT("\n"), g_pTranscript);
    }
    g_cchLine = 0;
}
