// coredll, window half, private header: the person at the terminal as the program's user: the
// screen library draws the program's windows for them and hands back their keys and taps as the
// actions that a script gives.
#pragma once

#include "user.h"

namespace coredll {

// Lets the screen take over the terminal; false, after a complaint, when the terminal cannot be
// driven. The choice of the user calls it once, and only for a person at a terminal.
bool OpenTerminal();

// The person's next action, once the terminal is open. A person's input never ends.
Action NextPersonAction();

// Gives the terminal back as it was found, if the screen holds it, and does nothing otherwise.
void ReleaseTerminal();

}  // namespace coredll
