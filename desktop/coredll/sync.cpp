// coredll for the desktop: events are Wine's; a wait's time-out runs on the device's clock.
//
// A finite wait asks the device to wait for it, so that the device's clock passes the time-out
// as it passes every wait of its programs: at its speed, and while a driver holds it, only once
// every program waits. The device ends its wait early when the program sets an event
// (EventModify), after which the wait looks at its own event again. The program counts the events
// it sets, and the wait tells the device the count it had before it last looked: an event set
// after the look ends the wait even when the device hears of it before the wait.
#include <atomic>

#include "coredll.h"

namespace coredll {
namespace {

std::atomic<uint32_t> eventsSet = 0;

}  // namespace

HANDLE WINAPI DeviceCreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCWSTR lpName) {
  const HANDLE event =
      DESKTOP_CALL(L"kernel32.dll", CreateEventW)(lpEventAttributes, bManualReset, bInitialState, lpName);
  const uint32_t outcome = !event ? 0 : GetLastError() == ERROR_ALREADY_EXISTS ? 2 : 1;
  Tell(channel::Kind::CreateEvent, channel::Writer().MaybeText(desktop::MaybeText(lpName)).U32(outcome));
  return event;
}

DWORD WINAPI DeviceWaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const auto wait = DESKTOP_CALL(L"kernel32.dll", WaitForSingleObject);
  // A wait without end, or an object that is set already, is Wine's alone.
  uint32_t seen = eventsSet.load();
  DWORD result = wait(hHandle, dwMilliseconds == INFINITE ? INFINITE : 0);
  DWORD left = dwMilliseconds;
  while (result == WAIT_TIMEOUT && left > 0) {
    channel::Writer question;
    question.U32(left).U32(seen);
    const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::Wait, question);
    channel::Reader reader(answer);
    const bool woken = reader.Flag();
    const DWORD rest = reader.U32();
    left = woken ? rest : 0;
    seen = eventsSet.load();
    result = wait(hHandle, 0);
  }
  return result;
}

}  // namespace coredll

extern "C" BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
  switch (func) {
    case EVENT_SET: {
      if (!SetEvent(hEvent)) return FALSE;
      // The program's waits on the device's clock look at their events again.
      ++coredll::eventsSet;
      coredll::Tell(channel::Kind::Woken, {});
      return TRUE;
    }
    case EVENT_RESET:
      return ResetEvent(hEvent);
    default:
      desktop::Complain(u"EventModify: only EVENT_SET and EVENT_RESET are implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return FALSE;
  }
}
