// A program for the device command's tests: installed on an image under any name, it records
// each launch as one line of the file "runs" at the image's root:
//   TIME NAME ARGS... [stdin=TEXT]
// with the device time it started at, its file name, its arguments, and what its standard input
// held, when anything. Then it does what its arguments ask:
//   exit N      ends with exit code N
//   signal N    ends by signal N
// and when it is a timed launch (the one argument AppRunAtTime) and the image's root holds a file
// "rearm" with a duration, it arms its own next timed launch that long after its start, as the
// switcher does.
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "device/device.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe");
  const auto image = device::Image::OfExecutable(self);
  if (!image) {
    std::cerr << "test program: runs on no device\n";
    return 100;
  }
  const device::DeviceTime start = image->Now();
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  std::string line = device::FormatTime(start) + ' ' + self.filename().string();
  for (const auto& argument : arguments) line += ' ' + argument;
  std::ostringstream read;
  read << std::cin.rdbuf();
  std::string input = read.str();
  while (!input.empty() && input.back() == '\n') input.pop_back();
  if (!input.empty()) line += " stdin=" + input;
  std::ofstream(image->Root() / "runs", std::ios::app) << line << '\n';

  if (arguments.size() == 2 && arguments[0] == "exit") return std::stoi(arguments[1]);
  if (arguments.size() == 2 && arguments[0] == "signal") {
    std::signal(std::stoi(arguments[1]), SIG_DFL);
    std::raise(std::stoi(arguments[1]));
  }
  std::ifstream rearm(image->Root() / "rearm");
  std::string every;
  if (arguments == std::vector<std::string>{"AppRunAtTime"} && rearm >> every) {
    const auto step = device::ParseDuration(every);
    const auto path = image->DevicePath(self);
    if (!step || !path) return 101;
    image->Update([&](device::State& state) { state.timed.push_back({*path, start + *step}); });
  }
  return 0;
}
