// coredll, kernel half: kernel objects, named events and waits on device time.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "coredll/calls.h"
#include "device/kernel/kernel.h"
#include "handle_table.h"

namespace coredll {
namespace {

// An event, a kernel object of the device: a set auto-reset event releases one wait and is
// reset by it, a set manual-reset event every wait until it is reset. A handle holds the event
// for this process; the event ends with its last handle, in any program.
class Event final : public KernelObject {
 public:
  Event(device::Kernel& kernel, device::Kernel::EventRef ref) : kernel_(kernel), ref_(ref) {}
  ~Event() override {
    device::Guarded("CloseHandle", false, [&] { return kernel_.CloseEvent(ref_); });
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set() { return kernel_.SetEvent(ref_); }
  bool Reset() { return kernel_.ResetEvent(ref_); }
  bool Pulse() { return kernel_.PulseEvent(ref_); }
  std::optional<bool> Wait(std::optional<device::DeviceTime> deadline) { return kernel_.WaitForEvent(ref_, deadline); }

 private:
  device::Kernel& kernel_;
  device::Kernel::EventRef ref_;
};

std::shared_ptr<Event> EventOf(HANDLE handle) { return std::dynamic_pointer_cast<Event>(OpenHandles().Find(handle)); }

}  // namespace

HandleTable& OpenHandles() {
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

namespace {

// Why a name is no event's, as the platform documents a name: of at most MAX_PATH characters,
// none of them a backslash; 0 for a name that is one.
DWORD NameRefusal(LPCWSTR name) {
  const std::u16string_view text = coredll::View(name);
  // The desktop's answers: a backslash names a namespace that is not there, and a name longer
  // than a name may be is one too long.
  if (text.find(u'\\') != std::u16string_view::npos) return ERROR_PATH_NOT_FOUND;
  if (text.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  return ERROR_SUCCESS;
}

}  // namespace

// The attributes are documented as ignored and to be NULL. An empty name is a name like any
// other, as the platform documents it; only a missing one makes an unnamed event.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
  return coredll::Guarded("CreateEventW", static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    if (lpEventAttributes) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (const DWORD refusal = NameRefusal(lpName)) {
      device::Log("CreateEventW " + coredll::LogString(lpName) + " -> failed");
      SetLastError(refusal);
      return nullptr;
    }
    device::Kernel& kernel = device::Program::CurrentKernel();
    bool existed = false;
    const auto name = lpName ? std::optional(coredll::View(lpName)) : std::nullopt;
    const auto ref = kernel.OpenEvent(name, {bManualReset != FALSE, bInitialState != FALSE}, existed);
    device::Log("CreateEventW " + coredll::LogString(lpName) + (ref ? (existed ? " -> exists" : "") : " -> failed"));
    if (!ref) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const HANDLE handle = coredll::OpenHandles().Add(std::make_shared<coredll::Event>(kernel, *ref));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  });
}

BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
  return coredll::Guarded("EventModify", FALSE, [&]() -> BOOL {
    auto event = coredll::EventOf(hEvent);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    bool done = false;
    switch (func) {
      case EVENT_SET:
        done = event->Set();
        break;
      case EVENT_RESET:
        done = event->Reset();
        break;
      case EVENT_PULSE:
        done = event->Pulse();
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!done) SetLastError(ERROR_INVALID_HANDLE);
    return done ? TRUE : FALSE;
  });
}

// The time-out runs on device time, whatever the clock's speed does meanwhile.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return coredll::Guarded("WaitForSingleObject", static_cast<DWORD>(WAIT_FAILED), [&]() -> DWORD {
    auto event = coredll::EventOf(hHandle);
    if (!event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    std::optional<device::DeviceTime> deadline;
    if (dwMilliseconds != INFINITE) {
      deadline = device::Program::CurrentImage().Now() + std::chrono::milliseconds(dwMilliseconds);
    }
    const auto released = event->Wait(deadline);
    if (!released) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return *released ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  });
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (coredll::OpenHandles().Remove(hObject)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
