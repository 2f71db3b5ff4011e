// The image's one lock, which the state file and the kernel's objects share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace device {

// Held by one thread of one process at a time, taken again freely by the thread that holds it. A
// killed holder releases it.
class ImageLock {
 public:
  // The lock of the image whose platform folder is `stateFolder`, one per folder in a process;
  // on a read-only image that has no lock file, one that holds only this process's threads.
  // Throws when the lock file can be neither opened nor made.
  static std::shared_ptr<ImageLock> Of(const std::filesystem::path& stateFolder);
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Wakes the futex waiters on `word` in the wake sets `waits` once this thread holds the image's
  // lock no more, or now when it holds none: a waiter woken while the maker of the change still
  // holds the lock would only wake to wait for it.
  static void WakeOnRelease(uint32_t* word, uint32_t waits);
  // The same at once, whatever this thread holds: safe in a signal handler.
  static void WakeNow(uint32_t* word, uint32_t waits) noexcept;

  class Held {
   public:
    explicit Held(ImageLock& lock);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Lets go for a while (a wait), and takes the lock again.
    void Release();
    void Take();

   private:
    ImageLock& lock_;
    bool held_ = false;
  };

 private:
  explicit ImageLock(int fd);
  void Acquire();
  void Drop();
  struct Local;
  int fd_;
  std::unique_ptr<Local> local_;
};

}  // namespace device
