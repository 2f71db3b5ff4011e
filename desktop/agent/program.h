// A program of the image under Wine, with the device's agent in its place on the device.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace agent {

// Runs the program at the device path of the image at root with the arguments, as the program
// that the device started: its exit status. `agent` is this executable, which the session runs as.
int RunProgram(const std::filesystem::path& root, const std::string& devicePath,
               const std::vector<std::string>& arguments, const std::filesystem::path& agent);

}  // namespace agent
