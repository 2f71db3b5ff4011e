// The in-order match of log lines, for the platform's fixture as well as the end-to-end tests,
// which share no library but this header.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {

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
