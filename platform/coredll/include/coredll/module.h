// coredll's interface to the phone's other libraries, and to its own window half: the running
// program's module, and its end.
#pragma once

#include <windows.h>

namespace coredll {

// The running program's module: its instance handle.
HINSTANCE ProgramInstance();
// Whether a caller's module handle names the program: its instance, or none.
bool IsProgramModule(HMODULE module);

// Ends the process with the exit code: runs the step that BeforeProgramEnd gave, then logs the
// handles left open and the exit. Nothing of the program runs after.
[[noreturn]] void EndProgram(int exitCode);

// Has `step` run first when the program ends, before anything more is written: the window half
// gives the terminal back there, as it was found. One step; a later call replaces it.
void BeforeProgramEnd(void (*step)());

}  // namespace coredll
