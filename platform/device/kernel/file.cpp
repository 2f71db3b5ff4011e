// Open files: which files of the image the programs hold open, so that none deletes or replaces
// a file that another has open.
#include <sys/stat.h>

#include <algorithm>

#include "device/kernel/core.h"

namespace device {

using Held = ImageLock::Held;
using kernel::OpenFileSlot;

namespace {

Kernel::FileId FileFrom(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

void kernel::Core::ReleaseOpenFilesOf(Held& held, const ProcessId& process) {
  for (OpenFileSlot& f : Look(held).openFiles) {
    if (InUse(f) && f.owner == process) f.used = 0;
  }
}

std::optional<Kernel::FileId> Kernel::FileOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileFrom(info);
}

std::optional<Kernel::FileId> Kernel::FileOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileFrom(info);
}

std::optional<Kernel::OpenRef> Kernel::OpenFile(const FileId& file) {
  Held held(Lock());
  const auto take = [&]() -> std::optional<OpenRef> {
    kernel::Area& area = core_.Look(held);
    for (int i = 0; i < kernel::kOpenFiles; ++i) {
      OpenFileSlot& f = area.openFiles[i];
      if (core_.InUse(f)) continue;
      kernel::Fill(f, OpenFileSlot{1, ++area.nextSerial, SelfProcess(), file.device, file.node});
      return OpenRef{i, f.serial};
    }
    return std::nullopt;
  };
  auto open = take();
  if (!open) {
    core_.Sweep(held);  // room is made by programs that died with files open
    open = take();
  }
  return open;
}

void Kernel::CloseFile(const OpenRef& open) {
  if (open.slot < 0 || open.slot >= kernel::kOpenFiles) return;
  Held held(Lock());
  OpenFileSlot& f = core_.Look(held).openFiles[open.slot];
  if (core_.InUse(f) && f.serial == open.serial) f.used = 0;
}

bool Kernel::FileIsOpen(const FileId& file) {
  Held held(Lock());
  const auto openHere = [&] {
    const kernel::Area& area = core_.Look(held);
    return std::any_of(std::begin(area.openFiles), std::end(area.openFiles), [&](const OpenFileSlot& f) {
      return core_.InUse(f) && f.device == file.device && f.node == file.node;
    });
  };
  // A file that only programs that died held is closed.
  if (!openHere()) return false;
  core_.Sweep(held);
  return openHere();
}

}  // namespace device
