// coredll, window half, private header: message boxes as the screen shows them.
#pragma once

#include <windows.h>

#include <string>

namespace coredll {

struct MessageBox {
  std::u16string text;
  std::u16string caption;
  UINT buttons;  // MB_OK, MB_OKCANCEL or MB_YESNO
  UINT icon;     // one of the MB_ICON* values, or 0 for a box without an icon
  bool owned;    // a dialog of the program owns the box, and takes no input while it is up
};

// The box that waits for the user's answer, the latest one if several do.
const MessageBox* OpenMessageBox();

// The box as `show` prints it: its title, text and buttons.
std::string MessageBoxLine(const MessageBox& box);

}  // namespace coredll
