// The program that this process runs, its log and its complaints.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "device.h"
#include "kernel/kernel.h"
#include "log.h"

namespace device {
namespace {

struct Attachment {
  std::optional<Image> image;
  std::u16string devicePath;
  LoggedProcess process;  // as the program's lines name it
  void (*end)(int exitCode) = nullptr;
};

Attachment& Current() {
  static Attachment attachment;
  return attachment;
}

// The log file that this process appends to, opened at its first line and kept open to its end.
//
// Every line is one write(2) of the whole line to a descriptor opened with O_APPEND, so lines of
// programs running at once never interleave. The file is bounded by rotation: before a line is
// written, one fstat(2) tells the file's size; once it has reached kLogFileBytes, the writer takes
// flock(2) on that file and, if the file still stands at the log's path, renames it to the
// previous log (dropping the one before), then opens the log's path afresh. A writer that holds a
// file rotated by another finds it full too, takes the same lock, sees that the path names another
// file and only reopens. So a pass pays one fstat a line, and rotation costs one rename in each
// kLogFileBytes of log; a line is lost only if it is written into a file at the moment that file
// is rotated away for the second time.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // 0 once the line is written whole, else the errno value that says why it is not. The image's
  // root is compared as a string, and the log's path made only when the image changes: a pass
  // writes a dozen lines, and taking a path apart costs more than writing a line.
  int Append(const Image& image, const std::string& line) {
    const std::lock_guard hold(mutex_);
    if (image.Root().native() != root_) {
      Close();
      root_ = image.Root().native();
      path_ = image.LogPath();
    }
    if (fd_ < 0) {
      if (const int error = Reopen()) return error;
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && info.st_size >= kLogFileBytes) {
      if (const int error = Rotate(info)) return error;
    }
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) return 0;
    return written < 0 ? errno : EIO;
  }

 private:
  // Reached with no link followed, as every file of the platform's own folder is.
  int Reopen() {
    HostFile file = OpenOwnFile(path_.parent_path(), path_.filename().string(), O_WRONLY | O_APPEND | O_CREAT);
    const int error = file.Error();
    Close();
    fd_ = file.Release();
    return fd_ >= 0 ? 0 : error;
  }

  int Rotate(const struct stat& full) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    struct stat standing {};
    if (::stat(path_.c_str(), &standing) == 0 && standing.st_dev == full.st_dev && standing.st_ino == full.st_ino) {
      std::filesystem::path previous = path_;
      previous += kPreviousLogSuffix;
      ::rename(path_.c_str(), previous.c_str());
    }
    // Closing the full file's descriptor lets its lock go.
    return Reopen();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::mutex mutex_;  // the program's threads log too
  std::string root_;
  std::filesystem::path path_;
  int fd_ = -1;
};

LogFile& OpenLog() {
  static LogFile log;
  return log;
}

std::string FileName(std::u16string_view devicePath) {
  const size_t slash = devicePath.rfind(u'\\');
  return ToUtf8(slash == std::u16string_view::npos ? devicePath : devicePath.substr(slash + 1));
}

}  // namespace

