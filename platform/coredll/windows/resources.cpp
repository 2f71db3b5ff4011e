// coredll, window half: the program's resources: the compiled resource file linked into the
// program, its string table and its dialog templates.
#include "resources.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "coredll/calls.h"
#include "coredll/module.h"

// The build links a program's compiled resources in under these names. A program without
// resources links without them: their addresses are then null.
extern "C" {
__attribute__((weak)) extern const unsigned char tamrisk_program_resources[];
__attribute__((weak)) extern const unsigned int tamrisk_program_resources_size;
}

namespace coredll {

std::span<const std::byte> ByteReader::Take(size_t count) {
  if (!ok_ || count > bytes_.size() - offset_) {
    ok_ = false;
    return {};
  }
  const auto taken = bytes_.subspan(offset_, count);
  offset_ += count;
  return taken;
}

WORD ByteReader::Word() {
  const auto b = Take(2);
  return b.empty() ? WORD{0}
                   : static_cast<WORD>(std::to_integer<unsigned>(b[0]) | std::to_integer<unsigned>(b[1]) << 8);
}

DWORD ByteReader::Dword() {
  const WORD low = Word();
  const WORD high = Word();
  return static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16;
}

std::u16string ByteReader::StringFrom(WORD first) {
  std::u16string text;
  for (WORD unit = first; ok_ && unit != 0; unit = Word()) text.push_back(static_cast<char16_t>(unit));
  return ok_ ? text : std::u16string();
}

void ByteReader::Align(size_t boundary) {
  const size_t padding = (boundary - offset_ % boundary) % boundary;
  Take(padding);
}

namespace {

constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kErrorResourceNameNotFound = 1814;

constexpr WORD kOrdinalMark = 0xFFFF;
constexpr DWORD kExtendedDialogSignature = 0xFFFF0001;  // dlgVer 1, signature 0xFFFF
constexpr size_t kStringsPerBlock = 16;

// A sz-or-ordinal field: 0xFFFF and an ordinal, or a zero-terminated string. `emptyAllowed`
// accepts a lone zero, answered as ordinal 0 (the templates' "none").
ResourceId ReadId(ByteReader& reader, bool emptyAllowed) {
  const WORD first = reader.Word();
  if (first == kOrdinalMark) return {reader.Word(), {}};
  if (first == 0) {
    if (!emptyAllowed) reader.Fail();
    return {};
  }
  return {0, reader.StringFrom(first)};
}

bool Matches(const ResourceId& id, LPCWSTR wanted) {
  if (IS_INTRESOURCE(wanted)) {
    const auto ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(wanted));
    return ordinal != 0 && id.IsOrdinal() && id.ordinal == ordinal;
  }
  return !id.IsOrdinal() && SameIgnoringAsciiCase(id.name, View(wanted));
}

// The predefined control classes, by atom from 0x80.
constexpr std::array<std::u16string_view, 6> kPredefinedClasses = {u"Button",  u"Edit",      u"Static",
                                                                   u"ListBox", u"ScrollBar", u"ComboBox"};
constexpr WORD kFirstClassAtom = 0x80;

std::optional<std::u16string> ReadItemClass(ByteReader& reader, WORD& atom) {
  const ResourceId id = ReadId(reader, false);
  if (!reader.Ok()) return std::nullopt;
  if (id.IsOrdinal()) {
    const int index = id.ordinal - kFirstClassAtom;
    if (index < 0 || index >= static_cast<int>(kPredefinedClasses.size())) return std::nullopt;
    atom = id.ordinal;
    return std::u16string(kPredefinedClasses[static_cast<size_t>(index)]);
  }
  // Class names are case-blind, so a predefined class named in a script is the same class.
  for (const std::u16string_view known : kPredefinedClasses) {
    if (SameIgnoringAsciiCase(id.name, known)) return std::u16string(known);
  }
  return id.name;
}

std::optional<DialogItem> ReadItem(ByteReader& reader) {
  DialogItem item;
  reader.Align(4);
  item.style = reader.Dword();
  item.exStyle = reader.Dword();
  item.x = reader.Short();
  item.y = reader.Short();
  item.cx = reader.Short();
  item.cy = reader.Short();
  item.id = reader.Word();
  auto className = ReadItemClass(reader, item.classAtom);
  if (!className) return std::nullopt;
  item.className = std::move(*className);
  const WORD first = reader.Word();
  if (first == kOrdinalMark) return std::nullopt;
  item.text = reader.StringFrom(first);
  // The creation data's size counts its own word.
  const WORD creationSize = reader.Word();
  if (creationSize == 1) return std::nullopt;
  if (creationSize > 1) {
    const auto data = reader.Take(creationSize - 2u);
    item.creationData.assign(data.begin(), data.end());
  }
  if (!reader.Ok()) return std::nullopt;
  return item;
}

}  // namespace

std::optional<std::vector<Resource>> ParseResources(std::span<const std::byte> bytes) {
  std::vector<Resource> resources;
  size_t offset = 0;
  while (offset < bytes.size()) {
    ByteReader entry(bytes.subspan(offset));
    const DWORD dataSize = entry.Dword();
    const DWORD headerSize = entry.Dword();
    if (!entry.Ok() || headerSize > bytes.size() - offset || dataSize > bytes.size() - offset - headerSize) {
      return std::nullopt;
    }
    ByteReader header(bytes.subspan(offset, headerSize));
    header.Take(8);
    Resource resource;
    resource.type = ReadId(header, false);
    resource.name = ReadId(header, false);
    header.Align(4);
    header.Dword();  // data version
    header.Word();   // memory flags
    resource.language = header.Word();
    header.Dword();  // version
    header.Dword();  // characteristics
    if (!header.Ok()) return std::nullopt;
    resource.data = bytes.subspan(offset + headerSize, dataSize);
    // Type 0 is the empty entry that opens a compiled file.
    if (!resource.type.IsOrdinal() || resource.type.ordinal != 0) resources.push_back(std::move(resource));
    // Entries start on 4-byte boundaries; the last one's padding may be missing.
    const size_t end = offset + headerSize + dataSize;
    offset = end + (4 - end % 4) % 4;
  }
  return resources;
}

