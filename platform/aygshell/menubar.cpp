// aygshell: the menu bar at the foot of a full-screen dialog, and the dialog's set-up.
#include "menubar.h"

#include <memory>
#include <string>

#include "coredll/calls.h"
#include "coredll/dialog_bar.h"
#include "coredll/module.h"
#include "coredll/program_resources.h"
#include "menubar_data.h"

namespace aygshell {
namespace {

// The window class of the phone's menu bars.
constexpr std::u16string_view kMenuBarClass = u"menu_worker";

// The bar's buttons send their commands to the window that the bar belongs to.
class MenuBar final : public coredll::DialogBar {
 public:
  MenuBar(HWND parent, std::vector<BarButton> buttons) : parent_(parent), buttons_(std::move(buttons)) {}

  bool Press(int command) override {
    for (const BarButton& button : buttons_) {
      if (button.command == command) {
        // The dialog's answer to its own command is its procedure's business.
        static_cast<void>(SendMessageW(parent_, WM_COMMAND, button.command, 0));
        return true;
      }
    }
    return false;
  }

  std::vector<coredll::BarCommand> Commands() const override {
    std::vector<coredll::BarCommand> commands;
    for (const BarButton& button : buttons_) commands.push_back({button.command, button.text});
    return commands;
  }

  std::string ShowLine() const override { return MenuBarLine(buttons_); }

 private:
  HWND parent_;
  std::vector<BarButton> buttons_;
};

std::nullopt_t Refuse(const std::string& why) {
  device::Complain("SHCreateMenuBar: " + why);
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return std::nullopt;
}

// The buttons that the data describes, each with its string; nullopt for a button of a kind
// that this bar does not implement, or whose string is missing.
std::optional<std::vector<BarButton>> ButtonsOf(const MenuBarData& data,
                                                const std::function<std::optional<std::u16string>(UINT)>& loadString) {
  std::vector<BarButton> buttons;
  for (const MenuBarButton& button : data.buttons) {
    if (button.image != static_cast<WORD>(I_IMAGENONE) || button.state != TBSTATE_ENABLED ||
        button.style != TBSTYLE_AUTOSIZE || button.submenu != NOMENU) {
      // The caller answers ERROR_FILE_NOT_FOUND, as for data it cannot read.
      device::Complain("SHCreateMenuBar: only enabled text buttons without a submenu are implemented");
      return std::nullopt;
    }
    auto text = loadString(button.stringId);
    if (!text) return std::nullopt;
    buttons.push_back({button.command, std::move(*text)});
  }
  return buttons;
}

// Whether the device's shell fails this step of a dialog's set-up, as a shell short of memory
// does: the call answers FALSE and changes nothing.
bool ShellFails(device::ShellMode failing) {
  if (device::Program::CurrentImage().Read().shell != failing) return false;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

}  // namespace

std::optional<std::vector<BarButton>> ReadMenuBar(
    const SHMENUBARINFO& info, bool parentIsWindow, bool ownModule, std::optional<std::span<const std::byte>> data,
    const std::function<std::optional<std::u16string>(UINT)>& loadString) {
  if (info.cbSize != sizeof(SHMENUBARINFO) || !parentIsWindow) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  if (ShellFails(device::ShellMode::MenuBarFails)) return std::nullopt;
  if (info.dwFlags != 0 || info.nBmpId != 0 || info.cBmpImages != 0) return Refuse("flags and bitmaps");
  if (!ownModule) return Refuse("menu bars of another module");
  const auto parsed = data ? ParseMenuBarData(*data) : std::nullopt;
  auto buttons = parsed ? ButtonsOf(*parsed, loadString) : std::nullopt;
  if (!buttons) SetLastError(ERROR_FILE_NOT_FOUND);
  return buttons;
}

void LogMenuBar(const SHMENUBARINFO* info, bool done) {
  device::Log("SHCreateMenuBar " + (info ? std::to_string(info->nToolBarId) : std::string("none")) +
              (done ? "" : " -> failed"));
}

std::string MenuBarLine(const std::vector<BarButton>& buttons) {
  std::string line = "menubar";
  for (const BarButton& button : buttons)
    line += " " + std::to_string(button.command) + " " + device::Quote(button.text);
  return line;
}

// The dialog fills the screen and the input panel is lowered; on this phone the input panel is
// never up, and a dialog is always drawn to the screen's size.
BOOL InitDialog(const SHINITDLGINFO* info, bool dialogIsWindow) {
  constexpr DWORD kKnownFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
  if (!info || !dialogIsWindow) {
    device::Log("SHInitDialog none -> failed");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string line = "SHInitDialog " + coredll::LogFlags(info->dwMask) + " " + coredll::LogFlags(info->dwFlags);
  if (info->dwMask != SHIDIM_FLAGS || (info->dwFlags & ~kKnownFlags) != 0) {
    device::Complain("SHInitDialog: only full-screen sizing with the input panel down is implemented");
    device::Log(line + " -> failed");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  if (ShellFails(device::ShellMode::InitDialogFails)) {
    device::Log(line + " -> failed");
    return FALSE;
  }
  device::Log(line);
  return TRUE;
}

}  // namespace aygshell

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  return coredll::Guarded("SHCreateMenuBar", FALSE, [&]() -> BOOL {
    bool done = false;
    if (pmbi) {
      auto buttons = aygshell::ReadMenuBar(
          *pmbi, coredll::IsWindowHandle(pmbi->hwndParent), pmbi->hInstRes == coredll::ProgramInstance(),
          coredll::ProgramResourceData(RT_RCDATA, MAKEINTRESOURCE(pmbi->nToolBarId)), coredll::LoadProgramString);
      // A bar belongs below a dialog: any other window has no place for it.
      const HWND bar =
          buttons ? coredll::AttachBar(pmbi->hwndParent, aygshell::kMenuBarClass,
                                       std::make_unique<aygshell::MenuBar>(pmbi->hwndParent, std::move(*buttons)))
                  : nullptr;
      if (buttons && !bar) SetLastError(ERROR_INVALID_PARAMETER);
      if (bar) pmbi->hwndMB = bar;
      done = bar != nullptr;
    }
    aygshell::LogMenuBar(pmbi, done);
    return done ? TRUE : FALSE;
  });
}

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
  return coredll::Guarded("SHInitDialog", FALSE, [&]() -> BOOL {
    return aygshell::InitDialog(pshidi, pshidi && coredll::IsWindowHandle(pshidi->hDlg));
  });
}
