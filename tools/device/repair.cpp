// The way back from damaged kernel objects: `repair` lays them out afresh once nothing runs on
// the image, and keeps everything else the image holds. It ends no program itself: a program
// that still maps the damaged objects could act on what a new layout no longer knows.
#include <stdexcept>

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

}  // namespace tool
