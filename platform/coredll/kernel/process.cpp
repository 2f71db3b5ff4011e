// coredll, kernel half: the running process.
#include <unistd.h>

#include "coredll/calls.h"

// The device knows its processes by their host process identifiers, as its table of top-level
// windows does: unique among the programs that run at one time.
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
