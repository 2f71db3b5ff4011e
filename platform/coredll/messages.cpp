// coredll: registered window messages, finding windows, and sending messages to them.
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "coredll.h"
#include "msgbox.h"
#include "widcomm/tray.h"
#include "windows.h"

namespace coredll {
namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;

// Registered messages are per process on this platform: the same name gives the same number
// within a program, and the windows that a program talks to live in it.
class MessageRegistry {
 public:
  UINT Register(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    auto [entry, added] = numbers_.try_emplace(std::u16string(name), next_);
    if (added) names_[next_++] = entry->first;
    return entry->second;
  }
  std::u16string Name(UINT message) {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(message);
    return found == names_.end() ? std::u16string() : found->second;
  }

 private:
  std::mutex mutex_;
  UINT next_ = kFirstRegisteredMessage;
  std::map<std::u16string, UINT, std::less<>> numbers_;
  std::map<UINT, std::u16string> names_;
};

MessageRegistry& Messages() {
  static MessageRegistry registry;
  return registry;
}

// The stack's tray window, which answers the stack's registered messages.
class TrayWindow final : public HWND__ {
 public:
  LRESULT Deliver(UINT message, WPARAM, LPARAM) override {
    return widcomm::TrayAnswer(RegisteredMessageName(message)).value_or(0);
  }
  std::string LogName() const override { return device::ToUtf8(widcomm::kTrayClass); }
  bool OfAnotherProgram() const override { return true; }
};

// Windows that this process has handed out, so that a handle naming none is refused.
class WindowTable {
 public:
  HWND Tray() {
    std::lock_guard lock(mutex_);
    if (!tray_) {
      tray_ = std::make_unique<TrayWindow>();
      live_.insert(tray_.get());
    }
    return tray_.get();
  }
  bool Contains(HWND window) {
    std::lock_guard lock(mutex_);
    return live_.count(window) != 0;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<TrayWindow> tray_;
  std::set<HWND> live_;
};

WindowTable& Windows() {
  static WindowTable table;
  return table;
}

bool Matches(LPCWSTR wanted, std::u16string_view actual) { return !wanted || View(wanted) == actual; }

}  // namespace

std::u16string RegisteredMessageName(UINT message) { return Messages().Name(message); }

bool IsWindowHandle(HWND hWnd) { return Windows().Contains(hWnd); }

}  // namespace coredll

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  return coredll::Guarded("RegisterWindowMessageW", 0u, [&]() -> UINT {
    if (!lpString || !*lpString) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return coredll::Messages().Register(coredll::View(lpString));
  });
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return coredll::Guarded("FindWindowW", static_cast<HWND>(nullptr), [&]() -> HWND {
    HWND found = nullptr;
    if (coredll::View(lpClassName) == widcomm::kTrayClass && coredll::Matches(lpWindowName, u"") &&
        widcomm::TrayRunning()) {
      found = coredll::Windows().Tray();
    }
    device::Log("FindWindowW " + coredll::LogString(lpClassName) + " " + coredll::LogString(lpWindowName) + " -> " +
                (found ? "found" : "none"));
    return found;
  });
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return coredll::Guarded("SendMessageW", static_cast<LRESULT>(0), [&]() -> LRESULT {
    if (!coredll::IsWindowHandle(hWnd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    const LRESULT answer = hWnd->Deliver(Msg, wParam, lParam);
    if (!hWnd->OfAnotherProgram()) return answer;
    const std::u16string name = coredll::RegisteredMessageName(Msg);
    device::Log("SendMessageW " + hWnd->LogName() + " " +
                (name.empty() ? std::to_string(Msg) : device::LogQuote(name)) + " -> " + std::to_string(answer));
    return answer;
  });
}

namespace coredll {

void ShowScreen() {
  if (const MessageBox* box = OpenMessageBox()) std::printf("%s\n", MessageBoxLine(*box).c_str());
  std::fflush(stdout);
}

}  // namespace coredll
