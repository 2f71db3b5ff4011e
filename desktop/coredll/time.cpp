// coredll for the desktop: the device's clock, and timers without a window that beat on it.
//
// Such a timer is the device's: it has the device's identifier and falls due on the device's
// clock, which the device runs through a wait of the program's (a script's `wait`, a message box
// that waits for the owner, a dialog that nobody drives). Each beat is a WM_TIMER of a timer of
// Wine's, which never falls due by itself, dispatched by Wine's message loop on the program's
// thread. For a person at a display the clock is not the device's to run: there Wine's timer
// beats itself, at the period the device's speed makes of it.
#include <vector>

#include "coredll.h"

namespace coredll {
namespace {

struct Timer {
  UINT_PTR device = 0;  // the identifier the program was given
  UINT_PTR wine = 0;    // Wine's timer that dispatches its beats
  TIMERPROC procedure = nullptr;
  bool due = false;  // the device has run it up to its beat
  DWORD time = 0;    // the device's time of that beat, as the program's procedure is given it
};

// Timers belong to the program's one thread, which alone sets and runs them.
std::vector<Timer> timers;

Timer* TimerOf(UINT_PTR wine) {
  for (Timer& timer : timers) {
    if (timer.wine == wine) return &timer;
  }
  return nullptr;
}

void CALLBACK Beat(HWND, UINT, UINT_PTR wine, DWORD time) {
  Timer* timer = TimerOf(wine);
  if (!timer || (!timer->due && desktop::ProgramUser() != channel::User::Display)) return;
  // A beat that the device ran has the device's time; one that Wine's clock ran, Wine's.
  const DWORD beat = timer->due ? timer->time : time;
  timer->due = false;
  timer->procedure(nullptr, WM_TIMER, timer->device, beat);
}

// The device runs a timer that has fallen due: Wine's loop dispatches its beat.
channel::Writer OnTimerDue(channel::Reader& question) {
  const UINT_PTR device = question.U64();
  const DWORD time = question.U32();
  for (Timer& timer : timers) {
    if (timer.device != device || !question.Ok()) continue;
    timer.due = true;
    timer.time = time;
    PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, timer.wine, reinterpret_cast<LPARAM>(Beat));
    MSG message;
    while (timer.due && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    break;
  }
  return {};
}

}  // namespace

void WINAPI DeviceGetLocalTime(LPSYSTEMTIME lpSystemTime) {
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::GetLocalTime, {});
  channel::Reader reader(answer);
  WORD* fields[] = {&lpSystemTime->wYear,   &lpSystemTime->wMonth,       &lpSystemTime->wDayOfWeek,
                    &lpSystemTime->wDay,    &lpSystemTime->wHour,        &lpSystemTime->wMinute,
                    &lpSystemTime->wSecond, &lpSystemTime->wMilliseconds};
  for (WORD* field : fields) *field = static_cast<WORD>(reader.U32());
}

UINT_PTR WINAPI DeviceSetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  // A timer of a window is dispatched to the window, on Wine's own clock.
  if (hWnd || !lpTimerFunc) return DESKTOP_CALL(L"user32.dll", SetTimer)(hWnd, nIDEvent, uElapse, lpTimerFunc);
  static bool answering = false;
  if (!std::exchange(answering, true)) desktop::AnswerWith(channel::Kind::RunTimer, OnTimerDue);

  channel::Writer question;
  question.U64(nIDEvent).U32(uElapse);
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::SetTimer, question);
  channel::Reader reader(answer);
  const UINT_PTR device = reader.U64();
  const UINT realPeriod = reader.U32();
  if (device == 0) return 0;
  const bool beatsItself = desktop::ProgramUser() == channel::User::Display;
  const UINT_PTR wine =
      DESKTOP_CALL(L"user32.dll", SetTimer)(nullptr, 0, beatsItself ? realPeriod : USER_TIMER_MAXIMUM, Beat);
  timers.push_back({device, wine, lpTimerFunc, false});
  return device;
}

}  // namespace coredll
