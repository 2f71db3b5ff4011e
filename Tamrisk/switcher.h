//======================================================================
// switcher.h - One pass of the switcher
//======================================================================
#pragma once

#include <windows.h>

// Learns the serving cell, switches the radio by the list and arms the next pass. Returns the
// program's exit code, 0 in every case.
int RunSwitcher();
