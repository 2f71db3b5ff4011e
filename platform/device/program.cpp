// The program that this process runs, its log and its complaints.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "device.h"

namespace device {
namespace {

struct Attachment {
  std::optional<Image> image;
  std::u16string devicePath;
};

Attachment& Current() {
  static Attachment attachment;
  return attachment;
}

std::string FileName(std::u16string_view devicePath) {
  const size_t slash = devicePath.rfind(u'\\');
  return ToUtf8(slash == std::u16string_view::npos ? devicePath : devicePath.substr(slash + 1));
}

}  // namespace

bool Program::Attach() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  auto image = Image::OfExecutable(executable);
  if (!image) return false;
  auto devicePath = image->DevicePath(std::filesystem::canonical(executable, error));
  if (error || !devicePath) return false;
  AttachTo(*image, *devicePath);
  return true;
}

void Program::AttachTo(const Image& image, std::u16string devicePath) {
  Current().image = image;
  Current().devicePath = std::move(devicePath);
}

bool Program::Attached() { return Current().image.has_value(); }

const Image& Program::CurrentImage() {
  if (!Current().image) throw std::logic_error("the program runs on no device");
  return *Current().image;
}

const std::u16string& Program::DevicePath() { return Current().devicePath; }

std::string Program::Name() { return FileName(Current().devicePath); }

void LogTo(const Image& image, std::string_view programName, std::string_view text) {
  std::string line = FormatTime(image.Now());
  line += ' ';
  line += programName;
  line += ' ';
  line += text;
  line += '\n';
  // One write of the whole line to a file opened for appending, so that lines of programs
  // running at once never interleave.
  const HostFile log = image.OpenLog(O_WRONLY | O_APPEND | O_CREAT);
  if (!log) return;
  const ssize_t written = ::write(log.Fd(), line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) Complain("the device log could not be written");
}

void Program::Start() {
  const Image& image = CurrentImage();
  const HostFile log = image.OpenLog(O_WRONLY | O_APPEND | O_CREAT);
  if (!log) {
    throw std::system_error(log.Error(), std::generic_category(), "cannot write " + image.LogPath().string());
  }
  LogTo(image, Name(), "start");
}

// What the program asked for does not fail for want of its log line: a line that cannot be
// logged (the state unreadable for its time, say) is complained about instead.
void Log(std::string_view text) {
  if (!Program::Attached()) return;
  Guarded("the device log", false, [&] {
    LogTo(Program::CurrentImage(), Program::Name(), text);
    return true;
  });
}

void Complain(std::string_view text) {
  std::string line = "platform: ";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace device
