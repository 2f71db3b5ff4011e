// coredll: registered window messages, the stack's tray window, and sending messages.
#include <map>
#include <memory>
#include <mutex>

#include "coredll.h"
#include "widcomm/tray.h"
#include "windowing.h"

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
class Tray final : public HWND__ {
 public:
  Tray() { AddWindowHandle(this); }
  LRESULT Deliver(UINT message, WPARAM, LPARAM) override {
    return widcomm::TrayAnswer(RegisteredMessageName(message)).value_or(0);
  }
  std::string LogName() const override { return device::ToUtf8(widcomm::kTrayClass); }
  bool OfAnotherProgram() const override { return true; }
};

}  // namespace

std::u16string RegisteredMessageName(UINT message) { return Messages().Name(message); }

HWND TrayWindow() {
  static Tray tray;
  return &tray;
}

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
