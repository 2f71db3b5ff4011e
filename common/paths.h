//======================================================================
// paths.h - Paths beside the running program, and the next run's time
//======================================================================
#pragma once

#include <windows.h>

// Builds pszHead's first cchHead characters followed by pszTail into pszPath, a buffer of
// MAX_PATH characters. A path that would not fit comes out empty, so that every operation on it
// fails as on a missing file. Returns whether the path fits.
BOOL BuildPath(LPWSTR pszPath, LPCWSTR pszHead, size_t cchHead, LPCWSTR pszTail);

// The running program's full path, into a buffer of MAX_PATH characters; empty when it would
// not fit, rather than cut short into the name of another file.
BOOL ModulePath(LPWSTR pszPath);

// The running program's full path with its file name replaced by pszName, into a buffer of
// MAX_PATH characters; empty when it would not fit.
BOOL SiblingPath(LPCWSTR pszName, LPWSTR pszPath);

// TRUE when anything has the name at the path, whether or not it can be read; FALSE for an empty
// path. A failed open or delete promises no reason, so this is what tells a missing file.
BOOL IsPathTaken(LPCWSTR pszPath);

// TRUE when the folder that holds the file at the path lies on a storage card, a mounted file
// system, whose every folder the platform marks temporary.
BOOL IsOnStorageCard(LPCWSTR pszPath);

// The local time ten minutes from now.
void NextRunTime(SYSTEMTIME* pTime);

// Adds ten minutes to a local time, carrying into the hour, day, month and year.
void AddTenMinutes(SYSTEMTIME* pTime);
