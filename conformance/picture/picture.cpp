//======================================================================
// picture.cpp - The settings program's dialog as Wine runs the real program: its window as the
// screen shows it, frame and caption too, saved as a bitmap beside this program. It runs on the
// screen and the Wine server of the device image where the settings program is up.
//======================================================================
#include <windows.h>

//----------------------------------------------------------------------
// Global Variables
//
static HWND g_hwndDialog; // the dialog being pictured

static const WCHAR c_szDialogClass[] = TEXT("#32770");
static const WCHAR c_szDialogTitle[] = TEXT("Settings");
static const WCHAR c_szBitmapName[] = TEXT("settings.bmp");
static const UINT c_uDrawnAfter = 500;
static const UINT c_uLookEvery = 100;
static const int c_cLooks = 100;

//----------------------------------------------------------------------
// BitmapPath - beside the program
//
static void BitmapPath(LPWSTR pszPath)
{
    DWORD cch = GetModuleFileNameW(NULL, pszPath, MAX_PATH);
    LPWSTR pszSlash = cch > 0 && cch < MAX_PATH ? wcsrchr(pszPath, TEXT('\\')) : NULL;
    if (!pszSlash || (size_t)(pszSlash - pszPath) + ARRAYSIZE(c_szBitmapName) >= MAX_PATH) {
        pszPath[0] = 0;
        return;
    }
    wcscpy(pszSlash + 1, c_szBitmapName);
}

//----------------------------------------------------------------------
// WriteBitmap - 24-bit rows, bottom row first, as a bitmap file holds them
//
static BOOL WriteBitmap(HDC hdc, HBITMAP hbm, int cx, int cy)
{
    static BYTE s_rgbPixels[4096 * 4096 * 3 / 16];
    DWORD cbRow = (DWORD)((cx * 3 + 3) & ~3);
    DWORD cbPixels = cbRow * (DWORD)cy;
    if (cbPixels > sizeof(s_rgbPixels))
        return FALSE;

    BITMAPINFOHEADER bih;
    ZeroMemory(&bih, sizeof(bih));
    bih.biSize = sizeof(bih);
    bih.biWidth = cx;
    bih.biHeight = cy;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    if (!GetDIBits(hdc, hbm, 0, (UINT)cy, s_rgbPixels, (BITMAPINFO*)&bih, DIB_RGB_COLORS))
        return FALSE;

    BITMAPFILEHEADER bfh;
    ZeroMemory(&bfh, sizeof(bfh));
    bfh.bfType = 0x4D42;
    bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
    bfh.bfSize = bfh.bfOffBits + cbPixels;

    WCHAR szPath[MAX_PATH];
    BitmapPath(szPath);
    HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD cbWritten = 0;
    BOOL fWritten = WriteFile(hFile, &bfh, sizeof(bfh), &cbWritten, NULL)
        && WriteFile(hFile, &bih, sizeof(bih), &cbWritten, NULL)
        && WriteFile(hFile, s_rgbPixels, cbPixels, &cbWritten, NULL);
    return CloseHandle(hFile) && fWritten;
}

//----------------------------------------------------------------------
// SaveDialogPicture - the dialog's pixels as the screen shows them, frame and caption too
//
static BOOL SaveDialogPicture(HWND hwnd)
{
    // Drawn now, frame and children too, however busy the machine was when the timer came.
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    int cx = rc.right - rc.left;
    int cy = rc.bottom - rc.top;

    HDC hdcScreen = GetDC(NULL);
    HDC hdcMemory = CreateCompatibleDC(hdcScreen);
    HBITMAP hbm = CreateCompatibleBitmap(hdcScreen, cx, cy);
    HGDIOBJ hbmOld = SelectObject(hdcMemory, hbm);
    BOOL fSaved = BitBlt(hdcMemory, 0, 0, cx, cy, hdcScreen, rc.left, rc.top, SRCCOPY);
    SelectObject(hdcMemory, hbmOld);
    fSaved = fSaved && WriteBitmap(hdcMemory, hbm, cx, cy);

    DeleteObject(hbm);
    DeleteDC(hdcMemory);
    ReleaseDC(NULL, hdcScreen);
    return fSaved;
}

//----------------------------------------------------------------------
// FindSettingsDialog - the settings program's dialog, once it is on the screen
//
static HWND FindSettingsDialog()
{
    for (int i = 0; i < c_cLooks; i++) {
        HWND hwnd = FindWindowW(c_szDialogClass, c_szDialogTitle);
        if (hwnd && IsWindowVisible(hwnd))
            return hwnd;
        Sleep(c_uLookEvery);
    }
    return NULL;
}

//----------------------------------------------------------------------
// WinMain - 0 once the picture is saved
//
int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    g_hwndDialog = FindSettingsDialog();
    if (!g_hwndDialog)
        return 1;
    // The program draws what it shows when its loop comes to it; then the screen holds it.
    Sleep(c_uDrawnAfter);
    return SaveDialogPicture(g_hwndDialog) ? 0 : 1;
}
