//======================================================================
// strings.cpp - The runtime's wide strings: the conversions of cell identities, the string
// calls that build paths, and wsprintfW with each documented field of its format
//======================================================================
#include "probe.h"

// The entries that the switcher's match may meet in a cell list, and the white space that the
// runtime documents (space and tab) beside the line breaks that it does not. A value beyond
// the range of a long is not documented, so none is asked for.
static const LPCWSTR c_rgpszWtolCases[] = {
    TEXT("12345"),
    TEXT("0012"),
    TEXT(" 12"),
    TEXT(" \t \t12"),
    TEXT("\t\r\n12"),
    TEXT("\n12"),
    TEXT("12abc"),
    TEXT("12 34"),
    TEXT("abc"),
    TEXT(""),
    TEXT("-1"),
    TEXT("+5"),
    TEXT("- 5"),
    TEXT("-"),
    TEXT("+-5"),
    TEXT("2147483647"),
    TEXT("-2147483648"),
};

// _itow: a value in a radix.
struct ItowCase {
    int iValue;
    // Passed straight to _itow, which accepts radixes from 2 to 36; the table below reaches both
    // ends of that range.
    int iRadix;
};
// Only radix 10 gives a minus sign. In the others the int is read as unsigned, so -1 in radix 16
// becomes ffffffff and -8 in radix 8 becomes 37777777770. The lowest int is written as -2147483647
// - 1 because 2147483648 does not fit an int before the minus is applied.
static const ItowCase c_rgItowCases[] = {
    { 0, 10 },
    { 12345, 10 },
    { -1, 10 },
    { 2147483647, 10 },
    { -2147483647 - 1, 10 },
    { 255, 16 },
    { -1, 16 }, // other radixes show the value's bits
    { -255, 16 },
    { 5, 2 },
    { -8, 8 },
    { 35, 36 },
    { 0, 2 },
};

