// Device images and the programs installed on them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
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

// The image's device path of a file in the program folder.
std::u16string InProgramFolder(const std::string& name) {
  return std::u16string(device::kProgramFolder) + u"\\" + device::ToUtf16(name);
}

void ThrowUnless(int error, const std::string& what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

// 0 once the bytes are in the file with the mode given (which making the file passed through
// the host's umask), else errno.
int WriteCopy(int fd, std::string_view bytes, unsigned permissions) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

// A real copy, since a program finds its image from its own file's path. It is written beside and
// renamed into place, so that a program running from the old copy runs on undisturbed; both go
// beneath the image's root, so that a link in the image never carries them elsewhere.
void CopyProgram(const device::Image& image, const fs::path& source) {
  const std::string name = source.filename().string();
  const std::u16string target = InProgramFolder(name);
  const std::u16string temporary = InProgramFolder("." + name + ".new");
  std::ifstream in(source, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + device::Quote(source.string()));
  const auto permissions = static_cast<unsigned>(fs::status(source).permissions());
  const std::string what = "cannot install " + device::Quote(target);
  // What a copy cut short left at the temporary name is no program of anyone's.
  if (const int error = image.RemoveFile(temporary); error != ENOENT) ThrowUnless(error, what);
  const device::HostFile out = image.OpenFile(temporary, O_WRONLY | O_CREAT | O_EXCL, permissions);
  ThrowUnless(out.Error(), what);
  int error = WriteCopy(out.Fd(), bytes.view(), permissions);
  if (error == 0) error = image.RenameFile(temporary, target, device::Image::Rename::ReplacingFile);
  if (error == ENOENT) error = image.RenameFile(temporary, target, device::Image::Rename::ToNewName);
  // The copy's own failure is the one to report; a temporary that stays is removed by the next.
  if (error != 0) image.RemoveFile(temporary);
  ThrowUnless(error, what);
}

void CopyPrograms(const device::Image& image, const fs::path& toolDir) {
  ThrowUnless(image.CreateFolders(device::kProgramFolder),
              "cannot make the program folder " + device::Quote(device::kProgramFolder));
  for (std::string_view name : kProgramNames) {
    const fs::path source = toolDir / (std::string(name) + ".exe");
    std::error_code error;
    // The build may not have made every program yet; the device gets those it has.
    if (fs::is_regular_file(source, error)) CopyProgram(image, source);
  }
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
