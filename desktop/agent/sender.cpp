// The image's sending slot: a file of the agents' folder, "PID START NUMBER PROGRAM", read and
// written under the image's lock. A holder that has ended holds it no more.
#include "sender.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/kernel/kernel.h"
#include "session.h"

namespace agent {
namespace fs = std::filesystem;
namespace {

// Keeps one slot per image in a small file that names the process now sending. BeginSending waits
// until the slot is free or already its own and then writes it, Sender reads it, and EndSending
// removes it and notifies the waiters. All three take the kernel's lock before they touch the
// file, and Held relies on its caller having done so.
struct Holder {
  device::ProcessId process;
  device::LoggedProcess sender;
};

fs::path SlotFile(const device::Image& image) { return WineFolder(image.Root()) / "sending"; }

// The slot's holder, while it runs.
std::optional<Holder> Held(const device::Image& image) {
  std::ifstream in(SlotFile(image));
  Holder holder;
  // A missing, empty or short file fails the extraction and counts as a free slot.
  if (!(in >> holder.process.pid >> holder.process.start >> holder.sender.number >> holder.sender.program)) {
    return std::nullopt;
  }
  if (!device::ProcessRuns(holder.process)) return std::nullopt;
  return holder;
}

}  // namespace

void BeginSending(const device::Image& image) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  const device::ProcessId self = device::SelfProcess();
  kernel.Await(held, std::nullopt, [&] {
    const auto holder = Held(image);
    // The slot doesn't nest: a second BeginSending in the same process passes at once, and the
    // first EndSending frees it.
    return !holder || holder->process == self;
  });
  const fs::path file = SlotFile(image);
  const fs::path written = file.string() + ".new";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the rename puts it in place in one step.
  std::ofstream(written) << self.pid << ' ' << self.start << ' ' << device::Program::Process().number << ' '
                         << device::Program::Process().program << '\n';
  fs::rename(written, file);
}

void EndSending(const device::Image& image) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  const auto holder = Held(image);
  // A process that doesn't hold the slot leaves another's record alone.
  if (holder && holder->process == device::SelfProcess()) {
    std::error_code ignored;
    fs::remove(SlotFile(image), ignored);
  }
  kernel.Notify(held);
}

std::optional<device::LoggedProcess> Sender(const device::Image& image) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  const auto holder = Held(image);
  if (!holder) return std::nullopt;
  return holder->sender;
}

}  // namespace agent
