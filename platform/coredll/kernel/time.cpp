// coredll, kernel half: the device's local clock.
#include "coredll/calls.h"

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  coredll::Guarded("GetLocalTime", 0, [&] {
    const device::CivilTime now = device::ToCivil(device::Program::CurrentImage().Now());
    lpSystemTime->wYear = static_cast<WORD>(now.year);
    lpSystemTime->wMonth = static_cast<WORD>(now.month);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(now.dayOfWeek);
    lpSystemTime->wDay = static_cast<WORD>(now.day);
    lpSystemTime->wHour = static_cast<WORD>(now.hour);
    lpSystemTime->wMinute = static_cast<WORD>(now.minute);
    lpSystemTime->wSecond = static_cast<WORD>(now.second);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.millisecond);
    return 0;
  });
}