// wsprintfW: a format and the one argument it takes, of the kind it expects.
enum ArgumentKind { NoArgument, IntArgument, WideText, NarrowText };
// One row of the wsprintfW table. The kind selects which of the three value fields is passed; the
// other two are fillers that are not read. The kind has to agree with the conversion in the
// format, because a variadic call cannot check its argument.
struct FormatCase {
    LPCWSTR pszFormat;
    ArgumentKind kind;
    int iValue;
    // May be NULL in a WideText row: that row passes a null pointer to %s on purpose, and the
    // transcript shows the argument as none.
    LPCWSTR pszText;
    // Must not be NULL in a NarrowText row, since PutNarrow reads through it without a test.
    const char* pszNarrow;
};
// Brackets around a field make its padding visible. For example, -7 under %8.3d takes three digits
// from the precision, then the sign, then four spaces to fill the width of 8. The %hd rows use
// values wider than 16 bits: the low half of 70000 is 4464, and that of 40000 read as signed is
// -25536, so the answer shows whether the size letter was honoured.
static const FormatCase c_rgFormatCases[] = {
    { TEXT("\"%s\""), WideText, 0, TEXT("\\Program Files\\Tamrisk\\Tamrisk.exe"), NULL },
    { TEXT("\"%s\""), WideText, 0, TEXT(""), NULL },
    { TEXT("\"%s\""), WideText, 0, TEXT("\\Программы\\Tamrisk.exe"), NULL },
    { TEXT("%d"), IntArgument, 0, NULL, NULL },
    { TEXT("%d"), IntArgument, -2147483647 - 1, NULL, NULL },
    { TEXT("%i"), IntArgument, 42, NULL, NULL },
    { TEXT("[%5d]"), IntArgument, 42, NULL, NULL },
    { TEXT("[%-5d]"), IntArgument, 42, NULL, NULL },
    { TEXT("[%05d]"), IntArgument, 42, NULL, NULL },
    { TEXT("[%05d]"), IntArgument, -42, NULL, NULL },
    { TEXT("[%-05d]"), IntArgument, 42, NULL, NULL },
    { TEXT("[%.3d]"), IntArgument, 7, NULL, NULL },
    { TEXT("[%.3d]"), IntArgument, -7, NULL, NULL },
    { TEXT("[%8.3d]"), IntArgument, -7, NULL, NULL },
    { TEXT("[%08.3d]"), IntArgument, 7, NULL, NULL },
    { TEXT("[%.0d]"), IntArgument, 0, NULL, NULL },
    { TEXT("[%.d]"), IntArgument, 0, NULL, NULL },
    { TEXT("[%2d]"), IntArgument, 12345, NULL, NULL },
    { TEXT("[%+d]"), IntArgument, 5, NULL, NULL },
    { TEXT("[% d]"), IntArgument, 5, NULL, NULL },
    { TEXT("%u"), IntArgument, -1, NULL, NULL },
    { TEXT("[%5u]"), IntArgument, 3, NULL, NULL },
    { TEXT("%x"), IntArgument, 255, NULL, NULL },
    { TEXT("%X"), IntArgument, 255, NULL, NULL },
    { TEXT("%x"), IntArgument, -1, NULL, NULL },
    { TEXT("%#x"), IntArgument, 255, NULL, NULL },
    { TEXT("%#X"), IntArgument, 255, NULL, NULL },
    { TEXT("%#x"), IntArgument, 0, NULL, NULL },
    { TEXT("[%08X]"), IntArgument, 0xBEEF, NULL, NULL },
    { TEXT("[%#08x]"), IntArgument, 0xBEEF, NULL, NULL },
    { TEXT("[%-#8x]"), IntArgument, 255, NULL, NULL },
    { TEXT("[%#.4x]"), IntArgument, 255, NULL, NULL },
    { TEXT("%ld"), IntArgument, -123456, NULL, NULL },
    { TEXT("%li"), IntArgument, 123456, NULL, NULL },
    { TEXT("%lu"), IntArgument, -1, NULL, NULL },
    { TEXT("%lx"), IntArgument, 0xABCDEF, NULL, NULL },
    { TEXT("%lX"), IntArgument, 0xABCDEF, NULL, NULL },
    { TEXT("[%8ld]"), IntArgument, -5, NULL, NULL },
    { TEXT("%hd"), IntArgument, 70000, NULL, NULL },
    { TEXT("%hd"), IntArgument, 40000, NULL, NULL },
    { TEXT("%hu"), IntArgument, -1, NULL, NULL },
    { TEXT("%hx"), IntArgument, 0x12345, NULL, NULL },
    { TEXT("[%c]"), IntArgument, 'A', NULL, NULL },
    { TEXT("[%c]"), IntArgument, 0, NULL, NULL }, // a zero character is left out
    { TEXT("[%c]"), IntArgument, 0x416, NULL, NULL },
    { TEXT("[%lc]"), IntArgument, 0x416, NULL, NULL },
    { TEXT("[%3c]"), IntArgument, 'A', NULL, NULL },
    { TEXT("[%-3c]"), IntArgument, 'A', NULL, NULL },
    { TEXT("[%C]"), IntArgument, 'B', NULL, NULL },
    { TEXT("[%hc]"), IntArgument, 'C', NULL, NULL },
    { TEXT("[%s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%10s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%-10s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%010s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%.2s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%5.1s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%.0s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%.10s]"), WideText, 0, TEXT("abc"), NULL },
    { TEXT("[%ls]"), WideText, 0, TEXT("wide"), NULL },
    { TEXT("[%s]"), WideText, 0, NULL, NULL },
    { TEXT("[%S]"), NarrowText, 0, NULL, "narrow" },
    { TEXT("[%hs]"), NarrowText, 0, NULL, "narrow" },
    { TEXT("[%4.2hs]"), NarrowText, 0, NULL, "narrow" },
    { TEXT("100%%"), NoArgument, 0, NULL, NULL },
    { TEXT("[%q]"), NoArgument, 0, NULL, NULL }, // no conversion: the character is copied
    { TEXT("ends in %"), NoArgument, 0, NULL, NULL },
};

