// aygshell: reading the menu-bar data.
#include "menubar_data.h"

#include "coredll/program_resources.h"

namespace aygshell {

std::optional<MenuBarData> ParseMenuBarData(std::span<const std::byte> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  coredll::ByteReader reader(bytes);
  MenuBarData data;
  data.menuId = reader.Word();
  const WORD count = reader.Word();
  for (WORD i = 0; i < count && reader.Ok(); ++i) {
    // A braced list reads its words in order.
    data.buttons.push_back(
        {reader.Word(), reader.Word(), reader.Word(), reader.Word(), reader.Word(), reader.Word(), reader.Word()});
  }
  if (!reader.Ok()) return std::nullopt;
  return data;
}

}  // namespace aygshell
