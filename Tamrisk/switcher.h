//======================================================================
// switcher.h - One pass of the switcher
//======================================================================
#pragma once

#include <windows.h>

// Whether an entry of the list at pszListPath equals the queried cell, g_lCellId.
BOOL IsCellListed(LPCWSTR pszListPath);

// Learns the serving cell, switches the radio by the list and arms the next pass. Returns the
// program's exit code, 0 in every case.
int RunSwitcher();
