// Host processes for the image's programs.
#include "host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <system_error>

#include "device/kernel/kernel.h"

namespace tool {
namespace {

class SpawnActions {
 public:
  SpawnActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_init");
    }
  }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // Opened in the child, so that the tool holds no descriptor of it and a program sees the file
  // from its start.
  void OpenAs(int descriptor, const std::filesystem::path& file, int flags) {
    if (const int error = ::posix_spawn_file_actions_addopen(&actions_, descriptor, file.c_str(), flags, 0);
        error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_addopen");
    }
  }

  // The descriptor stays open in the program, close-on-exec in the tool though it is.
  void Inherit(int fd) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, fd, fd); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_adddup2");
    }
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Whether the program is a script: a file that starts with "#!".
bool IsScript(const std::string& opened) {
  const device::HostFile file(::open(opened.c_str(), O_RDONLY | O_CLOEXEC));
  char start[2] = {};
  return file && ::read(file.Fd(), start, sizeof start) == 2 && start[0] == '#' && start[1] == '!';
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawnattr_init");
    }
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  void StartDefault(const std::vector<int>& signals) {
    if (signals.empty()) return;
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    ::posix_spawnattr_setsigdefault(&attributes_, &set);
    AddFlags(POSIX_SPAWN_SETSIGDEF);
  }

  // A group of its own, not a session: the host's scheduler gives each new session a group of its
  // own (autogroup), whose first run waits behind the host's other work, milliseconds for every
  // launch on a busy host; a group alone keeps the terminal's signals away all the same.
  void OwnGroup() {
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    AddFlags(POSIX_SPAWN_SETPGROUP);
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  void AddFlags(short flags) {
    short current = 0;
    ::posix_spawnattr_getflags(&attributes_, &current);
    ::posix_spawnattr_setflags(&attributes_, static_cast<short>(current | flags));
  }
  posix_spawnattr_t attributes_;
};

}  // namespace

int WaitForEnd(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

pid_t Spawn(const ProgramFile& executable, const std::vector<std::string>& arguments, const SpawnOptions& options) {
  // The kernel opens the program through the descriptor that was checked before it closes the
  // tool's descriptors in the program, so a program inherits none of them. A script is the
  // exception: its interpreter opens it again by the path it was started from, which must stay
  // open for that.
  const std::string opened = "/proc/self/fd/" + std::to_string(executable.file.Fd());
  SpawnActions actions;
  if (IsScript(opened)) actions.Inherit(executable.file.Fd());
  if (options.detached) {
    actions.OpenAs(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.OpenAs(STDOUT_FILENO, "/dev/null", O_WRONLY);
    actions.OpenAs(STDERR_FILENO, "/dev/null", O_WRONLY);
  } else if (options.input) {
    actions.OpenAs(STDIN_FILENO, *options.input, O_RDONLY);
  }
  SpawnAttributes attributes;
  attributes.StartDefault(options.startDefault);
  if (options.detached) attributes.OwnGroup();

  std::vector<std::string> words{executable.hostPath.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const device::ExecWords exec(std::move(words), options.environment);

  // What the tool has written so far comes before what the program writes.
  std::cout.flush();
  std::fflush(stdout);

  pid_t child = 0;
  if (const int error =
          ::posix_spawn(&child, opened.c_str(), actions.get(), attributes.get(), exec.Argv(), exec.Envp());
      error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + executable.hostPath.string());
  }
  return child;
}

}  // namespace tool
