//======================================================================
// controls.cpp - The settings dialog's controls as its template makes them: their classes,
// styles and texts, the check box, and the sorted drop-down list with its word sort
//======================================================================
#include "probe.h"

#include "resource.h"

// The strings added to the sorted list, in the order added: digits, signs and spaces as cell
// identities may be written, then Latin and Cyrillic text of both cases.
static const LPCWSTR c_rgpszItems[] = {
    TEXT("100"),
    TEXT("99"),
    TEXT("12345"),
    TEXT("-1"),
    TEXT("+5"),
    TEXT(" 7"),
    TEXT("0"),
    TEXT("2147483647"),
    TEXT("-2147483648"),
    TEXT("40"),
    TEXT("-5"),
    TEXT("Abc"),
    TEXT("abc"),
    TEXT("ABD"),
    TEXT("Zeta"),
    TEXT("_x"),
    TEXT("дом"),
    TEXT("Дом"),
    TEXT("ёж"),
    TEXT("Ёлка"),
    TEXT("еж"),
    TEXT("яблоко"),
    TEXT("Жук"),
    // Case variants of one text, which the sort holds equal, and letters of other alphabets.
    TEXT("ABC"),
    TEXT("aBc"),
    TEXT("1a"),
    TEXT("1A"),
    TEXT("été"),
    TEXT("Äpfel"),
    TEXT("apfel"),
    TEXT("Straße"),
    TEXT("Strasse"),
    TEXT("Ωmega"),
    TEXT("ñu"),
    TEXT("nu"),
    TEXT("їжак"),
    TEXT("zebra"),
    TEXT("Æble"),
    // One letter with each of its marks, and letters with a stroke.
    TEXT("e1"),
    TEXT("è1"),
    TEXT("é1"),
    TEXT("ê1"),
    TEXT("ë1"),
    TEXT("ē1"),
    TEXT("ě1"),
    TEXT("ę1"),
    TEXT("ė1"),
    TEXT("ø1"),
    TEXT("o1"),
    TEXT("ł1"),
    TEXT("l1"),
};

// CB_FINDSTRINGEXACT: the text, and the index the search starts after.
struct FindCase {
    LPCWSTR pszText;
    int iStart;
};
static const FindCase c_rgFindCases[] = {
    { TEXT("99"), -1 },
    { TEXT("abc"), -1 },
    { TEXT("ABC"), -1 },
    { TEXT("abc"), 50 }, // past the end
    { TEXT("100"), 50 }, // from the last item: the search wraps
    { TEXT("ab"), -1 },  // a prefix is no exact match
    { TEXT("9"), -1 },
    { TEXT("ДОМ"), -1 },
    { TEXT("ЁЖ"), -1 },
    { TEXT("ÉTÉ"), -1 },
    { TEXT("STRASSE"), -1 },
    { TEXT(""), -1 },
};