//----------------------------------------------------------------------
// ProbeWtol
//
static void ProbeWtol()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszWtolCases); i++) {
        Put(TEXT("_wtol"));
        PutQuoted(c_rgpszWtolCases[i]);
        Put(TEXT("->"));
        // A text with no leading number converts to 0, so "abc", "-" and the empty string give the
        // same answer as a real zero would.
        PutNumber((LONG)_wtol(c_rgpszWtolCases[i]));
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeItow - into a buffer that holds 32 binary digits and a sign
//
static void ProbeItow()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgItowCases); i++) {
        // 32 binary digits, a sign and the terminator make 34. _itow is not told the size, so a
        // smaller buffer could be overrun by a radix 2 case with a negative value.
        WCHAR szDigits[34];
        LPWSTR pszAnswer = _itow(c_rgItowCases[i].iValue, szDigits, c_rgItowCases[i].iRadix);
        Put(TEXT("_itow"));
        PutNumber(c_rgItowCases[i].iValue);
        PutNumber(c_rgItowCases[i].iRadix);
        Put(TEXT("->"));
        PutQuoted(szDigits);
        // _itow returns the buffer it was given. The digits above are printed from the buffer
        // itself, so a different returned pointer shows here as a separate difference.
        Put(pszAnswer == szDigits ? TEXT("buffer") : TEXT("other"));
        EndLine();
    }
}

//----------------------------------------------------------------------
// PutNarrow - an ASCII text of the probe's own, quoted
//
static void PutNarrow(const char* pszText)
{
    WCHAR szText[64];
    int cch = 0;
    // Stops one short of the array so that the terminator below has a place: at most 63 characters
    // are copied and a longer text is cut.
    while (pszText[cch] && cch + 1 < (int)ARRAYSIZE(szText)) {
        // Widening by a cast is right for ASCII only; where char is signed, a byte above 127 would
        // turn into an unrelated wide character.
        szText[cch] = (WCHAR)pszText[cch];
        cch++;
    }
    szText[cch] = 0;
    PutQuoted(szText);
}

//----------------------------------------------------------------------
// Format - the case's one argument, passed as the format expects it
//
static int Format(LPWSTR pszOut, const FormatCase& c)
{
    // Each kind needs its own call because the argument's type decides how it is passed, and an
    // int and a pointer may differ in size. The result is wsprintfW's own count, without the
    // terminator.
    switch (c.kind) {
    case IntArgument:
        return wsprintfW(pszOut, c.pszFormat, c.iValue);
    case WideText:
        return wsprintfW(pszOut, c.pszFormat, c.pszText);
    case NarrowText:
        return wsprintfW(pszOut, c.pszFormat, c.pszNarrow);
    case NoArgument:
        break;
    }
    // Reached by NoArgument rows. Their formats must not fetch an argument, since none is passed.
    return wsprintfW(pszOut, c.pszFormat);
}

