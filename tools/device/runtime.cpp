// The image's runtime.
#include "runtime.h"

#include "commands.h"
#include "values.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tool {
namespace fs = std::filesystem;
namespace {

// The platform's file that names the runtime of a Wine image; an image without it is the stand-in's.
constexpr std::string_view kRuntimeFile = "runtime";
// The record is compared whole with this text, newline included, so a file that holds only "wine"
// without the newline doesn't count as Wine.
constexpr std::string_view kWineRuntime = "wine\n";
constexpr std::string_view kAgentName = "device-agent";

fs::path StateFolder(const device::Image& image) { return image.Root() / std::string(device::kStateFolder); }

}  // namespace

// The match is exact, case included: "wine" gives Wine, while "Wine" or an empty text gives
// nullopt, which ReadRuntime turns into a UsageError.
std::optional<Runtime> ParseRuntime(std::string_view text) {
  if (text == "stand-in") return Runtime::StandIn;
  if (text == "wine") return Runtime::Wine;
  return std::nullopt;
}

std::vector<std::string_view> RuntimeNames() { return {"stand-in", "wine"}; }

Runtime ReadRuntime(std::string_view text) {
  if (const auto runtime = ParseRuntime(text)) return *runtime;
  throw UsageError("runtime " + device::Quote(text) + " is not stand-in or wine" + DidYouMean(text, RuntimeNames()));
}

Runtime RuntimeOf(const device::Image& image) {
  const device::HostFile file = device::OpenOwnFile(StateFolder(image), kRuntimeFile, O_RDONLY);
  const auto text = file ? device::ReadAll(file) : std::nullopt;
  return text == kWineRuntime ? Runtime::Wine : Runtime::StandIn;
}

void SetRuntime(const device::Image& image, Runtime runtime) {
  if (runtime == Runtime::StandIn) return;
  const device::HostFile file = device::OpenOwnFile(StateFolder(image), kRuntimeFile, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file ||
      ::write(file.Fd(), kWineRuntime.data(), kWineRuntime.size()) != static_cast<ssize_t>(kWineRuntime.size())) {
    throw std::system_error(file ? errno : file.Error(), std::generic_category(), "cannot record the image's runtime");
  }
}

std::vector<std::string_view> RuntimeLibraries(Runtime runtime) {
  if (runtime == Runtime::StandIn) return {};
  return {"device.dll", "ril.dll", "bthutil.dll", "aygshell.dll"};
}

std::vector<fs::path> ProgramFolders(const Layout& layout, Runtime runtime) {
  return runtime == Runtime::Wine ? layout.desktopFolders : layout.programFolders;
}

namespace {

// The agent beside the command, where the layout has one.
std::optional<ProgramFile> FindAgent() {
  for (const fs::path& folder : OwnLayout().agentFolders) {
    // O_PATH asks for no read permission on the agent, and the open descriptor travels on in the
    // ProgramFile beside its path. The first folder that has an agent wins.
    device::HostFile agent(::open((folder / kAgentName).c_str(), O_PATH | O_CLOEXEC));
    if (agent) return ProgramFile{std::move(agent), folder / kAgentName};
  }
  return std::nullopt;
}

}  // namespace

// On Wine the given program is not what is started: the agent finds it by its device path. With
// the argument "x" the words are --image ROOT --program PATH -- x.
Started StartOf(const device::Image& image, ProgramFile program, std::u16string_view devicePath,
                std::vector<std::string> arguments) {
  if (RuntimeOf(image) == Runtime::StandIn) return {std::move(program), std::move(arguments)};
  if (auto agent = FindAgent()) {
    std::vector<std::string> words{"--image", image.Root().string(), "--program", device::ToUtf8(devicePath)};
    if (!arguments.empty()) {
      // The separator keeps a program's argument such as --image from being read as an option of
      // the agent's own.
      words.push_back("--");
      words.insert(words.end(), arguments.begin(), arguments.end());
    }
    return {std::move(*agent), std::move(words)};
  }
  throw LaunchRefused("cannot start " + device::Quote(devicePath) +
                      " under Wine: no device-agent beside " + std::string(device::kCommandName) +
                      " (its build makes one)");
}

void EndRuntime(const device::Image& image) {
  if (RuntimeOf(image) == Runtime::StandIn) return;
  // An image without the agent beside the command has had no session from this command.
  const auto agent = FindAgent();
  if (!agent) return;
  // The agent is run again with --end-session and waited for, and any exit code but 0 counts as a
  // session that did not end.
  if (WaitForEnd(Spawn(*agent, {"--end-session", image.Root().string()}, SpawnOptions{})) != 0) {
    throw std::runtime_error("the image's Wine session did not end");
  }
}

}  // namespace tool
