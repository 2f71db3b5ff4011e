// Wine's prefixes and the image's session.
#include "session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "device/kernel/console.h"
#include "host.h"

namespace agent {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The session's file beside the image's prefix: "PID START DISPLAY", the display "-" while it
// starts; and where a session that could not start says why.
constexpr const char* kSessionFile = "session";
constexpr const char* kFailureFile = "session.failed";
// The record of a session that no program may join any more and that still ends what it ran, so
// that the device's halt waits for it too.
constexpr const char* kEndingFile = "session.ending";
// How long the session outlives the image's last program, so that programs started one after
// another (an advance, a replay) start warm.
constexpr auto kLinger = 2s;
// How often the session looks at the image and its programs.
constexpr auto kLook = 100ms;
// How long a program waits for its session to come up: the first on a machine makes its prefix.
constexpr auto kSessionPatience = 120s;
// The machine's prefix is ready once this is in it.
constexpr const char* kReadyMark = ".tamrisk-ready";
// How long the device's halt waits for the session to have ended what it runs, and how long the
// session waits for the processes of Wine's that it killed to be gone.
constexpr auto kEndPatience = 10s;
constexpr auto kKilledPatience = 2s;

// Set by SIGTERM, which the device's halt sends: the session ends at its next look, without
// waiting its moment for a next program.
volatile std::sig_atomic_t endAsked = 0;
void AskEnd(int) { endAsked = 1; }

fs::path WineServer() {
  return RequireExecutable({"wineserver", "/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"},
                           "Wine's server runs a device image's Windows programs");
}

fs::path CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return fs::path(cache) / "tamrisk";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "tamrisk";
  return fs::temp_directory_path() / ("tamrisk-" + std::to_string(::getuid()));
}

// The machine's prefix: TAMRISK_WINE_PREFIX, else one in the user's cache.
fs::path MachinePrefixFolder() {
  if (const char* prefix = std::getenv("TAMRISK_WINE_PREFIX"); prefix && *prefix) return prefix;
  return CacheFolder() / "wine";
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The time stamp of the Wine that the prefix was made by, as Wine keeps it there, and that of the
// Wine that runs now: a prefix of another Wine is made again.
bool MadeByThisWine(const fs::path& prefix) {
  struct stat info {};
  const fs::path inf = WineLoader().parent_path().parent_path() / "share" / "wine" / "wine.inf";
  const fs::path libraryInf = fs::path("/usr/share/wine/wine.inf");
  if (::stat(inf.c_str(), &info) != 0 && ::stat(libraryInf.c_str(), &info) != 0) return true;
  return std::stol("0" + ReadText(prefix / ".update-timestamp")) == static_cast<long>(info.st_mtime);
}

// Holds an flock(2) on a file for as long as it lives.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot lock " + file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot lock " + file.string());
    }
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

void Require(int status, const std::string& step) {
  if (status != 0)
    throw std::runtime_error("making the machine's Wine prefix: " + step + " failed with status " +
                             std::to_string(status));
}

// Made once per machine, by the first program that needs it, while the others wait: Wine's own
// first start, its fonts (which this Wine finds only in the prefix), and windows that no window
// manager manages, since the device's virtual screen has none (a managed window waits seconds for
// one as it is hidden).
fs::path MachinePrefix() {
  const fs::path prefix = MachinePrefixFolder();
  fs::create_directories(prefix.parent_path());
  const FileLock lock(prefix.string() + ".lock");
  if (fs::exists(prefix / kReadyMark) && MadeByThisWine(prefix)) return prefix;
  fs::remove_all(prefix);
  ChildOptions options;
  options.environment = WineEnvironment(prefix);
  options.environment.push_back("DISPLAY=");
  options.quiet = true;
  const fs::path wine = WineLoader();
  Require(RunChild(wine, {"wineboot", "-i"}, options), "wineboot");
  const fs::path fonts = prefix / "drive_c" / "windows" / "Fonts";
  std::error_code error;
  for (const auto& font : fs::directory_iterator("/usr/share/wine/fonts", error)) {
    if (font.path().extension() == ".ttf") fs::copy_file(font.path(), fonts / font.path().filename(), error);
  }
  for (const char* value : {"Managed", "Decorated"}) {
    Require(RunChild(wine, {"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", value, "/d", "N", "/f"}, options),
            "the X11 driver's settings");
  }
  // The server writes the registry into the prefix as it ends.
  Require(RunChild(WineServer(), {"-w"}, options), "the first server's end");
  std::ofstream(prefix / kReadyMark) << "made by device-agent\n";
  return prefix;
}

void Relink(const fs::path& link, const fs::path& target) {
  std::error_code error;
  if (fs::is_symlink(link, error) && fs::read_symlink(link, error) == target) return;
  fs::remove(link, error);
  fs::create_symlink(target, link);
}

