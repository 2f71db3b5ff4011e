// coredll, window half: timers, dispatched on the program's thread by its message loops: a
// window's, known by the identifier it was given, and the thread's, known by one of the
// platform's choosing.
#include <algorithm>
#include <vector>

#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "user.h"
#include "window.h"

namespace coredll {
namespace {

struct Timer {
  coredll::Window* window;  // nullptr for the thread's
  UINT_PTR id;
  std::chrono::milliseconds period;
  TIMERPROC procedure;  // nullptr: the window hears WM_TIMER, or, without one, nobody
  device::DeviceTime due;
};

// Timers belong to the program's one thread; only that thread sets and runs them. A timer, once
// set, runs for the life of its window, or for the program's without one.
std::vector<Timer> timers;
UINT_PTR nextTimerId = 1;

device::DeviceTime Now() { return device::Program::CurrentImage().Now(); }

void ForgetTimer(const Window* window, UINT_PTR id) {
  std::erase_if(timers, [&](const Timer& timer) { return timer.window == window && timer.id == id; });
}

}  // namespace

std::optional<device::DeviceTime> NextTimerDue() {
  if (timers.empty()) return std::nullopt;
  return std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; })
      ->due;
}

// A timer keeps its beat from the moment it was set. One that came due more than once while the
// thread was busy runs once, as the phone coalesces its timer messages; one whose beat passed
// while its own procedure ran is due again at once.
void RunDueTimers() {
  const device::DeviceTime now = Now();
  std::vector<std::pair<Window*, UINT_PTR>> due;
  for (const Timer& timer : timers) {
    if (timer.due <= now) due.emplace_back(timer.window, timer.id);
  }
  for (const auto& [window, id] : due) {
    // Looked up again for each: a procedure that ran before may have set or ended a timer.
    const auto timer = std::find_if(timers.begin(), timers.end(), [window = window, id = id](const Timer& t) {
      return t.window == window && t.id == id;
    });
    if (timer == timers.end() || timer->due > now) continue;
    const auto beats = (now - timer->due) / timer->period + 1;
    timer->due += timer->period * beats;
    const TIMERPROC procedure = timer->procedure;
    if (procedure) {
      procedure(window, WM_TIMER, id, static_cast<DWORD>(now.count()));
    } else if (window) {
      window->Deliver(WM_TIMER, id, 0);
    }
  }
}

void ForgetTimersOf(const Window* window) {
  std::erase_if(timers, [&](const Timer& timer) { return timer.window == window; });
}

namespace {

// Lets device time pass on this thread until `until` (true), or until another window comes in
// front of the device, which the program follows then (false); the thread counts as waiting, so
// that the clock of a driven device moves on.
bool WaitUntil(std::optional<device::DeviceTime> until) {
  if (device::Program::CurrentKernel().AwaitFrontOtherThan(FollowedDeviceFront(), until)) {
    FollowDeviceFront();
    return false;
  }
  return true;
}

}  // namespace

// The end of the user's wait that is under way, if one is.
std::optional<device::DeviceTime> waitEnd;

void PassTime(std::chrono::milliseconds duration, const std::function<bool()>& stop) {
  waitEnd = Now() + duration;
  FinishWait(stop);
}

void FinishWait(const std::function<bool()>& stop) {
  while (waitEnd && !stop()) {
    const device::DeviceTime end = *waitEnd;
    const auto due = NextTimerDue();
    if (!WaitUntil(due && *due < end ? *due : end)) continue;
    if (!due || *due >= end) {
      waitEnd.reset();
      return;
    }
    RunDueTimers();
  }
}

void WaitForOwner() {
  device::Program::CurrentKernel().SetWaitingForOwner(true);
  for (;;) {
    if (WaitUntil(NextTimerDue())) RunDueTimers();
  }
}

}  // namespace coredll

// A timer without a window gets an identifier of the platform's choosing, not nIDEvent; its
// beats without a procedure reach no window, and so nobody. A window's timer is known by
// nIDEvent, and setting one of the same identifier again sets it anew; without a procedure the
// window hears WM_TIMER.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  return coredll::Guarded("SetTimer", static_cast<UINT_PTR>(0), [&]() -> UINT_PTR {
    auto* window = coredll::IsWindowHandle(hWnd) ? dynamic_cast<coredll::Window*>(hWnd) : nullptr;
    if (hWnd && !window) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (window && nIDEvent == 0) {
      device::Complain("SetTimer: a window's timer of identifier 0 is not implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    const auto period = std::chrono::milliseconds(std::max<UINT>(uElapse, 1));
    const UINT_PTR id = window ? nIDEvent : coredll::nextTimerId++;
    coredll::ForgetTimer(window, id);
    coredll::timers.push_back({window, id, period, lpTimerFunc, coredll::Now() + period});
    device::Log("SetTimer " + (window ? window->LogName() : std::string("none")) + " " + std::to_string(nIDEvent) +
                " " + std::to_string(uElapse) + " -> " + std::to_string(id));
    return id;
  });
}
