// Where the device command finds what it installs: the programs that a device receives and the
// default device. The one place that knows the two layouts the command runs from:
//   the build's:    bin/tamrisk, bin/Tamrisk.exe, bin/Settings.exe, default-device/ beside bin/,
//                   and the Windows programs of the build's neighbour desktop/bin
//   an install's:   bin/tamrisk, libexec/tamrisk/Tamrisk.exe, libexec/tamrisk/Settings.exe
// Shared libraries that the programs load at run time would sit in lib/tamrisk/ of an install.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tool {

// The programs that a device receives, by the names that `run` knows them by; each is the name and
// ".exe" in the programs' folder and in the device's program folder.
inline constexpr std::string_view kProgramNames[] = {"Tamrisk", "Settings"};
// The phone's own program that a device receives beside them, from the same folder: the WIDCOMM
// stack's tray (device::tray::kProgram), in \Windows, which the device runs while its stack is
// that one.
inline constexpr std::string_view kTrayName = "WidcommTray";

struct Layout {
  // The folders where the programs may be, in the order they are tried.
  std::vector<std::filesystem::path> programFolders;
  // The same for the programs built as Windows programs, with the libraries they take, which the
  // build makes beside its own in desktop/bin (scripts/desktop).
  std::vector<std::filesystem::path> desktopFolders;
  // Where the device's agent for programs under Wine may be.
  std::vector<std::filesystem::path> agentFolders;
  // The image the command acts on when it is given none; nullopt for an installed command, which
  // has no folder of its own to keep one in.
  std::optional<std::filesystem::path> defaultDevice;
};

// The layout of the command whose executable sits in toolDir.
Layout LayoutOf(const std::filesystem::path& toolDir);
// The layout of this running command.
Layout OwnLayout();

// The first of the folders that holds any of the programs; nullopt when none does.
std::optional<std::filesystem::path> FindPrograms(const std::vector<std::filesystem::path>& folders);

}  // namespace tool
