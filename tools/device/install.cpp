// Device images and the programs installed on them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "arguments.h"
#include "command_line.h"
#include "commands.h"
#include "layout.h"
#include "runtime.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The host's wall clock, as a new phone is set to it: to the second.
device::DeviceTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  device::CivilTime civil;
  civil.year = local.tm_year + 1900;
  civil.month = local.tm_mon + 1;
  civil.day = local.tm_mday;
  civil.hour = local.tm_hour;
  civil.minute = local.tm_min;
  civil.second = std::min(local.tm_sec, 59);  // a leap second stands at :59
  return device::FromCivil(civil).value_or(device::DeviceTime{});
}

// Says what stands at dir when it is no place for a new image.
void CheckFreeForImage(const fs::path& dir) {
  const std::string quoted = device::Quote(dir.string());
  std::error_code error;
  if (device::Image::Open(dir)) {
    throw UsageError(quoted + " already holds a device image; act on it with " + std::string(device::kCommandName) + " --device " + quoted +
                     " COMMAND, or give init a new folder");
  }
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    throw UsageError(quoted + " is a file, not a folder");
  }
  if (fs::exists(dir, error) && !fs::is_empty(dir, error)) {
    const auto first = fs::directory_iterator(dir, error);
    const std::string example = error || first == fs::directory_iterator() ? std::string()
                                                                            : " (" + device::Quote(first->path().filename().string()) + ", ...)";
    throw UsageError(quoted + " is not empty: it holds other files" + example +
                     " and no device image; give init a new or empty folder");
  }
}

// The folder of the runtime's programs to install; fails, naming every folder it tried, when none
// holds one.
fs::path ProgramsToInstall(const Layout& layout, Runtime runtime) {
  const std::vector<fs::path> folders = ProgramFolders(layout, runtime);
  if (auto folder = FindPrograms(folders)) return *folder;
  std::string names;
  for (std::string_view name : kProgramNames) names += (names.empty() ? "" : " or ") + std::string(name) + ".exe";
  std::string tried;
  for (const auto& folder : folders) tried += (tried.empty() ? "" : ", ") + device::Quote(folder.string());
  const std::string how = runtime == Runtime::Wine ? " (scripts/desktop builds the Windows programs)" : "";
  throw std::runtime_error("no programs to install: no " + names + " in " + tried + how);
}

void ThrowUnless(int error, const std::string& what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

// The bytes and the mode of a file that the build made.
struct Made {
  std::string bytes;
  unsigned permissions = 0;
};

Made ReadMade(const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + device::Quote(source.string()));
  return {bytes.str(), static_cast<unsigned>(fs::status(source).permissions())};
}

// 0 once the bytes are in the file with the mode given (which making the file passed through
// the host's umask), else errno.
int WriteCopy(int fd, const Made& made) {
  std::string_view bytes = made.bytes;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return ::fchmod(fd, static_cast<mode_t>(made.permissions)) == 0 ? 0 : errno;
}

// A real copy, since a program finds its image from its own file's path. It is written beside and
// renamed into place, so that a program running from the old copy runs on undisturbed; both go
// beneath the image's root, so that a link in the image never carries them elsewhere.
void CopyProgram(const device::Image& image, const fs::path& source, std::u16string_view folder) {
  const auto inFolder = [&](const std::string& name) { return std::u16string(folder) + u"\\" + device::ToUtf16(name); };
  const std::string name = source.filename().string();
  const std::u16string target = inFolder(name);
  const std::u16string temporary = inFolder("." + name + ".new");
  const Made made = ReadMade(source);
  const std::string what = "cannot install " + device::Quote(target);
  ThrowUnless(image.CreateFolders(folder), what);
  // What a copy cut short left at the temporary name is no program of anyone's.
  if (const int error = image.RemoveFile(temporary); error != ENOENT) ThrowUnless(error, what);
  const device::HostFile out = image.OpenFile(temporary, O_WRONLY | O_CREAT | O_EXCL, made.permissions);
  ThrowUnless(out.Error(), what);
  int error = WriteCopy(out.Fd(), made);
  if (error == 0) error = image.RenameFile(temporary, target, device::Image::Rename::ReplacingFile);
  if (error == ENOENT) error = image.RenameFile(temporary, target, device::Image::Rename::ToNewName);
  // The copy's own failure is the one to report; a temporary that stays is removed by the next.
  if (error != 0) image.RemoveFile(temporary);
  ThrowUnless(error, what);
}

bool WasMade(const fs::path& source) {
  std::error_code error;
  return fs::is_regular_file(source, error);
}

