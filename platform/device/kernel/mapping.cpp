// The file that holds the kernel's objects: laid out, attached to and mapped, and laid out afresh.
//
// The file is laid out only while no process is attached to it: every attached process holds a
// shared lock on a file beside it (kernel.attached) for as long as it maps the area, and a layout
// takes the exclusive one, under the image's lock, or does not happen. A killed process's lock
// goes with it, so no dead program ever stands in a layout's way. A new layout is made whole in a
// file of its own, its blocks reserved on the host's store, and renamed into place: a reader
// finds the old file or the new one, and a store without room says so at the layout rather than
// by a fault later. A file cut short under a mapping, which would fault at the next read, is
// found by the fault handler, which puts zero pages in its place so that the next look finds
// the area damaged rather than the program dying of a bus error.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "device/kernel/console.h"
#include "device/kernel/core.h"
#include "device/log.h"

namespace device::kernel {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAreaFile = "kernel";
constexpr std::string_view kNewAreaFile = "kernel.new";
constexpr std::string_view kAttachedFile = "kernel.attached";

// ---- Faults in a mapping whose file was cut short --------------------------------------------

struct Mapping {
  std::atomic<char*> base{nullptr};
  std::atomic<bool> faulted{false};
};
constexpr int kMappings = 16;
Mapping mappings[kMappings];
struct sigaction previousBusAction {};

void OnBusFault(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  char* const at = static_cast<char*>(info->si_addr);
  for (Mapping& mapping : mappings) {
    char* const base = mapping.base.load();
    if (!base || at < base || at >= base + kAreaBytes) continue;
    // The faulting access goes on, on zeros; the next look finds the area damaged.
    ::mmap(base, kAreaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    mapping.faulted.store(true);
    errno = saved;
    return;
  }
  // A fault of another kind goes to what handled it before, or comes again to the default action.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
  errno = saved;
}

// The area's place among the mappings that the handler knows; -1 when there are more than it
// holds, whose faults then end the program as any other.
int Register(char* base) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
  for (int i = 0; i < kMappings; ++i) {
    char* free = nullptr;
    if (mappings[i].base.compare_exchange_strong(free, base)) {
      mappings[i].faulted.store(false);
      return i;
    }
  }
  return -1;
}

// ---- The files -------------------------------------------------------------------------------

bool ReadOnlyError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "its file is gone";
    case ELOOP:
    case EXDEV:
      return "its file is a link";
    case EISDIR:
      return "its file is a folder";
    default:
      return "its file cannot be opened: " + std::string(std::strerror(error));
  }
}

[[noreturn]] void ThrowHost(int error, std::string_view what, const fs::path& folder) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + folder.string());
}

// The file whose shared lock tells that a process is attached; read-only where the image is.
HostFile OpenAttached(const fs::path& folder) {
  HostFile attached = OpenOwnFile(folder, kAttachedFile, O_RDWR | O_CREAT);
  if (!attached && ReadOnlyError(attached.Error())) attached = OpenOwnFile(folder, kAttachedFile, O_RDONLY);
  return attached;
}

void LockFile(const HostFile& file, int operation, const fs::path& folder) {
  while (::flock(file.Fd(), operation) != 0) {
    if (errno != EINTR) ThrowHost(errno, "cannot lock the device's kernel objects in", folder);
  }
}

uint64_t NewLayoutNumber() {
  uint64_t number = 0;
  while (number == 0) {
    if (::getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
      number = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<uint64_t>(::getpid());
    }
  }
  return number;
}

// The area's header, as a layout writes it and an attach reads an older one: every layout so far
// has begun with the magic, the version and the size.
struct Header {
  uint32_t magic;
  uint32_t version;
  uint64_t size;
  uint64_t layout;
};
static_assert(offsetof(Area, magic) == offsetof(Header, magic) &&
              offsetof(Area, version) == offsetof(Header, version) && offsetof(Area, size) == offsetof(Header, size) &&
              offsetof(Area, layout) == offsetof(Header, layout));

