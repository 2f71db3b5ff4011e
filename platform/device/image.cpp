// A device image on the host: its layout, its path mapping and its locked state.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "device.h"
#include "kernel/console.h"
#include "kernel/core.h"
#include "log.h"

using namespace std::string_view_literals;

namespace device {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStateFile = "state";

[[noreturn]] void ThrowFileError(int error, std::string_view what, const fs::path& folder, std::string_view name) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + (folder / name).string());
}

std::string ReadOwnFile(const fs::path& folder, std::string_view name) {
  const HostFile file = OpenOwnFile(folder, name, O_RDONLY);
  if (!file) ThrowFileError(file.Error(), "cannot read", folder, name);
  auto text = ReadAll(file);
  if (!text) ThrowFileError(errno, "cannot read", folder, name);
  return std::move(*text);
}

// The spare copy of an own file, opened for writing in the platform's folder, and the size of
// what an earlier write left in it. Whatever else stands at its name (a link placed there, or no
// file at all) is removed and a file made afresh.
struct Spare {
  HostFile file;
  off_t size = 0;
};

Spare OpenSpare(const HostFile& own, const fs::path& folder, const std::string& spare) {
  HostFile file(::openat(own.Fd(), spare.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  struct stat info {};
  if (file && ::fstat(file.Fd(), &info) == 0 && S_ISREG(info.st_mode)) return {std::move(file), info.st_size};
  if (::unlinkat(own.Fd(), spare.c_str(), 0) != 0 && errno != ENOENT)
    ThrowFileError(errno, "cannot write", folder, spare);
  file = HostFile(::openat(own.Fd(), spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) ThrowFileError(file.Error(), "cannot write", folder, spare);
  return {std::move(file), 0};
}

// Writes the whole text into the file from its start, and cuts off what an older, longer text
// left behind it. The spare is written under the image's lock alone, so its size is the one it
// was opened with.
void WriteInPlace(const Spare& spare, const fs::path& folder, const std::string& name, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = ::pwrite(spare.file.Fd(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) ThrowFileError(put < 0 ? errno : EIO, "cannot write", folder, name);
    done += static_cast<size_t>(put);
  }
  if (static_cast<size_t>(spare.size) > text.size() &&
      ::ftruncate(spare.file.Fd(), static_cast<off_t>(text.size())) != 0) {
    ThrowFileError(errno, "cannot write", folder, name);
  }
}

// The new text goes into the file's spare copy beside it, which then changes places with the file
// in one step: a writer stopped anywhere leaves the whole old text or the whole new one. The spare
// keeps its blocks from one write to the next; a store that discards the blocks that a replaced
// file gives up, and allocates a new file's at its rename, would otherwise make each write cost a
// pass more than all the rest of its work. Both are reached in the platform's folder, through no
// link.
void WriteOwnFileAtomically(const fs::path& folder, std::string_view name, const std::string& text) {
  const std::string spare = std::string(name) + ".new";
  const HostFile own = OpenOwnFile(folder, "", O_RDONLY | O_DIRECTORY);
  if (!own) ThrowFileError(own.Error(), "cannot write", folder, spare);
  WriteInPlace(OpenSpare(own, folder, spare), folder, spare, text);
  const std::string file(name);
  if (::renameat2(own.Fd(), spare.c_str(), own.Fd(), file.c_str(), RENAME_EXCHANGE) == 0) return;
  // The first write of a file, or a store that cannot exchange names, renames the spare into place.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) ThrowFileError(errno, "cannot replace", folder, name);
  if (::renameat(own.Fd(), spare.c_str(), own.Fd(), file.c_str()) != 0)
    ThrowFileError(errno, "cannot replace", folder, name);
}

// A state that its own reader would refuse is never written: the change that made it fails.
void WriteState(const fs::path& folder, const State& state) {
  const std::string text = SerializeState(state);
  if (!ParseState(text)) throw std::logic_error("a change would leave the device state unreadable; it is not made");
  WriteOwnFileAtomically(folder, kStateFile, text);
}

State ParseStored(const fs::path& folder) {
  auto state = ParseState(ReadOwnFile(folder, kStateFile));
  if (!state) throw std::runtime_error("the device state " + (folder / kStateFile).string() + " is damaged");
  return *state;
}

}  // namespace

// What every Image of one folder shares in a process: the lock, the kernel, and the copy of the
// state last read or written, which stays good while the kernel's change counter stands.
class ImageStore {
 public:
  explicit ImageStore(fs::path folder) : folder_(std::move(folder)) {}

  // One store per folder in a process, so that its kernel is mapped once.
  static std::shared_ptr<ImageStore> For(const fs::path& folder) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<ImageStore>> stores;
    std::lock_guard guard(mutex);
    auto& slot = stores[folder];
    auto store = slot.lock();
    if (!store) {
      store = std::make_shared<ImageStore>(folder);
      slot = store;
    }
    return store;
  }

  Kernel* KernelOf() {
    Open();
    return kernel_ ? &*kernel_ : nullptr;
  }
  Console* ConsoleOf() {
    Open();
    return console_ ? &*console_ : nullptr;
  }
  kernel::Core* CoreOf() {
    Open();
    return core_.get();
  }

  State Read() {
    kernel::Core* core = CoreOf();
    if (core) {
      std::lock_guard guard(cacheMutex_);
      if (cached_ && cachedVersion_ == StateVersion()) return *cached_;
    }
    ImageLock::Held held(*lock_);
    return ReadHeld();
  }

  ClockSetting Clock() {
    kernel::Core* core = CoreOf();
    if (core) {
      std::lock_guard guard(cacheMutex_);
      if (cached_ && cachedVersion_ == StateVersion()) return cached_->clock;
    }
    return Read().clock;
  }

  void Update(const std::function<void(State&)>& change) {
    kernel::Core* core = CoreOf();
    ImageLock::Held held(*lock_);
    State state = ReadHeld();
    change(state);
    // Bumped before the write, so that a writer killed in the middle leaves every copy to be read
    // again rather than a counter that stands.
    if (core) kernel::Shared(core->Look(held).stateVersion).fetch_add(1);
    WriteState(folder_, state);
    if (!core) return;
    {
      std::lock_guard guard(cacheMutex_);
      cached_ = std::move(state);
      cachedVersion_ = StateVersion();
    }
    // A change of the clock's speed or of a setting may decide a wait.
    core->Notify(held);
  }

 private:
  // The kernel is attached once a process first needs it; an attach that fails (a damaged
  // kernel) is tried again at the next need, so that every call says so.
  void Open() {
    // Once opened, never the mutex again: the kernel's own callbacks come here with the image's
    // lock held, which an attach takes under the mutex.
    if (opened_.load(std::memory_order_acquire)) return;
    std::lock_guard guard(openMutex_);
    if (opened_.load()) return;
    if (!lock_) lock_ = ImageLock::Of(folder_);
    core_ = kernel::Core::Attach(folder_, lock_);
    if (!core_) {
      opened_.store(true, std::memory_order_release);  // a read-only image: no kernel
      return;
    }
    core_->clock = [this](ImageLock::Held&) { return Clock(); };
    // A drive that ends, its driver done or gone, leaves the clock where it stood.
    core_->anchor = [this](ImageLock::Held&, DeviceTime at) {
      Update([&](State& state) {
        state.clock.base = std::min(at, CalendarEnd());
        state.clock.since = std::chrono::system_clock::now();
      });
    };
    kernel_.emplace(*core_);
    console_.emplace(*core_);
    opened_.store(true, std::memory_order_release);
  }

  uint64_t StateVersion() const { return kernel::Shared(core_->Unlooked().stateVersion).load(); }

  // With the lock held: the copy when it is current, else the file.
  State ReadHeld() {
    const uint64_t version = core_ ? StateVersion() : 0;
    {
      std::lock_guard guard(cacheMutex_);
      if (core_ && cached_ && cachedVersion_ == version) return *cached_;
    }
    State state = ParseStored(folder_);
    if (core_) {
      std::lock_guard guard(cacheMutex_);
      cached_ = state;
      cachedVersion_ = version;
    }
    return state;
  }

  fs::path folder_;
  std::mutex openMutex_;
  std::atomic<bool> opened_{false};
  std::shared_ptr<ImageLock> lock_;
  // Declared before the interfaces that use it, so that it goes after them.
  std::unique_ptr<kernel::Core> core_;
  std::optional<Kernel> kernel_;
  std::optional<Console> console_;
  std::mutex cacheMutex_;
  std::optional<State> cached_;
  uint64_t cachedVersion_ = 0;
};

Image::Image(fs::path root) : root_(std::move(root)), store_(ImageStore::For(root_ / kStateFolder)) {}

std::optional<Image> Image::Open(const fs::path& dir) {
  std::error_code error;
  const fs::path root = fs::canonical(dir, error);
  if (error || !fs::is_regular_file(root / kStateFolder / kStateFile, error)) return std::nullopt;
  return Image(root);
}

std::optional<Image> Image::OfExecutable(const fs::path& executable) {
  std::error_code error;
  // An executable that has gone (the host names it "... (deleted)") is on no image.
  if (!executable.is_absolute() || !fs::exists(executable, error)) return std::nullopt;
  // The folders above a path with neither a link nor a dot in it have none either: each needs
  // one look for a state. The path is taken apart as a string, which costs a start less.
  const std::string ownState = "/" + std::string(kStateFolder) + "/" + std::string(kStateFile);
  std::string dir = executable.native();
  while (dir.size() > 1) {
    const size_t slash = dir.rfind('/');
    dir.resize(slash == 0 ? 1 : slash);
    const std::string state = (dir.size() > 1 ? dir : std::string()) + ownState;
    struct stat info {};
    if (::stat(state.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return Image(dir);
  }
  return std::nullopt;
}

bool Image::Create(const fs::path& dir, DeviceTime clock) {
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_empty(dir, error)) return false;
  fs::create_directories(dir / kStateFolder);
  for (std::u16string_view folder : {kProgramFolder, kStartupFolder, kCardFolder}) {
    std::u16string relative(folder.substr(1));
    for (auto& c : relative) {
      if (c == u'\\') c = u'/';
    }
    fs::create_directories(dir / ToUtf8(relative));
  }
  State state;
  state.clock.base = clock;
  state.clock.since = std::chrono::system_clock::now();
  WriteState(dir / kStateFolder, state);
  std::ofstream(dir / kStateFolder / kLogFileName, std::ios::app);
  return true;
}

std::optional<fs::path> Image::HostPath(std::u16string_view devicePath) const {
  const auto relative = StorePath(devicePath);
  if (!relative) return std::nullopt;
  return relative->empty() ? root_ : root_ / *relative;
}

std::optional<fs::path> Image::StorePath(std::u16string_view devicePath) {
  if (devicePath.empty() || devicePath.front() != u'\\') return std::nullopt;
  std::vector<std::u16string_view> parts;
  while (!devicePath.empty()) {
    devicePath.remove_prefix(1);
    const size_t end = devicePath.find(u'\\');
    const std::u16string_view part = devicePath.substr(0, end);
    devicePath.remove_prefix(end == std::u16string_view::npos ? devicePath.size() : end);
    if (part.find_first_of(u"/:\0"sv) != std::u16string_view::npos) return std::nullopt;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // The platform's own folder is no part of the store, in any case of its name.
  if (!parts.empty() && SameIgnoringCase(ToUtf8(parts.front()), kStateFolder)) return std::nullopt;
  fs::path relative;
  for (auto part : parts) relative /= ToUtf8(part);
  return relative;
}

bool Image::OnCard(std::u16string_view devicePath) {
  const auto relative = StorePath(devicePath);
  return relative && !relative->empty() && SameIgnoringCase(relative->begin()->string(), ToUtf8(kCardFolder.substr(1)));
}

std::optional<std::u16string> Image::DevicePath(const fs::path& hostPath) const {
  const fs::path relative = hostPath.lexically_normal().lexically_relative(root_);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::u16string path;
  for (const auto& part : relative) {
    if (part == ".") continue;
    path += u'\\';
    path += ToUtf16(part.string());
  }
  return path.empty() ? u"\\" : path;
}

fs::path Image::LogPath() const { return root_ / kStateFolder / kLogFileName; }
HostFile Image::OpenLog(int flags) const { return OpenOwnFile(root_ / kStateFolder, kLogFileName, flags); }
fs::path Image::StatePath() const { return root_ / kStateFolder / kStateFile; }

State Image::Read() const { return store_->Read(); }

ClockSetting Image::Clock() const { return store_->Clock(); }

void Image::UpdateWith(const std::function<void(State&)>& change) const { store_->Update(change); }

// The clock of kernel objects found damaged is never read: the state's runs for what is said
// from then on, such as the end of the program that found them.
DeviceTime Image::Now() const {
  const auto stateNow = [this] { return store_->Clock().Now(); };
  if (kernel::Core* core = store_->CoreOf(); core && !core->FoundDamaged()) return core->Now(stateNow);
  return stateNow();
}

Kernel* Image::KernelOf() const { return store_->KernelOf(); }

Console* Image::ConsoleOf() const { return store_->ConsoleOf(); }

}  // namespace device
