// The process's windows: its own, and stand-ins for windows of other programs that it found.
#pragma once

#include <windows.h>

#include <string>

struct HWND__ {
  virtual ~HWND__() = default;
  // Delivers a message sent to the window and gives the window's answer.
  virtual LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // How the log names the window.
  virtual std::string LogName() const = 0;
  // Messages to a window of another program reach outside the sender, so the log shows them.
  virtual bool OfAnotherProgram() const { return false; }
};

namespace coredll {

// The name under which a message number was registered; empty for an unregistered number.
std::u16string RegisteredMessageName(UINT message);

}  // namespace coredll
