// aygshell: the menu bar's checks, its reading and its log line, and the dialog's set-up, for the
// bar of a dialog of this library's windows and for one of another window system's (a program
// that the device runs under Wine, where the device keeps the bar).
#pragma once

#include <aygshell.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace aygshell {

struct BarButton {
  WORD command;
  std::u16string text;
};

// The buttons of the bar that `info` asks for, or nullopt with the caller's last error set, after
// a complaint where the bar asks for what is not implemented. `parentIsWindow` and `ownModule` say
// what the info's handles are; `data` is the bar's data in the program's resources (nullopt where
// they have none), and `loadString` gives the program's string of an identifier.
std::optional<std::vector<BarButton>> ReadMenuBar(const SHMENUBARINFO& info, bool parentIsWindow, bool ownModule,
                                                  std::optional<std::span<const std::byte>> data,
                                                  const std::function<std::optional<std::u16string>(UINT)>& loadString);
// Logs SHCreateMenuBar's line.
void LogMenuBar(const SHMENUBARINFO* info, bool done);
// The line that `show` prints for the bar.
std::string MenuBarLine(const std::vector<BarButton>& buttons);

// SHInitDialog for the dialog of `info`, which is a window of the caller's or not.
BOOL InitDialog(const SHINITDLGINFO* info, bool dialogIsWindow);

}  // namespace aygshell
