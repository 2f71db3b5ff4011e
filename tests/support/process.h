// Runs a host program to its end with the given input, and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

Outcome RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::string& input = {});

}  // namespace support