//----------------------------------------------------------------------
// ProbeControl - one control as created: identifier, class, style and text
//
static void ProbeControl(HWND hwndControl)
{
    WCHAR szClass[64];
    WCHAR szText[128];
    szClass[0] = 0;
    szText[0] = 0;
    GetClassNameW(hwndControl, szClass, ARRAYSIZE(szClass));
    GetWindowTextW(hwndControl, szText, ARRAYSIZE(szText));
    Put(TEXT("control"));
    PutNumber((short)GetDlgCtrlID(hwndControl));
    PutQuoted(szClass);
    PutHex((DWORD)GetWindowLongW(hwndControl, GWL_STYLE));
    PutQuoted(szText);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeChildren - every child in the dialog's order, then the look-ups by identifier
//
static void ProbeChildren(HWND hwnd)
{
    static const int c_rgidControls[] = { IDC_CURRENT_CELL, IDC_ADD, IDC_DELETE, IDC_CELLS, IDC_ENABLE, 9999 };

    for (HWND hwndChild = GetWindow(hwnd, GW_CHILD); hwndChild; hwndChild = GetWindow(hwndChild, GW_HWNDNEXT))
        ProbeControl(hwndChild);

    for (int i = 0; i < (int)ARRAYSIZE(c_rgidControls); i++) {
        HWND hwndControl = GetDlgItem(hwnd, c_rgidControls[i]);
        Put(TEXT("GetDlgItem"));
        PutNumber(c_rgidControls[i]);
        Put(TEXT("->"));
        PutHandle(hwndControl);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeText - sets the text, then reads it back into a buffer of cchBuffer characters
//
static void ProbeText(HWND hwndControl, LPCWSTR pszText, int cchBuffer)
{
    if (pszText) {
        BOOL fSet = SetWindowTextW(hwndControl, pszText);
        Put(TEXT("SetWindowTextW"));
        PutQuoted(pszText);
        Put(TEXT("->"));
        PutBool(fSet);
        EndLine();
    }
    WCHAR szText[64];
    for (int i = 0; i < (int)ARRAYSIZE(szText); i++)
        szText[i] = TEXT('#');
    int cch = GetWindowTextW(hwndControl, szText, cchBuffer);
    szText[ARRAYSIZE(szText) - 1] = 0;
    Put(TEXT("GetWindowTextW"));
    PutNumber(cchBuffer);
    Put(TEXT("->"));
    PutNumber(cch);
    PutQuoted(szText);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeTexts - the current cell's static read as the add command reads it, 15 characters
//
static void ProbeTexts(HWND hwnd)
{
    HWND hwndCell = GetDlgItem(hwnd, IDC_CURRENT_CELL);
    ProbeText(hwndCell, NULL, 15);
    ProbeText(hwndCell, TEXT("12345"), 15);
    ProbeText(hwndCell, TEXT("-2147483648"), 15);
    ProbeText(hwndCell, TEXT("12345678901234"), 15);
    ProbeText(hwndCell, TEXT("123456789012345"), 15);
    ProbeText(hwndCell, NULL, 1);
    ProbeText(hwndCell, TEXT("Ёлка"), 3);
    ProbeText(hwndCell, TEXT(""), 15);
    ProbeText(hwnd, TEXT("Settings"), 15);

    // A buffer of no characters is left as it was.
    WCHAR szText[4] = { TEXT('#'), TEXT('#'), 0, 0 };
    int cch = GetWindowTextW(hwndCell, szText, 0);
    Put(TEXT("GetWindowTextW 0 ->"));
    PutNumber(cch);
    PutQuoted(szText);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeClassBuffer - a class name cut to the buffer, and the identifier as a window long
//
static void ProbeClassBuffer(HWND hwnd)
{
    HWND hwndAdd = GetDlgItem(hwnd, IDC_ADD);
    WCHAR szClass[4];
    int cch = GetClassNameW(hwndAdd, szClass, ARRAYSIZE(szClass));
    Put(TEXT("GetClassNameW 4 ->"));
    PutNumber(cch);
    PutQuoted(szClass);
    EndLine();

    Put(TEXT("GetWindowLongW GWL_ID ->"));
    PutNumber(GetWindowLongW(hwndAdd, GWL_ID));
    Put(TEXT("GetDlgCtrlID of the dialog ->"));
    PutNumber(GetDlgCtrlID(hwnd));
    EndLine();
}

//----------------------------------------------------------------------
// Check - a check-box message and its answer
//
static void Check(HWND hwndBox, LPCWSTR pszMessage, UINT uMsg, WPARAM wParam)
{
    LRESULT lAnswer = SendMessageW(hwndBox, uMsg, wParam, 0);
    Put(pszMessage);
    PutNumber((LONG)wParam);
    Put(TEXT("->"));
    PutNumber((LONG)lAnswer);
    EndLine();
}

//----------------------------------------------------------------------
// ProbeCheckBox
//
static void ProbeCheckBox(HWND hwnd)
{
    HWND hwndEnable = GetDlgItem(hwnd, IDC_ENABLE);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_CHECKED);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_UNCHECKED);
    Check(hwndEnable, TEXT("BM_GETCHECK"), BM_GETCHECK, 0);
    Check(hwndEnable, TEXT("BM_SETCHECK"), BM_SETCHECK, BST_CHECKED);
}

//----------------------------------------------------------------------
// Combo - a combo-box message and its answer
//
static LRESULT Combo(HWND hwndCells, LPCWSTR pszMessage, UINT uMsg, WPARAM wParam, LPCWSTR pszText)
{
    LRESULT lAnswer = SendMessageW(hwndCells, uMsg, wParam, (LPARAM)pszText);
    Put(pszMessage);
    if (uMsg != CB_ADDSTRING && uMsg != CB_GETCOUNT && uMsg != CB_GETCURSEL)
        PutNumber((LONG)wParam);
    if (pszText)
        PutQuoted(pszText);
    Put(TEXT("->"));
    PutNumber((LONG)lAnswer);
    EndLine();
    return lAnswer;
}

//----------------------------------------------------------------------
// ListItems - the list in its order, each item fetched as the save fetches it
//
static void ListItems(HWND hwndCells)
{
    LRESULT cItems = Combo(hwndCells, TEXT("CB_GETCOUNT"), CB_GETCOUNT, 0, NULL);
    for (int i = 0; i <= (int)cItems; i++) {
        WCHAR szItem[280];
        szItem[0] = 0;
        LRESULT cch = SendMessageW(hwndCells, CB_GETLBTEXT, (WPARAM)i, (LPARAM)szItem);
        Put(TEXT("CB_GETLBTEXT"));
        PutNumber(i);
        Put(TEXT("->"));
        PutNumber((LONG)cch);
        if (cch != CB_ERR)
            PutQuoted(szItem);
        EndLine();
    }
}

//----------------------------------------------------------------------
// ProbeComboBox
//
static void ProbeComboBox(HWND hwnd)
{
    HWND hwndCells = GetDlgItem(hwnd, IDC_CELLS);
    Combo(hwndCells, TEXT("CB_GETCOUNT"), CB_GETCOUNT, 0, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)-1, TEXT("1"));

    for (int i = 0; i < (int)ARRAYSIZE(c_rgpszItems); i++)
        Combo(hwndCells, TEXT("CB_ADDSTRING"), CB_ADDSTRING, 0, c_rgpszItems[i]);
    ListItems(hwndCells);

    for (int i = 0; i < (int)ARRAYSIZE(c_rgFindCases); i++)
        Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)c_rgFindCases[i].iStart,
            c_rgFindCases[i].pszText);

    // From each match on: the search begins after its start and comes round to the first again.
    LRESULT iMatch = -1;
    for (int i = 0; i < 3; i++)
        iMatch = Combo(hwndCells, TEXT("CB_FINDSTRINGEXACT"), CB_FINDSTRINGEXACT, (WPARAM)iMatch, TEXT("abc"));

    ProbeText(hwndCells, NULL, 15);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 3, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    ProbeText(hwndCells, NULL, 15);
    ProbeText(hwndCells, NULL, 2);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 0, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    ProbeText(hwndCells, NULL, 15);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 2, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    ProbeText(hwndCells, NULL, 15);
    ProbeText(hwndCells, TEXT("12345"), 15);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 50, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_SETCURSEL"), CB_SETCURSEL, (WPARAM)-1, NULL);
    Combo(hwndCells, TEXT("CB_GETCURSEL"), CB_GETCURSEL, 0, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, 50, NULL);
    Combo(hwndCells, TEXT("CB_DELETESTRING"), CB_DELETESTRING, (WPARAM)-1, NULL);
    ListItems(hwndCells);
}


//----------------------------------------------------------------------
// ProbeControls
//
void ProbeControls(HWND hwnd)
{
    ProbeChildren(hwnd);
    ProbeTexts(hwnd);
    ProbeClassBuffer(hwnd);
    ProbeCheckBox(hwnd);
    ProbeComboBox(hwnd);
}
