// Starting a program of the image as a host process and waiting for its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/device.h"

namespace tool {

// A program file of the image, held open from where it was found to its start, so that what
// runs is the file that was checked, wherever its path may lead meanwhile.
struct ProgramFile {
  device::HostFile file;  // opened with O_PATH beneath the image
  std::filesystem::path hostPath;
};

// Runs the executable with the arguments, directly and never through a shell, with standard
// input from `input` (inherited when nullopt) and the tool's standard output and error; its
// first argument is its host path. Returns its exit status as a shell reports it: the low 8 bits
// of the program's exit code (-1 is 255), or 128 + N when signal N ended it. Throws
// std::system_error when it cannot start. The signals in `startDefault` take their default
// action in the program, whatever the tool's.
int RunToEnd(const ProgramFile& executable, const std::vector<std::string>& arguments,
             const std::optional<std::filesystem::path>& input, const std::vector<int>& startDefault = {});

}  // namespace tool
