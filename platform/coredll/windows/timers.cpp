// coredll, window half: timers without a window, dispatched on the program's thread by its message
// loops.
#include <algorithm>
#include <vector>

#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "user.h"
#include "window.h"

namespace coredll {
namespace {

struct Timer {
  UINT_PTR id;
  std::chrono::milliseconds period;
  TIMERPROC procedure;
  device::DeviceTime due;
};

// Timers belong to the program's one thread; only that thread sets and runs them. A timer, once
// set, runs for the life of the program.
std::vector<Timer> timers;
UINT_PTR nextTimerId = 1;

device::DeviceTime Now() { return device::Program::CurrentImage().Now(); }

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
  std::vector<UINT_PTR> due;
  for (const Timer& timer : timers) {
    if (timer.due <= now) due.push_back(timer.id);
  }
  for (UINT_PTR id : due) {
    // Looked up again for each: a procedure that ran before may have set a timer and so moved the rest.
    const auto timer = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
    const auto beats = (now - timer->due) / timer->period + 1;
    timer->due += timer->period * beats;
    timer->procedure(nullptr, WM_TIMER, id, static_cast<DWORD>(now.count()));
  }
}

namespace {

// Lets device time pass on this thread until `until`, or for as long as nothing ends the wait;
// the thread counts as waiting, so that the clock of a driven device moves on.
void WaitUntil(std::optional<device::DeviceTime> until) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  kernel.Await(held, until, [] { return false; });
}

}  // namespace

void PassTime(std::chrono::milliseconds duration) {
  const device::DeviceTime end = Now() + duration;
  for (;;) {
    const auto due = NextTimerDue();
    WaitUntil(due && *due < end ? *due : end);
    if (!due || *due >= end) return;
    RunDueTimers();
  }
}

void WaitForOwner() {
  device::Program::CurrentKernel().SetWaitingForOwner(true);
  for (;;) {
    WaitUntil(NextTimerDue());
    RunDueTimers();
  }
}

}  // namespace coredll

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  return coredll::Guarded("SetTimer", static_cast<UINT_PTR>(0), [&]() -> UINT_PTR {
    // A timer without a window gets an identifier of the platform's choosing, not nIDEvent.
    if (hWnd || !lpTimerFunc) {
      device::Complain("SetTimer: only timers without a window, with a procedure, are implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    const auto period = std::chrono::milliseconds(std::max<UINT>(uElapse, 1));
    const UINT_PTR id = coredll::nextTimerId++;
    coredll::timers.push_back({id, period, lpTimerFunc, coredll::Now() + period});
    device::Log("SetTimer none " + std::to_string(nIDEvent) + " " + std::to_string(uElapse) + " -> " +
                std::to_string(id));
    return id;
  });
}
