// aygshell: reading the menu-bar data.
#include "menubar_data.h"

#include "coredll/windows/resources.h"

namespace aygshell {

std::optional<MenuBarData> ParseMenuBarData(std::span<const std::byte> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  coredll::Cursor cursor(bytes);
  MenuBarData data;
  data.menuId = cursor.Word();
  const WORD count = cursor.Word();
  for (WORD i = 0; i < count && cursor.Ok(); ++i) {
    // A braced list reads its words in order.
    data.buttons.push_back(
        {cursor.Word(), cursor.Word(), cursor.Word(), cursor.Word(), cursor.Word(), cursor.Word(), cursor.Word()});
  }
  if (!cursor.Ok()) return std::nullopt;
  return data;
}

}  // namespace aygshell
