// coredll's resource reader and aygshell's menu-bar data, on the settings program's compiled
// resources as the build makes them, and on damaged copies of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include <aygshell.h>

#include "attached_program_test.h"
#include "aygshell/menubar_data.h"
#include "coredll/module.h"
#include "coredll/windows/controls.h"
#include "coredll/windows/resources.h"
#include "resource.h"

namespace {

using coredll::Resource;

constexpr WORD kRtIcon = 3;
constexpr WORD kRtMenu = 4;
constexpr WORD kRtDialog = 5;
constexpr WORD kRtString = 6;
constexpr WORD kRtRcdata = 10;
constexpr WORD kRtGroupIcon = 14;
constexpr WORD kRussian = 0x0419;
constexpr WORD kNoId = 0xFFFF;  // the -1 of a label that the program never addresses

LPCWSTR Ordinal(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }

WORD WordAt(std::span<const std::byte> bytes, size_t offset) {
  return static_cast<WORD>(std::to_integer<unsigned>(bytes[offset]) | std::to_integer<unsigned>(bytes[offset + 1])
                                                                          << 8);
}

DWORD DwordAt(std::span<const std::byte> bytes, size_t offset) {
  return WordAt(bytes, offset) | static_cast<DWORD>(WordAt(bytes, offset + 2)) << 16;
}

void PutWord(std::vector<std::byte>& bytes, size_t offset, WORD value) {
  bytes[offset] = static_cast<std::byte>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::byte>(value >> 8);
}

void PutDword(std::vector<std::byte>& bytes, size_t offset, DWORD value) {
  PutWord(bytes, offset, static_cast<WORD>(value & 0xFFFF));
  PutWord(bytes, offset + 2, static_cast<WORD>(value >> 16));
}

std::vector<std::byte> Bytes(std::initializer_list<WORD> words) {
  std::vector<std::byte> bytes(2 * words.size());
  size_t offset = 0;
  for (const WORD word : words) {
    PutWord(bytes, offset, word);
    offset += 2;
  }
  return bytes;
}

// The compiled settings resources, as the build wrote them.
const std::vector<std::byte>& SettingsFile() {
  static const std::vector<std::byte> bytes = [] {
    std::ifstream in(SETTINGS_RESOURCE_FILE, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::byte> out(chars.size());
    std::memcpy(out.data(), chars.data(), chars.size());
    return out;
  }();
  return bytes;
}

const std::vector<Resource>& Settings() {
  static const std::vector<Resource> resources =
      coredll::ParseResources(SettingsFile()).value_or(std::vector<Resource>());
  return resources;
}

std::span<const std::byte> SettingsData(WORD type, WORD name) {
  const Resource* found = coredll::FindResourceIn(Settings(), Ordinal(type), Ordinal(name));
  return found ? found->data : std::span<const std::byte>();
}

TEST(SettingsResources, AreTheProgramsResourcesInRussian) {
  ASSERT_FALSE(SettingsFile().empty()) << "no file at " << SETTINGS_RESOURCE_FILE;
  std::set<std::pair<WORD, WORD>> found;
  for (const Resource& resource : Settings()) {
    ASSERT_TRUE(resource.type.IsOrdinal() && resource.name.IsOrdinal());
    SCOPED_TRACE(testing::Message() << "type " << resource.type.ordinal << " name " << resource.name.ordinal);
    EXPECT_EQ(resource.language, kRussian);
    found.insert({resource.type.ordinal, resource.name.ordinal});
  }
  const std::set<std::pair<WORD, WORD>> expected = {
      {kRtIcon, 1},  // the icon's image, numbered by the resource compiler
      {kRtGroupIcon, IDI_APP},
      {kRtDialog, IDD_SETTINGS},
      {kRtRcdata, IDR_MENUBAR},
      {kRtMenu, IDR_MENUBAR},
      {kRtString, IDS_EXIT / 16 + 1},  // the block of 96..111 holds both labels
  };
  EXPECT_EQ(found, expected);
}

TEST(SettingsResources, DialogIsTheSettingsLayout) {
  const auto dialog = coredll::ParseDialogTemplate(SettingsData(kRtDialog, IDD_SETTINGS));
  ASSERT_TRUE(dialog);
  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, and nothing that
  // the resource compiler might have added.
  EXPECT_EQ(dialog->style, 0x80C800C8u);
  EXPECT_EQ(dialog->exStyle, 0u);
  EXPECT_EQ((std::vector<short>{dialog->x, dialog->y, dialog->cx, dialog->cy}), (std::vector<short>{0, 0, 160, 162}));
  EXPECT_TRUE(dialog->menu.IsOrdinal() && dialog->menu.ordinal == 0);
  EXPECT_TRUE(dialog->windowClass.IsOrdinal() && dialog->windowClass.ordinal == 0);
  EXPECT_EQ(dialog->title, u"Settings");
  EXPECT_EQ(dialog->pointSize, 8);
  EXPECT_EQ(dialog->typeface, u"MS Shell Dlg");

  struct Item {
    WORD id = kNoId;
    WORD classAtom;  // the predefined class, as the phone's resource compiler writes it
    DWORD style;     // besides WS_CHILD | WS_VISIBLE
    std::u16string_view text = u"";
    short x, y, cx, cy;
  };
  constexpr WORD kButton = 0x80;
  constexpr WORD kStatic = 0x82;
  constexpr WORD kComboBox = 0x85;
  // In template order, which is the tab order. The style is the whole style: SS_LEFT and
  // BS_PUSHBUTTON are 0, so a label or a push button has nothing but its group or tab stop.
  const Item expected[] = {
      {.classAtom = kStatic, .style = SS_LEFT | WS_GROUP, .text = u"Текущая сота:", .x = 7, .y = 7, .cx = 83, .cy = 10},
      {.id = IDC_CURRENT_CELL, .classAtom = kStatic, .style = SS_RIGHT | WS_GROUP, .x = 119, .y = 7, .cx = 34, .cy = 8},
      {.id = IDC_ADD,
       .classAtom = kButton,
       .style = BS_PUSHBUTTON | WS_TABSTOP,
       .text = u"Добавить",
       .x = 83,
       .y = 22,
       .cx = 70,
       .cy = 14},
      {.id = IDC_DELETE,
       .classAtom = kButton,
       .style = BS_PUSHBUTTON | WS_TABSTOP,
       .text = u"Удалить",
       .x = 83,
       .y = 63,
       .cx = 70,
       .cy = 14},
      {.classAtom = kStatic,
       .style = SS_LEFT | WS_GROUP,
       .text = u"Ранее добавленные соты:",
       .x = 7,
       .y = 50,
       .cx = 146,
       .cy = 8},
      // Three lines, parted by real line feeds.
      {.classAtom = kStatic,
       .style = SS_LEFT | WS_GROUP,
       .text = u"Tamrisk 1.0\u000AКоманда Tamrisk\u000Atamrisk.example.org",
       .x = 15,
       .y = 124,
       .cx = 134,
       .cy = 27},
      {.classAtom = kButton, .style = BS_GROUPBOX, .text = u"О программе", .x = 7, .y = 114, .cx = 146, .cy = 41},
      {.id = IDC_CELLS,
       .classAtom = kComboBox,
       .style = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
       .x = 7,
       .y = 64,
       .cx = 64,
       .cy = 30},
      {.id = IDC_ENABLE,
       .classAtom = kButton,
       .style = BS_AUTOCHECKBOX | WS_TABSTOP,
       .text = u"Включить",
       .x = 7,
       .y = 92,
       .cx = 80,
       .cy = 10},
  };
  ASSERT_EQ(dialog->items.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i + 1);
    const coredll::DialogItem& item = dialog->items[i];
    const Item& want = expected[i];
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.classAtom, want.classAtom);
    EXPECT_EQ(item.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE) | want.style);
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.text, want.text);
    EXPECT_EQ((std::vector<short>{item.x, item.y, item.cx, item.cy}),
              (std::vector<short>{want.x, want.y, want.cx, want.cy}));
    EXPECT_TRUE(item.creationData.empty());
  }
}

