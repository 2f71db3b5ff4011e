//======================================================================
// listcommands.h - The owner's commands on the list of cells
//======================================================================
#pragma once

#include <windows.h>

// Adds the current cell to the list, or selects its entry when it is listed already.
void OnAdd(HWND hwnd);

// Deletes the selected entry once the owner has confirmed.
void OnDelete(HWND hwnd);

// Writes the list, brings the shortcut and the launches in line with the check box, and tells
// the owner whether the list was saved.
void OnSave();
