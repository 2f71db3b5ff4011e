// aygshell: the menu-bar data that a program's resources give SHCreateMenuBar.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace aygshell {

// One button, as its seven words stand in the data.
struct MenuBarButton {
  WORD image, command, state, style, stringId, reserved, submenu;
};

// The menu the bar belongs to and its buttons, left to right.
struct MenuBarData {
  WORD menuId = 0;
  std::vector<MenuBarButton> buttons;
};

// The data is 16-bit words: the menu's identifier, the button count, then seven words per button.
// nullopt when the words are too few for the count they give (never reads past the span), or an
// odd byte count. Words after the last button are not the bar's and are left unread.
std::optional<MenuBarData> ParseMenuBarData(std::span<const std::byte> bytes);

}  // namespace aygshell