bool Program::Attach() {
  char link[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
  if (length <= 0 || static_cast<size_t>(length) == sizeof link) return false;
  const std::filesystem::path executable(std::string(link, static_cast<size_t>(length)));
  auto image = Image::OfExecutable(executable);
  if (!image) return false;
  // The kernel names a process's executable by its resolved path: no link is left to follow.
  auto devicePath = image->DevicePath(executable);
  if (!devicePath) return false;
  Current().image = *image;
  Current().devicePath = std::move(*devicePath);
  Current().process = {FileName(Current().devicePath), 0};
  return true;
}

namespace {

// A program is a process of its device: its kernel objects are its until it ends, and its lines
// carry the number of its start. Until the kernel has given it, they carry the one that the
// launch line names: a program that finds the kernel damaged still ends on its launch's number.
void Enter() {
  Attachment& current = Current();
  current.process.number = HandedStartNumber();
  if (Kernel* kernel = current.image->KernelOf()) {
    kernel->EnterProcess(ToUtf16(current.process.program));
    current.process.number = kernel->ProcessNumber();
  }
}

}  // namespace

void Program::AttachTo(const Image& image, std::u16string devicePath) {
  Current().image = image;
  Current().devicePath = std::move(devicePath);
  Current().process = {FileName(Current().devicePath), 0};
  Enter();
}

void Program::Detach() {
  if (!Current().image) return;
  if (Kernel* kernel = Current().image->KernelOf()) kernel->LeaveProcess();
}

Kernel& Program::CurrentKernel() {
  Kernel* kernel = CurrentImage().KernelOf();
  if (!kernel) throw std::runtime_error("the device's kernel cannot be written: the image is read-only");
  return *kernel;
}

bool Program::Attached() { return Current().image.has_value(); }

const Image& Program::CurrentImage() {
  if (!Current().image) throw std::logic_error("the program runs on no device");
  return *Current().image;
}

const std::u16string& Program::DevicePath() { return Current().devicePath; }

std::string Program::Name() { return Current().process.program; }

const LoggedProcess& Program::Process() { return Current().process; }

std::string StandardInputName() {
  namespace fs = std::filesystem;
  struct stat info {};
  std::error_code error;
  const fs::path file = fs::read_symlink("/proc/self/fd/0", error);
  if (error || ::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink == 0 ||
      !file.is_absolute()) {
    return "<stdin>";
  }
  const fs::path relative = file.lexically_proximate(fs::current_path(error));
  return !error && !relative.empty() && *relative.begin() != ".." ? relative.string() : file.string();
}

void LogTo(const Image& image, const LoggedProcess& process, std::string_view text) {
  if (OpenLog().Append(image, FormatLogLine(image.Now(), process, text)) != 0) {
    Complain("the device log could not be written");
  }
}

void LogOrThrow(const Image& image, const LoggedProcess& process, std::string_view text) {
  if (const int error = OpenLog().Append(image, FormatLogLine(image.Now(), process, text))) {
    throw std::system_error(error, std::generic_category(), "cannot write " + image.LogPath().string());
  }
}

void Program::OnEnd(void (*end)(int exitCode)) { Current().end = end; }

void OnDamage(const DeviceDamaged& damage) noexcept {
  static std::atomic<bool> ending{false};
  if (!Current().end) {
    Complain(damage.what());
    return;
  }
  // The first thread to find the damage ends the program; the end's own calls, and other threads
  // meanwhile, only fail.
  if (ending.exchange(true)) return;
  Complain(Program::Name() + " cannot go on: " + damage.what());
  Current().end(2);
}

void Program::Start() {
  Enter();
  LogOrThrow(CurrentImage(), Process(), logged::kStart);
}

std::filesystem::path PreviousLogPath(const Image& image) {
  std::filesystem::path path = image.LogPath();
  path += kPreviousLogSuffix;
  return path;
}

void ClearLog(const Image& image) {
  const std::filesystem::path previous = PreviousLogPath(image);
  const HostFile folder = OpenOwnFile(previous.parent_path(), "", O_RDONLY | O_DIRECTORY);
  if (!folder || (::unlinkat(folder.Fd(), previous.filename().c_str(), 0) != 0 && errno != ENOENT)) {
    throw std::system_error(folder ? errno : folder.Error(), std::generic_category(),
                            "cannot clear " + previous.string());
  }
  // Truncated in place rather than replaced: programs that run meanwhile append to this file.
  const HostFile log = image.OpenLog(O_WRONLY | O_TRUNC | O_CREAT);
  if (!log) throw std::system_error(log.Error(), std::generic_category(), "cannot clear " + image.LogPath().string());
}

// What the program asked for does not fail for want of its log line: a line that cannot be
// logged (the state unreadable for its time, say) is complained about instead. A program that no
// start's number names (its kernel damaged before it entered, and no launcher's number handed to
// it) writes no line, which no reader could place.
void Log(std::string_view text) {
  if (!Program::Attached() || Program::Process().number == 0) return;
  Guarded("the device log", false, [&] {
    LogTo(Program::CurrentImage(), Program::Process(), text);
    return true;
  });
}

namespace {

template <class ModeAfter>
void ChangeRadio(ModeAfter modeAfter, const std::optional<LoggedProcess>& forProcess) {
  const Kernel::Held held(Program::CurrentKernel().Lock());
  const RadioChange change = Program::CurrentImage().Update([&](State& state) {
    const RadioMode before = state.radio;
    state.radio = modeAfter(before);
    return RadioChange{before, state.radio, forProcess};
  });
  if (change.before != change.after) Log(FormatRadioChange(change));
}

}  // namespace

void SwitchRadio(RadioMode mode, const std::optional<LoggedProcess>& forProcess) {
  ChangeRadio([&](RadioMode) { return mode; }, forProcess);
}

void TurnRadio(bool on, const std::optional<LoggedProcess>& forProcess) {
  ChangeRadio(
      [&](RadioMode before) {
        if (!on) return RadioMode::Off;
        return IsOn(before) ? before : RadioMode::Connectable;
      },
      forProcess);
}

void Notice(std::string_view text) {
  std::string line(kCommandName);
  line += ": ";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void Complain(std::string_view text) {
  std::string line = "platform: ";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace device