TEST(SettingsResources, MenuBarIsExitAndSave) {
  const auto data = SettingsData(kRtRcdata, IDR_MENUBAR);
  // The menu, two buttons; each: no image, command, enabled, sized to its text, label, 0, no submenu.
  const std::vector<WORD> expected = {IDR_MENUBAR, 2,                                          //
                                      0xFFFE,      IDM_EXIT, 0x04, 0x10, IDS_EXIT, 0, 0xFFFF,  //
                                      0xFFFE,      IDM_SAVE, 0x04, 0x10, IDS_SAVE, 0, 0xFFFF};
  ASSERT_EQ(data.size(), 2 * expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(WordAt(data, 2 * i), expected[i]) << "word " << i;

  const auto bar = aygshell::ParseMenuBarData(data);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->menuId, IDR_MENUBAR);
  ASSERT_EQ(bar->buttons.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::Message() << "button " << i);
    const aygshell::MenuBarButton& b = bar->buttons[i];
    const std::vector<WORD> words = {b.image, b.command, b.state, b.style, b.stringId, b.reserved, b.submenu};
    EXPECT_TRUE(std::equal(words.begin(), words.end(), expected.begin() + 2 + 7 * static_cast<long>(i)));
  }
}

TEST(SettingsResources, MenuHoldsExitAndSave) {
  const auto data = SettingsData(kRtMenu, IDR_MENUBAR);
  ASSERT_GE(data.size(), 4u);
  EXPECT_EQ(DwordAt(data, 0), 0u) << "a classic menu: version 0, no header beyond it";
  struct Item {
    WORD flags;
    WORD id;
    std::u16string text;
  };
  std::vector<Item> items;
  size_t offset = 4;
  while (offset + 4 <= data.size()) {
    Item item{WordAt(data, offset), WordAt(data, offset + 2), {}};
    for (offset += 4; offset + 2 <= data.size() && WordAt(data, offset) != 0; offset += 2) {
      item.text.push_back(static_cast<char16_t>(WordAt(data, offset)));
    }
    offset += 2;
    items.push_back(std::move(item));
  }
  EXPECT_EQ(offset, data.size());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].flags, 0);
  EXPECT_EQ(items[0].id, IDM_EXIT);
  EXPECT_EQ(items[0].text, u"Выход");
  EXPECT_EQ(items[1].flags, 0x80) << "the last item ends the menu";
  EXPECT_EQ(items[1].id, IDM_SAVE);
  EXPECT_EQ(items[1].text, u"Сохранить");
}

