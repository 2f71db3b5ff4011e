/*
 * Starts host programs with posix_spawn, their standard streams replaced by pipes or /dev/null,
 * and turns the way they end into a status. A Conversation keeps the parent's ends of three pipes:
 * input can go in piecemeal, then Finish pumps the rest through Exchange until both outputs end,
 * and only then reaps. A BackgroundProcess writes its input once, in the constructor, and discards
 * the output. In both, a reaped flag tells the destructor whether it must still kill and wait, so
 * that no zombie stays and no signal goes to a pid already given back.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace support {
namespace {

// Owns both ends of a pipe. A closed end reads as -1, so closing it again does nothing and
// Exchange can test which ends are still open.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of spawned programs; only the copies that dup2
    // puts on 0, 1 and 2 survive. A program that inherited the write end of its own input would
    // never see that input end.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(0); }
  void CloseWrite() { Close(1); }

 private:
  void Close(size_t end) {
    if (fds_[end] >= 0) ::close(fds_[end]);
    fds_[end] = -1;
  }
  std::array<int, 2> fds_{-1, -1};
};

// Feeds the input and drains both outputs together, so that no pipe fills up and stalls the
// program.
void Exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, Outcome& outcome) {
  size_t fed = 0;
  if (input.empty()) in.CloseWrite();
  for (;;) {
    std::array<pollfd, 3> polls{{{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}, {in.Write(), POLLOUT, 0}}};
    const nfds_t count = in.Write() >= 0 ? 3 : 2;
    // The end of both outputs stops the loop, not the program's exit: a child of it that still
    // holds an output keeps the loop going.
    if (out.Read() < 0 && err.Read() < 0) return;
    if (::poll(polls.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      Pipe& pipe = i == 0 ? out : err;
      if (pipe.Read() < 0 || !(polls[static_cast<size_t>(i)].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t got = ::read(pipe.Read(), buffer, sizeof buffer);
      // POLLHUP alone can still mean unread bytes, so the end is closed only once read has nothing
      // more to give.
      if (got <= 0) {
        pipe.CloseRead();
        polls[static_cast<size_t>(i)].fd = -1;
      } else {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(got));
      }
    }
    if (count == 3 && (polls[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(in.Write(), input.data() + fed, input.size() - fed);
      // With SIGPIPE ignored, a program that has closed its input shows here as a failed write;
      // the rest of the input is dropped and the outputs are still drained.
      if (put <= 0) {
        in.CloseWrite();
      } else {
        fed += static_cast<size_t>(put);
        if (fed == input.size()) in.CloseWrite();
      }
    }
  }
}

// Starts the program with the file actions given, which it consumes; in a process group of its
// own when asked. The signals that a test stops a program with take their default course in it,
// whatever the test inherited: a shell's background job has SIGINT and SIGQUIT ignored, and a
// program interrupted before it sets its own handling would take no notice.
pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
            posix_spawn_file_actions_t& actions, bool ownGroup = false) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go into the strings of `words`, which must not change or grow until the spawn is
  // done.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 makes the child's own pid the group's number, which is what KillGroup's negative pid
    // relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error instead of setting errno. The throw waits until the actions and
  // attributes are destroyed.
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "spawn " + program.string());
  return pid;
}

// An exit of 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The status as waitpid gives it.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::string& input, Group group) {
  ::signal(SIGPIPE, SIG_IGN);
  // Local on purpose: its write end closes when the constructor returns, and that is how the
  // program sees its input end.
  Pipe in;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_ = Spawn(program, args, actions, group == Group::OfItsOwn);
  in.CloseRead();
  // The input is small: it fits the pipe, so writing it never waits for the program.
  for (size_t fed = 0; fed < input.size();) {
    const ssize_t put = ::write(in.Write(), input.data() + fed, input.size() - fed);
    if (put <= 0) break;
    fed += static_cast<size_t>(put);
  }
}

BackgroundProcess::~BackgroundProcess() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  Reap(pid_);
}

void BackgroundProcess::Kill(int signal) const { ::kill(pid_, signal); }

void BackgroundProcess::KillGroup(int signal) const { ::kill(-pid_, signal); }

int BackgroundProcess::Wait() {
  if (!reaped_) {
    status_ = StatusOf(Reap(pid_));
    reaped_ = true;
  }
  return status_;
}

struct Conversation::Pipes {
  Pipe in, out, err;
};

Conversation::Conversation(const std::filesystem::path& program, const std::vector<std::string>& args)
    : pipes_(std::make_unique<Pipes>()) {
  // A program that ends before reading all of its input must not end the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes_->in.Read(), 0);
  posix_spawn_file_actions_adddup2(&actions, pipes_->out.Write(), 1);
  posix_spawn_file_actions_adddup2(&actions, pipes_->err.Write(), 2);
  pid_ = Spawn(program, args, actions);
  // The parent must drop its copies of the child's ends. With an output's write end still open
  // here, reads would never reach the end and Exchange would never return.
  pipes_->in.CloseRead();
  pipes_->out.CloseWrite();
  pipes_->err.CloseWrite();
}

Conversation::~Conversation() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  Reap(pid_);
}

void Conversation::Say(const std::string& input) {
  for (size_t fed = 0; fed < input.size();) {
    const ssize_t put = ::write(pipes_->in.Write(), input.data() + fed, input.size() - fed);
    if (put <= 0) return;
    fed += static_cast<size_t>(put);
  }
}

Outcome Conversation::Finish(const std::string& input) {
  Outcome outcome;
  // Draining comes before reaping: a program blocked on a full output pipe would never end, and
  // waitpid would wait for it forever.
  Exchange(pipes_->in, pipes_->out, pipes_->err, input, outcome);
  const int status = Reap(pid_);
  reaped_ = true;
  outcome.status = StatusOf(status);
  outcome.signalled = WIFSIGNALED(status);
  return outcome;
}

Outcome RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::string& input) {
  return Conversation(program, args).Finish(input);
}

}  // namespace support
