// coredll: the program's windows, their texts and focus, and finding windows device-wide.
#include "windowing.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "coredll.h"
#include "widcomm/tray.h"

namespace coredll {
namespace {

class HandleSet {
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

HandleSet& Handles() {
  // Built on first use, so a window constructed during static initialization can already register
  // itself.
  static HandleSet handles;
  return handles;
}

// A top-level window of another program on the device. Its program runs in a process of its
// own, so this one can bring it to the front but not talk to it.
class ForeignWindow final : public HWND__ {
 public:
  ForeignWindow(int64_t process, std::u16string className, std::u16string title)
      : process_(process), className_(std::move(className)), title_(std::move(title)) {}
  LRESULT Deliver(UINT, WPARAM, LPARAM) override {
    device::Complain("SendMessageW: messages to another program's window are not implemented");
    return 0;
  }
  std::string LogName() const override { return device::LogQuote(className_) + " " + device::LogQuote(title_); }
  bool OfAnotherProgram() const override { return true; }
  std::u16string Text() const override { return title_; }
  int64_t Process() const { return process_; }
  const std::u16string& ClassName() const { return className_; }

 private:
  int64_t process_;
  std::u16string className_;
  std::u16string title_;
};

// Stand-ins are kept for the life of the process, so that a handle once found stays valid.
HWND ForeignWindowFor(const device::TopLevelWindow& window) {
  static std::mutex mutex;
  static std::map<std::tuple<int64_t, std::u16string, std::u16string>, std::unique_ptr<ForeignWindow>> known;
  std::lock_guard lock(mutex);
  auto& slot = known[{window.process, window.className, window.title}];
  if (!slot) {
    slot = std::make_unique<ForeignWindow>(window.process, window.className, window.title);
    Handles().Add(slot.get());
  }
  return slot.get();
}

bool Matches(LPCWSTR wanted, std::u16string_view actual) { return !wanted || View(wanted) == actual; }

HWND FindTopLevelWindow(LPCWSTR className, LPCWSTR title) {
  if (View(className) == widcomm::kTrayClass && Matches(title, u"") && widcomm::TrayRunning()) return TrayWindow();
  const int64_t self = ::getpid();
  for (const auto& window : device::Program::CurrentImage().Read().windows) {
    if (!Matches(className, window.className) || !Matches(title, window.title)) continue;
    if (window.process != self) return ForeignWindowFor(window);
    // An entry of this process carries no pointer, so the active dialog stands for it; without one
    // the search goes on to the next entry.
    if (Window* dialog = ActiveDialog()) return dialog;
  }
  return nullptr;
}

void BringToFront(int64_t process, std::u16string_view className, std::u16string_view title) {
  device::Program::CurrentImage().Update([&](device::State& state) {
    for (auto& window : state.windows) {
      // Assigns the flag on every entry, which also takes it from the window that had it; if
      // nothing matches, no window is left in front.
      window.foreground = window.process == process && window.className == className && window.title == title;
    }
  });
}

}  // namespace

Window::Window(std::u16string className, std::u16string text, DWORD style, WORD id, Placement placement)
    : className_(std::move(className)), text_(std::move(text)), style_(style), id_(id), placement_(placement) {
  Handles().Add(this);
}

// The children are destroyed after this body, and each takes its own handle out in turn.
Window::~Window() { Handles().Remove(this); }

bool Window::SetText(std::u16string_view text) {
  text_ = text;
  return true;
}

LRESULT Window::Deliver(UINT, WPARAM, LPARAM) { return 0; }

std::string Window::LogName() const { return device::ToUtf8(className_); }

// Takes ownership. The pointer returned stays good as more children are added, since the vector
// moves only the owning pointers.
Window* Window::AddChild(std::unique_ptr<Window> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

Window* Window::Child(int id) const {
  for (const auto& child : children_) {
    // The cast lets a negative identifier match its 16-bit form: -1 finds the child whose id is
    // 65535. Among equal ids the first added wins.
    if (child->Id() == static_cast<WORD>(id)) return child.get();
  }
  return nullptr;
}

bool Window::PressCommand(int) { return false; }

std::vector<Window::Command> Window::Commands() const { return {}; }

void Window::Notify(WORD code) {
  // The parent handles the message before this returns, so a control must update its state first.
  // Id 5 with code 1 arrives as 0x00010005.
  if (parent_) parent_->Deliver(WM_COMMAND, MAKEWPARAM(id_, code), reinterpret_cast<LPARAM>(this));
}

// Shown as signed, so 65535 reads as -1.
std::string ShownId(WORD id) { return std::to_string(static_cast<short>(id)); }

void AddWindowHandle(HWND window) { Handles().Add(window); }
bool IsWindowHandle(HWND window) { return Handles().Contains(window); }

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
    // Must come before the casts below: dynamic_cast reads the object, which a stale handle no
    // longer has.
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (auto* foreign = dynamic_cast<coredll::ForeignWindow*>(hWnd)) {
      coredll::BringToFront(foreign->Process(), foreign->ClassName(), foreign->Text());
      device::Log("SetForegroundWindow " + foreign->LogName());
    } else if (auto* own = dynamic_cast<coredll::Window*>(hWnd)) {
      coredll::BringToFront(::getpid(), own->ClassName(), own->Text());
    }
    return TRUE;
  });
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  return coredll::Guarded("SetWindowTextW", FALSE, [&]() -> BOOL {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return hWnd->SetText(coredll::View(lpString)) ? TRUE : FALSE;
  });
}

// Copies at most nMaxCount - 1 characters and a terminator; answers how many were copied.
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  return coredll::Guarded("GetWindowTextW", 0, [&]() -> int {
    // The count is checked before its cast to size_t, where -1 would become a huge buffer size.
    if (!coredll::IsWindowHandle(hWnd) || !lpString || nMaxCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return static_cast<int>(coredll::CopyTerminated(hWnd->Text(), lpString, static_cast<size_t>(nMaxCount)));
  });
}
