// The image's Startup folder as the phone's shell reads it at boot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace tool {

struct StartupShortcut {
  std::string fileName;                   // as the host names it, UTF-8
  std::optional<std::u16string> command;  // nullopt when the file is not a shortcut
};

// The text of a file of the device, reached beneath the image; nullopt when it cannot be read,
// or is no regular file of the image.
std::optional<std::string> ReadText(const device::Image& image, std::u16string_view devicePath);

// The .lnk files of the Startup folder in name order; none when the folder is missing.
std::vector<StartupShortcut> ReadStartupFolder(const device::Image& image);

}  // namespace tool
