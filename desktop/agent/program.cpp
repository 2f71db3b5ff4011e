// The run of a program under Wine, with the agent as the program on the device.
#include "program.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "channel/wire.h"
#include "coredll/module.h"
#include "device.h"
#include "device/kernel/kernel.h"
#include "host.h"
#include "session.h"

namespace agent {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a program that has said its end may take to leave Wine.
constexpr auto kEndPatience = 10s;

// The user the device gives the program, as the stand-in's programs choose theirs: nobody for a
// launch of the device's own; a person at a terminal, whose X display shows the program's
// windows; else the script on standard input, which the stand-in's user reads here.
channel::User ChooseUser() {
  const char* forced = std::getenv("DEVICE_USER");
  if (forced && std::string_view(forced) == "none") return channel::User::Nobody;
  const bool scripted = forced && std::string_view(forced) == "script";
  if (!scripted && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return channel::User::Display;
    std::fprintf(stderr,
                 "%s: no X display here (DISPLAY is not set), so the program's windows are on the device's virtual "
                 "screen: give its actions a line at a time (show, click ID, answer yes, ...)\n",
                 std::string(device::kCommandName).c_str());
  }
  ::setenv("DEVICE_USER", "script", 1);
  return channel::User::Script;
}

// Wine's process of the program, whose end is seen once.
class WineChild {
 public:
  explicit WineChild(pid_t pid) : pid_(pid) {}
  bool Gone() {
    if (!status_) status_ = Ended(pid_);
    return status_.has_value();
  }
  int Finish() {
    if (!status_) status_ = WaitOrKill(pid_, kEndPatience);
    return *status_;
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// A connection of the program's: the first question on it says which it is, with the token.
struct Connection {
  Connection(std::unique_ptr<SocketStream> socket,
             const std::function<channel::Writer(Connection&, channel::Kind, channel::Reader&)>& answer)
      : stream(std::move(socket)), link(*stream, [this, answer](channel::Kind kind, channel::Reader& question) {
          return answer(*this, kind, question);
        }) {}
  std::unique_ptr<SocketStream> stream;
  channel::Link link;
  std::optional<channel::Role> role;
};

// Waits, as a participant that holds up no driven clock, for the program's next question.
void AwaitQuestion(int fd) {
  device::Kernel& kernel = device::Program::CurrentKernel();
  std::atomic<bool> asked = false;
  std::thread watcher([&] {
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    asked = true;
    kernel.Wake();
  });
  {
    device::Kernel::Held held(kernel.Lock());
    kernel.Await(held, std::nullopt, [&] { return asked.load(); });
  }
  watcher.join();
}

class Run {
 public:
  Run(const device::Image& image, const fs::path& program, const std::vector<std::string>& arguments,
      const fs::path& agentPath)
      : image_(image), user_(ChooseUser()), device_(user_) {
    const std::string session = JoinSession(image, agentPath);
    const char* own = std::getenv("DISPLAY");
    const std::string display = user_ == channel::User::Display ? std::string(own) : session;
    ChildOptions options;
    // The phone's libraries are in its \Windows, as on the phone, where Wine looks for them too.
    options.environment = WineEnvironment(ImagePrefix(image));
    options.environment.insert(options.environment.end(),
                               {"WINEPATH=D:\\Windows", "DISPLAY=" + display,
                                std::string(channel::kAddressVariable) + "=" + listener_.Address()});
    options.folder = program.parent_path();
    // Wine's own processes that the program's start brings up (its services, its desktop) take
    // the program's standard streams and outlive it: none of the agent's reaches them. What the
    // program has to say comes over the channel.
    options.quiet = true;
    options.errors = WineLog(image);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    wine_.emplace(StartChild(WineLoader(), words, options));
  }

  // Serves the program to its end: the agent's exit status, as the program's.
  int Serve() {
    if (!Connect()) return Gone();
    while (!device_.ExitCode()) {
      if (device_.WaitsBetweenQuestions()) AwaitQuestion(main_->stream->Fd());
      if (!main_->link.ServeOne()) return Gone();
    }
    wine_->Finish();
    coredll::EndProgram(*device_.ExitCode());
  }

  // Ends the program that the device cannot go on with.
  [[noreturn]] void Abandon(const std::string& why) {
    device::Complain(device::Program::Name() + " under Wine: " + why);
    wine_.reset();  // its process ends with the agent
    coredll::EndProgram(2);
  }

 private:
  channel::Writer Answer(Connection& connection, channel::Kind kind, channel::Reader& question) {
    if (!connection.role) return Hello(connection, kind, question);
    return connection.role == channel::Role::Main ? device_.AnswerMain(kind, question)
                                                  : device_.AnswerCallback(kind, question);
  }

  channel::Writer Hello(Connection& connection, channel::Kind kind, channel::Reader& question) {
    const std::u16string token = question.Text();
    const uint32_t role = question.U32();
    if (kind != channel::Kind::Hello || !question.Ok() || token != listener_.Token() ||
        role > static_cast<uint32_t>(channel::Role::Callbacks)) {
      throw BadQuestion(kind);
    }
    connection.role = static_cast<channel::Role>(role);
    channel::Writer answer;
    if (connection.role == channel::Role::Main) {
      answer.Text(device::Program::DevicePath()).U32(static_cast<uint32_t>(user_));
    }
    return answer;
  }

  // Takes the program's two connections, each once it has said which it is.
  bool Connect() {
    const auto answer = [this](Connection& c, channel::Kind kind, channel::Reader& question) {
      return Answer(c, kind, question);
    };
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < 2; ++i) {
      auto socket = listener_.Accept([this] { return wine_->Gone(); });
      if (!socket) return false;
      connections.push_back(std::make_unique<Connection>(std::move(socket), answer));
    }
    while (!connections[0]->role || !connections[1]->role) {
      pollfd ready[2] = {{connections[0]->stream->Fd(), POLLIN, 0}, {connections[1]->stream->Fd(), POLLIN, 0}};
      if (::poll(ready, 2, 5) < 0 && errno != EINTR) return false;
      for (size_t i = 0; i < 2; ++i) {
        if ((ready[i].revents & (POLLIN | POLLHUP)) && !connections[i]->link.ServeOne()) return false;
      }
      if (wine_->Gone()) return false;
    }
    if (connections[0]->role == connections[1]->role) throw BadQuestion(channel::Kind::Hello);
    if (connections[0]->role != channel::Role::Main) std::swap(connections[0], connections[1]);
    main_ = std::move(connections[0]);
    callbacks_ = std::move(connections[1]);
    device_.Connect(main_->link, callbacks_->link);
    return true;
  }

  // The program went without saying its end: it crashed, or Wine ended it. Nothing of it is
  // logged that it did not do.
 public:
  int Gone() {
    const int status = wine_->Finish();
    if (!main_) {
      device::Complain(device::Program::Name() + " ended under Wine before it reached the device (status " +
                       std::to_string(status) + "; Wine's errors are in " + WineLog(image_).string() + ")");
    }
    device::Program::Detach();
    return status;
  }

 private:
  const device::Image& image_;
  channel::User user_;
  Device device_;
  Listener listener_;
  std::optional<WineChild> wine_;
  std::unique_ptr<Connection> main_;
  std::unique_ptr<Connection> callbacks_;
};

}  // namespace

int RunProgram(const fs::path& root, const std::string& devicePath, const std::vector<std::string>& arguments,
               const fs::path& agent) {
  const auto image = device::Image::Open(root);
  const std::u16string path = device::ToUtf16(devicePath);
  const auto host = image ? image->HostPath(path) : std::nullopt;
  if (!host) {
    std::fprintf(stderr, "device-agent: no program %s on a device image at %s\n", devicePath.c_str(), root.c_str());
    return 2;
  }
  // A full store fails the write, as on the phone, rather than ending the agent.
  std::signal(SIGXFSZ, SIG_IGN);
  // The agent is the program on the device, and ends as a program of the stand-in's does: damage
  // that the device finds later ends it in a line with status 2. An image that cannot take the
  // program is said so in one line, and the program never starts under Wine.
  device::Program::OnEnd(coredll::EndProgram);
  const std::u16string name = path.substr(path.rfind(u'\\') + 1);
  if (!device::Guarded(device::ToUtf8(name) + " cannot start", false, [&] {
        device::Program::AttachTo(*image, path);
        device::Program::Start();
        return true;
      })) {
    return 2;
  }
  std::unique_ptr<Run> run;
  try {
    run = std::make_unique<Run>(device::Program::CurrentImage(), *host, arguments, agent);
  } catch (const std::exception& error) {
    device::Complain(device::Program::Name() + " cannot start under Wine: " + error.what());
    coredll::EndProgram(2);
  }
  try {
    return run->Serve();
  } catch (const ProgramGone&) {
    return run->Gone();
  } catch (const std::exception& error) {
    run->Abandon(error.what());
  }
}

}  // namespace agent