TEST(SettingsResources, StringTableHoldsTheMenuBarLabels) {
  struct Case {
    UINT id;
    std::optional<std::u16string> text;
  };
  const Case cases[] = {
      {IDS_EXIT, u"Выход"}, {IDS_SAVE, u"Сохранить"},
      {96, std::nullopt},                                        // the first slot of the labels' block, empty
      {104, std::nullopt},                                       // the slot before the first label
      {107, std::nullopt},                                       // the slot after the last
      {111, std::nullopt},                                       // the block's last slot
      {112, std::nullopt},                                       // the first of a block that does not exist
      {0, std::nullopt},    {0x10000 + IDS_EXIT, std::nullopt},  // beyond 16 bits: must not wrap onto a label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id);
    EXPECT_EQ(coredll::LoadStringIn(Settings(), c.id), c.text);
  }
}

TEST(SettingsResources, IconIsOne96PixelImageWithAlpha) {
  const auto group = SettingsData(kRtGroupIcon, IDI_APP);
  ASSERT_EQ(group.size(), 6u + 14u) << "a directory of one entry";
  EXPECT_EQ(WordAt(group, 0), 0);
  EXPECT_EQ(WordAt(group, 2), 1) << "an icon, not a cursor";
  EXPECT_EQ(WordAt(group, 4), 1);
  EXPECT_EQ(std::to_integer<int>(group[6]), 96);
  EXPECT_EQ(std::to_integer<int>(group[7]), 96);
  EXPECT_EQ(WordAt(group, 10), 1) << "planes";
  EXPECT_EQ(WordAt(group, 12), 32) << "bits per pixel";

  const auto image = SettingsData(kRtIcon, WordAt(group, 18));
  constexpr size_t kColourBytes = 96 * 96 * 4;
  constexpr size_t kMaskRow = 12;  // 96 bits, already a multiple of 32
  ASSERT_EQ(image.size(), 40 + kColourBytes + 96 * kMaskRow);
  EXPECT_EQ(DwordAt(group, 14), image.size());
  EXPECT_EQ(DwordAt(image, 0), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(DwordAt(image, 4), 96u);
  EXPECT_EQ(DwordAt(image, 8), 192u) << "the colour rows and the mask rows";
  EXPECT_EQ(WordAt(image, 12), 1);
  EXPECT_EQ(WordAt(image, 14), 32);
  EXPECT_EQ(DwordAt(image, 16), 0u) << "uncompressed";

  // A corner lies outside the round picture: clear, and masked; the middle is drawn and opaque.
  const auto alpha = [&](size_t x, size_t row) { return std::to_integer<int>(image[40 + (row * 96 + x) * 4 + 3]); };
  const auto masked = [&](size_t x, size_t row) {
    return (std::to_integer<unsigned>(image[40 + kColourBytes + row * kMaskRow + x / 8]) & (0x80u >> (x % 8))) != 0;
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_TRUE(masked(0, 0));
  EXPECT_EQ(alpha(48, 48), 255);
  EXPECT_FALSE(masked(48, 48));
}

// The same resources linked into this program, as the build links them into the settings program.
TEST(ProgramResources, AreTheLinkedSettingsResources) {
  const std::vector<Resource>& linked = coredll::ProgramResources();
  ASSERT_EQ(linked.size(), Settings().size());
  for (size_t i = 0; i < linked.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "resource " << i);
    EXPECT_EQ(linked[i].type.ordinal, Settings()[i].type.ordinal);
    EXPECT_EQ(linked[i].name.ordinal, Settings()[i].name.ordinal);
    EXPECT_EQ(linked[i].language, Settings()[i].language);
    EXPECT_TRUE(std::ranges::equal(linked[i].data, Settings()[i].data));
  }
  EXPECT_EQ(coredll::LoadProgramString(IDS_SAVE), u"Сохранить");

  const HRSRC dialog = FindResourceW(nullptr, Ordinal(IDD_SETTINGS), Ordinal(kRtDialog));
  ASSERT_NE(dialog, nullptr);
  const Resource* entry = coredll::FindProgramResource(Ordinal(kRtDialog), Ordinal(IDD_SETTINGS));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(LoadResource(nullptr, dialog), entry->data.data());
  EXPECT_EQ(SizeofResource(nullptr, dialog), entry->data.size());
}

TEST(ProgramResources, MissingResourcesAndForeignHandlesAreRefused) {
  int elsewhere = 0;
  const auto foreignModule = reinterpret_cast<HMODULE>(&elsewhere);
  struct Case {
    const char* what;
    HMODULE module;
    WORD type;
    WORD name;
    DWORD error;
  };
  const Case cases[] = {
      {"no such name", nullptr, kRtDialog, 999, 1814},
      {"no such type", nullptr, 99, IDD_SETTINGS, 1813},
      {"ordinal 0", nullptr, kRtDialog, 0, 1814},
      {"another module", foreignModule, kRtDialog, IDD_SETTINGS, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, Ordinal(c.name), Ordinal(c.type)), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  const HRSRC bogus = reinterpret_cast<HRSRC>(&elsewhere);
  EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  const HRSRC dialog = FindResourceW(nullptr, Ordinal(IDD_SETTINGS), Ordinal(kRtDialog));
  EXPECT_EQ(LoadResource(foreignModule, dialog), nullptr);
}

// A compiled entry as the resource compiler lays it out, with a type and name each either an
// ordinal or a string.
void AppendEntry(std::vector<std::byte>& file, std::variant<WORD, std::u16string> type,
                 std::variant<WORD, std::u16string> name, std::initializer_list<WORD> data) {
  std::vector<WORD> header;
  for (const auto* id : {&type, &name}) {
    if (const WORD* ordinal = std::get_if<WORD>(id)) {
      header.insert(header.end(), {0xFFFF, *ordinal});
    } else {
      for (const char16_t c : std::get<std::u16string>(*id)) header.push_back(c);
      header.push_back(0);
    }
  }
  if (header.size() % 2 != 0) header.push_back(0);
  header.insert(header.end(), {0, 0, 0x1030, kRussian, 0, 0, 0, 0});
  const auto start = file.size();
  file.resize(start + 8 + 2 * header.size());
  PutDword(file, start, static_cast<DWORD>(2 * data.size()));
  PutDword(file, start + 4, static_cast<DWORD>(8 + 2 * header.size()));
  for (size_t i = 0; i < header.size(); ++i) PutWord(file, start + 8 + 2 * i, header[i]);
  const auto body = Bytes(data);
  file.insert(file.end(), body.begin(), body.end());
  file.resize((file.size() + 3) / 4 * 4);
}

TEST(FindResourceIn, MatchesOrdinalsAndNamesWhateverTheirCase) {
  std::vector<std::byte> file;
  AppendEntry(file, std::u16string(u"SHMENUBAR"), WORD{5}, {1});
  AppendEntry(file, WORD{kRtRcdata}, std::u16string(u"BAR"), {2});
  AppendEntry(file, WORD{kRtRcdata}, WORD{5}, {3});
  const auto resources = coredll::ParseResources(file);
  ASSERT_TRUE(resources);
  ASSERT_EQ(resources->size(), 3u);

  struct Case {
    LPCWSTR type;
    LPCWSTR name;
    int found;  // the entry's only word, or 0 for none
  };
  const Case cases[] = {
      {u"SHMENUBAR", Ordinal(5), 1},
      {u"ShMenuBar", Ordinal(5), 1},
      {Ordinal(kRtRcdata), u"bar", 2},
      {Ordinal(kRtRcdata), Ordinal(5), 3},  // the ordinal type, not the named one
      {Ordinal(kRtRcdata), u"BA", 0},
      {Ordinal(kRtRcdata), u"BARS", 0},
      {u"SHMENUBAR", u"5", 0},  // a name string is no ordinal
      {u"", Ordinal(5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    const Resource* found = coredll::FindResourceIn(*resources, c.type, c.name);
    EXPECT_EQ(found ? WordAt(found->data, 0) : 0, c.found);
  }
}

TEST(ParseResources, TruncatedFileGivesOnlyWholeEntries) {
  const std::vector<std::byte>& file = SettingsFile();
  ASSERT_FALSE(Settings().empty());
  // Each entry's extent in the file: it starts where the one before it ends, rounded up to 4
  // bytes; the file opens with an empty 32-byte entry.
  std::vector<std::pair<size_t, size_t>> extents = {{0, 32}};
  for (const Resource& resource : Settings()) {
    const auto end = static_cast<size_t>(resource.data.data() + resource.data.size() - file.data());
    extents.push_back({(extents.back().second + 3) / 4 * 4, end});
  }
  ASSERT_EQ(extents.back().second, file.size());
  for (size_t length = 0; length <= file.size(); ++length) {
    const auto parsed = coredll::ParseResources(std::span(file).first(length));
    const bool cut = std::any_of(extents.begin(), extents.end(),
                                 [&](const auto& e) { return e.first < length && length < e.second; });
    ASSERT_EQ(parsed.has_value(), !cut) << "length " << length;
    if (!parsed) continue;
    const auto whole = static_cast<size_t>(
        std::count_if(extents.begin() + 1, extents.end(), [&](const auto& e) { return e.second <= length; }));
    ASSERT_EQ(parsed->size(), whole) << "length " << length;
    for (size_t i = 0; i < whole; ++i) ASSERT_EQ((*parsed)[i].data.data(), Settings()[i].data.data());
  }
}

TEST(ParseResources, DamagedLengthsAreRefused) {
  // Offsets into the file: the icon's entry opens at 32 with its data size, then its header size,
  // then its type and name from 40.
  struct Case {
    const char* what;
    size_t offset;
    DWORD value;
    size_t count;  // of DWORDs written
  };
  const Case cases[] = {
      {"data size past the end", 32, 0xFFFFFFFF, 1},
      {"data size that wraps when the header is added", 32, 0xFFFFFFE0, 1},
      {"header size past the end", 36, 0xFFFFFFFF, 1},
      {"header without type or name", 36, 8, 1},
      {"header cut before its fixed fields", 36, 20, 1},
      {"type string not ended within the header", 40, 0x00410041, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::byte> file = SettingsFile();
    ASSERT_GE(file.size(), c.offset + 4 * c.count);
    for (size_t i = 0; i < c.count; ++i) PutDword(file, c.offset + 4 * i, c.value);
    EXPECT_FALSE(coredll::ParseResources(file));
  }
}

TEST(ParseDialogTemplate, TruncatedTemplateIsRefused) {
  const auto data = SettingsData(kRtDialog, IDD_SETTINGS);
  ASSERT_FALSE(data.empty());
  // The last item's creation data ends the template: any shorter read misses part of an item.
  for (size_t length = 0; length < data.size(); ++length) {
    ASSERT_FALSE(coredll::ParseDialogTemplate(data.first(length))) << "length " << length;
  }
  EXPECT_TRUE(coredll::ParseDialogTemplate(data));
}

TEST(ParseDialogTemplate, DamagedTemplatesAreRefused) {
  // Offsets into the settings dialog: the item count at 8; the last item's text at 522 and its
  // creation data's size at 540.
  struct Case {
    const char* what;
    size_t offset;
    WORD value;
  };
  const Case cases[] = {
      {"the extended form's signature", 0, 0x0001},  // with 0xFFFF written at 2 below
      {"one item more than there are", 8, 10},      {"creation data shorter than its own size", 540, 1},
      {"creation data past the end", 540, 0xFFFF},  {"text given as a resource ordinal", 522, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = SettingsData(kRtDialog, IDD_SETTINGS);
    std::vector<std::byte> bytes(data.begin(), data.end());
    ASSERT_EQ(bytes.size(), 542u);
    PutWord(bytes, c.offset, c.value);
    if (c.offset == 0) PutWord(bytes, 2, 0xFFFF);
    EXPECT_FALSE(coredll::ParseDialogTemplate(bytes));
  }
}

// A template in memory as a program might build it: no font, one item of the given class, with
// the given creation data.
std::vector<std::byte> OneItemTemplate(std::initializer_list<WORD> itemClass, std::initializer_list<WORD> creation) {
  std::vector<WORD> words = {0x0000, 0x80C0, 0, 0, 1, 0, 0, 100, 100, 0, 0, 0};  // no menu, class or title
  words.insert(words.end(), {0x0000, 0x5000, 0, 0, 1, 2, 3, 4, 42});
  words.insert(words.end(), itemClass);
  words.push_back(0);  // no text
  words.insert(words.end(), creation);
  std::vector<std::byte> bytes(2 * words.size());
  for (size_t i = 0; i < words.size(); ++i) PutWord(bytes, 2 * i, words[i]);
  return bytes;
}

TEST(ParseDialogTemplate, NamesThePredefinedClasses) {
  struct Case {
    std::initializer_list<WORD> itemClass;
    std::optional<std::u16string> className;
    WORD atom = 0;  // 0: named by a string
  };
  const Case cases[] = {
      {{0xFFFF, 0x80}, u"Button", 0x80},
      {{0xFFFF, 0x81}, u"Edit", 0x81},
      {{0xFFFF, 0x82}, u"Static", 0x82},
      {{0xFFFF, 0x83}, u"ListBox", 0x83},
      {{0xFFFF, 0x84}, u"ScrollBar", 0x84},
      {{0xFFFF, 0x85}, u"ComboBox", 0x85},
      {{0xFFFF, 0x7F}, std::nullopt},  // atoms outside the predefined ones name no class here
      {{0xFFFF, 0x86}, std::nullopt},
      {{u's', u't', u'a', u't', u'i', u'c', 0}, u"Static"},  // class names are case-blind
      {{u'C', u'O', u'M', u'B', u'O', u'B', u'O', u'X', 0}, u"ComboBox"},
      {{u'T', u'r', u'a', u'y', 0}, u"Tray"},
      {{0}, std::nullopt},  // an empty class name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    const auto dialog = coredll::ParseDialogTemplate(OneItemTemplate(c.itemClass, {0}));
    ASSERT_EQ(dialog.has_value(), c.className.has_value());
    if (!dialog) continue;
    ASSERT_EQ(dialog->items.size(), 1u);
    EXPECT_EQ(dialog->items[0].className, *c.className);
    EXPECT_EQ(dialog->items[0].classAtom, c.atom);
    EXPECT_EQ(dialog->items[0].id, 42);
    EXPECT_TRUE(dialog->items[0].text.empty());
  }
  // The creation data's size counts its own word.
  const auto dialog = coredll::ParseDialogTemplate(OneItemTemplate({0xFFFF, 0x80}, {6, 0xBEEF, 0xCAFE}));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->items.at(0).creationData, Bytes({0xBEEF, 0xCAFE}));
}

TEST(ParseMenuBarData, CountMustFitTheWords) {
  struct Case {
    std::vector<std::byte> bytes;
    std::optional<size_t> buttons;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {Bytes({102}), std::nullopt},                                  // no count
      {{std::byte{102}, std::byte{0}, std::byte{0}}, std::nullopt},  // an odd byte count
      {Bytes({102, 0}), 0},
      {Bytes({102, 1, 0xFFFE, 103, 4, 0x10, 105, 0}), std::nullopt},  // one word short
      {Bytes({102, 1, 0xFFFE, 103, 4, 0x10, 105, 0, 0xFFFF}), 1},
      {Bytes({102, 1, 0xFFFE, 103, 4, 0x10, 105, 0, 0xFFFF, 7}), 1},  // a word beyond the bar
      {Bytes({102, 0xFFFF, 0xFFFE, 103, 4, 0x10, 105, 0, 0xFFFF}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    const auto bar = aygshell::ParseMenuBarData(c.bytes);
    ASSERT_EQ(bar.has_value(), c.buttons.has_value());
    if (bar) {
      EXPECT_EQ(bar->buttons.size(), *c.buttons);
    }
  }
  // The settings bar, cut anywhere, is too short for the two buttons it announces.
  const auto data = SettingsData(kRtRcdata, IDR_MENUBAR);
  ASSERT_FALSE(data.empty());
  for (size_t length = 0; length < data.size(); ++length) {
    EXPECT_FALSE(aygshell::ParseMenuBarData(data.first(length))) << "length " << length;
  }
}

// A menu bar belongs below a dialog: given any other window of the program, the call fails and
// makes no bar, rather than handing back a bar that no window owns.
class MenuBar : public devicetest::AttachedProgramTest {};

TEST_F(MenuBar, OnlyADialogTakesOne) {
  const auto control = coredll::MakeControl(u"Button", u"Добавить", WS_CHILD | WS_VISIBLE, IDC_ADD, {});
  ASSERT_NE(control, nullptr);
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = control.get();
  info.nToolBarId = IDR_MENUBAR;
  info.hInstRes = coredll::ProgramInstance();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(info.hwndMB, nullptr);
  EXPECT_TRUE(Logged({"SHCreateMenuBar 102 -> failed"}));
}

}  // namespace