// The session's record, read and written under the image's lock.
struct Record {
  device::ProcessId session;
  std::string display;  // "-" while the session starts
};

fs::path ImagePrefixPath(const fs::path& root) { return WineFolder(root) / "prefix"; }

std::optional<Record> ReadRecord(const fs::path& file) {
  std::istringstream in(ReadText(file));
  Record record;
  if (!(in >> record.session.pid >> record.session.start >> record.display)) return std::nullopt;
  return record;
}

void WriteRecord(const fs::path& file, const Record& record) {
  const fs::path written = file.string() + ".new";
  std::ofstream(written) << record.session.pid << ' ' << record.session.start << ' ' << record.display << '\n';
  fs::rename(written, file);
}

// The virtual X server: a screen for the programs' windows on a display of its choosing.
pid_t StartVirtualScreen(std::string& display) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  ChildOptions options;
  options.quiet = true;
  options.keepFd = pipe[1];
  const pid_t server =
      StartChild(RequireExecutable({"Xvfb"}, "the device's virtual screen"),
                 {"-displayfd", std::to_string(pipe[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, options);
  ::close(pipe[1]);
  std::string number;
  char c = 0;
  while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe[0]);
  if (number.empty()) throw std::runtime_error("the virtual X server did not start");
  display = ":" + number;
  return server;
}

void End(pid_t child) {
  ::kill(child, SIGTERM);
  WaitOrKill(child, 1s);
}

// Whether the process runs on the Wine prefix: Wine's processes carry it in their environment.
bool OnPrefix(const fs::path& process, const std::string& variable) {
  const std::string environment = ReadText(process / "environ");
  size_t at = 0;
  while (at < environment.size()) {
    const size_t end = environment.find('\0', at);
    if (environment.compare(at, (end == std::string::npos ? environment.size() : end) - at, variable) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Ends Wine's server of the image's prefix and every process of Wine's on it: the server ends
// its own, and those it no longer reaches (the image deleted under them) are found by their
// prefix, the server among them.
void EndWineProcesses(const fs::path& prefix) {
  ChildOptions options;
  options.environment = WineEnvironment(prefix);
  options.quiet = true;
  std::error_code error;
  if (fs::exists(prefix, error)) RunChild(WineServer(), {"-k"}, options);
  const std::string variable = "WINEPREFIX=" + prefix.string();
  std::vector<fs::path> killed;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid())) continue;
    if (OnPrefix(entry.path(), variable) && ::kill(std::stoi(name), SIGKILL) == 0) killed.push_back(entry.path());
  }
  // Gone once they are, so that whoever ends the session finds none of them left: a process that
  // a signal killed runs on a moment, and a dead one has no environment left to read.
  const auto until = std::chrono::steady_clock::now() + kKilledPatience;
  const auto runsOnPrefix = [&](const fs::path& process) { return OnPrefix(process, variable); };
  while (std::any_of(killed.begin(), killed.end(), runsOnPrefix) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

fs::path WineFolder(const fs::path& root) { return root / std::string(device::kStateFolder) / "wine"; }

std::vector<std::string> WineEnvironment(const fs::path& prefix) {
  return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=fixme-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

fs::path WineLog(const device::Image& image) { return WineFolder(image.Root()) / "wine.log"; }

fs::path WineLoader() {
  return RequireExecutable({"wine64", "/usr/lib/wine/wine64", "wine"}, "Wine runs a device image's Windows programs");
}

fs::path ImagePrefix(const device::Image& image) {
  const fs::path machine = MachinePrefix();
  const fs::path prefix = ImagePrefixPath(image.Root());
  fs::create_directories(prefix / "dosdevices");
  for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
    if (!fs::exists(prefix / file)) fs::copy_file(machine / file, prefix / file);
  }
  Relink(prefix / "dosdevices" / "c:", machine / "drive_c");
  // The image's root, from <image>/.device/wine/prefix/dosdevices: found again wherever the image
  // is moved or copied.
  Relink(prefix / "dosdevices" / "d:", "../../../..");
  return prefix;
}

std::string JoinSession(const device::Image& image, const fs::path& agent) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  const fs::path record = WineFolder(image.Root()) / kSessionFile;
  const auto until = std::chrono::steady_clock::now() + kSessionPatience;
  std::optional<pid_t> started;
  std::optional<int> startedEnd;
  while (std::chrono::steady_clock::now() < until) {
    {
      device::Kernel::Held held(kernel.Lock());
      const auto current = ReadRecord(record);
      if (current && device::ProcessRuns(current->session)) {
        if (current->display != "-") return current->display;
      } else if (!started) {
        ChildOptions options;
        options.detached = true;
        options.quiet = true;
        started = StartChild(agent, {"--session", image.Root().string()}, options);
      }
    }
    // A session that this program started and that has ended already could not start, unless
    // another took its place.
    if (started && !startedEnd) startedEnd = Ended(*started);
    if (startedEnd && *startedEnd != 0) {
      throw std::runtime_error("the image's Wine session could not start: " +
                               ReadText(WineFolder(image.Root()) / kFailureFile));
    }
    std::this_thread::sleep_for(5ms);
  }
  throw std::runtime_error("the image's Wine session did not come up in " +
                           std::to_string(std::chrono::seconds(kSessionPatience).count()) + " s");
}

int RunSession(const fs::path& root) {
  const auto image = device::Image::Open(root);
  if (!image || !image->ConsoleOf()) return 2;
  // The session runs no program: it watches the image's programs as the device command does.
  device::Console& console = *image->ConsoleOf();
  const fs::path folder = WineFolder(root);
  const fs::path record = folder / kSessionFile;
  const Record self{device::SelfProcess(), "-"};
  struct sigaction end {};
  end.sa_handler = AskEnd;
  sigemptyset(&end.sa_mask);
  ::sigaction(SIGTERM, &end, nullptr);
  fs::create_directories(folder);
  {
    device::Console::Held held(console.Lock());
    const auto current = ReadRecord(record);
    if (current && device::ProcessRuns(current->session)) return 0;  // another session runs
    WriteRecord(record, self);
  }
  struct stat rootInfo {};
  ::stat(root.c_str(), &rootInfo);
  std::string display;
  pid_t screen = -1;
  try {
    const fs::path prefix = ImagePrefix(*image);
    // What of Wine still runs on the prefix is no session's: a session killed before its end left
    // it, or a start of Wine's own outside the device. It would keep this session's server out.
    EndWineProcesses(prefix);
    screen = StartVirtualScreen(display);
    ChildOptions options;
    options.environment = WineEnvironment(prefix);
    options.quiet = true;
    // Persistent: the session, not the server, decides when it ends. The server goes into the
    // background once it takes connections, so that no program starts a server of its own first.
    const int started = RunChild(WineServer(), {"-p"}, options);
    if (started != 0) throw std::runtime_error("Wine's server did not start (status " + std::to_string(started) + ")");
  } catch (const std::exception& error) {
    std::ofstream(folder / kFailureFile) << error.what();
    device::Console::Held held(console.Lock());
    fs::remove(record);
    if (screen > 0) End(screen);
    return 1;
  }
  {
    device::Console::Held held(console.Lock());
    // Each session starts the log of Wine's errors afresh.
    std::ofstream(WineLog(*image), std::ios::trunc).flush();
    WriteRecord(record, {self.session, display});
  }
  auto idleSince = std::chrono::steady_clock::now();
  bool screenGone = false;
  for (;;) {
    std::this_thread::sleep_for(kLook);
    struct stat now {};
    const bool deleted =
        ::stat(root.c_str(), &now) != 0 || now.st_dev != rootInfo.st_dev || now.st_ino != rootInfo.st_ino;
    if (deleted) break;
    screenGone = Ended(screen).has_value();
    try {
      device::Console::Held held(console.Lock());
      if (!console.Processes().empty()) idleSince = std::chrono::steady_clock::now();
    } catch (const device::DeviceDamaged&) {
      // The image is being deleted, its kernel's file first, or the kernel is damaged: no
      // program of the image's can go on, and Wine's go with them.
      break;
    }
    if (endAsked || std::chrono::steady_clock::now() - idleSince >= kLinger || screenGone) {
      device::Console::Held held(console.Lock());
      WriteRecord(folder / kEndingFile, {self.session, display});
      fs::remove(record);
      break;
    }
  }
  EndWineProcesses(ImagePrefixPath(root));
  if (!screenGone) End(screen);
  std::error_code error;
  fs::remove(folder / kEndingFile, error);
  return 0;
}

int EndSession(const fs::path& root) {
  const auto image = device::Image::Open(root);
  if (!image || !image->ConsoleOf()) return 2;
  device::Console& console = *image->ConsoleOf();
  // The session that runs, and the one that its programs' end is ending already.
  std::vector<Record> sessions;
  {
    device::Console::Held held(console.Lock());
    for (const char* file : {kSessionFile, kEndingFile}) {
      if (auto record = ReadRecord(WineFolder(root) / file)) sessions.push_back(*record);
    }
  }
  const auto until = std::chrono::steady_clock::now() + kEndPatience;
  for (const Record& session : sessions) {
    if (device::ProcessRuns(session.session)) ::kill(session.session.pid, SIGTERM);
    while (device::ProcessRuns(session.session)) {
      if (std::chrono::steady_clock::now() >= until) return 1;
      std::this_thread::sleep_for(10ms);
    }
  }
  return 0;
}

}  // namespace agent