const std::vector<Resource>& ProgramResources() {
  static const std::vector<Resource> resources = [] {
    if (&tamrisk_program_resources_size == nullptr || tamrisk_program_resources == nullptr) {
      return std::vector<Resource>();
    }
    const std::span<const unsigned char> linked(tamrisk_program_resources, tamrisk_program_resources_size);
    auto parsed = ParseResources(std::as_bytes(linked));
    if (!parsed) {
      device::Complain("the program's linked resources are malformed");
      return std::vector<Resource>();
    }
    return std::move(*parsed);
  }();
  return resources;
}

const Resource* FindResourceIn(const std::vector<Resource>& resources, LPCWSTR type, LPCWSTR name) {
  // Each resource has one language here: the first of its type and name is the one.
  for (const Resource& resource : resources) {
    if (Matches(resource.type, type) && Matches(resource.name, name)) return &resource;
  }
  return nullptr;
}

const Resource* FindProgramResource(LPCWSTR type, LPCWSTR name) {
  return FindResourceIn(ProgramResources(), type, name);
}

std::optional<std::span<const std::byte>> ProgramResourceData(LPCWSTR type, LPCWSTR name) {
  const Resource* found = FindProgramResource(type, name);
  if (!found) return std::nullopt;
  return found->data;
}

std::optional<std::u16string> LoadStringIn(const std::vector<Resource>& resources, UINT id) {
  if (id > 0xFFFF) return std::nullopt;
  // Block n of the string table holds the strings n*16-16 to n*16-1, each counted, none ended.
  const auto blockId = static_cast<WORD>(id / kStringsPerBlock + 1);
  const Resource* block = FindResourceIn(resources, RT_STRING, MAKEINTRESOURCE(blockId));
  if (!block) return std::nullopt;
  ByteReader reader(block->data);
  for (size_t skipped = 0; skipped < id % kStringsPerBlock; ++skipped) reader.Take(size_t{reader.Word()} * 2);
  const WORD length = reader.Word();
  const auto units = reader.Take(size_t{length} * 2);
  if (!reader.Ok() || length == 0) return std::nullopt;
  ByteReader text(units);
  std::u16string result;
  for (WORD i = 0; i < length; ++i) result.push_back(static_cast<char16_t>(text.Word()));
  return result;
}

std::optional<std::u16string> LoadProgramString(UINT id) { return LoadStringIn(ProgramResources(), id); }

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::byte> bytes) {
  ByteReader reader(bytes);
  DialogTemplate dialog;
  dialog.style = reader.Dword();
  if (dialog.style == kExtendedDialogSignature) return std::nullopt;
  dialog.exStyle = reader.Dword();
  const WORD count = reader.Word();
  dialog.x = reader.Short();
  dialog.y = reader.Short();
  dialog.cx = reader.Short();
  dialog.cy = reader.Short();
  dialog.menu = ReadId(reader, true);
  dialog.windowClass = ReadId(reader, true);
  dialog.title = reader.String();
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = reader.Word();
    dialog.typeface = reader.String();
  }
  if (!reader.Ok()) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    auto item = ReadItem(reader);
    if (!item) return std::nullopt;
    dialog.items.push_back(std::move(*item));
  }
  return dialog;
}

}  // namespace coredll

// ---- coredll exports: resources ------------------------------------------------------------

namespace {

// A resource handle is the address of the program's resource entry; anything else is no handle.
const coredll::Resource* EntryOf(HRSRC hResInfo) {
  for (const coredll::Resource& resource : coredll::ProgramResources()) {
    if (reinterpret_cast<HRSRC>(const_cast<coredll::Resource*>(&resource)) == hResInfo) return &resource;
  }
  return nullptr;
}

}  // namespace

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return coredll::Guarded("FindResourceW", static_cast<HRSRC>(nullptr), [&]() -> HRSRC {
    if (!coredll::IsProgramModule(hModule)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    const coredll::Resource* found = coredll::FindProgramResource(lpType, lpName);
    if (!found) {
      const auto& resources = coredll::ProgramResources();
      const bool typeKnown = std::any_of(resources.begin(), resources.end(),
                                         [&](const coredll::Resource& r) { return coredll::Matches(r.type, lpType); });
      SetLastError(typeKnown ? coredll::kErrorResourceNameNotFound : coredll::kErrorResourceTypeNotFound);
      return nullptr;
    }
    // The handle is only ever compared and read through, never written.
    return reinterpret_cast<HRSRC>(const_cast<coredll::Resource*>(found));
  });
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  return coredll::Guarded("LoadResource", static_cast<HGLOBAL>(nullptr), [&]() -> HGLOBAL {
    const coredll::Resource* resource = coredll::IsProgramModule(hModule) ? EntryOf(hResInfo) : nullptr;
    if (!resource) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Resources are read-only, as the phone maps them; the program only reads through the answer.
    return const_cast<std::byte*>(resource->data.data());
  });
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  return coredll::Guarded("SizeofResource", DWORD{0}, [&]() -> DWORD {
    const coredll::Resource* resource = coredll::IsProgramModule(hModule) ? EntryOf(hResInfo) : nullptr;
    if (!resource) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return static_cast<DWORD>(resource->data.size());
  });
}
