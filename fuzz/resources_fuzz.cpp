// Compiled resources as the resource reader takes them: any bytes as a .res file, and any bytes
// as a dialog template and as menu-bar data on their own.
//
// Promises: every resource's data lies within the bytes; each resource is found again by its own
// type and name; a string comes from inside its block; a dialog holds the items its count gives;
// menu-bar data is read exactly when its words hold the buttons its count gives.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aygshell/menubar_data.h"
#include "check.h"
#include "coredll/calls.h"
#include "coredll/windows/resources.h"

namespace {

using Bytes = std::span<const std::byte>;

constexpr WORD kRtDialog = 5;
constexpr WORD kRtString = 6;
constexpr WORD kRtRcdata = 10;
constexpr size_t kStringsPerBlock = 16;
constexpr size_t kWordsPerButton = 7;

WORD WordAt(Bytes bytes, size_t offset) {
  return static_cast<WORD>(std::to_integer<unsigned>(bytes[offset]) | std::to_integer<unsigned>(bytes[offset + 1])
                                                                          << 8);
}

bool Within(Bytes part, Bytes whole) {
  if (part.empty()) return true;
  const auto* begin = whole.data();
  const auto* end = whole.data() + whole.size();
  return part.data() >= begin && part.data() <= end && part.size() <= static_cast<size_t>(end - part.data());
}

// A ResourceId as the Win32 calls name it: MAKEINTRESOURCE(ordinal) or the string.
LPCWSTR Pointer(const coredll::ResourceId& id) {
  if (id.IsOrdinal()) return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id.ordinal));
  return id.name.c_str();
}

bool SameId(const coredll::ResourceId& a, const coredll::ResourceId& b) {
  if (a.IsOrdinal() != b.IsOrdinal()) return false;
  return a.IsOrdinal() ? a.ordinal == b.ordinal : coredll::SameIgnoringAsciiCase(a.name, b.name);
}

void CheckDialog(Bytes bytes) {
  const auto dialog = coredll::ParseDialogTemplate(bytes);
  if (!dialog) return;
  // style, exStyle, then the item count.
  FUZZ_CHECK(bytes.size() >= 10, "a template holds its header");
  FUZZ_CHECK(dialog->items.size() == WordAt(bytes, 8), "a dialog has the items its count gives");
  for (const auto& item : dialog->items) {
    FUZZ_CHECK(!item.className.empty(), "every item has a class");
    FUZZ_CHECK(item.creationData.size() < bytes.size(), "creation data comes from the template");
  }
}

void CheckMenuBar(Bytes bytes) {
  const auto bar = aygshell::ParseMenuBarData(bytes);
  const bool wellFormed =
      bytes.size() % 2 == 0 && bytes.size() >= 4 && (bytes.size() / 2 - 2) / kWordsPerButton >= WordAt(bytes, 2);
  FUZZ_CHECK(bar.has_value() == wellFormed, "menu-bar data is read exactly when its words suffice");
  if (!bar) return;
  FUZZ_CHECK(bar->menuId == WordAt(bytes, 0), "the menu is the first word");
  FUZZ_CHECK(bar->buttons.size() == WordAt(bytes, 2), "the bar has the buttons its count gives");
}

void CheckStrings(const std::vector<coredll::Resource>& resources, const coredll::Resource& block) {
  if (!block.name.IsOrdinal() || block.name.ordinal == 0) return;
  // Only the first block of a name is the program's; later ones are never read.
  const coredll::Resource* first = coredll::FindResourceIn(resources, Pointer(block.type), Pointer(block.name));
  const size_t firstId = (size_t{block.name.ordinal} - 1) * kStringsPerBlock;
  for (size_t id = firstId; id < firstId + kStringsPerBlock; ++id) {
    const auto text = coredll::LoadStringIn(resources, static_cast<UINT>(id));
    if (id > 0xFFFF) {
      FUZZ_CHECK(!text, "a string's identifier is a 16-bit word");
      continue;
    }
    if (!text) continue;
    FUZZ_CHECK(!text->empty(), "an empty string is no string");
    FUZZ_CHECK(first != nullptr && 2 * (text->size() + 1) <= first->data.size(), "a string lies within its block");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = std::as_bytes(std::span(data, size));
  CheckDialog(bytes);
  CheckMenuBar(bytes);

  const auto resources = coredll::ParseResources(bytes);
  if (!resources) return 0;
  for (const coredll::Resource& resource : *resources) {
    FUZZ_CHECK(Within(resource.data, bytes), "a resource's data lies within the file");
    FUZZ_CHECK(!resource.type.IsOrdinal() || resource.type.ordinal != 0, "the opening empty entry is left out");
    // MAKEINTRESOURCE(0) is a null pointer, which names nothing.
    if (!resource.name.IsOrdinal() || resource.name.ordinal != 0) {
      const coredll::Resource* found =
          coredll::FindResourceIn(*resources, Pointer(resource.type), Pointer(resource.name));
      FUZZ_CHECK(found != nullptr, "a resource is found by its own type and name");
      FUZZ_CHECK(SameId(found->type, resource.type) && SameId(found->name, resource.name),
                 "what is found has the type and name asked for");
    }
    if (!resource.type.IsOrdinal()) continue;
    switch (resource.type.ordinal) {
      case kRtDialog:
        CheckDialog(resource.data);
        break;
      case kRtRcdata:
        CheckMenuBar(resource.data);
        break;
      case kRtString:
        CheckStrings(*resources, resource);
        break;
      default:
        break;
    }
  }
  return 0;
}
