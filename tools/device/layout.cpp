// The two layouts of the device command: the build's and an install's.
#include "layout.h"

#include <system_error>

namespace tool {
namespace fs = std::filesystem;
namespace {

bool HoldsAProgram(const fs::path& folder) {
  for (std::string_view name : kProgramNames) {
    std::error_code error;
    if (fs::is_regular_file(folder / (std::string(name) + ".exe"), error)) return true;
  }
  return false;
}

}  // namespace

Layout LayoutOf(const fs::path& toolDir) {
  Layout layout;
  // The build puts the programs beside the command and its default device beside their folder.
  layout.programFolders.push_back(toolDir);
  // An install puts them in a folder of their own, found from the command's as the install's
  // rules placed it (TAMRISK_INSTALLED_PROGRAMS is relative to the command's folder).
  const fs::path installed = (toolDir / TAMRISK_INSTALLED_PROGRAMS).lexically_normal();
  layout.programFolders.push_back(installed);
  // The Windows programs are a build of their own beside the build: build/desktop beside build/dev.
  layout.desktopFolders.push_back(toolDir.parent_path().parent_path() / "desktop" / "bin");
  layout.desktopFolders.push_back(installed / "desktop");
  layout.agentFolders = {toolDir, installed};
  if (HoldsAProgram(toolDir)) layout.defaultDevice = toolDir.parent_path() / "default-device";
  return layout;
}

Layout OwnLayout() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the device command's own file");
  return LayoutOf(self.parent_path());
}

std::optional<fs::path> FindPrograms(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    if (HoldsAProgram(folder)) return folder;
  }
  return std::nullopt;
}

}  // namespace tool
