// Device images and the programs installed on them.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <system_error>

#include "commands.h"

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

void CreateImage(const fs::path& dir) {
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    throw UsageError(device::Quote(dir.string()) + " is not a folder");
  }
  if (!device::Image::Create(dir, HostLocalTime())) {
    throw UsageError(device::Quote(dir.string()) + " is not empty and holds no device image");
  }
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

// The programs, and the screen library that they load, come from the same folder.
void CopyPrograms(const device::Image& image, const fs::path& toolDir) {
  const auto folder = image.HostPath(device::kProgramFolder);
  if (!folder) throw std::logic_error("the program folder maps outside the image");
  fs::create_directories(*folder);
  for (std::string_view name : kProgramNames) {
    const std::string file = std::string(name) + ".exe";
    CopyIfMade(toolDir / file, *folder / file);
  }
  CopyIfMade(toolDir / device::kScreenLibrary, image.ScreenLibraryPath());
}

}  // namespace

device::Image OpenImage(const fs::path& dir) {
  auto image = device::Image::Open(dir);
  if (!image) throw UsageError("no device image at " + device::Quote(dir.string()));
  return *image;
}

int Init(const fs::path& dir, const fs::path& toolDir) {
  CreateImage(dir);
  CopyPrograms(OpenImage(dir), toolDir);
  return kExitOk;
}

int Install(const fs::path& dir, const fs::path& toolDir) {
  const auto image = device::Image::Open(dir);
  if (!image) return Init(dir, toolDir);
  CopyPrograms(*image, toolDir);
  return kExitOk;
}

}  // namespace tool
