// aygshell: reading the menu-bar data.
#include "menubar_data.h"

namespace aygshell {
namespace {

constexpr size_t kWordsPerButton = 7;

WORD WordAt(std::span<const std::byte> bytes, size_t index) {
  return static_cast<WORD>(std::to_integer<unsigned>(bytes[2 * index]) | std::to_integer<unsigned>(bytes[2 * index + 1])
                                                                             << 8);
}

}  // namespace

std::optional<MenuBarData> ParseMenuBarData(std::span<const std::byte> bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() < 4) return std::nullopt;
  const size_t words = bytes.size() / 2;
  MenuBarData data;
  data.menuId = WordAt(bytes, 0);
  const size_t count = WordAt(bytes, 1);
  if (count > (words - 2) / kWordsPerButton) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 2 + i * kWordsPerButton;
    data.buttons.push_back({WordAt(bytes, at), WordAt(bytes, at + 1), WordAt(bytes, at + 2), WordAt(bytes, at + 3),
                            WordAt(bytes, at + 4), WordAt(bytes, at + 5), WordAt(bytes, at + 6)});
  }
  return data;
}

}  // namespace aygshell
