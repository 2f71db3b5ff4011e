// The agent's children and its socket, on the host.
#include "host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace agent {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Locates host executables, starts them as children, and carries the loopback connection back from
// the program. StartChild forks and returns a pid; RunChild then blocks until it ends, while other
// callers poll with Ended or set a limit with WaitOrKill. Each of these reaps the child, so the
// status must be kept once returned, as it can't be asked for again. Listener opens the port and
// makes the token, Address joins the two for the child's environment, and Accept yields a
// SocketStream that owns its descriptor and moves whole buffers.
std::optional<fs::path> FindExecutable(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  for (const std::string& name : names) {
    if (name.find('/') != std::string::npos) {
      if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
      continue;
    }
    // With PATH "/opt/bin:/bin", the first round tries /opt/bin and drops nine characters, colon
    // included; the second finds no colon and empties the view, which ends the loop.
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
      const size_t colon = folders.find(':');
      const fs::path candidate = fs::path(folders.substr(0, colon)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
  }
  return std::nullopt;
}

// The list must hold at least one name, since the message quotes the first.
fs::path RequireExecutable(const std::vector<std::string>& names, const std::string& what) {
  if (auto found = FindExecutable(names)) return *found;
  throw std::runtime_error("no " + names.front() + " on this host: " + what +
                           " (scripts/bootstrap --desktop installs it)");
}

pid_t StartChild(const fs::path& executable, const std::vector<std::string>& arguments, const ChildOptions& options) {
  std::vector<std::string> words{executable.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Whatever allocates is built before the fork: the child has only the forking thread, and a heap
  // lock held by another thread would never be released there.
  const device::ExecWords exec(std::move(words), options.environment);
  const std::string folder = options.folder ? options.folder->string() : std::string();
  const std::string errors = options.errors ? options.errors->string() : std::string();
  // Taken before the fork, so the child can tell whether the agent died before prctl took effect.
  // No death signal would come then, so the child exits by itself.
  const pid_t parent = ::getpid();

  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + executable.string());
  if (child == 0) {
    // Only what is safe between fork and exec.
    if (options.detached) {
      ::setsid();
    } else if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (options.quiet) ::dup2(null, STDERR_FILENO);
    // Comes after the quiet redirection, so a log file wins over /dev/null, and a log that can't
    // be opened leaves the earlier choice in place.
    if (!errors.empty()) {
      const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
    }
    // Descriptor flags belong to each process, so clearing close-on-exec here leaves the agent's
    // own copy as it was.
    if (options.keepFd >= 0) ::fcntl(options.keepFd, F_SETFD, 0);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execve(exec.Argv()[0], exec.Argv(), exec.Envp());
    ::_exit(127);
  }
  // A failed chdir or exec happens in the child, so it shows later as exit status 127 and not as
  // an exception here.
  return child;
}

std::optional<int> Ended(pid_t child) {
  int raw = 0;
  const pid_t reaped = ::waitpid(child, &raw, WNOHANG);
  if (reaped != child) return std::nullopt;
  // A child killed by signal 9 gives 137; one that exits with 3 gives 3.
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

int WaitOrKill(pid_t child, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (const auto status = Ended(child)) return *status;
    std::this_thread::sleep_for(2ms);
  }
  ::kill(child, SIGKILL);
  // A child that ended just before the kill stays a zombie until this wait, so its pid can't have
  // passed to another process and its real status is still returned.
  int raw = 0;
  while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

int RunChild(const fs::path& executable, const std::vector<std::string>& arguments, const ChildOptions& options) {
  const pid_t child = StartChild(executable, arguments, options);
  int raw = 0;
  while (::waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

SocketStream::~SocketStream() { ::close(fd_); }

bool SocketStream::Send(const uint8_t* data, size_t size) {
  while (size > 0) {
    // One call may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return, where SIGPIPE would end the agent.
    const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool SocketStream::Receive(uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer has closed. The buffer may be partly filled by then, so its content
    // counts only on true.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

Listener::Listener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open the program's channel");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left zero, so the system picks a free one, and getsockname reads back which.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "cannot open the program's channel");
  }
  port_ = ntohs(address.sin_port);
  // A connection proves itself the program's with what only the program was given.
  unsigned char secret[16];
  // The destructor doesn't run when a constructor throws, so the socket is closed by hand on this
  // path too.
  if (::getrandom(secret, sizeof secret, 0) != sizeof secret) {
    ::close(fd_);
    throw std::runtime_error("cannot make the program's channel token");
  }
  for (unsigned char byte : secret) {
    // High half first: byte 0xa7 adds "a7", and 16 bytes make 32 digits.
    token_ += u"0123456789abcdef"[byte >> 4];
    token_ += u"0123456789abcdef"[byte & 15];
  }
}

Listener::~Listener() { ::close(fd_); }

std::string Listener::Address() const { return std::to_string(port_) + ":" + device::ToUtf8(token_); }

std::unique_ptr<SocketStream> Listener::Accept(const std::function<bool()>& gone) {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 5);
    if (polled > 0) {
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Small messages go out at once instead of being held back to be joined with later ones.
      const int noDelay = 1;
      ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      return std::make_unique<SocketStream>(connection);
    }
    // Asked only when the wait of 5 ms brought no connection, so one already queued is still taken
    // after the program has ended.
    if (gone()) return nullptr;
  }
}

}  // namespace agent
