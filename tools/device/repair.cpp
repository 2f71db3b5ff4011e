// The way back from damaged kernel objects: `repair` lays them out afresh once nothing runs on
// the image, and keeps everything else the image holds. It ends no program itself: a program
// that still maps the damaged objects could act on what a new layout no longer knows.
#include <stdexcept>

#include "command_line.h"
#include "commands.h"
#include "device/kernel/console.h"

namespace tool {

int Repair(const device::Image& image) {
  const auto attached = device::LayOutAfresh(image.Root() / device::kStateFolder);
  if (attached.empty()) return kExitOk;
  std::string names;
  for (const auto& process : attached) {
    names += (names.empty() ? "" : ", ") + process.name + " (process " + std::to_string(process.pid) + ")";
  }
  throw std::runtime_error(image.Root().string() + ": " +
                           (attached.size() == 1 ? "a program runs" : std::to_string(attached.size()) + " programs run") +
                           " on the image: " + names + "; repair lays its kernel objects out afresh once they have ended");
}

void AddRepair(CommandLine& line, CLI::App& repair) {
  line.Runs(repair,
            "The programs on a device share its kernel objects (events, windows, message boxes, open files, "
            "the processes that run) in a file of the image. When that file is damaged, every command that "
            "needs it, and every program, says so in a line and stops. Repair lays the file out afresh, "
            "empty, and keeps the device's state, its launches, the list of cells and the log. It ends no "
            "program: while any runs on the image (its processes are named), it changes nothing and the "
            "exit status is 1.",
            [&line] { return Repair(line.Image()); });
}

}  // namespace tool
