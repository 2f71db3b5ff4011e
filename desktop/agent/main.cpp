// device-agent: the device's side of a program that runs under Wine. The device command starts
// it in the program's place:
//
//   device-agent --image ROOT --program DEVICE-PATH [-- ARGUMENTS...]
//
// It attaches to the image as that program, starts the program under Wine on the image's session,
// answers its questions through the stand-in's own libraries, and ends with it, with its exit
// code. And the image's session itself, which a program's agent starts when none runs:
//
//   device-agent --session ROOT
//
// And the session's end at the device's halt, which does not wait the session's moment:
//
//   device-agent --end-session ROOT
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program.h"
#include "session.h"

namespace {

int Usage() {
  std::fputs(
      "usage: device-agent --image ROOT --program DEVICE-PATH [-- ARGUMENTS...]\n"
      "       device-agent --session ROOT\n"
      "       device-agent --end-session ROOT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.size() == 2 && words[0] == "--session") return agent::RunSession(std::string(words[1]));
  if (words.size() == 2 && words[0] == "--end-session") return agent::EndSession(std::string(words[1]));
  if (words.size() < 4 || words[0] != "--image" || words[2] != "--program") return Usage();
  std::vector<std::string> arguments;
  if (words.size() > 4) {
    if (words[4] != "--") return Usage();
    arguments.assign(words.begin() + 5, words.end());
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return agent::RunProgram(std::string(words[1]), std::string(words[3]), arguments, error ? argv[0] : self);
}
