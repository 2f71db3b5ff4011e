// The kernel half's private header: the process's kernel objects and the handles that name them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace coredll {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<KernelObject> object);
  std::shared_ptr<KernelObject> Find(HANDLE handle);
  bool Remove(HANDLE handle);
  // Handles that the program holds open.
  size_t Count();

 private:
  std::mutex mutex_;
  uintptr_t next_ = 0x1000;  // handle values are never reused within a process
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects_;
};

// The handles that the program holds open, for the life of the process.
HandleTable& OpenHandles();

}  // namespace coredll
