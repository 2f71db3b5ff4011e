// device.dll: the program's connections to its agent, over the host's loopback network, which
// Wine's sockets reach. The agent listens on a port of its own and gives the program the port and
// a token that proves the connection its program's, in the environment it starts it with.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "device.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace desktop {
namespace {

struct Address {
  u_short port = 0;
  std::u16string token;
};

std::optional<Address> ChannelAddress() {
  char value[128];
  const DWORD length = GetEnvironmentVariableA(channel::kAddressVariable, value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  const std::string_view text(value, length);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  unsigned long port = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
    if (port > 65535) return std::nullopt;
  }
  const std::string_view token = text.substr(colon + 1);
  return Address{static_cast<u_short>(port), std::u16string(token.begin(), token.end())};
}

// A connected socket as the channel's byte stream; closed with it.
class SocketStream final : public channel::Transport {
 public:
  explicit SocketStream(SOCKET socket) : socket_(socket) {}
  ~SocketStream() override {
    if (readable_) WSACloseEvent(readable_);
    closesocket(socket_);
  }
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // The program's thread waits for the device as a thread waits in a message loop: its windows
  // are painted meanwhile, and answer what other programs send them. No other message of its
  // comes then: what is posted, and its timers, wait for its own loop.
  bool ServeWindowsWhileWaiting() {
    readable_ = WSACreateEvent();
    return readable_ != WSA_INVALID_EVENT && WSAEventSelect(socket_, readable_, FD_READ | FD_CLOSE) == 0;
  }

  bool Send(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const int sent = send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
      if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        Sleep(1);
        continue;
      }
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }

  bool Receive(uint8_t* data, size_t size) override {
    while (size > 0) {
      const int got = recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
      if (got < 0 && readable_ && WSAGetLastError() == WSAEWOULDBLOCK) {
        WaitServingWindows();
        continue;
      }
      if (got <= 0) return false;
      data += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  void WaitServingWindows() {
    for (;;) {
      const DWORD woken =
          MsgWaitForMultipleObjectsEx(1, &readable_, INFINITE, QS_PAINT | QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
      if (woken != WAIT_OBJECT_0 + 1) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
        DispatchMessageW(&message);
      }
    }
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(socket_, readable_, &events);
  }

  SOCKET socket_;
  WSAEVENT readable_ = nullptr;
};

std::unique_ptr<SocketStream> Connect(u_short port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  auto stream = std::make_unique<SocketStream>(s);
  // Every question is a few bytes that waits for its answer: sent at once.
  const BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0) return nullptr;
  return stream;
}

class Answerers {
 public:
  void Set(channel::Kind kind, Answerer answerer) {
    std::lock_guard hold(mutex_);
    answerers_[kind] = std::move(answerer);
  }
  channel::Writer Answer(channel::Kind kind, channel::Reader& question) {
    Answerer answerer;
    {
      std::lock_guard hold(mutex_);
      const auto found = answerers_.find(kind);
      if (found != answerers_.end()) answerer = found->second;
    }
    if (answerer) return answerer(question);
    Complain(u"the device asked a question that this program does not answer");
    return {};
  }

 private:
  Mutex mutex_;
  std::map<channel::Kind, Answerer> answerers_;
};

Answerers& AllAnswerers() {
  static Answerers answerers;
  return answerers;
}

// A connection and its side of the channel.
struct Connection {
  explicit Connection(std::unique_ptr<SocketStream> socket)
      : stream(std::move(socket)), link(*stream, [](channel::Kind kind, channel::Reader& question) {
          return AllAnswerers().Answer(kind, question);
        }) {}
  std::unique_ptr<SocketStream> stream;
  channel::Link link;
};

struct Attachment {
  Address address;
  std::unique_ptr<Connection> main;
  std::unique_ptr<Connection> callbacks;
  std::u16string programPath;
  channel::User user = channel::User::Nobody;
};

Attachment attachment;
thread_local Connection* own = nullptr;

// A program whose device has gone can do nothing the device would see: it ends as the device's
// programs end when the device is reset.
[[noreturn]] void DeviceGone() {
  TerminateProcess(GetCurrentProcess(), 2);
  for (;;) {
  }
}

std::unique_ptr<Connection> Open() {
  auto socket = Connect(attachment.address.port);
  if (!socket) return nullptr;
  return std::make_unique<Connection>(std::move(socket));
}

std::vector<uint8_t> Hello(Connection& connection, channel::Role role) {
  channel::Writer hello;
  hello.Text(attachment.address.token).U32(static_cast<uint32_t>(role));
  auto answer = connection.link.Call(channel::Kind::Hello, hello);
  if (!answer) DeviceGone();
  return std::move(*answer);
}

DWORD WINAPI ServeCallbacks(LPVOID) {
  own = attachment.callbacks.get();
  while (own->link.ServeOne()) {
  }
  DeviceGone();
}

}  // namespace

bool Attach() {
  const auto address = ChannelAddress();
  WSADATA winsock;
  if (!address || WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
    std::fputs(
        "this program runs only on a device image, started by tamrisk (see: tamrisk init --runtime wine)\n",
        stderr);
    return false;
  }
  attachment.address = *address;
  attachment.main = Open();
  attachment.callbacks = Open();
  if (!attachment.main || !attachment.callbacks) DeviceGone();
  own = attachment.main.get();
  if (!attachment.main->stream->ServeWindowsWhileWaiting()) DeviceGone();
  const std::vector<uint8_t> answer = Hello(*attachment.main, channel::Role::Main);
  channel::Reader reader(answer);
  attachment.programPath = reader.Text();
  attachment.user = static_cast<channel::User>(reader.U32());
  if (!reader.Ok()) DeviceGone();
  Hello(*attachment.callbacks, channel::Role::Callbacks);
  const HANDLE thread = CreateThread(nullptr, 0, ServeCallbacks, nullptr, 0, nullptr);
  if (!thread) DeviceGone();
  CloseHandle(thread);
  return true;
}

std::vector<uint8_t> Ask(channel::Kind kind, const channel::Writer& question) {
  if (!own) {
    std::fputs("platform: a call from a thread that the device does not know\n", stderr);
    DeviceGone();
  }
  auto answer = own->link.Call(kind, question);
  if (!answer) DeviceGone();
  return std::move(*answer);
}

void AnswerWith(channel::Kind kind, Answerer answerer) { AllAnswerers().Set(kind, std::move(answerer)); }

const std::u16string& ProgramPath() { return attachment.programPath; }

channel::User ProgramUser() { return attachment.user; }

void End(int exitCode) {
  channel::Writer code;
  code.I32(exitCode);
  Ask(channel::Kind::Exit, code);
  ExitProcess(static_cast<UINT>(exitCode));
}

BOOL Outcome(const std::vector<uint8_t>& answer) {
  channel::Reader reader(answer);
  const bool done = reader.Flag();
  const DWORD error = reader.U32();
  if (!done) SetLastError(error);
  return done ? TRUE : FALSE;
}

void Complain(const std::u16string& text) {
  channel::Writer complaint;
  complaint.Text(text);
  Ask(channel::Kind::Complain, complaint);
}

}  // namespace desktop
