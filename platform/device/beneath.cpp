// Resolving paths beneath a folder: by the kernel where it can (openat2), else one name at a time
// with no link followed.
#include "beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace device {

HostFile HostFile::Failure(int error) {
  HostFile file;
  file.error_ = error;
  return file;
}

HostFile::HostFile(int fd) : fd_(fd), error_(fd >= 0 ? 0 : errno) {}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile::HostFile(HostFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

int HostFile::Release() { return std::exchange(fd_, -1); }

std::optional<std::string> ReadAll(const HostFile& file) {
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

namespace beneath {
namespace {

// Cleared once the kernel has said that it has no openat2.
std::atomic<bool> kernelResolves{true};

// A name that the walk could not open as a folder: a link, which it never follows, or what the
// host said.
int WhyNotAFolder(int at, const std::string& name, int error) {
  struct stat info {};
  if (error == ENOTDIR && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

HostFile OpenByKernel(int folder, const std::filesystem::path& relative, int flags, unsigned mode, Links links) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
  // The kernel refuses a mode where nothing is created.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links == Links::None ? RESOLVE_NO_SYMLINKS : 0);
  const char* path = relative.empty() ? "." : relative.c_str();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    if (fd >= 0) return HostFile(static_cast<int>(fd));
    // EAGAIN: a rename elsewhere raced the resolution, which the kernel will not vouch for.
    if (errno != EINTR && errno != EAGAIN) return HostFile::Failure(errno);
  }
}

}  // namespace

HostFile OpenStepByStep(int folder, const std::filesystem::path& relative, int flags, unsigned mode) {
  std::vector<std::string> names;
  for (const auto& name : relative) names.push_back(name.string());
  if (names.empty()) names.emplace_back(".");
  HostFile through = HostFile::Failure(0);
  int at = folder;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    through = HostFile(::openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!through) return HostFile::Failure(WhyNotAFolder(at, names[i], through.Error()));
    at = through.Fd();
  }
  HostFile file(::openat(at, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!file) return HostFile::Failure(WhyNotAFolder(at, names.back(), file.Error()));
  // O_PATH opens a link itself rather than refusing it.
  struct stat info {};
  if ((flags & O_PATH) != 0 && ::fstat(file.Fd(), &info) == 0 && S_ISLNK(info.st_mode)) return HostFile::Failure(ELOOP);
  return file;
}

HostFile Open(int folder, const std::filesystem::path& relative, int flags, unsigned mode, Links links) {
  if (kernelResolves.load()) {
    HostFile file = OpenByKernel(folder, relative, flags, mode, links);
    if (file || file.Error() != ENOSYS) return file;
    kernelResolves.store(false);
  }
  return OpenStepByStep(folder, relative, flags, mode);
}

namespace {

// The images' roots that this process has reached files beneath, kept open: opening a root by
// its path for each file would cost a lookup of the whole path and a close every time. A program
// has one image; a process that goes through many (a test's) keeps the latest few, so that it
// holds no descriptor for each one it has left.
class Roots {
 public:
  std::shared_ptr<const HostFile> Of(const std::filesystem::path& root, bool afresh) {
    const std::lock_guard guard(mutex_);
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first == root.native(); });
    if (found != kept_.end() && !afresh && *found->second) {
      std::rotate(kept_.begin(), found, found + 1);  // the latest first
      return kept_.front().second;
    }
    if (found != kept_.end()) kept_.erase(found);
    if (kept_.size() == kRoom) kept_.pop_back();
    auto opened = std::make_shared<const HostFile>(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    kept_.emplace(kept_.begin(), root.native(), opened);
    return opened;
  }

 private:
  static constexpr size_t kRoom = 8;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<const HostFile>>> kept_;
};

// Whether the folder open as `folder` has been removed from its file system since.
bool Removed(const HostFile& folder) {
  struct stat info {};
  return ::fstat(folder.Fd(), &info) == 0 && info.st_nlink == 0;
}

}  // namespace

// Never destroyed: a thread that runs as the program ends may still open a file.
std::shared_ptr<const HostFile> KeptRoot(const std::filesystem::path& root, bool afresh) {
  static Roots& roots = *new Roots;
  return roots.Of(root, afresh);
}

}  // namespace beneath

// A root that has gone since it was kept (its image deleted, or laid out afresh at its path) is
// opened again by its path once an open beneath it finds nothing there.
HostFile OpenOwnFile(const std::filesystem::path& stateFolder, std::string_view name, int flags) {
  const std::filesystem::path own = stateFolder.filename();
  const std::filesystem::path relative = name.empty() ? own : own / name;
  for (const bool afresh : {false, true}) {
    const auto root = beneath::KeptRoot(stateFolder.parent_path(), afresh);
    if (!*root) return HostFile::Failure(root->Error());
    HostFile file = beneath::Open(root->Fd(), relative, flags, 0644, beneath::Links::None);
    if (file || file.Error() != ENOENT || afresh || !beneath::Removed(*root)) return file;
  }
  return HostFile::Failure(ENOENT);
}

}  // namespace device