//----------------------------------------------------------------------
// ProbeWsprintf - every field of the format: flags, width, precision, size and type
//
static void ProbeWsprintf()
{
    for (int i = 0; i < (int)ARRAYSIZE(c_rgFormatCases); i++) {
        const FormatCase& c = c_rgFormatCases[i];
        // 1024 characters is the most that wsprintfW writes, and the call takes no buffer size.
        WCHAR szOut[1024];
        int cch = Format(szOut, c);
        Put(TEXT("wsprintfW"));
        PutQuoted(c.pszFormat);
        // Follows the same kinds as Format, so the line shows the argument that was really passed.
        // A null text prints as none, which keeps it apart from an empty one; a NoArgument row
        // prints nothing here.
        if (c.kind == IntArgument)
            PutNumber(c.iValue);
        else if (c.kind == WideText && c.pszText)
            PutQuoted(c.pszText);
        else if (c.kind == WideText)
            Put(TEXT("none"));
        else if (c.kind == NarrowText)
            PutNarrow(c.pszNarrow);
        Put(TEXT("->"));
        // The count can reveal what the text hides. If "[%c]" with 0 copied the zero, the text
        // would end after "[" while the count said 3; with the zero left out, the text is "[]" and
        // the count 2.
        PutNumber(cch);
        PutQuoted(szOut);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeWsprintfLimit - the output stops at the buffer's documented 1024 characters
//
static void ProbeWsprintfLimit()
{
    static WCHAR s_szLong[1101];
    // Longer than the 1024-character limit, so that the place where the output stops can be seen
    // inside the array.
    static WCHAR s_szOut[1100];
    for (int i = 0; i < 1100; i++)
        s_szLong[i] = (WCHAR)(TEXT('a') + i % 26);
    s_szLong[1100] = 0;
    // A static array starts as zeros, and any of them would pass for a terminator. The filler
    // makes the first zero found below one that wsprintfW wrote.
    for (int i = 0; i < (int)ARRAYSIZE(s_szOut); i++)
        s_szOut[i] = TEXT('#');
    int cch = wsprintfW(s_szOut, TEXT("%s"), s_szLong);
    int cchWritten = 0;
    // The bound keeps the scan inside the array; a result of 1100 would mean that no terminator
    // was found.
    while (cchWritten < (int)ARRAYSIZE(s_szOut) && s_szOut[cchWritten])
        cchWritten++;
    Put(TEXT("wsprintfW \"%s\" of 1100 characters ->"));
    // The returned count and the measured length are printed separately because a cut output need
    // not report the length it left in the buffer.
    PutNumber(cch);
    Put(TEXT("terminated after"));
    PutNumber(cchWritten);
    EndLine();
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
    // 35 for this path, the same figure that the search for the terminator further down should
    // give.
    PutNumber((LONG)wcslen(c_szModule));
    EndLine();

    Put(TEXT("wcslen \"\" ->"));
    PutNumber((LONG)wcslen(TEXT("")));
    EndLine();

    LPCWSTR pszSlash = wcsrchr(c_szModule, TEXT('\\'));
    Put(TEXT("wcsrchr"));
    PutQuoted(c_szModule);
    PutQuoted(TEXT("\\"));
    Put(TEXT("-> at"));
    // Subtracting the pointers counts characters, not bytes: the last backslash is at 22. -1
    // cannot be an index, so it marks a failed search.
    PutNumber(pszSlash ? (LONG)(pszSlash - c_szModule) : -1);
    EndLine();

    Put(TEXT("wcsrchr"));
    PutQuoted(c_szModule);
    PutQuoted(TEXT("/"));
    Put(TEXT("->"));
    Put(wcsrchr(c_szModule, TEXT('/')) ? TEXT("found") : TEXT("none"));
    EndLine();

    // The terminator is part of the string that is searched.
    LPCWSTR pszEnd = wcsrchr(c_szModule, 0);
    Put(TEXT("wcsrchr"));
    PutQuoted(c_szModule);
    Put(TEXT("0 -> at"));
    PutNumber(pszEnd ? (LONG)(pszEnd - c_szModule) : -1);
    EndLine();

    // The copy has to come first: szPath is uninitialised, and wcscat looks for a terminator to
    // append at. The pieces are 16 and 12 characters, well within MAX_PATH.
    wcscpy(szPath, TEXT("\\Windows\\StartUp"));
    wcscat(szPath, TEXT("\\Tamrisk.lnk"));
    // Appending an empty string must leave the 28 characters as they were.
    wcscat(szPath, TEXT(""));
    Put(TEXT("wcscpy wcscat ->"));
    PutQuoted(szPath);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeStrings
//
void ProbeStrings()
{
    // The sections share no changing data; their order here only fixes the order of the
    // transcript's lines, which must stay the same for two transcripts to be compared line by
    // line.
    ProbeWtol();
    ProbeItow();
    ProbeWsprintf();
    ProbeWsprintfLimit();
    ProbePaths();
}
