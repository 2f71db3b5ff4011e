// coredll, kernel half: the notification service's timed and event launches.
#include <notify.h>

#include "coredll/calls.h"
#include "device/log.h"

namespace {

// A launch target must be a path of the object store.
bool IsLaunchTarget(LPCWSTR path) {
  return path && device::Program::CurrentImage().HostPath(coredll::View(path)).has_value();
}

std::optional<device::DeviceTime> LaunchTime(const SYSTEMTIME& time) {
  device::CivilTime civil;
  civil.year = time.wYear;
  civil.month = time.wMonth;
  civil.day = time.wDay;
  civil.hour = time.wHour;
  civil.minute = time.wMinute;
  civil.second = time.wSecond;
  // The service keeps launch times to the second.
  return device::FromCivil(civil);
}

BOOL Refuse(std::string logLine, DWORD error) {
  device::Log(logLine + std::string(device::logged::kArrow) + std::string(device::logged::kFailed));
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL WINAPI CeRunAppAtTime(LPCWSTR lpszAppName, SYSTEMTIME* lpTime) {
  return coredll::Guarded("CeRunAppAtTime", FALSE, [&]() -> BOOL {
    const std::optional<device::DeviceTime> at = lpTime ? LaunchTime(*lpTime) : std::nullopt;
    std::string line = std::string(device::logged::kRunAppAtTime) + " " + coredll::LogString(lpszAppName) + " " +
                       (lpTime ? (at ? device::FormatTime(*at) : "invalid") : std::string(device::logged::kNone));
    if (!IsLaunchTarget(lpszAppName)) return Refuse(line, ERROR_PATH_NOT_FOUND);
    if (lpTime && !at) return Refuse(line, ERROR_INVALID_PARAMETER);
    const std::u16string program(coredll::View(lpszAppName));
    device::Program::CurrentImage().Update([&](device::State& state) {
      // The service knows a program by its path, as the phone's file system does.
      std::erase_if(state.timed,
                    [&](const device::TimedLaunch& l) { return coredll::SameIgnoringAsciiCase(l.program, program); });
      if (at) state.timed.push_back({program, *at});
    });
    device::Log(line);
    return TRUE;
  });
}

BOOL WINAPI CeRunAppAtEvent(LPCWSTR lpszAppName, LONG lWhichEvent) {
  return coredll::Guarded("CeRunAppAtEvent", FALSE, [&]() -> BOOL {
    std::string line = "CeRunAppAtEvent " + coredll::LogString(lpszAppName) + " " + std::to_string(lWhichEvent);
    if (lWhichEvent != NOTIFICATION_EVENT_NONE && lWhichEvent != NOTIFICATION_EVENT_WAKEUP) {
      device::Complain("CeRunAppAtEvent: only the wake-up event is implemented");
      return Refuse(line, ERROR_CALL_NOT_IMPLEMENTED);
    }
    if (!IsLaunchTarget(lpszAppName)) return Refuse(line, ERROR_PATH_NOT_FOUND);
    const std::u16string program(coredll::View(lpszAppName));
    device::Program::CurrentImage().Update([&](device::State& state) {
      // The service keeps every registration it is given: one program registered twice runs
      // twice at the next wake-up. Event 0 removes all of the program's.
      if (lWhichEvent == NOTIFICATION_EVENT_WAKEUP) {
        state.wakeup.push_back(program);
      } else {
        std::erase_if(state.wakeup,
                      [&](const std::u16string& p) { return coredll::SameIgnoringAsciiCase(p, program); });
      }
    });
    device::Log(line);
    return TRUE;
  });
}
