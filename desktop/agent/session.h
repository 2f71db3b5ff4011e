// Wine for a device image: the machine's prefix, made once and shared by every image; the image's
// own prefix, in which Wine's drive D: is the image; and the image's session, one virtual X
// server and one Wine server that run while the image has programs running, and end with them,
// or within a moment when the image is deleted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"

namespace agent {

// The folder of the image's platform folder where the image's agents keep what they share: the
// prefix, the session's record, Wine's log.
std::filesystem::path WineFolder(const std::filesystem::path& root);

// The host's Wine: its loader, which starts a program.
std::filesystem::path WineLoader();
// The variables that every start of Wine on the prefix gets: its errors and not its notes, and no
// offer to install the runtimes that the programs do not use.
std::vector<std::string> WineEnvironment(const std::filesystem::path& prefix);

// The Wine prefix of the image, laid out beside its state, over the machine's prefix, which is
// made first when it is missing.
std::filesystem::path ImagePrefix(const device::Image& image);

// The image's session, joined by a program of the image; started when none runs. The caller is a
// process of the image already, so that the session cannot end before the caller's program
// starts. Gives the X display of the session's virtual screen, ":N". Throws when the session
// cannot start.
std::string JoinSession(const device::Image& image, const std::filesystem::path& agent);

// Where the image's programs under Wine, and Wine itself for them, write what they have to say
// that is not the device's: Wine's own errors.
std::filesystem::path WineLog(const device::Image& image);

// The session itself (device-agent --session ROOT): its exit status.
int RunSession(const std::filesystem::path& root);
// Ends the image's session now, if one runs, with Wine's processes and its screen, and returns
// once they are gone (device-agent --end-session ROOT, which the device's halt runs): 0, or 1
// when the session outlived the patience.
int EndSession(const std::filesystem::path& root);

}  // namespace agent