// What stands in the kernel's place and is no file goes first: a folder with all it holds,
// reached through the folder already open so that no link leads the removal out of the image.
void ClearThePlace(const HostFile& own, const fs::path& folder) {
  struct stat standing {};
  const std::string name(kAreaFile);
  if (::fstatat(own.Fd(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(standing.st_mode)) return;
  std::error_code error;
  fs::remove_all(fs::path("/proc/self/fd") / std::to_string(own.Fd()) / name, error);
  if (error) ThrowHost(error.value(), "cannot remove the folder in the place of the device's kernel objects in", folder);
}

// Lays out an empty area in a new file and puts it in the kernel's place, whatever stands there.
// Its starts are numbered on from the highest number that the log names. The image's lock is
// held, and no process is attached.
void LayOut(const fs::path& folder) {
  const HostFile own = OpenOwnFile(folder, "", O_RDONLY | O_DIRECTORY);
  if (!own) ThrowHost(own.Error(), "cannot lay out the device's kernel objects in", folder);
  const std::string fresh(kNewAreaFile);
  ::unlinkat(own.Fd(), fresh.c_str(), 0);  // what a layout cut short left behind
  const HostFile file(::openat(own.Fd(), fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) ThrowHost(file.Error(), "cannot lay out the device's kernel objects in", folder);
  const auto fail = [&](int error, std::string_view what) {
    ::unlinkat(own.Fd(), fresh.c_str(), 0);
    ThrowHost(error, what, folder);
  };
  if (const int error = ::posix_fallocate(file.Fd(), 0, static_cast<off_t>(kAreaBytes))) {
    fail(error, "no room for the device's kernel objects in");
  }
  const Header header{kMagic, kVersion, kAreaBytes, NewLayoutNumber()};
  // A log that names the last number a start can have leaves none to go on with: the numbers
  // start again rather than the area's count being out of range from its first look.
  const uint64_t logged = LastLoggedStart(folder);
  const uint64_t lastStart = logged != UINT64_MAX ? logged : 0;
  if (::pwrite(file.Fd(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      ::pwrite(file.Fd(), &lastStart, sizeof lastStart, offsetof(Area, lastStart)) !=
          static_cast<ssize_t>(sizeof lastStart)) {
    fail(errno, "cannot lay out the device's kernel objects in");
  }
  ClearThePlace(own, folder);
  const std::string name(kAreaFile);
  if (::renameat(own.Fd(), fresh.c_str(), own.Fd(), name.c_str()) != 0) {
    fail(errno, "cannot lay out the device's kernel objects in");
  }
}

// Whether the file holds a whole area of this platform laid out by an older version of it: a
// regular file with the magic, a version below this one's and the size that its header gives.
// Any other file is for the looks to judge.
bool OlderLayout(const HostFile& file) {
  struct stat info {};
  Header header{};
  return ::fstat(file.Fd(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::pread(file.Fd(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         header.magic == kMagic && header.version >= 1 && header.version < kVersion &&
         header.size == static_cast<uint64_t>(info.st_size);
}

// Every process that holds the attached file open, found on the host rather than in an area
// that may be damaged.
std::vector<AttachedProcess> AttachedTo(const HostFile& attached) {
  struct stat wanted {};
  if (::fstat(attached.Fd(), &wanted) != 0) return {};
  std::vector<AttachedProcess> found;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const int32_t pid = std::stoi(name);
    std::error_code unreadable;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat open {};
      if (::stat(fd.path().c_str(), &open) != 0 || open.st_dev != wanted.st_dev || open.st_ino != wanted.st_ino) {
        continue;
      }
      // The asker's own look at the file is no attachment.
      if (pid == ::getpid() && fd.path().filename() == std::to_string(attached.Fd())) continue;
      // A program started from a descriptor has that for its command's name; its executable's is its own.
      std::error_code gone;
      std::string command = fs::read_symlink(process.path() / "exe", gone).filename().string();
      if (gone) std::getline(std::ifstream(process.path() / "comm"), command);
      found.push_back({pid, command});
      break;
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

}  // namespace

[[noreturn]] void ThrowDamaged(const fs::path& folder, std::string_view why) {
  throw DeviceDamaged(folder.parent_path().string() + ": the device's kernel objects are damaged (" +
                      std::string(why) + "); run '" + std::string(kCommandName) + " repair' on the image once no program runs there");
}

Core::Core(int fd, Area* area, int attached, int mapping, std::shared_ptr<ImageLock> lock, fs::path folder)
    : fd_(fd),
      area_(area),
      attached_(attached),
      mapping_(mapping),
      layout_(area->layout),
      lock_(std::move(lock)),
      folder_(std::move(folder)) {}

Core::~Core() {
  if (mapping_ >= 0) mappings[mapping_].base.store(nullptr);
  ::munmap(area_, kAreaBytes);
  ::close(fd_);
  ::close(attached_);  // lets a layout go ahead once no one else maps the area
}

std::unique_ptr<Core> Core::Attach(const fs::path& folder, std::shared_ptr<ImageLock> lock) {
  Held held(*lock);
  HostFile file = OpenOwnFile(folder, kAreaFile, O_RDWR | O_NONBLOCK);
  HostFile attached = OpenAttached(folder);
  if (!attached) {
    if (ReadOnlyError(attached.Error())) return nullptr;  // a read-only image that never had a kernel
    ThrowHost(attached.Error(), "cannot open the device's kernel objects in", folder);
  }
  if (!file && file.Error() == ENOENT) {
    // An image's first program lays its kernel out, unless processes are attached to a file that
    // is gone: they hold objects that a new file would not know.
    if (::flock(attached.Fd(), LOCK_EX | LOCK_NB) != 0) ThrowDamaged(folder, "its file is gone while programs run");
    try {
      LayOut(folder);
    } catch (const std::system_error& error) {
      if (ReadOnlyError(error.code().value())) return nullptr;
      throw;
    }
    file = OpenOwnFile(folder, kAreaFile, O_RDWR | O_NONBLOCK);
  }
  if (!file && ReadOnlyError(file.Error()) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
    return nullptr;  // a read-only image keeps its kernel as it stands and shows none
  }
  if (!file && ReadOnlyError(file.Error())) ThrowDamaged(folder, "its file cannot be written");
  if (!file) ThrowDamaged(folder, OpenFailure(file.Error()));
  // An image whose platform was upgraded holds an area of the older layout. Once no process is
  // attached to it, it is laid out afresh, as repair would, and the image runs on; while one is,
  // it is damage like any other file that this version cannot read.
  if (OlderLayout(file) && ::flock(attached.Fd(), LOCK_EX | LOCK_NB) == 0) {
    LayOut(folder);
    file = OpenOwnFile(folder, kAreaFile, O_RDWR | O_NONBLOCK);
    if (!file) ThrowDamaged(folder, OpenFailure(file.Error()));
  }
  LockFile(attached, LOCK_SH, folder);

  struct stat info {};
  if (::fstat(file.Fd(), &info) != 0) ThrowHost(errno, "cannot open the device's kernel objects in", folder);
  if (!S_ISREG(info.st_mode)) ThrowDamaged(folder, "its file is no regular file");
  if (static_cast<size_t>(info.st_size) != kAreaBytes) {
    ThrowDamaged(folder, "its file holds " + std::to_string(info.st_size) + " bytes, not " + std::to_string(kAreaBytes));
  }
  // Its pages mapped at once, in one step, rather than a fault for each as the look reads them.
  void* mapped = ::mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.Fd(), 0);
  if (mapped == MAP_FAILED) ThrowHost(errno, "cannot map the device's kernel objects in", folder);
  auto* area = static_cast<Area*>(mapped);
  const int mapping = Register(static_cast<char*>(mapped));
  std::unique_ptr<Core> core(new Core(file.Release(), area, attached.Release(), mapping, std::move(lock), folder));
  // Every table is looked over; the file stands as it was just opened.
  core->Look(held);
  if (auto why = InvalidArea(*area)) core->Damaged(*why);
  return core;
}

bool Core::Faulted() const { return mapping_ >= 0 && mappings[mapping_].faulted.load(); }

void Core::CheckStanding() {
  const HostFile file = OpenOwnFile(folder_, kAreaFile, O_RDWR | O_NONBLOCK);
  if (!file) Damaged(ReadOnlyError(file.Error()) ? "its file cannot be written" : OpenFailure(file.Error()));
  struct stat standing {};
  struct stat mapped {};
  if (::fstat(file.Fd(), &standing) != 0 || ::fstat(fd_, &mapped) != 0) {
    Damaged("its file cannot be looked at: " + std::string(std::strerror(errno)));
  }
  if (standing.st_dev != mapped.st_dev || standing.st_ino != mapped.st_ino) {
    Damaged("its file was replaced while this program had it open");
  }
  if (static_cast<size_t>(standing.st_size) != kAreaBytes) {
    Damaged("its file holds " + std::to_string(standing.st_size) + " bytes, not " + std::to_string(kAreaBytes));
  }
}

}  // namespace device::kernel

namespace device {

std::vector<AttachedProcess> LayOutAfresh(const std::filesystem::path& stateFolder) {
  const auto lock = ImageLock::Of(stateFolder);
  const ImageLock::Held held(*lock);
  const HostFile attached = kernel::OpenAttached(stateFolder);
  if (!attached) kernel::ThrowHost(attached.Error(), "cannot repair the device's kernel objects in", stateFolder);
  if (::flock(attached.Fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) kernel::ThrowHost(errno, "cannot lock the device's kernel objects in", stateFolder);
    return kernel::AttachedTo(attached);
  }
  kernel::LayOut(stateFolder);
  return {};
}

}  // namespace device
