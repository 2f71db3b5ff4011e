// Device images and the programs installed on them.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "layout.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The host's wall clock, as a new phone is set to it: to the second.
device::DeviceTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  device::CivilTime civil;
  civil.year = local.tm_year + 1900;
  civil.month = local.tm_mon + 1;
  civil.day = local.tm_mday;
  civil.hour = local.tm_hour;
  civil.minute = local.tm_min;
  civil.second = std::min(local.tm_sec, 59);  // a leap second stands at :59
  return device::FromCivil(civil).value_or(device::DeviceTime{});
}

// Says what stands at dir when it is no place for a new image.
void CheckFreeForImage(const fs::path& dir) {
  const std::string quoted = device::Quote(dir.string());
  std::error_code error;
  if (device::Image::Open(dir)) {
    throw UsageError(quoted + " already holds a device image; act on it with device --device " + quoted +
                     " COMMAND, or give init a new folder");
  }
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    throw UsageError(quoted + " is a file, not a folder");
  }
  if (fs::exists(dir, error) && !fs::is_empty(dir, error)) {
    const auto first = fs::directory_iterator(dir, error);
    const std::string example = error || first == fs::directory_iterator() ? std::string()
                                                                            : " (" + device::Quote(first->path().filename().string()) + ", ...)";
    throw UsageError(quoted + " is not empty: it holds other files" + example +
                     " and no device image; give init a new or empty folder");
  }
}

// The folder of the programs to install; fails, naming every folder it tried, when none holds one.
fs::path ProgramsToInstall(const Layout& layout) {
  if (auto folder = FindPrograms(layout)) return *folder;
  std::string names;
  for (std::string_view name : kProgramNames) names += (names.empty() ? "" : " or ") + std::string(name) + ".exe";
  std::string tried;
  for (const auto& folder : layout.programFolders) tried += (tried.empty() ? "" : ", ") + device::Quote(folder.string());
  throw std::runtime_error("no programs to install: no " + names + " in " + tried);
}

// A real copy, since a program finds its image from its own file's path. It is written beside and
// renamed into place, so that a program running from the old copy runs on undisturbed.
void CopyProgram(const fs::path& source, const fs::path& target) {
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".new");
  try {
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::permissions(temporary, fs::status(source).permissions());
    fs::rename(temporary, target);
  } catch (const fs::filesystem_error&) {
    std::error_code ignored;  // the copy's own failure is the one to report
    fs::remove(temporary, ignored);
    throw;
  }
}

// The build may not have made every file yet; the device gets those it has.
void CopyIfMade(const fs::path& source, const fs::path& target) {
  std::error_code error;
  if (fs::is_regular_file(source, error)) CopyProgram(source, target);
}

// The programs come from one folder.
void CopyPrograms(const device::Image& image, const fs::path& programs) {
  const auto folder = image.HostPath(device::kProgramFolder);
  if (!folder) throw std::logic_error("the program folder maps outside the image");
  fs::create_directories(*folder);
  for (std::string_view name : kProgramNames) {
    const std::string file = std::string(name) + ".exe";
    CopyIfMade(programs / file, *folder / file);
  }
  // The phone's own tray goes to its \Windows folder.
  const std::string tray = std::string(kTrayName) + ".exe";
  if (const auto windows = image.HostPath(device::kWindowsFolder)) CopyIfMade(programs / tray, *windows / tray);
}

}  // namespace

device::Image OpenImage(const fs::path& dir) {
  auto image = device::Image::Open(dir);
  if (!image) {
    throw UsageError("no device image at " + device::Quote(dir.string()) + " (device init " +
                     device::Quote(dir.string()) + " lays one out)");
  }
  return *image;
}

int Init(const fs::path& dir, const Layout& layout) {
  CheckFreeForImage(dir);
  const fs::path programs = ProgramsToInstall(layout);
  if (!device::Image::Create(dir, HostLocalTime())) throw UsageError(device::Quote(dir.string()) + " is not empty");
  CopyPrograms(OpenImage(dir), programs);
  return kExitOk;
}

int Install(const device::Image& image, const Layout& layout) {
  CopyPrograms(image, ProgramsToInstall(layout));
  return kExitOk;
}

}  // namespace tool
