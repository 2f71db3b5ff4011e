// Wine for a device image: the machine's prefix, made once and shared by every image; the image's
// own prefix, in which Wine's drive D: is the image; and the image's session, one virtual X
// server and one Wine server that run while the image has programs running, and end with them,
// or within a moment when the image is deleted.
#pragma once

#include <filesystem>
#include <string>

#include "device/device.h"

namespace agent {

// The host's Wine: its loader, which starts a program.
std::filesystem::path WineLoader();

// The Wine prefix of the image, laid out beside its state, over the machine's prefix, which is
// made first when it is missing.
std::filesystem::path ImagePrefix(const device::Image& image);

// The image's session, joined by a program of the image; started when none runs. The caller is a
// process of the image already, so that the session cannot end before the caller's program
// starts. Gives the X display of the session's virtual screen, ":N". Throws when the session
// cannot start.
std::string JoinSession(const device::Image& image, const std::filesystem::path& agent);

// The session itself (device-agent --session ROOT): its exit status.
int RunSession(const std::filesystem::path& root);

}  // namespace agent
