// Reading the Startup folder's shortcuts.
#include "startup.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tool {
namespace fs = std::filesystem;

std::vector<StartupShortcut> ReadStartupFolder(const device::Image& image) {
  std::vector<StartupShortcut> shortcuts;
  const auto folder = image.HostPath(device::kStartupFolder);
  std::error_code error;
  if (!folder || !fs::is_directory(*folder, error)) return shortcuts;
  for (const auto& entry : fs::directory_iterator(*folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".lnk") || !entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    StartupShortcut shortcut{name, std::nullopt};
    // A file that cannot be read is no more a shortcut than one that does not parse.
    if (in) shortcut.command = device::ParseShortcut(device::ToUtf16(text.str()));
    shortcuts.push_back(std::move(shortcut));
  }
  std::sort(shortcuts.begin(), shortcuts.end(),
            [](const StartupShortcut& a, const StartupShortcut& b) { return a.fileName < b.fileName; });
  return shortcuts;
}

}  // namespace tool
