// coredll's interface to the WIDCOMM stack's tray (platform/widcomm): a program that is nothing
// but its window, which other programs on the device find and send messages to.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace coredll {

// Makes a top-level window of the class and title that answers every message other programs send
// it with `procedure`, on this thread, for as long as the program runs, and ends the program once
// the window is gone with the device's reset. A window that cannot be made is said so, and the
// program ends with status 1.
[[noreturn]] void ServeTopLevelWindow(std::u16string_view className, std::u16string_view title,
                                      const std::function<LRESULT(UINT, WPARAM, LPARAM)>& procedure);

}  // namespace coredll
