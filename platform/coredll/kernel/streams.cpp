// coredll, kernel half: the runtime library's wide-character streams over files of the object
// store.
//
// Files hold UTF-8 text; a stream reads and writes it as UTF-16. A stream of text mode (any
// mode without "b") reads a CR LF pair as the one line end LF, and writes each LF as CR LF, as
// the phone's runtime documents its text mode; binary mode reads and writes the bytes as they
// stand. Files written with LF alone read the same.
//
// The stream, not its reader, knows the file's bytes, so the encoding's marks are its business:
// a UTF-8 byte-order mark that desktop editors put at a file's start is the encoding's signature
// rather than a character, and is passed over; a file that starts with a UTF-16 byte-order mark
// holds text in an encoding that these streams do not read, and is refused at opening instead
// of being handed over as characters it does not hold.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "coredll/calls.h"
#include "files.h"

inline constexpr size_t kBufferBytes = 64 * 1024;

struct _CEFILE {
  int fd = -1;
  bool writing = false;
  bool text = true;     // CR LF is read as LF, and LF written as CR LF
  bool failed = false;  // a read or write went wrong; fclose reports it
  bool atEnd = false;
  // Not cleared first: a stream reads and writes only what it has filled.
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  std::span<char> bytes() const { return {buffer.get(), kBufferBytes}; }
  size_t begin = 0;  // unread bytes are bytes[begin, end); unwritten ones bytes[0, end)
  size_t end = 0;
  char16_t pendingLowSurrogate = 0;
  std::optional<device::Kernel::OpenRef> open;  // the device knows the file open until fclose
};

