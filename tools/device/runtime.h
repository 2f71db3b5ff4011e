// The runtime that an image's programs run on, chosen when the image is laid out: the stand-in
// (the default), or Wine, with the programs built as Windows programs (desktop/) and the phone's
// own libraries for the desktop in the image's \Windows. On Wine, every program starts through the
// device's agent, which is the program on the device and answers its questions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "host_process.h"
#include "layout.h"

namespace tool {

enum class Runtime { StandIn, Wine };

std::optional<Runtime> ParseRuntime(std::string_view text);
std::vector<std::string_view> RuntimeNames();
// The runtime that --runtime names; a UsageError that says what it takes otherwise.
Runtime ReadRuntime(std::string_view text);

// The image's runtime, as init chose it.
Runtime RuntimeOf(const device::Image& image);
// Records the runtime of an image that init lays out; throws when it cannot be written.
void SetRuntime(const device::Image& image, Runtime runtime);

// The files that a runtime installs besides the programs, into the device's \Windows: for Wine,
// the phone's libraries for the desktop and the connection they share.
std::vector<std::string_view> RuntimeLibraries(Runtime runtime);
// Where the layout keeps the programs of the runtime, in the order tried.
std::vector<std::filesystem::path> ProgramFolders(const Layout& layout, Runtime runtime);

// What starts a program of the image: the program itself with its arguments, or, on Wine, the
// agent with the program's device path and the arguments. Throws LaunchRefused when the agent is
// missing.
struct Started {
  ProgramFile executable;
  std::vector<std::string> arguments;
};
Started StartOf(const device::Image& image, ProgramFile program, std::u16string_view devicePath,
                std::vector<std::string> arguments);

// Ends at once what the runtime runs for the image's programs besides them, once they have ended:
// on Wine, the image's session (its server and its virtual screen), which would otherwise wait a
// moment for a next program. Throws when it outlives the agent's patience.
void EndRuntime(const device::Image& image);

}  // namespace tool
