// coredll: kernel objects, named events and waits on device time.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "coredll.h"
#include "handles.h"

namespace coredll {
namespace {

// An auto-reset event: a set event releases one wait and is reset by it.
class Event final : public KernelObject {
 public:
  explicit Event(bool signalled) : signalled_(signalled) {}

  void Set() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_one();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // True when the event was set within the real time given; the signal is consumed.
  bool WaitFor(std::optional<std::chrono::nanoseconds> limit) {
    std::unique_lock lock(mutex_);
    const auto isSet = [&] { return signalled_; };
    const bool set = limit ? changed_.wait_for(lock, *limit, isSet) : (changed_.wait(lock, isSet), true);
    if (set) signalled_ = false;
    return set;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

// Named events live as long as a handle to them does; the name finds the same event again.
class EventNames {
 public:
  std::shared_ptr<Event> OpenOrCreate(std::u16string_view name, bool signalled, bool& existed) {
    std::lock_guard lock(mutex_);
    auto& slot = events_[std::u16string(name)];
    auto event = slot.lock();
    existed = event != nullptr;
    if (!event) {
      event = std::make_shared<Event>(signalled);
      slot = event;
    }
    return event;
  }

 private:
  std::mutex mutex_;
  std::map<std::u16string, std::weak_ptr<Event>, std::less<>> events_;
};

EventNames& Names() {
  static EventNames names;
  return names;
}

}  // namespace

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(mutex_);
  const auto handle = reinterpret_cast<HANDLE>(next_);
  next_ += 4;
  objects_.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle);
  return found == objects_.end() ? nullptr : found->second;
}

bool HandleTable::Remove(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // released outside the lock
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle);
  if (found == objects_.end()) return false;
  object = std::move(found->second);
  objects_.erase(found);
  return true;
}

size_t HandleTable::Count() {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

}  // namespace coredll

using coredll::Handles;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
  return coredll::Guarded("CreateEventW", static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    if (lpEventAttributes || bManualReset) {
      device::Complain("CreateEventW: security attributes and manual-reset events are not implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return nullptr;
    }
    bool existed = false;
    std::shared_ptr<coredll::Event> event;
    if (lpName && *lpName) {
      event = coredll::Names().OpenOrCreate(coredll::View(lpName), bInitialState != FALSE, existed);
    } else {
      event = std::make_shared<coredll::Event>(bInitialState != FALSE);
    }
    const HANDLE handle = Handles().Add(event);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  });
}

BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
  return coredll::Guarded("EventModify", FALSE, [&]() -> BOOL {
    auto event = std::dynamic_pointer_cast<coredll::Event>(Handles().Find(hEvent));
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    switch (func) {
      case EVENT_SET:
        event->Set();
        return TRUE;
      case EVENT_RESET:
        event->Reset();
        return TRUE;
      default:
        device::Complain("EventModify: only EVENT_SET and EVENT_RESET are implemented");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
  });
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return coredll::Guarded("WaitForSingleObject", static_cast<DWORD>(WAIT_FAILED), [&]() -> DWORD {
    auto event = std::dynamic_pointer_cast<coredll::Event>(Handles().Find(hHandle));
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    std::optional<std::chrono::nanoseconds> limit;
    if (dwMilliseconds != INFINITE) {
      limit = coredll::RealDurationOf(std::chrono::milliseconds(dwMilliseconds));
    }
    return event->WaitFor(limit) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  });
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (Handles().Remove(hObject)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
