// A device image on the host: its layout, its path mapping and its locked state.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "beneath.h"
#include "device.h"

using namespace std::string_view_literals;

namespace device {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStateFile = "state";
constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kLogFile = "log";

// The platform's own files sit in its folder at the root, reached with no link followed, so that
// no link placed in the image carries the device's state or log elsewhere.
// An empty name is the folder itself.
HostFile OpenOwnFile(const fs::path& root, std::string_view name, int flags) {
  const HostFile rootFolder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFolder) return HostFile::Failure(rootFolder.Error());
  const fs::path path = name.empty() ? fs::path(kStateFolder) : fs::path(kStateFolder) / name;
  return beneath::Open(rootFolder.Fd(), path, flags, 0644, beneath::Links::None);
}

[[noreturn]] void ThrowFileError(int error, std::string_view what, const fs::path& root, std::string_view name) {
  throw std::system_error(error, std::generic_category(),
                          std::string(what) + " " + (root / kStateFolder / name).string());
}

enum class Access { Reading, Writing };

// An exclusive hold on an image's lock file: every reader and writer of the state takes it, so
// that programs and the device command running at once never see half a change. The file is
// opened for reading, which the lock needs no more than, so that a read-only image still reads.
// A reader that may not open or make the lock file goes on without it: each write replaces the
// state in one step, so a reader alone sees the old state or the new one.
class StateLock {
 public:
  StateLock(const fs::path& root, Access access) : file_(OpenOwnFile(root, kLockFile, O_RDONLY | O_CREAT)) {
    if (!file_) {
      const bool mayNotLock = file_.Error() == EACCES || file_.Error() == EROFS;
      if (access == Access::Reading && mayNotLock) return;
      ThrowFileError(file_.Error(), "cannot open", root, kLockFile);
    }
    while (::flock(file_.Fd(), LOCK_EX) != 0) {
      if (errno != EINTR) ThrowFileError(errno, "cannot lock", root, kLockFile);
    }
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  HostFile file_;
};

std::string ReadOwnFile(const fs::path& root, std::string_view name) {
  const HostFile file = OpenOwnFile(root, name, O_RDONLY);
  if (!file) ThrowFileError(file.Error(), "cannot read", root, name);
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowFileError(errno, "cannot read", root, name);
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// Written beside and renamed into place, so that a crash leaves the old state or the new one.
// Whatever stands at the new file's name (a file a crash left, or a link) is removed first, and
// the new file is made afresh.
void WriteOwnFileAtomically(const fs::path& root, std::string_view name, const std::string& text) {
  const std::string temporary = std::string(name) + ".new";
  const HostFile folder = OpenOwnFile(root, "", O_RDONLY | O_DIRECTORY);
  if (!folder) ThrowFileError(folder.Error(), "cannot write", root, temporary);
  if (::unlinkat(folder.Fd(), temporary.c_str(), 0) != 0 && errno != ENOENT) {
    ThrowFileError(errno, "cannot write", root, temporary);
  }
  {
    const HostFile file(
        ::openat(folder.Fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) ThrowFileError(file.Error(), "cannot write", root, temporary);
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t put = ::write(file.Fd(), rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ThrowFileError(put < 0 ? errno : EIO, "cannot write", root, temporary);
      rest.remove_prefix(static_cast<size_t>(put));
    }
  }
  if (::renameat(folder.Fd(), temporary.c_str(), folder.Fd(), std::string(name).c_str()) != 0) {
    ThrowFileError(errno, "cannot write", root, name);
  }
}

// A state that its own reader would refuse is never written: the change that made it fails.
void WriteState(const fs::path& root, const State& state) {
  std::string text = SerializeState(state);
  if (!ParseState(text)) throw std::logic_error("a change would leave the device state unreadable; it is not made");
  WriteOwnFileAtomically(root, kStateFile, text);
}

bool ProcessAlive(int64_t process) {
  return process > 0 && (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM);
}

// Windows of programs that have ended go with them.
void DropWindowsOfEndedPrograms(State& state) {
  std::erase_if(state.windows, [](const TopLevelWindow& w) { return !ProcessAlive(w.process); });
}

State ParseStored(const fs::path& root) {
  auto state = ParseState(ReadOwnFile(root, kStateFile));
  if (!state) throw std::runtime_error("the device state " + (root / kStateFolder / kStateFile).string() + " is damaged");
  DropWindowsOfEndedPrograms(*state);
  return *state;
}

}  // namespace

std::optional<Image> Image::Open(const fs::path& dir) {
  std::error_code error;
  const fs::path root = fs::canonical(dir, error);
  if (error || !fs::is_regular_file(root / kStateFolder / kStateFile, error)) return std::nullopt;
  return Image(root);
}

std::optional<Image> Image::OfExecutable(const fs::path& executable) {
  std::error_code error;
  fs::path dir = fs::canonical(executable, error).parent_path();
  if (error) return std::nullopt;
  for (;;) {
    if (auto image = Open(dir)) return image;
    if (dir == dir.root_path() || dir.empty()) return std::nullopt;
    dir = dir.parent_path();
  }
}

bool Image::Create(const fs::path& dir, DeviceTime clock) {
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_empty(dir, error)) return false;
  fs::create_directories(dir / kStateFolder);
  for (std::u16string_view folder : {kProgramFolder, kStartupFolder}) {
    std::u16string relative(folder.substr(1));
    for (auto& c : relative) {
      if (c == u'\\') c = u'/';
    }
    fs::create_directories(dir / ToUtf8(relative));
  }
  State state;
  state.clock.base = clock;
  state.clock.since = std::chrono::system_clock::now();
  WriteState(dir, state);
  std::ofstream(dir / kStateFolder / kLogFile, std::ios::app);
  return true;
}

std::optional<fs::path> Image::HostPath(std::u16string_view devicePath) const {
  const auto relative = StorePath(devicePath);
  if (!relative) return std::nullopt;
  return relative->empty() ? root_ : root_ / *relative;
}

std::optional<fs::path> Image::StorePath(std::u16string_view devicePath) {
  if (devicePath.empty() || devicePath.front() != u'\\') return std::nullopt;
  std::vector<std::u16string_view> parts;
  while (!devicePath.empty()) {
    devicePath.remove_prefix(1);
    const size_t end = devicePath.find(u'\\');
    const std::u16string_view part = devicePath.substr(0, end);
    devicePath.remove_prefix(end == std::u16string_view::npos ? devicePath.size() : end);
    if (part.find_first_of(u"/:\0"sv) != std::u16string_view::npos) return std::nullopt;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (!parts.empty() && ToUtf8(parts.front()) == kStateFolder) return std::nullopt;
  fs::path relative;
  for (auto part : parts) relative /= ToUtf8(part);
  return relative;
}

std::optional<std::u16string> Image::DevicePath(const fs::path& hostPath) const {
  const fs::path relative = hostPath.lexically_normal().lexically_relative(root_);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::u16string path;
  for (const auto& part : relative) {
    if (part == ".") continue;
    path += u'\\';
    path += ToUtf16(part.string());
  }
  return path.empty() ? u"\\" : path;
}

fs::path Image::LogPath() const { return root_ / kStateFolder / kLogFile; }
HostFile Image::OpenLog(int flags) const { return OpenOwnFile(root_, kLogFile, flags); }
fs::path Image::StatePath() const { return root_ / kStateFolder / kStateFile; }

State Image::Read() const {
  StateLock lock(root_, Access::Reading);
  return ParseStored(root_);
}

void Image::UpdateWith(const std::function<void(State&)>& change) const {
  StateLock lock(root_, Access::Writing);
  State state = ParseStored(root_);
  change(state);
  WriteState(root_, state);
}

}  // namespace device
