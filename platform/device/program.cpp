// The program that this process runs, its log and its complaints.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "device.h"
#include "kernel.h"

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
  // A program is a process of its device: its kernel objects are its until it ends.
  if (Kernel* kernel = image.KernelOf()) kernel->EnterProcess(ToUtf16(FileName(Current().devicePath)));
}

void Program::Detach() {
  if (!Current().image) return;
  if (Kernel* kernel = Current().image->KernelOf()) kernel->LeaveProcess();
}

Kernel& Program::CurrentKernel() {
  Kernel* kernel = CurrentImage().KernelOf();
  if (!kernel) throw std::runtime_error("the device's kernel cannot be written: the image is read-only");
  return *kernel;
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
  const int fd = ::open(image.LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) Complain("the device log could not be written");
}

void Log(std::string_view text) {
  if (Program::Attached()) LogTo(Program::CurrentImage(), Program::Name(), text);
}

void Complain(std::string_view text) {
  std::string line = "platform: ";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace device
