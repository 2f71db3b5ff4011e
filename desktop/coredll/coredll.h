// The phone's coredll for a program on Wine: the phone's own calls, which ask the device, and
// thin wrappers of the desktop's calls that the program imports where the device owns what the
// call reaches (its clock, its log, its user). imports.cpp points the program's imports at them.
#pragma once

#include <utility>

#include "device/device.h"

namespace coredll {

// The desktop's own call of that name in its library: what a wrapper calls once it has done its
// part. The program's import of the name leads to the wrapper, so the wrapper reaches the call
// by its library.
void* DesktopCall(const wchar_t* library, const char* name);

// Keeps the calling thread's last error across the device's part of a wrapper, so the program
// sees the desktop call's own.
class KeptError {
 public:
  KeptError() : error_(GetLastError()) {}
  ~KeptError() { SetLastError(error_); }
  KeptError(const KeptError&) = delete;
  KeptError& operator=(const KeptError&) = delete;

 private:
  DWORD error_;
};

// Tells the device what a desktop call did, for its log, keeping the program's last error.
void Tell(channel::Kind kind, const channel::Writer& what);

// The program's dialog window while one is up, else none.
HWND ShownDialog();
// The window's class name.
std::u16string ClassOf(HWND window);

// The wrappers, as imports.cpp points the program's imports at them.
void WINAPI DeviceGetLocalTime(LPSYSTEMTIME lpSystemTime);
UINT_PTR WINAPI DeviceSetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
DWORD WINAPI DeviceWaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
HANDLE WINAPI DeviceCreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCWSTR lpName);
DWORD WINAPI DeviceGetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
FILE* __cdecl DeviceWfopen(const wchar_t* filename, const wchar_t* mode);
BOOL WINAPI DeviceDeleteFileW(LPCWSTR lpFileName);
BOOL WINAPI DeviceMoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
DWORD WINAPI DeviceGetFileAttributesW(LPCWSTR lpFileName);
HCURSOR WINAPI DeviceSetCursor(HCURSOR hCursor);
HWND WINAPI DeviceFindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
BOOL WINAPI DeviceSetForegroundWindow(HWND hWnd);
LRESULT WINAPI DeviceSendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
int WINAPI DeviceMessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
INT_PTR WINAPI DeviceDialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);

}  // namespace coredll

// The desktop's own NAME, as a wrapper calls it: looked up in LIBRARY once.
#define DESKTOP_CALL(library, name)                                                                     \
  (*[] {                                                                                                \
    static const auto call = reinterpret_cast<decltype(&::name)>(coredll::DesktopCall(library, #name)); \
    return call;                                                                                        \
  }())
