// coredll, kernel half: the runtime library's wide-character streams over files of the object
// store.
//
// A stream of text mode (any mode without "b") holds its text in the file as multibyte
// characters, which on this platform are UTF-8; it reads a CR LF pair as the one line end LF,
// writes each LF as CR LF, and ends its reading at a Ctrl-Z, as the phone's runtime documents
// its text mode. Files written with LF alone read the same. A stream of binary mode reads and
// writes the wide characters as they stand, two bytes each, low byte first, as the runtime
// documents fgetws and fputws for binary mode.
//
// The update modes ("r+", "w+", "a+") read and write one stream. Without a call that moves
// the position, the runtime defines a change of direction only after a read that met the end;
// here the stream changes direction at the place it has reached either way. A text-mode stream
// opened for reading and writing takes a Ctrl-Z off the file's end, as the runtime documents.
//
// The stream, not its reader, knows the file's bytes, so the encoding's marks are its business:
// a UTF-8 byte-order mark that desktop editors put at a file's start is the encoding's signature
// rather than a character, and is passed over; a file that starts with a UTF-16 byte-order mark
// holds text in an encoding that text mode does not read, and is refused at opening instead of
// being handed over as characters it does not hold.
#include <fcntl.h>
#include <sys/stat.h>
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
  bool canRead = false;
  bool canWrite = false;
  bool text = true;     // UTF-8 with CR LF and Ctrl-Z; else UTF-16 units as they stand
  bool failed = false;  // a read or write went wrong; fclose reports it
  bool atEnd = false;   // the file, or in text mode a Ctrl-Z, ended the reading
  // What the buffer holds: bytes read ahead of the reader, or bytes not yet written.
  enum class Holds { Nothing, ReadAhead, Unwritten } holds = Holds::Nothing;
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
  bool canRead = false;
  bool canWrite = false;
  bool text = true;
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Marks[] = {"\xFF\xFE", "\xFE\xFF"};
constexpr char kCtrlZ = '\x1A';

// "r", "w" or "a", then in any order at most one each of "+", of "t" or "b", and of "c" or "n",
// the commit letters, which concern only a flush that this runtime does not offer; nullopt for a
// mode of anything else. `known` is false for a mode that the runtime does not document: one
// that starts with its access letter but goes on otherwise.
std::optional<OpenMode> ParseMode(std::u16string_view mode, bool& known) {
  known = true;
  if (mode.empty() || (mode[0] != u'r' && mode[0] != u'w' && mode[0] != u'a')) return std::nullopt;
  const char16_t access = mode[0];
  bool update = false;
  std::optional<bool> text;
  bool commit = false;
  for (const char16_t c : mode.substr(1)) {
    if (c == u'+' && !update) {
      update = true;
    } else if ((c == u't' || c == u'b') && !text) {
      text = c == u't';
    } else if ((c == u'c' || c == u'n') && !commit) {
      commit = true;
    } else {
      known = false;
      return std::nullopt;
    }
  }
  OpenMode parsed;
  parsed.text = text.value_or(true);
  parsed.canRead = access == u'r' || update;
  parsed.canWrite = access != u'r' || update;
  parsed.flags = parsed.canRead && parsed.canWrite ? O_RDWR : parsed.canRead ? O_RDONLY : O_WRONLY;
  if (access == u'w') parsed.flags |= O_CREAT | O_TRUNC;
  if (access == u'a') parsed.flags |= O_CREAT | O_APPEND;
  return parsed;
}

