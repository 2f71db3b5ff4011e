// coredll, kernel half: the start-up code that attaches the program to its device and runs its
// entry.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "coredll/calls.h"
#include "coredll/module.h"

namespace {

// The command line as the phone passes it: the arguments after the program's name, separated
// by spaces.
std::u16string CommandLine(int argc, char** argv) {
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    line += device::ToUtf16(argv[i]);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // A program's few threads share the one heap: an arena of a thread's own is a reservation of
  // 64 MB and its trimming, which costs the RIL's short answer more than all it allocates. The
  // heap grows a megabyte at a time, so that a pass grows it once, and is not cut back while the
  // program runs.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_TOP_PAD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
  if (!device::Program::Attach()) {
    std::fprintf(stderr, "%s: this program runs only on a device image (see: %s init)\n",
                 argc > 0 ? argv[0] : "program", std::string(device::kCommandName).c_str());
    return 2;
  }
  // A full store fails the write, as on the phone, rather than ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  device::Program::OnEnd(coredll::EndProgram);
  // An image that cannot take the program (its state or its kernel damaged, its store
  // read-only, no room for another program) is said so in one line, and the program ends before
  // it does anything.
  if (!device::Guarded(device::Program::Name() + " cannot start", false, [] {
        device::Program::Start();
        return true;
      })) {
    return 2;
  }
  std::u16string commandLine = CommandLine(argc, argv);
  const int exitCode = WinMain(coredll::ProgramInstance(), nullptr, commandLine.data(), SW_SHOW);
  coredll::EndProgram(exitCode);
}
