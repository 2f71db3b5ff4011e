// The window half's private header of the program's resources, as the resource compiler writes
// them, and of the dialog templates among them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coredll/program_resources.h"

namespace coredll {

// A resource's type or name: an ordinal, or a string.
struct ResourceId {
  WORD ordinal = 0;
  std::u16string name;
  bool IsOrdinal() const { return name.empty(); }
};

// One resource; its data points into the bytes it was parsed from.
struct Resource {
  ResourceId type;
  ResourceId name;
  WORD language = 0;
  std::span<const std::byte> data;
};

// The entries of compiled resources (the resource compiler's output format); nullopt when the
// bytes are malformed (every length and offset checked; never read past the span). The empty
// entry that opens a compiled file is no resource and is left out.
std::optional<std::vector<Resource>> ParseResources(std::span<const std::byte> bytes);

// The program's own resources, as linked into it (empty when it has none; see the weak symbols).
const std::vector<Resource>& ProgramResources();

// A resource by type and name, from a Win32-style LPCWSTR that is either MAKEINTRESOURCE(ordinal)
// or a string; strings match regardless of the case of their Latin letters. nullptr when there is
// none.
const Resource* FindProgramResource(LPCWSTR type, LPCWSTR name);
const Resource* FindResourceIn(const std::vector<Resource>& resources, LPCWSTR type, LPCWSTR name);

// A string of the string table; nullopt when there is none of that identifier.
std::optional<std::u16string> LoadStringIn(const std::vector<Resource>& resources, UINT id);

struct DialogItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  // "Button", "Static", "ComboBox", ... for the predefined atoms 0x80..0x85 and for their names
  // in any case; else the string as the template gives it.
  std::u16string className;
  // The atom that names a predefined class (0x80 for "Button", ...), as resource compilers write
  // the classes of their statements; 0 when the template names the class by a string.
  WORD classAtom = 0;
  std::u16string text;
  // The bytes after the creation data's size word; empty when there are none.
  std::vector<std::byte> creationData;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  ResourceId menu;         // ordinal 0: no menu
  ResourceId windowClass;  // ordinal 0: the dialog class
  std::u16string title;
  WORD pointSize = 0;  // with the typeface, only when the style has DS_SETFONT
  std::u16string typeface;
  std::vector<DialogItem> items;
};

// A classic dialog template (not the extended form: refused with nullopt), read within the
// span's bytes; nullopt when malformed. Items whose class is an atom other than the predefined ones, or
// whose text is a resource ordinal (a picture), are refused too: no control here shows them.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::byte> bytes);

}  // namespace coredll
