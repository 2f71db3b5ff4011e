// The documented differences between the phone and the desktop, as differences.txt lists them:
// blocks of a `name:`, the stand-in's lines (`phone:`, the phone's answer, which the stand-in
// keeps), the desktop's lines in their place under Wine (`desktop:`) and where the phone's answer
// is documented (`documented:`), a blank line between blocks, `#` comments. A block's lines are
// the probe's transcript lines, or the scenarios' lines, which say what they are from ("log: ...",
// "out: ..."); one block may hold both, for one difference that both comparisons meet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "driven_image_test.h"

namespace conformance {

struct Difference {
  std::string name;
  std::vector<std::string> phone;
  std::vector<std::string> desktop;
  std::string documented;
};

// The sources of the scenarios' lines.
inline constexpr std::string_view kScenarioSources[] = {"log: ", "out: ", "exit: ", "passes: ", "status: ", "file: "};

inline bool IsScenarioLine(std::string_view line) {
  for (std::string_view source : kScenarioSources) {
    if (line.starts_with(source)) return true;
  }
  return false;
}

inline std::vector<Difference> ParseDifferences(const std::string& text) {
  std::vector<Difference> differences;
  Difference current;
  const auto flush = [&] {
    if (!current.phone.empty() || !current.desktop.empty()) differences.push_back(current);
    current = {};
  };
  for (const std::string& line : support::Lines(text + "\n")) {
    if (line.empty()) {
      flush();
    } else if (line.starts_with("name: ")) {
      current.name = line.substr(6);
    } else if (line.starts_with("phone: ")) {
      current.phone.push_back(line.substr(7));
    } else if (line.starts_with("desktop: ")) {
      current.desktop.push_back(line.substr(9));
    } else if (line.starts_with("documented: ")) {
      current.documented = line.substr(12);
    } else if (!line.starts_with("#")) {
      ADD_FAILURE() << "differences.txt: a line of no kind: " << line;
    }
  }
  flush();
  return differences;
}

// The part of a difference that one comparison meets: its scenario lines, or its probe lines.
inline Difference PartOf(const Difference& difference, bool scenarios) {
  Difference part{difference.name, {}, {}, difference.documented};
  for (const auto& line : difference.phone) {
    if (IsScenarioLine(line) == scenarios) part.phone.push_back(line);
  }
  for (const auto& line : difference.desktop) {
    if (IsScenarioLine(line) == scenarios) part.desktop.push_back(line);
  }
  return part;
}

}  // namespace conformance
