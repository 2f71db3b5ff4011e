// coredll, window half: the program's windows, their texts and focus, and finding windows
// device-wide.
#include "window.h"

#include <map>
#include <mutex>
#include <set>

#include "coredll/calls.h"
#include "coredll/module.h"
#include "coredll/served_window.h"
#include "device/kernel/kernel.h"

namespace coredll {
namespace {

// The windows that this process has handed out and that still stand, so that a handle naming none
// is refused.
class WindowSet {
 public:
  void Add(HWND window) {
    std::lock_guard lock(mutex_);
    live_.insert(window);
  }
  void Remove(HWND window) {
    std::lock_guard lock(mutex_);
    live_.erase(window);
  }
  bool Contains(HWND window) {
    std::lock_guard lock(mutex_);
    return window && live_.count(window) != 0;
  }

 private:
  std::mutex mutex_;
  std::set<HWND> live_;
};

WindowSet& LiveWindows() {
  static WindowSet windows;
  return windows;
}

// A top-level window of another program on the device, as this program holds it: messages sent
// to it are delivered to its program, which answers them if it serves messages.
class ForeignWindow final : public HWND__ {
 public:
  explicit ForeignWindow(const device::KernelWindow& window) : window_(window) {}
  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (!window_.servesMessages) {
      device::Complain("SendMessageW: messages to a window whose program answers none are not implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
    }
    const auto answer = device::Program::CurrentKernel().SendToWindow(window_.id, message, wParam, lParam);
    if (!answer) SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // the window went with its program
    return answer.value_or(0);
  }
  // The log names another program's window by its class, as its messages go to the class.
  std::string LogName() const override { return device::ToUtf8(window_.className); }
  bool OfAnotherProgram() const override { return true; }
  std::u16string Text() const override { return window_.title; }
  uint32_t Id() const { return window_.id; }
  const std::u16string& ClassName() const { return window_.className; }

 private:
  device::KernelWindow window_;
};

// Stand-ins are kept for the life of the process, so that a handle once found stays valid.
HWND ForeignWindowFor(const device::KernelWindow& window) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<ForeignWindow>> known;
  std::lock_guard lock(mutex);
  auto& slot = known[window.id];
  if (!slot) {
    slot = std::make_unique<ForeignWindow>(window);
    LiveWindows().Add(slot.get());
  }
  return slot.get();
}

// This program's own top-level windows, by their device-wide identifiers.
class OwnWindows {
 public:
  void Add(uint32_t id, HWND window) {
    std::lock_guard lock(mutex_);
    windows_[id] = window;
  }
  void Remove(uint32_t id) {
    std::lock_guard lock(mutex_);
    windows_.erase(id);
  }
  HWND Find(uint32_t id) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second;
  }
  uint32_t IdOf(HWND window) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, own] : windows_) {
      if (own == window) return id;
    }
    return 0;
  }

 private:
  std::mutex mutex_;
  std::map<uint32_t, HWND> windows_;
};

OwnWindows& Own() {
  static OwnWindows windows;
  return windows;
}

// Classes and titles are compared without regard to case.
bool Matches(LPCWSTR wanted, std::u16string_view actual) {
  return !wanted || device::SameIgnoringCase(device::ToUtf8(View(wanted)), device::ToUtf8(actual));
}

// The windows of programs that have ended are gone with them.
HWND FindTopLevelWindow(LPCWSTR className, LPCWSTR title) {
  const device::ProcessId self = device::SelfProcess();
  for (const auto& window : device::Program::CurrentKernel().Windows()) {
    if (!Matches(className, window.className) || !Matches(title, window.title)) continue;
    if (!(window.owner == self)) return ForeignWindowFor(window);
    if (HWND own = Own().Find(window.id)) return own;
  }
  return nullptr;
}

}  // namespace

Window::Window(std::u16string className, std::u16string text, DWORD style, WORD id, Placement placement)
    : className_(std::move(className)), text_(std::move(text)), style_(style), id_(id), placement_(placement) {
  LiveWindows().Add(this);
}

Window::~Window() { LiveWindows().Remove(this); }

bool Window::SetText(std::u16string_view text) {
  text_ = text;
  return true;
}

LRESULT Window::Deliver(UINT, WPARAM, LPARAM) { return 0; }

