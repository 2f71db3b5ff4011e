// What the tests read back and check: a host file's bytes, text as its lines, and the checks of
// log lines, for the platform's tests as well as the end-to-end tests, which share no library but
// this header.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A host file's bytes, "" when it cannot be read.
inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The text's lines, without their line ends; a last line without one counts too.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether no line of `actual` contains `fragment`.
inline testing::AssertionResult NoLineContains(const std::vector<std::string>& actual, const std::string& fragment) {
  for (const auto& line : actual) {
    if (line.find(fragment) == std::string::npos) continue;
    auto failure = testing::AssertionFailure() << "unexpected \"" << fragment << "\" in:\n";
    for (const auto& shown : actual) failure << "  " << shown << "\n";
    return failure;
  }
  return testing::AssertionSuccess();
}

// Whether `expected` appears in `actual` in order, not necessarily side by side.
inline testing::AssertionResult ContainsInOrder(const std::vector<std::string>& actual,
                                                const std::vector<std::string>& expected) {
  size_t next = 0;
  for (const auto& line : actual) {
    if (next < expected.size() && line == expected[next]) ++next;
  }
  if (next == expected.size()) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure() << "expected, in this order:";
  for (size_t i = 0; i < expected.size(); ++i) failure << "\n  " << (i == next ? "missing> " : "") << expected[i];
  failure << "\nin:";
  for (const auto& line : actual) failure << "\n  " << line;
  return failure;
}

}  // namespace support
