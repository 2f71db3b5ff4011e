// The image's lock: a flock(2) on the platform folder's lock file for the process, and a
// recursive mutex for its threads, so that one thread of one process holds it at a time.
#include "device/kernel/lock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>

#include "device/device.h"

namespace device {
namespace fs = std::filesystem;

struct ImageLock::Local {
  std::recursive_mutex mutex;
  int depth = 0;
};

namespace {

// The wakes that this thread has asked for while it holds a lock, made as it lets the last go.
struct PendingWake {
  uint32_t* word;
  uint32_t waits;
};
constexpr int kPendingWakes = 4;
thread_local PendingWake pendingWakes[kPendingWakes];
thread_local int pendingCount = 0;
thread_local int locksHeld = 0;

void WakeThosePending() {
  for (int i = 0; i < pendingCount; ++i) ImageLock::WakeNow(pendingWakes[i].word, pendingWakes[i].waits);
  pendingCount = 0;
}

}  // namespace

void ImageLock::WakeNow(uint32_t* word, uint32_t waits) noexcept {
  ::syscall(SYS_futex, word, FUTEX_WAKE_BITSET, INT_MAX, nullptr, nullptr, waits);
}

void ImageLock::WakeOnRelease(uint32_t* word, uint32_t waits) {
  for (int i = 0; i < pendingCount; ++i) {
    if (pendingWakes[i].word == word) {
      pendingWakes[i].waits |= waits;
      return;
    }
  }
  if (locksHeld == 0 || pendingCount == kPendingWakes) {
    WakeNow(word, waits);
    return;
  }
  pendingWakes[pendingCount++] = {word, waits};
}

ImageLock::ImageLock(int fd) : fd_(fd), local_(std::make_unique<Local>()) {}

std::shared_ptr<ImageLock> ImageLock::Of(const fs::path& stateFolder) {
  HostFile file = OpenOwnFile(stateFolder, "lock", O_RDWR | O_CREAT);
  // A read-only image is still read under its lock, which needs no writing. Where even the lock
  // file cannot be made, no one can write the state either: each write replaces it in one step,
  // so a reader alone sees it whole without the host's lock.
  if (!file && (file.Error() == EACCES || file.Error() == EROFS)) {
    file = OpenOwnFile(stateFolder, "lock", O_RDONLY);
    if (!file && file.Error() == ENOENT) return std::shared_ptr<ImageLock>(new ImageLock(-1));
  }
  if (!file) {
    throw std::system_error(file.Error(), std::generic_category(), "cannot open " + (stateFolder / "lock").string());
  }
  return std::shared_ptr<ImageLock>(new ImageLock(file.Release()));
}

ImageLock::~ImageLock() {
  if (fd_ >= 0) ::close(fd_);
}

void ImageLock::Acquire() {
  local_->mutex.lock();
  ++locksHeld;
  if (local_->depth++ > 0 || fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    --local_->depth;
    --locksHeld;
    local_->mutex.unlock();
    throw std::system_error(error, std::generic_category(), "cannot lock the device image");
  }
}

void ImageLock::Drop() {
  if (--local_->depth == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
  local_->mutex.unlock();
  if (--locksHeld == 0) WakeThosePending();
}

ImageLock::Held::Held(ImageLock& lock) : lock_(lock) { Take(); }

ImageLock::Held::~Held() {
  if (held_) Release();
}

void ImageLock::Held::Release() {
  lock_.Drop();
  held_ = false;
}

void ImageLock::Held::Take() {
  lock_.Acquire();
  held_ = true;
}

}  // namespace device