std::string Window::LogName() const { return device::ToUtf8(className_); }

Window* Window::AddChild(std::unique_ptr<Window> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

Window* Window::Child(int id) const {
  for (const auto& child : children_) {
    if (child->Id() == static_cast<WORD>(id)) return child.get();
  }
  return nullptr;
}

bool Window::PressCommand(int) { return false; }

std::vector<Window::Command> Window::Commands() const { return {}; }

void Window::Notify(WORD code) {
  if (parent_) parent_->Deliver(WM_COMMAND, MAKEWPARAM(id_, code), reinterpret_cast<LPARAM>(this));
}

std::string ShownId(WORD id) { return std::to_string(static_cast<short>(id)); }

bool IsWindowHandle(HWND window) { return LiveWindows().Contains(window); }

HWND OwnTopLevelWindow(uint32_t id) { return id == 0 ? nullptr : Own().Find(id); }

TopLevelEntry::TopLevelEntry(HWND window, std::u16string_view className, std::u16string_view title, bool servesMessages)
    : id_(device::Program::CurrentKernel().AddWindow(className, title, servesMessages)) {
  if (id_ == 0) throw NoRoomForWindow();
  Own().Add(id_, window);
}

TopLevelEntry::~TopLevelEntry() {
  Own().Remove(id_);
  device::Guarded("the window's end", 0, [&] {
    device::Program::CurrentKernel().RemoveWindow(id_);
    return 0;
  });
}

void TopLevelEntry::SetTitle(std::u16string_view title) {
  if (!device::Program::CurrentKernel().SetWindowTitle(id_, title)) {
    device::Complain("SetWindowTextW: a top-level window's title of more than 128 characters is not implemented");
  }
}

void ServeTopLevelWindow(std::u16string_view className, std::u16string_view title,
                         const std::function<LRESULT(UINT, WPARAM, LPARAM)>& procedure) {
  const std::string name = device::LogQuote(className);
  const int status = device::Guarded("the window " + name, 1, [&] {
    try {
      const TopLevelEntry entry(nullptr, className, title, true);
      device::Program::CurrentKernel().ServeWindow(
          entry.Id(),
          [&](uint32_t message, uintptr_t wParam, intptr_t lParam) { return procedure(message, wParam, lParam); },
          [] { return false; });
      return 0;  // its window is gone: the device was reset
    } catch (const NoRoomForWindow& full) {
      device::Complain(std::string(full.what()) + ": the window " + name + " is not made");
      return 1;
    }
  });
  EndProgram(status);
}

}  // namespace coredll

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return coredll::Guarded("FindWindowW", static_cast<HWND>(nullptr), [&]() -> HWND {
    const HWND found = coredll::FindTopLevelWindow(lpClassName, lpWindowName);
    device::Log("FindWindowW " + coredll::LogString(lpClassName) + " " + coredll::LogString(lpWindowName) + " -> " +
                (found ? "found" : "none"));
    return found;
  });
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  return coredll::Guarded("SetForegroundWindow", FALSE, [&]() -> BOOL {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    device::Kernel& kernel = device::Program::CurrentKernel();
    // Every window is logged, the program's own too, by its class and its text.
    std::u16string className;
    if (auto* foreign = dynamic_cast<coredll::ForeignWindow*>(hWnd)) {
      kernel.BringToFront(foreign->Id());
      className = foreign->ClassName();
    } else {
      if (const uint32_t id = coredll::Own().IdOf(hWnd)) kernel.BringToFront(id);
      if (const auto* own = dynamic_cast<const coredll::Window*>(hWnd)) className = own->ClassName();
    }
    device::Log("SetForegroundWindow " + device::LogQuote(className) + " " + device::LogQuote(hWnd->Text()));
    return TRUE;
  });
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  return coredll::Guarded("SetWindowTextW", FALSE, [&]() -> BOOL {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return hWnd->SetText(coredll::View(lpString)) ? TRUE : FALSE;
  });
}

// Copies at most nMaxCount - 1 characters and a terminator; answers how many were copied.
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  return coredll::Guarded("GetWindowTextW", 0, [&]() -> int {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!lpString || nMaxCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return static_cast<int>(coredll::CopyTerminated(hWnd->Text(), lpString, static_cast<size_t>(nMaxCount)));
  });
}
