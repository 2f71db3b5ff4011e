//======================================================================
// celllist.h - The list of cells in which the radio is kept off
//======================================================================
#pragma once

#include <windows.h>

// Called with each entry of the list, in file order.
typedef void (*CELLENTRYPROC)(LPCWSTR pszEntry, LPVOID pvContext);

// Gives the entry at an index for writing, or NULL to leave that index out.
typedef LPCWSTR (*GETCELLENTRYPROC)(int iEntry, LPVOID pvContext);

// Visits every entry of the list file, or, while it is missing, of the old list that a save cut
// short left set aside; FALSE, with nothing visited, when neither can be opened.
BOOL ReadCellEntries(LPCWSTR pszPath, CELLENTRYPROC pfnVisit, LPVOID pvContext);

// TRUE when the list file, or the old list set aside, is there, whether or not it can be read: a
// list that could not be read and is there is not to be replaced by what its reader holds.
BOOL IsCellListThere(LPCWSTR pszPath);

// Replaces the list file with the entries 0 to cEntries - 1, each on a line of its own. The new
// list is written beside the old one, in a file of this writer's own, and put in its place in
// one step, so a reader finds one writer's whole list, old or new; on any failure the old list
// stays as it was and the answer is FALSE. Where the file system replaces no file in one step
// (a storage card), the old list is first set aside under the list's name with ".old" added,
// where ReadCellEntries finds it until the new list has the name.
BOOL WriteCellEntries(LPCWSTR pszPath, int cEntries, GETCELLENTRYPROC pfnGet, LPVOID pvContext);