// The programs come from one folder. The build may not have made every one yet; the device gets
// those it has; the device path of each copy is the answer.
std::vector<std::u16string> CopyPrograms(const device::Image& image, const fs::path& programs,
                                         std::u16string_view folder) {
  std::vector<std::u16string> copied;
  const auto copy = [&](const fs::path& source, std::u16string_view into) {
    if (!WasMade(source)) return;
    CopyProgram(image, source, into);
    copied.push_back(std::u16string(into) + u"\\" + device::ToUtf16(source.filename().string()));
  };
  for (std::string_view name : kProgramNames) copy(programs / (std::string(name) + ".exe"), folder);
  // The phone's own tray, and a runtime's own libraries, go to its \Windows folder.
  copy(programs / (std::string(kTrayName) + ".exe"), device::kWindowsFolder);
  for (std::string_view library : RuntimeLibraries(RuntimeOf(image))) copy(programs / library, device::kWindowsFolder);
  return copied;
}

}  // namespace

device::Image OpenImage(const fs::path& dir) {
  auto image = device::Image::Open(dir);
  if (!image) {
    throw UsageError("no device image at " + device::Quote(dir.string()) + " (" + std::string(device::kCommandName) + " init " +
                     device::Quote(dir.string()) + " lays one out)");
  }
  return *image;
}

std::u16string ProgramFolder(const device::Image& image) {
  for (std::string_view name : kProgramNames) {
    const std::u16string program =
        std::u16string(device::kCardProgramFolder) + u"\\" + device::ToUtf16(std::string(name) + ".exe");
    if (image.OpenFile(program, O_PATH)) return std::u16string(device::kCardProgramFolder);
  }
  return std::u16string(device::kProgramFolder);
}

int Init(const fs::path& dir, const Layout& layout, bool onCard, Runtime runtime) {
  CheckFreeForImage(dir);
  const fs::path programs = ProgramsToInstall(layout, runtime);
  const device::DeviceTime now = HostLocalTime();
  if (!device::Image::Create(dir, now)) throw UsageError(device::Quote(dir.string()) + " is not empty");
  const device::Image image = OpenImage(dir);
  SetRuntime(image, runtime);
  const auto copied = CopyPrograms(image, programs, onCard ? device::kCardProgramFolder : device::kProgramFolder);
  // What it made, as git init and cargo new say theirs.
  std::cout << "laid out the device image " << device::Quote(dir.string()) << ", its clock at "
            << device::FormatTime(now) << '\n';
  for (const std::u16string& program : copied) std::cout << "installed " << device::LogQuote(program) << '\n';
  CheckOutput();
  return kExitOk;
}

int Install(const device::Image& image, const Layout& layout) {
  CopyPrograms(image, ProgramsToInstall(layout, RuntimeOf(image)), ProgramFolder(image));
  return kExitOk;
}

void AddInit(CommandLine& line, CLI::App& init) {
  struct Options {
    std::string dir;
    bool onCard = false;
    std::string runtime = "stand-in";
  };
  const auto options = std::make_shared<Options>();
  line.Runs(init,
            "The new image's clock stands at the host's local time, and the programs of this "
            "command's install (Tamrisk.exe, Settings.exe: those that are there) are copied into "
            "\\Program Files\\Tamrisk of the object store, or with --on-card into \\Storage "
            "Card\\Program Files\\Tamrisk on the storage card, whose file system replaces no file in "
            "one step; where none is found, init says where it looked and lays out nothing. With --runtime "
            "wine, the programs are those built for Windows (scripts/desktop), with the phone's own "
            "libraries for the desktop in \\Windows, and every program of the image runs under Wine, "
            "started through device-agent. It prints a line for the image it laid out, with its clock, "
            "and installed \"PATH\" for each file copied. A DIR that already holds an image, a file, or "
            "a folder that is not empty is refused.",
            [options] { return Init(options->dir, OwnLayout(), options->onCard, ReadRuntime(options->runtime)); });
  init.add_flag("--on-card", options->onCard, "install the programs on the storage card");
  init.add_option("--runtime", options->runtime, "stand-in (the default) or wine")
      ->type_name("RUNTIME")
      ->check(OneOf(RuntimeNames(), [](const std::string& v) { ReadRuntime(v); }));
  init.add_option("DIR", options->dir, "the folder of the new image")
      ->required()
      ->type_name("DIR")
      ->check(NonEmpty("DIR"));
}

void AddInstall(CommandLine& line, CLI::App& install) {
  line.Runs(install,
            "Copies Tamrisk.exe and Settings.exe (those that are there) from this command's install into "
            "the device image's program folder (\\Storage Card\\Program Files\\Tamrisk where init --on-card put "
            "them, else \\Program Files\\Tamrisk), replacing older copies without disturbing one that "
            "runs, and keeps the device's state. A DIR that holds no image is refused: init lays one out.",
            [&line] { return Install(line.Image(), OwnLayout()); });
}

}  // namespace tool
