// Resolving a path beneath a host folder, so that no symbolic link on the way leads out of it.
// Private to the device: the image's file operations are built on it.
#pragma once

#include <filesystem>
#include <memory>

#include "device.h"

namespace device::beneath {

enum class Links {
  StayInside,  // a link is followed while it stays beneath the folder
  None,        // no link is followed at all
};

// Opens `relative` (plain names only, neither "." nor "..": an empty path is the folder itself)
// beneath the folder open as `folder`, with open(2)'s flags and, for O_CREAT, the mode. Where the
// kernel resolves beneath a folder itself (openat2), it does, and a link that would lead out
// fails with EXDEV; elsewhere every step is taken without following a link, so that any link
// fails with ELOOP. Close-on-exec.
HostFile Open(int folder, const std::filesystem::path& relative, int flags, unsigned mode, Links links);

// The same without the kernel's help: every name on the way is opened as it stands, and a link
// anywhere fails with ELOOP. Open falls back to it where the kernel cannot resolve beneath.
HostFile OpenStepByStep(int folder, const std::filesystem::path& relative, int flags, unsigned mode);

// The image's root at `root`, kept open by this process for the files beneath it, or opened
// afresh by its path; an open that failed says why.
std::shared_ptr<const HostFile> KeptRoot(const std::filesystem::path& root, bool afresh);

}  // namespace device::beneath