namespace {

struct OpenMode {
  int flags = 0;
  bool writing = false;
  bool text = true;
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Marks[] = {"\xFF\xFE", "\xFE\xFF"};

// "r", "w" and "a", with an optional "t" or "b"; anything else is refused.
std::optional<OpenMode> ParseMode(std::u16string_view mode) {
  bool text = true;
  if (mode.size() == 2 && (mode[1] == u't' || mode[1] == u'b')) {
    text = mode[1] == u't';
    mode.remove_suffix(1);
  }
  if (mode == u"r") return OpenMode{O_RDONLY, false, text};
  if (mode == u"w") return OpenMode{O_WRONLY | O_CREAT | O_TRUNC, true, text};
  if (mode == u"a") return OpenMode{O_WRONLY | O_CREAT | O_APPEND, true, text};
  return std::nullopt;
}

// Keeps at least four bytes ahead of the reader, so that no UTF-8 sequence is cut at the
// buffer's end, until the file ends.
void Refill(CEFILE& stream) {
  if (stream.atEnd || stream.end - stream.begin >= 4) return;
  std::memmove(stream.bytes().data(), stream.bytes().data() + stream.begin, stream.end - stream.begin);
  stream.end -= stream.begin;
  stream.begin = 0;
  while (!stream.atEnd && stream.end < 4) {
    const ssize_t got = ::read(stream.fd, stream.bytes().data() + stream.end, stream.bytes().size() - stream.end);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      stream.failed |= got < 0;
      stream.atEnd = true;
    } else {
      stream.end += static_cast<size_t>(got);
    }
  }
}

// The next UTF-16 unit of the stream, or nothing at its end.
std::optional<char16_t> NextUnit(CEFILE& stream) {
  if (stream.pendingLowSurrogate) {
    return std::exchange(stream.pendingLowSurrogate, u'\0');
  }
  Refill(stream);
  if (stream.begin == stream.end) return std::nullopt;
  const std::string_view unread(stream.bytes().data() + stream.begin, stream.end - stream.begin);
  size_t used = 0;
  const char32_t c = device::DecodeUtf8(unread, used);
  stream.begin += used;
  // In text mode a CR that a LF follows is dropped: the pair reads as the LF.
  if (c == U'\r' && stream.text) {
    Refill(stream);
    if (stream.begin < stream.end && stream.bytes()[stream.begin] == '\n') {
      ++stream.begin;
      return u'\n';
    }
  }
  if (c < 0x10000) return static_cast<char16_t>(c);
  std::u16string pair;
  device::AppendUtf16(pair, c);
  stream.pendingLowSurrogate = pair[1];
  return pair[0];
}

// Streams that are open, owned here from _wfopen to fclose, so that a pointer that names no open
// stream is refused rather than followed.
class OpenStreams {
 public:
  CEFILE* Add(std::unique_ptr<CEFILE> stream) {
    std::lock_guard lock(mutex_);
    CEFILE* raw = stream.get();
    streams_.emplace(raw, std::move(stream));
    return raw;
  }
  std::unique_ptr<CEFILE> Remove(CEFILE* stream) {
    std::lock_guard lock(mutex_);
    auto node = streams_.extract(stream);
    return node ? std::move(node.mapped()) : nullptr;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<CEFILE*, std::unique_ptr<CEFILE>> streams_;
};

OpenStreams& Streams() {
  static OpenStreams streams;
  return streams;
}

// Reads the file's first bytes, passing over a UTF-8 mark; false for text in UTF-16.
bool StartReading(CEFILE& stream) {
  Refill(stream);
  const std::string_view start(stream.bytes().data(), std::min<size_t>(stream.end, kUtf8Mark.size()));
  if (start == kUtf8Mark) stream.begin = kUtf8Mark.size();
  for (std::string_view mark : kUtf16Marks) {
    if (start.starts_with(mark)) return false;
  }
  return true;
}

// Opens the file beneath the image and enters it on the device as open, under the image's lock,
// so that no program deletes it in between; `full` when the device has no room for it. An image
// that cannot be changed keeps no record of open files: nothing on it is deleted.
device::HostFile OpenOnDevice(std::u16string_view devicePath, int flags, std::optional<device::Kernel::OpenRef>& open,
                              bool& full) {
  const coredll::OpenFilesHeld lock;
  device::HostFile file = device::Program::CurrentImage().OpenFile(devicePath, flags);
  if (!file || !lock.kernel) return file;
  const auto id = device::Kernel::FileOf(file.Fd());
  open = id ? lock.kernel->OpenFile(*id) : std::nullopt;
  if (open) return file;
  full = true;
  return device::HostFile::Failure(EMFILE);
}

void CloseOnDevice(const std::optional<device::Kernel::OpenRef>& open) {
  device::Kernel* kernel = device::Program::CurrentImage().KernelOf();
  if (open && kernel) kernel->CloseFile(*open);
}

// Each LF of the text as CR LF, as a stream of text mode writes it.
std::string WithCrLf(std::string_view text) {
  std::string written;
  written.reserve(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  for (char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

bool Flush(CEFILE& stream) {
  if (stream.failed) return false;
  stream.failed = !coredll::WriteAll(stream.fd, std::string_view(stream.bytes().data(), stream.end));
  stream.end = 0;
  return !stream.failed;
}

}  // namespace

bool coredll::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

CEFILE* cecrt::_wfopen(const WCHAR* filename, const WCHAR* mode) {
  return coredll::Guarded("_wfopen", static_cast<CEFILE*>(nullptr), [&]() -> CEFILE* {
    const auto openMode = ParseMode(coredll::View(mode));
    if (!openMode) {
      device::Complain("_wfopen: mode " + coredll::LogString(mode) + " is not implemented");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto stream = std::make_unique<CEFILE>();
    bool full = false;
    device::HostFile file = filename ? OpenOnDevice(coredll::View(filename), openMode->flags, stream->open, full)
                                     : device::HostFile::Failure(ENOENT);
    DWORD error = file ? ERROR_SUCCESS : full ? ERROR_TOO_MANY_OPEN_FILES : coredll::FileError(file.Error(), filename);
    if (file) {
      stream->fd = file.Release();
      stream->writing = openMode->writing;
      stream->text = openMode->text;
      if (!stream->writing && !StartReading(*stream)) error = ERROR_INVALID_DATA;
      if (!stream->writing && stream->failed) error = coredll::FileError(EIO);
    }
    device::Log("_wfopen " + coredll::LogString(filename) + " " + coredll::LogString(mode) + " -> " +
                (error == ERROR_SUCCESS ? "ok" : "none"));
    if (error != ERROR_SUCCESS) {
      if (stream->fd >= 0) ::close(stream->fd);
      CloseOnDevice(stream->open);
      SetLastError(coredll::UndocumentedError(error));
      return nullptr;
    }
    return Streams().Add(std::move(stream));
  });
}

WCHAR* cecrt::fgetws(WCHAR* buffer, int count, CEFILE* stream) {
  if (!stream || !buffer || count < 2 || stream->writing) return nullptr;
  int length = 0;
  while (length < count - 1) {
    const auto unit = NextUnit(*stream);
    if (!unit) break;
    buffer[length++] = *unit;
    if (*unit == u'\n') break;
  }
  if (length == 0) return nullptr;
  buffer[length] = 0;
  return buffer;
}

// Output is buffered; a write that fails now or when the buffer is flushed fails the stream.
// A failure answers WEOF.
int cecrt::fputws(const WCHAR* text, CEFILE* stream) {
  if (!stream || !text || !stream->writing) return CE_WEOF;
  std::string bytes = device::ToUtf8(coredll::View(text));
  if (stream->text && bytes.find('\n') != std::string::npos) bytes = WithCrLf(bytes);
  if (stream->end + bytes.size() > stream->bytes().size()) {
    if (!Flush(*stream)) return CE_WEOF;
    if (bytes.size() > stream->bytes().size()) {
      stream->failed |= !coredll::WriteAll(stream->fd, bytes);
      return stream->failed ? CE_WEOF : 0;
    }
  }
  std::memcpy(stream->bytes().data() + stream->end, bytes.data(), bytes.size());
  stream->end += bytes.size();
  return 0;
}

// Fails when anything written to the stream did not reach the file, or the file did not close.
// What was written is on the host's storage when this returns, as the phone's transactional
// object store keeps it: so a file that then takes another's place never stands there empty
// after a power cut.
int cecrt::fclose(CEFILE* stream) {
  std::unique_ptr<CEFILE> owned = Streams().Remove(stream);
  if (!owned) return -1;
  const bool flushed = !owned->writing || (Flush(*owned) && ::fsync(owned->fd) == 0);
  const int closed = ::close(owned->fd);
  device::Guarded("fclose", 0, [&] {
    CloseOnDevice(owned->open);
    return 0;
  });
  return flushed && !owned->failed && closed == 0 ? 0 : -1;
}
