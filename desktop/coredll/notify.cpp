// coredll for the desktop: the notification service is the device's.
#include "coredll.h"

extern "C" BOOL WINAPI CeRunAppAtTime(LPCWSTR pwszAppName, SYSTEMTIME* lpTime) {
  channel::Writer question;
  // The flag tells the device whether eight time fields follow; a null lpTime sends the flag
  // alone.
  question.MaybeText(desktop::MaybeText(pwszAppName)).Flag(lpTime);
  if (lpTime) {
    // The fields go in SYSTEMTIME's own order, day of week before day, as DeviceGetLocalTime reads
    // its answer.
    for (WORD field : {lpTime->wYear, lpTime->wMonth, lpTime->wDayOfWeek, lpTime->wDay, lpTime->wHour, lpTime->wMinute,
                       lpTime->wSecond, lpTime->wMilliseconds}) {
      question.U32(field);
    }
  }
  return desktop::Outcome(desktop::Ask(channel::Kind::CeRunAppAtTime, question));
}

// No event number is refused here; the result comes from the device's answer alone.
extern "C" BOOL WINAPI CeRunAppAtEvent(LPCWSTR pwszAppName, LONG lWhichEvent) {
  channel::Writer question;
  question.MaybeText(desktop::MaybeText(pwszAppName)).I32(lWhichEvent);
  return desktop::Outcome(desktop::Ask(channel::Kind::CeRunAppAtEvent, question));
}
