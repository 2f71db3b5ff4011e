// coredll for the desktop: a message box is Wine's, on the device's screen, and its answer is the
// device's user's: the script's `answer`, or the owner's through `tamrisk answer`. The device logs
// the box as the stand-in does and runs the program's timers while the box waits.
//
// Once Wine's box is up, a timer of the program's own window, which a box's loop dispatches as any
// other, asks the device for the answer; the answer presses the box's button. For a person at a
// display the box is theirs, and the device only logs their answer.
#include "coredll.h"

namespace coredll {
namespace {

constexpr UINT_PTR kAskTimer = 1;
constexpr wchar_t kWindowClass[] = L"TamriskDeviceUser";

struct Box {
  HWND owner = nullptr;
  const WCHAR* text = nullptr;
  const WCHAR* caption = nullptr;
  UINT type = 0;
};

// The box that waits for the device's answer; boxes come one at a time.
Box pending;

BOOL CALLBACK TakeBox(HWND window, LPARAM found) {
  WCHAR name[16];
  if (window == ShownDialog() || GetClassNameW(window, name, ARRAYSIZE(name)) == 0 || lstrcmpW(name, L"#32770") != 0) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Wine's box of the program's thread.
HWND WineBox() {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), TakeBox, reinterpret_cast<LPARAM>(&box));
  return box;
}

int DevicesAnswer(const Box& box, std::optional<int> answered) {
  channel::Writer question;
  question.MaybeText(box.owner ? std::optional<std::u16string>(ClassOf(box.owner)) : std::nullopt);
  question.MaybeText(desktop::MaybeText(box.text)).MaybeText(desktop::MaybeText(box.caption)).U32(box.type);
  question.Flag(answered.has_value()).I32(answered.value_or(0));
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::MessageBox, question);
  channel::Reader reader(answer);
  return reader.I32();
}

void Answer(HWND box) {
  // The owner sees the box while it waits for them.
  if (!IsWindowVisible(box)) ShowWindow(box, SW_SHOWNORMAL);
  const int answer = DevicesAnswer(pending, std::nullopt);
  if (const HWND button = GetDlgItem(box, answer)) {
    SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    EndDialog(box, answer);
  }
}

LRESULT CALLBACK UserWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kAskTimer) {
    KillTimer(window, kAskTimer);
    if (const HWND box = WineBox()) Answer(box);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of the program's own, for its timers; it is never shown.
HWND UserWindow() {
  static const HWND window = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = UserWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    return CreateWindowW(kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  }();
  return window;
}

}  // namespace

int WINAPI DeviceMessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const auto show = DESKTOP_CALL(L"user32.dll", MessageBoxW);
  if (desktop::ProgramUser() == channel::User::Display) {
    const int answer = show(hWnd, lpText, lpCaption, uType);
    const KeptError kept;
    DevicesAnswer({hWnd, lpText, lpCaption, uType}, answer);
    return answer;
  }
  const Box outer = std::exchange(pending, Box{hWnd, lpText, lpCaption, uType});
  DESKTOP_CALL(L"user32.dll", SetTimer)(UserWindow(), kAskTimer, USER_TIMER_MINIMUM, nullptr);
  const int answer = show(hWnd, lpText, lpCaption, uType);
  pending = outer;
  return answer;
}

}  // namespace coredll
