// What the agent needs of the host: the programs it starts (Wine, its server, the virtual X
// server), its children, and the loopback socket on which its program reaches it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/wire.h"
#include "device/device.h"
#include "device/exec.h"

namespace agent {

// The first of the names found as an executable: a path, or a name looked up on PATH. nullopt
// when none is there.
std::optional<std::filesystem::path> FindExecutable(const std::vector<std::string>& names);
// The same, or a runtime_error that names what is missing and the package that brings it.
std::filesystem::path RequireExecutable(const std::vector<std::string>& names, const std::string& what);

struct ChildOptions {
  // NAME=value words set in the child's environment, over the agent's own.
  std::vector<std::string> environment;
  std::optional<std::filesystem::path> folder;  // its current folder
  // Its standard input and output are /dev/null; its standard error is the agent's, or that too,
  // or the end of a file.
  bool quiet = false;
  std::optional<std::filesystem::path> errors;
  bool detached = false;  // a session of its own, outliving the agent; else it ends with the agent
  int keepFd = -1;        // a descriptor that the child keeps, close-on-exec in the agent though it is
};

// Starts the executable with the arguments (its first argument is its path), never through a
// shell. Throws std::system_error when it cannot start.
pid_t StartChild(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const ChildOptions& options = {});
// Its exit status as a shell reports it, once it has ended; nullopt while it runs.
std::optional<int> Ended(pid_t child);
// Waits for its end, for at most the patience, and kills it after that.
int WaitOrKill(pid_t child, std::chrono::milliseconds patience);
// Runs the executable to its end; its exit status.
int RunChild(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             const ChildOptions& options = {});

// A connected socket as the channel's byte stream; closed with it.
class SocketStream final : public channel::Transport {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;
  bool Send(const uint8_t* data, size_t size) override;
  bool Receive(uint8_t* data, size_t size) override;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// The loopback port on which the agent's program connects, and the token that proves a connection
// the program's: the channel's address as the program's environment gives it ("PORT:TOKEN").
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string Address() const;
  const std::u16string& Token() const { return token_; }
  // The next connection, or nullptr once `gone` holds (looked at every few milliseconds) before one
  // comes.
  std::unique_ptr<SocketStream> Accept(const std::function<bool()>& gone);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::u16string token_;
};

}  // namespace agent
