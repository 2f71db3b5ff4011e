// The words between a program that runs under Wine and its agent, the device's side of it on
// the host: frames of little-endian fields. Compiled by both sides, so it uses nothing of either
// host: the transport is given.
//
// Every frame is a request or the answer to the request last made in the other direction. A
// side that waits for its answer serves the other side's requests meanwhile, so either side may
// ask the other while it is being asked: the device runs a program's timer inside the program's
// wait, and the program presses a button inside the device's reading of its user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace channel {

// The environment variable in which the agent gives its program the channel: "PORT:TOKEN".
inline constexpr const char* kAddressVariable = "TAMRISK_DEVICE_CHANNEL";
// A frame longer than this is no frame of this channel.
inline constexpr uint32_t kLongestFrame = 1u << 20;

enum class Kind : uint16_t {
  // ---- The program asks the device -------------------------------------------------------
  Hello = 1,  // token, role -> device path, user
  Exit,       // exit code
  Complain,   // text
  // The device's clock and its waits.
  GetLocalTime,  // -> the SYSTEMTIME's eight words
  Wait,          // milliseconds, events set -> whether the program set an event since, the time left
  Woken,         // the program set an event: its waits look again
  SetTimer,      // identifier, period -> the device's identifier, the period in real milliseconds
  // The desktop's calls that the log records, with their outcomes. A file call's error is the
  // desktop's last error after a failure (0 after a success), and its answer the one to leave.
  CreateEvent,        // name?, outcome
  OpenFile,           // path?, mode?, opened, error -> error
  DeleteFile,         // path?, deleted, open, error -> error
  MoveFile,           // from?, to?, moved, error -> error
  GetFileAttributes,  // path?, attributes, error -> error, attributes
  SetCursor,          // wait cursor
  FindWindow,         // class?, title?, found
  SetForeground,      // class, title
  Sending,            // a message to a window of another program is to go: once no other is on its way
  SendMessage,        // class, message name or empty, message, answer: the message's answer has come
  MessageBox,         // text?, caption?, type -> answer
  RunDialog,          // the dialog is up: its user drives it -> nothing
  ShowsWindow,        // class, title: a top-level window that other programs send messages to
  // The phone's own calls.
  RilInitialize,           // index, result?, notify?, classes, handle? -> result, client
  RilGetCellTowerInfo,     // client -> result
  RilDeinitialize,         // client -> result
  BthSetMode,              // mode -> result
  BthGetMode,              // mode? -> result, mode
  CeRunAppAtTime,          // path?, time? -> done, error
  CeRunAppAtEvent,         // path?, event -> done, error
  DeleteAndRenameFile,     // destination?, source? -> done, error
  SHCreateShortcut,        // shortcut?, target? -> done, error
  SHGetSpecialFolderPath,  // buffer?, folder, create -> done, error, path
  SHCreateMenuBar,         // info -> done, error
  SHInitDialog,            // info -> done, error
  TrayMessage,             // which message -> answer
  // ---- The device asks the program --------------------------------------------------------
  RunTimer = 100,  // identifier, time: the timer is due
  Perform,         // action -> outcome
  ShowDialog,      // -> the dialog's lines, in template order
  LoadString,      // identifier -> found, text
  RilResult,       // client, code, command, data?, param
  RilNotify,       // client, code, data?, param
};

// Who a program's user is, as the device tells the program at its start.
enum class User : uint32_t {
  Nobody = 0,  // the device launched it: what it shows waits for the owner
  Script,      // actions a line at a time, read by the device
  Display,     // a person at the X display where its windows show
};

// What a connection is for: the program's main thread, or the thread that runs its callbacks.
enum class Role : uint32_t { Main = 0, Callbacks };

// An action of the user on the dialog, as the device passes it to the program: a press of a push
// button, a click of a check box, a pick in a combo box, a menu bar's command, the dialog's close,
// and its end with result 0 when a close did not end it. A press, click or pick by a tap takes the
// focus to its control first.
enum class Act : uint32_t { Click = 0, Toggle, Select, Command, Close, End };

// The kinds of control that a dialog's `show` tells apart.
enum class Control : uint32_t { Static = 0, PushButton, CheckBox, GroupBox, ComboBox, Other };

// What became of an action, as the program answers it.
enum class Done : uint32_t {
  Done = 0,
  Ended,      // the dialog ended
  NoControl,  // no control of that identifier and kind
  GroupBox,   // a group box cannot be pressed
  NotCheckBox,
  NoItem,  // the combo box has no such item
};

