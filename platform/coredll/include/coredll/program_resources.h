// coredll's interface to the shell library (aygshell), which reads its menu bar from the
// program's resources: a resource's bytes, a string of the string table, and the reader of the
// little-endian words that the resource compiler writes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace coredll {

// Little-endian reads within a span. A read that would pass the end fails the reader; every read
// after that answers nothing, so a parser checks Ok() where it must stop, not after each read.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }

  std::span<const std::byte> Take(size_t count);
  WORD Word();
  DWORD Dword();
  short Short() { return static_cast<short>(Word()); }
  // A zero-terminated UTF-16 string, of which `first` is the unit already read.
  std::u16string StringFrom(WORD first);
  std::u16string String() { return StringFrom(Word()); }
  // Moves to the next multiple of `boundary` from the start of the span.
  void Align(size_t boundary);

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
  bool ok_ = true;
};

// The bytes of the program's resource of that type and name, from a Win32-style LPCWSTR that is
// either MAKEINTRESOURCE(ordinal) or a string; strings match regardless of the case of their
// Latin letters. nullopt when there is none.
std::optional<std::span<const std::byte>> ProgramResourceData(LPCWSTR type, LPCWSTR name);

// A string of the program's string table; nullopt when there is none of that identifier.
std::optional<std::u16string> LoadProgramString(UINT id);

}  // namespace coredll
