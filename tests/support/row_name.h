// The name that a row of a parameterised test goes by, made from the words that describe it, so
// that CTest lists each row under its own words.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace support {

// "a listed cell, then one not listed" is "AListedCellThenOneNotListed": each word begins with
// a capital, and what is neither letter nor digit goes.
inline std::string RowName(std::string_view words) {
  std::string name;
  bool wordStarts = true;
  for (const char c : words) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStarts = true;
      continue;
    }
    name += wordStarts ? static_cast<char>(std::toupper(byte)) : c;
    wordStarts = false;
  }
  return name;
}

}  // namespace support
