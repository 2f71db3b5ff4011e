// Reading the Startup folder's shortcuts.
#include "startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tool {
namespace {

// The host's names of the folder's entries, but for its folders. The folder's descriptor goes
// with the listing.
std::vector<std::string> FileNames(device::HostFile folder) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(folder.Fd());
  if (!listing) return names;
  folder.Release();
  while (const dirent* entry = ::readdir(listing)) {
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace

std::optional<std::string> ReadText(const device::Image& image, std::u16string_view devicePath) {
  const device::HostFile file = image.OpenFile(devicePath, O_RDONLY);
  return file ? device::ReadAll(file) : std::nullopt;
}

std::vector<StartupShortcut> ReadStartupFolder(const device::Image& image) {
  std::vector<StartupShortcut> shortcuts;
  device::HostFile folder = image.OpenFolder(device::kStartupFolder);
  if (!folder) return shortcuts;
  for (const std::string& name : FileNames(std::move(folder))) {
    if (!name.ends_with(".lnk")) continue;
    const auto text = ReadText(image, std::u16string(device::kStartupFolder) + u"\\" + device::ToUtf16(name));
    // A file that cannot be read (a link out of the image among them) is no more a shortcut than
    // one that does not parse.
    StartupShortcut shortcut{name, std::nullopt};
    if (text) shortcut.command = device::ParseShortcut(device::ToUtf16(*text));
    shortcuts.push_back(std::move(shortcut));
  }
  std::sort(shortcuts.begin(), shortcuts.end(),
            [](const StartupShortcut& a, const StartupShortcut& b) { return a.fileName < b.fileName; });
  return shortcuts;
}

}  // namespace tool
