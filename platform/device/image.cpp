// A device image on the host: its layout, its path mapping and its locked state.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "device.h"

using namespace std::string_view_literals;

namespace device {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStateFile = "state";
constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kLogFile = "log";

// An exclusive hold on an image's lock file: every reader and writer of the state takes it, so
// that programs and the device command running at once never see half a change.
class StateLock {
 public:
  explicit StateLock(const fs::path& lockPath) : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lockPath.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::system_error(errno, std::generic_category(), "cannot lock " + lockPath.string());
      }
    }
  }
  ~StateLock() { ::close(fd_); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside and renamed into place, so that a crash leaves the old state or the new one.
void WriteFileAtomically(const fs::path& path, const std::string& text) {
  fs::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

bool ProcessAlive(int64_t process) {
  return process > 0 && (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM);
}

// Windows of programs that have ended go with them.
void DropWindowsOfEndedPrograms(State& state) {
  std::erase_if(state.windows, [](const TopLevelWindow& w) { return !ProcessAlive(w.process); });
}

State ParseStored(const fs::path& path) {
  auto state = ParseState(ReadFile(path));
  if (!state) throw std::runtime_error("the device state " + path.string() + " is damaged");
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
  WriteFileAtomically(dir / kStateFolder / kStateFile, SerializeState(state));
  std::ofstream(dir / kStateFolder / kLogFile, std::ios::app);
  return true;
}

std::optional<fs::path> Image::HostPath(std::u16string_view devicePath) const {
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
  fs::path host = root_;
  for (auto part : parts) host /= ToUtf8(part);
  return host;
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
fs::path Image::StatePath() const { return root_ / kStateFolder / kStateFile; }
fs::path Image::ScreenLibraryPath() const { return root_ / kStateFolder / kScreenLibrary; }

State Image::Read() const {
  StateLock lock(root_ / kStateFolder / kLockFile);
  return ParseStored(StatePath());
}

void Image::UpdateWith(const std::function<void(State&)>& change) const {
  StateLock lock(root_ / kStateFolder / kLockFile);
  State state = ParseStored(StatePath());
  change(state);
  WriteFileAtomically(StatePath(), SerializeState(state));
}

}  // namespace device