class Writer {
 public:
  Writer& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Writer& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
  Writer& U64(uint64_t value) { return U32(static_cast<uint32_t>(value)).U32(static_cast<uint32_t>(value >> 32)); }
  Writer& I64(int64_t value) { return U64(static_cast<uint64_t>(value)); }
  Writer& Flag(bool value) { return U32(value ? 1 : 0); }
  Writer& Text(std::u16string_view text) {
    U32(static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      bytes_.push_back(static_cast<uint8_t>(unit));
      bytes_.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return *this;
  }
  // A string that the caller may not have given: a flag, then the text.
  Writer& MaybeText(const std::optional<std::u16string>& text) {
    Flag(text.has_value());
    if (text) Text(*text);
    return *this;
  }
  Writer& Bytes(const void* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    const auto* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
    return *this;
  }

  const std::vector<uint8_t>& Body() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads the fields of a frame's body in order. A read past the body's end, or a count larger
// than what is left, fails the reader and gives zeros; Ok() tells, once the fields are read.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& body) : body_(body) {}

  uint32_t U32() {
    if (!Have(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(body_[at_ + static_cast<size_t>(i)]) << (8 * i);
    at_ += 4;
    return value;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  bool Flag() { return U32() != 0; }
  std::u16string Text() {
    const uint32_t count = U32();
    if (!Have(static_cast<size_t>(count) * 2)) return {};
    std::u16string text(count, u'\0');
    for (uint32_t i = 0; i < count; ++i) {
      text[i] = static_cast<char16_t>(body_[at_] | body_[at_ + 1] << 8);
      at_ += 2;
    }
    return text;
  }
  std::optional<std::u16string> MaybeText() {
    if (!Flag()) return std::nullopt;
    return Text();
  }
  std::vector<uint8_t> Bytes() {
    const uint32_t count = U32();
    if (!Have(count)) return {};
    std::vector<uint8_t> bytes(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                               body_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return bytes;
  }

  // Every field read so far was there.
  bool Good() const { return ok_; }
  // Every field read was there, and nothing is left over.
  bool Ok() const { return ok_ && at_ == body_.size(); }

 private:
  bool Have(size_t count) {
    if (ok_ && body_.size() - at_ >= count) return true;
    ok_ = false;
    return false;
  }
  const std::vector<uint8_t>& body_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A byte stream between the two sides. Both calls block until all of the bytes are through;
// false once the stream is down.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool Send(const uint8_t* data, size_t size) = 0;
  virtual bool Receive(uint8_t* data, size_t size) = 0;
};

// One side of a connection: it asks and is asked, in frames of [length][answer][kind][body].
class Link {
 public:
  // Answers a request of the other side: the body of the answer.
  using Handler = std::function<Writer(Kind kind, Reader& request)>;

  Link(Transport& transport, Handler handler) : transport_(transport), handler_(std::move(handler)) {}

  // Sends the request and gives the body of its answer, serving the other side's requests that
  // come first; nullopt once the connection is down.
  std::optional<std::vector<uint8_t>> Call(Kind kind, const Writer& request) {
    if (!SendFrame(false, kind, request.Body())) return std::nullopt;
    for (;;) {
      auto frame = ReceiveFrame();
      if (!frame) return std::nullopt;
      if (frame->answer) return std::move(frame->body);
      if (!Answer(*frame)) return std::nullopt;
    }
  }

  // Serves one request of the other side; false once the connection is down.
  bool ServeOne() {
    auto frame = ReceiveFrame();
    // An answer with no request of ours outstanding is no frame of this channel.
    return frame && !frame->answer && Answer(*frame);
  }

 private:
  struct Frame {
    bool answer = false;
    Kind kind{};
    std::vector<uint8_t> body;
  };

  bool Answer(const Frame& frame) {
    Reader reader(frame.body);
    const Writer answer = handler_(frame.kind, reader);
    return SendFrame(true, frame.kind, answer.Body());
  }

  bool SendFrame(bool answer, Kind kind, const std::vector<uint8_t>& body) {
    Writer head;
    head.U32(static_cast<uint32_t>(body.size() + 3));
    std::vector<uint8_t> bytes = head.Body();
    bytes.push_back(answer ? 1 : 0);
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(kind)));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return transport_.Send(bytes.data(), bytes.size());
  }

  std::optional<Frame> ReceiveFrame() {
    uint8_t head[4];
    if (!transport_.Receive(head, sizeof head)) return std::nullopt;
    const uint32_t length =
        static_cast<uint32_t>(head[0] | head[1] << 8 | head[2] << 16) | static_cast<uint32_t>(head[3]) << 24;
    if (length < 3 || length > kLongestFrame) return std::nullopt;
    std::vector<uint8_t> bytes(length);
    if (!transport_.Receive(bytes.data(), bytes.size())) return std::nullopt;
    if (bytes[0] > 1) return std::nullopt;
    Frame frame;
    frame.answer = bytes[0] == 1;
    frame.kind = static_cast<Kind>(bytes[1] | bytes[2] << 8);
    frame.body.assign(bytes.begin() + 3, bytes.end());
    return frame;
  }

  Transport& transport_;
  Handler handler_;
};

}  // namespace channel
