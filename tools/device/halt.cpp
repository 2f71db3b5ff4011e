// `halt`: ends what runs on an image, and the ending of the starts that a replay leaves running.
// Everything that runs on an image is a program in its kernel's table of processes (the stack's
// tray among them), so that one look at the table finds it all; what a runtime runs for the
// image's programs besides is theirs to end with them.
#include <algorithm>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "device/kernel/console.h"
#include "device/log.h"
#include "runtime.h"

namespace tool {
namespace {

// Logs the halt as the device command's own line, before the programs end: a program ended so
// logs nothing more, and the line is where `passes` ends what they had under way.
void LogHalt(const device::Image& image, const std::optional<device::LoggedProcess>& start) {
  const device::LoggedProcess self{std::string(device::kDeviceCommand), ConsoleOf(image).ProcessNumber()};
  device::LogTo(image, self, device::FormatHalt({start}));
}

}  // namespace

int Halt(const device::Image& image) {
  device::Console& console = ConsoleOf(image);
  const auto running = console.Processes();
  if (!running.empty()) {
    LogHalt(image, std::nullopt);
    console.EndPrograms();
    for (const device::KernelProcess& process : running) {
      std::cout << "ended " << process.id.pid << ' ' << device::LogQuote(process.program) << '\n';
    }
  }
  // A session that its programs' end left waiting for the next goes too.
  EndRuntime(image);
  return kExitOk;
}

void HaltStarts(const device::Image& image, const std::set<uint64_t>& starts) {
  device::Console& console = ConsoleOf(image);
  bool any = false;
  for (const device::KernelProcess& process : console.Processes()) {
    if (!starts.contains(process.number)) continue;
    LogHalt(image, device::LoggedProcess{device::ToUtf8(process.program), process.number});
    any = true;
  }
  if (any) console.EndProcesses([&](const device::KernelProcess& process) { return starts.contains(process.number); });
}

void AddHalt(CommandLine& line, CLI::App& halt) {
  line.Runs(halt,
            "End every program that runs on the device: the switcher waiting for the owner at a message box, "
            "the settings dialog, the WIDCOMM stack's tray. It logs the line \"device halt\" first, where the "
            "passes under way end (passes marks them ended by a halt), then prints ended PID \"PROGRAM\" for "
            "each program it ended; with nothing running it prints nothing. On a Wine image it ends the image's "
            "Wine session too, at once. status lists what runs. The device's "
            "state, its launches and its files stay as they are: the next launch or boot starts the programs again.",
            [&line] { return Halt(line.Image()); });
}

}  // namespace tool
