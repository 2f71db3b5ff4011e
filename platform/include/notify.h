// The phone's notification service: programs launched at a time or on a system event.
#pragma once

#include <windows.h>

#define NOTIFICATION_EVENT_NONE 0
#define NOTIFICATION_EVENT_WAKEUP 11

// Launches the program at lpszAppName at the local time lpTime, replacing its earlier timed
// launch; with no time, clears the program's timed launch.
BOOL WINAPI CeRunAppAtTime(LPCWSTR lpszAppName, SYSTEMTIME* lpTime);

// Launches the program on every occurrence of the event; NOTIFICATION_EVENT_NONE removes all of
// the program's event launches.
BOOL WINAPI CeRunAppAtEvent(LPCWSTR lpszAppName, LONG lWhichEvent);

// The command lines that the service passes to a program it launches.
#define APP_RUN_AT_TIME TEXT("AppRunAtTime")
#define APP_RUN_AFTER_WAKEUP TEXT("AppRunAfterWakeup")
