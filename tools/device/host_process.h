// Starting a program of the image as a host process, and waiting for its end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/exec.h"

namespace tool {

// A program that a launch names and that cannot start; its text says why.
class LaunchRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A program file of the image, held open from where it was found to its start, so that what
// runs is the file that was checked, wherever its path may lead meanwhile.
struct ProgramFile {
  device::HostFile file;  // opened with O_PATH beneath the image
  std::filesystem::path hostPath;
};

struct SpawnOptions {
  // Standard input: the file, or the tool's own when nullopt.
  std::optional<std::filesystem::path> input;
  // A program the device starts on its own: a process group of its own, without the tool's
  // terminal for its input or output, so that it may outlive the tool (a message box that waits
  // for the owner) and no signal of the tool's terminal reaches it: the terminal signals its
  // foreground group, and hangs up on that group and its session's leader alone.
  bool detached = false;
  // NAME=value words added to the tool's environment.
  std::vector<std::string> environment;
  // Signals that take their default action in the program, whatever the tool's.
  std::vector<int> startDefault;
};

// Starts the executable with the arguments, directly and never through a shell; its first
// argument is its host path. Throws std::system_error when it cannot start.
pid_t Spawn(const ProgramFile& executable, const std::vector<std::string>& arguments, const SpawnOptions& options);

// Waits for the process to end and returns its exit status as a shell reports it: the low 8 bits
// of the program's exit code (-1 is 255), or 128 + N when signal N ended it.
int WaitForEnd(pid_t child);

}  // namespace tool
