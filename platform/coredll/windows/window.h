// The window half's private header: the process's windows, its own and stand-ins for windows of
// other programs that it found, and what its dialogs and timers offer the other files of the half.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coredll/dialog_bar.h"
#include "device/device.h"

struct HWND__ {
  virtual ~HWND__() = default;
  // Delivers a message sent to the window and gives the window's answer.
  virtual LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // How the log names the window.
  virtual std::string LogName() const = 0;
  // Messages to a window of another program reach outside the sender, so the log shows them.
  virtual bool OfAnotherProgram() const { return false; }
  virtual std::u16string Text() const { return {}; }
  virtual bool SetText(std::u16string_view) { return false; }
};

namespace coredll {

// A window's place in its dialog, in dialog units.
struct Placement {
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
};

// A window of this program: the dialog, its controls, and the menu bar.
class Window : public HWND__ {
 public:
  Window(std::u16string className, std::u16string text, DWORD style, WORD id, Placement placement);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::u16string& ClassName() const { return className_; }
  DWORD Style() const { return style_; }
  WORD Id() const { return id_; }
  const Placement& Place() const { return placement_; }

  std::u16string Text() const override { return text_; }
  bool SetText(std::u16string_view text) override;
  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string LogName() const override;

  // The children in the order they were made, which is also the tab order.
  Window* AddChild(std::unique_ptr<Window> child);
  const std::vector<std::unique_ptr<Window>>& Children() const { return children_; }
  Window* Child(int id) const;
  Window* Parent() const { return parent_; }

  // The line that `show` prints for the window.
  virtual std::string ShowLine() const = 0;
  // The window has gained or lost the keyboard focus; a control tells its parent where its class
  // does.
  virtual void FocusChanged(bool /*gained*/) {}
  // Presses the window's command of that identifier (a menu bar's button); false when it has none.
  virtual bool PressCommand(int command);

  // A command that the window offers the user, as a menu bar's button does.
  using Command = BarCommand;
  // The commands that PressCommand takes, left to right; a dialog offers those of its menu bar.
  virtual std::vector<Command> Commands() const;

 protected:
  // Tells the parent of a notification, as WM_COMMAND with the window's identifier.
  void Notify(WORD code);

 private:
  std::u16string className_;
  std::u16string text_;
  DWORD style_;
  WORD id_;
  Placement placement_;
  Window* parent_ = nullptr;
  std::vector<std::unique_ptr<Window>> children_;
};

// The identifier as `show` prints it: -1 for a control without one.
std::string ShownId(WORD id);

// A top-level window that cannot be made: the device has no room for another.
class NoRoomForWindow : public std::runtime_error {
 public:
  NoRoomForWindow() : std::runtime_error("the device has no room for another top-level window") {}
};

// A window of this program that other programs on the device find by its class and title, from
// its making to its end.
class TopLevelEntry {
 public:
  // Throws NoRoomForWindow when the device has no room for it.
  TopLevelEntry(HWND window, std::u16string_view className, std::u16string_view title, bool servesMessages = false);
  ~TopLevelEntry();
  TopLevelEntry(const TopLevelEntry&) = delete;
  TopLevelEntry& operator=(const TopLevelEntry&) = delete;
  void SetTitle(std::u16string_view title);
  uint32_t Id() const { return id_; }

 private:
  uint32_t id_;
};

// This program's top-level window that the device knows by that identifier; nullptr for none.
HWND OwnTopLevelWindow(uint32_t id);

// ---- The keyboard focus and the active window (focus.cpp) --------------------------------------

// The window that has the keyboard focus: a control, a dialog, a message box, or none.
HWND FocusWindow();
// Moves the focus as SetFocus does and answers the window that had it: the window that loses
// it hears of that first, then the window that gains it (a dialog passes it on to a control).
HWND MoveFocus(HWND window);
// The program's active top-level window: a dialog or a message box, or none.
HWND ActiveWindow();
// Makes the window the active one, or none: the dialog that was active hears WM_ACTIVATE with
// WA_INACTIVE, then the dialog that becomes active hears it with WA_ACTIVE. A window made
// active brings the program in front of the device.
void Activate(HWND window);
// Brings the program's top-level window that the device knows by that identifier in front of the
// device.
void TakeDeviceFront(uint32_t id);
// Follows the device's front, which is device-wide: when another program's window or box has
// come in front, the active window goes inactive and the focus goes with it; when this program's
// window is in front again, the window that was active is active again, and a box takes the
// focus. The program's message loops call it as they look for input and while they wait.
void FollowDeviceFront();
// The device's front as the program last followed it or put it there.
uint32_t FollowedDeviceFront();
// A window that goes takes the focus within it, and its activation, with it, telling nobody.
void ForgetWindow(const Window& going);

// Dispatches the timers that have come due; the program's message loops call it.
void RunDueTimers();

// The timers of a window that goes end with it.
void ForgetTimersOf(const Window* window);

// When the next timer comes due, in device time; nullopt while no timer is set.
std::optional<device::DeviceTime> NextTimerDue();

}  // namespace coredll
