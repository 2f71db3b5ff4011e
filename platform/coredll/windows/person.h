// coredll, window half, private header: the person at the terminal as the program's user: the
// screen library draws the program's windows for them and hands back their keys and taps as the
// actions that a script gives.
//
// A program has the screen when it links it (coredll_screen, whose one object registers itself
// before main); the switcher and the tray, which have no window, do not, and carry none of the
// terminal's code. A person at the terminal of such a program types the script's actions.
#pragma once

#include "user.h"

namespace coredll {

class Person {
 public:
  // Lets the screen take over the terminal; false, after a complaint, when the terminal cannot
  // be driven. The choice of the user calls it once, and only for a person at a terminal.
  virtual bool Open() = 0;
  // The person's next action, once the terminal is open. A person's input never ends.
  virtual Action Next() = 0;
  // Gives the terminal back as it was found, if the screen holds it, and does nothing otherwise.
  virtual void Release() = 0;

 protected:
  ~Person() = default;
};

// Makes the screen's person the one that a person at the terminal is; called once, before main.
void LinkPerson(Person& person);

// Gives the terminal back as it was found, if the screen holds it, and does nothing otherwise.
void ReleaseTerminal();

}  // namespace coredll