// Keeps at least four bytes ahead of the reader, so that no UTF-8 sequence is cut at the
// buffer's end, until the file ends.
void Refill(CEFILE& stream) {
  if (stream.atEnd || stream.end - stream.begin >= 4) return;
  stream.holds = CEFILE::Holds::ReadAhead;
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

// The next UTF-16 unit of a text-mode stream, or nothing at its end or at a Ctrl-Z.
std::optional<char16_t> NextTextUnit(CEFILE& stream) {
  if (stream.pendingLowSurrogate) {
    return std::exchange(stream.pendingLowSurrogate, u'\0');
  }
  Refill(stream);
  // A Ctrl-Z stays unread: every later read meets it again.
  if (stream.begin == stream.end || stream.bytes()[stream.begin] == kCtrlZ) return std::nullopt;
  const std::string_view unread(stream.bytes().data() + stream.begin, stream.end - stream.begin);
  size_t used = 0;
  const char32_t c = device::DecodeUtf8(unread, used);
  stream.begin += used;
  // A CR that a LF follows is dropped: the pair reads as the LF.
  if (c == U'\r') {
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

// The next unit of a binary stream, its two bytes low first; a last odd byte is no unit.
std::optional<char16_t> NextBinaryUnit(CEFILE& stream) {
  Refill(stream);
  if (stream.end - stream.begin < 2) return std::nullopt;
  const auto low = static_cast<unsigned char>(stream.bytes()[stream.begin]);
  const auto high = static_cast<unsigned char>(stream.bytes()[stream.begin + 1]);
  stream.begin += 2;
  return static_cast<char16_t>(low | high << 8);
}

std::optional<char16_t> NextUnit(CEFILE& stream) {
  return stream.text ? NextTextUnit(stream) : NextBinaryUnit(stream);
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

// Reads the first bytes of a text-mode file, passing over a UTF-8 mark; false for text in
// UTF-16.
bool StartReading(CEFILE& stream) {
  Refill(stream);
  const std::string_view start(stream.bytes().data(), std::min<size_t>(stream.end, kUtf8Mark.size()));
  if (start == kUtf8Mark) stream.begin = kUtf8Mark.size();
  for (std::string_view mark : kUtf16Marks) {
    if (start.starts_with(mark)) return false;
  }
  return true;
}

// Takes a Ctrl-Z off the end of the file; false when the file could not be read or changed.
bool RemoveFinalCtrlZ(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if (status.st_size == 0) return true;
  char last = 0;
  if (::pread(fd, &last, 1, status.st_size - 1) != 1) return false;
  return last != kCtrlZ || ::ftruncate(fd, status.st_size - 1) == 0;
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

// The bytes that the stream's mode writes for the text.
std::string Encoded(const CEFILE& stream, std::u16string_view text) {
  if (stream.text) {
    std::string bytes = device::ToUtf8(text);
    return bytes.find('\n') == std::string::npos ? bytes : WithCrLf(bytes);
  }
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Writes out what the buffer holds unwritten.
bool Flush(CEFILE& stream) {
  if (stream.holds != CEFILE::Holds::Unwritten) return !stream.failed;
  stream.holds = CEFILE::Holds::Nothing;
  if (stream.failed) return false;
  stream.failed = !coredll::WriteAll(stream.fd, std::string_view(stream.bytes().data(), stream.end));
  stream.end = 0;
  return !stream.failed;
}

// Gives the bytes read ahead of the reader back to the file, so that a write goes where the
// reading stands; from there on the file may hold more to read.
bool GiveBackReadAhead(CEFILE& stream) {
  if (stream.holds != CEFILE::Holds::ReadAhead) return true;
  const auto unread = static_cast<off_t>(stream.end - stream.begin);
  stream.holds = CEFILE::Holds::Nothing;
  stream.begin = stream.end = 0;
  stream.pendingLowSurrogate = 0;
  stream.atEnd = false;
  if (unread != 0 && ::lseek(stream.fd, -unread, SEEK_CUR) < 0) stream.failed = true;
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
    bool known = true;
    const auto openMode = ParseMode(coredll::View(mode), known);
    if (!openMode) {
      if (!known) device::Complain("_wfopen: mode " + coredll::LogString(mode) + " is not implemented");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto stream = std::make_unique<CEFILE>();
    bool full = false;
    // A name with a separator at its end is a folder's, and opens no file.
    const bool misnamed = coredll::EndsInSeparator(filename);
    device::HostFile file = filename && !misnamed
                                ? OpenOnDevice(coredll::View(filename), openMode->flags, stream->open, full)
                                : device::HostFile::Failure(ENOENT);
    DWORD error = file       ? ERROR_SUCCESS
                  : misnamed ? ERROR_INVALID_NAME
                  : full     ? ERROR_TOO_MANY_OPEN_FILES
                             : coredll::FileError(file.Error(), filename);
    if (file) {
      stream->fd = file.Release();
      stream->canRead = openMode->canRead;
      stream->canWrite = openMode->canWrite;
      stream->text = openMode->text;
      if (stream->text && stream->canRead && stream->canWrite && !RemoveFinalCtrlZ(stream->fd)) {
        error = coredll::FileError(EIO);
      }
      if (error == ERROR_SUCCESS && stream->text && stream->canRead && !StartReading(*stream)) {
        error = ERROR_INVALID_DATA;
      }
      if (error == ERROR_SUCCESS && stream->failed) error = coredll::FileError(EIO);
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
  if (!stream || !buffer || count < 2 || !stream->canRead) return nullptr;
  if (stream->holds == CEFILE::Holds::Unwritten && !Flush(*stream)) return nullptr;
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

// Output is buffered; a write that fails now or when the buffer is flushed fails the stream,
// and so does a write to a stream opened for reading alone. A failure answers WEOF.
int cecrt::fputws(const WCHAR* text, CEFILE* stream) {
  if (!stream || !text) return CE_WEOF;
  if (!stream->canWrite) {
    stream->failed = true;
    return CE_WEOF;
  }
  if (!GiveBackReadAhead(*stream)) return CE_WEOF;
  const std::string bytes = Encoded(*stream, coredll::View(text));
  if (stream->end + bytes.size() > stream->bytes().size()) {
    if (!Flush(*stream)) return CE_WEOF;
    if (bytes.size() > stream->bytes().size()) {
      stream->failed |= !coredll::WriteAll(stream->fd, bytes);
      return stream->failed ? CE_WEOF : 0;
    }
  }
  std::memcpy(stream->bytes().data() + stream->end, bytes.data(), bytes.size());
  stream->end += bytes.size();
  stream->holds = CEFILE::Holds::Unwritten;
  return 0;
}

// Fails when anything written to the stream did not reach the file, or the file did not close.
// What was written is on the host's storage when this returns, as the phone's transactional
// object store keeps it: so a file that then takes another's place never stands there empty
// after a power cut.
int cecrt::fclose(CEFILE* stream) {
  std::unique_ptr<CEFILE> owned = Streams().Remove(stream);
  if (!owned) return -1;
  const bool flushed = !owned->canWrite || (Flush(*owned) && ::fsync(owned->fd) == 0);
  const int closed = ::close(owned->fd);
  device::Guarded("fclose", 0, [&] {
    CloseOnDevice(owned->open);
    return 0;
  });
  return flushed && !owned->failed && closed == 0 ? 0 : -1;
}
