// The simulated phone that every platform library shares: its object store (a device image on
// the host), its clock, its radio and RIL settings, its launch registrations, its top-level
// windows and its log. This is the one place that speaks of the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tray.h"

namespace device {

// ---- Device time ------------------------------------------------------------------------------

// A local time on the phone's clock, in milliseconds since 1970-01-01T00:00:00 local time. The
// phone knows no time zones: this is the wall clock it shows.
using DeviceTime = std::chrono::duration<int64_t, std::milli>;

struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 4;  // 0 = Sunday; derived, ignored on input
};

// The years of the phone's calendar, those of its SYSTEMTIME.
inline constexpr int kFirstYear = 1601;
inline constexpr int kLastYear = 30827;

// The last moment of the phone's calendar (30827-12-31T23:59:59.999), where a clock run past it
// stands.
DeviceTime CalendarEnd();

CivilTime ToCivil(DeviceTime time);
// nullopt when a field is out of its range (February 30th, hour 24, ...).
std::optional<DeviceTime> FromCivil(const CivilTime& civil);
// "YYYY-MM-DDTHH:MM:SS", the year in five digits from 10000 on; the milliseconds are not shown.
std::string FormatTime(DeviceTime time);
// The fields of "YYYY-MM-DDTHH:MM:SS" (a five-digit year from 10000, as FormatTime writes it),
// each of its full width and of digits only, whatever their values; nullopt for text of another
// form.
std::optional<CivilTime> ParseTimeFields(std::string_view text);
// ParseTimeFields, and FromCivil of the fields.
std::optional<DeviceTime> ParseTime(std::string_view text);
// "90s", "10m", "250ms", "2h", "1d": a whole number and a unit.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);
// In the largest unit that holds it whole: "0ms", "250ms", "90s", "10m".
std::string FormatDuration(std::chrono::milliseconds duration);

// ---- Device settings and state ------------------------------------------------------------------

// The radio's modes, as the utility library numbers them: off, on and connectable, and on,
// connectable and discoverable.
enum class RadioMode { Off, Connectable, Discoverable };
inline bool IsOn(RadioMode mode) { return mode != RadioMode::Off; }

// The Bluetooth controller: the utility library alone (whose read of the mode may fail, or whose
// setting of it may time out), or the WIDCOMM stack with its tray window (which may refuse its
// commands).
enum class Stack { Bthutil, Widcomm, BthutilReadFails, WidcommRefuses, BthutilSetTimesOut };
// Whether the stack runs the WIDCOMM tray.
inline bool RunsWidcommTray(Stack stack) { return stack == Stack::Widcomm || stack == Stack::WidcommRefuses; }
enum class RilMode { Answer, InitFails, Refuses, Silent, Error, Short, Early, NotReady };
// How the shell's set-up of a full-screen dialog goes: as asked, or with its menu bar or its
// sizing failing.
enum class ShellMode { Works, MenuBarFails, InitDialogFails };
// The last error that a failed file call leaves where the phone documents none: the code that an
// independent Windows gives (ERROR_FILE_NOT_FOUND for a missing file, and the like), or one other
// code for every such failure, so that nothing is seen to rest on a code the phone does not promise.
enum class ErrorCodes { Usual, Other };

std::string_view RadioModeName(RadioMode mode);
std::optional<RadioMode> ParseRadioMode(std::string_view text);
std::string_view StackName(Stack stack);
std::optional<Stack> ParseStack(std::string_view text);
std::string_view RilModeName(RilMode mode);
std::optional<RilMode> ParseRilMode(std::string_view text);
std::string_view ShellModeName(ShellMode mode);
std::optional<ShellMode> ParseShellMode(std::string_view text);
std::string_view ErrorCodesName(ErrorCodes codes);
std::optional<ErrorCodes> ParseErrorCodes(std::string_view text);

struct TimedLaunch {
  std::u16string program;  // device path
  DeviceTime at{};
};

// How fast the device's clock may run: from a billionth of real time (a clock that all but
// stands, for tests that must not see it move) to ten million times it (a year in about three
// seconds). Faster, a long run would not fit the clock's arithmetic.
inline constexpr double kSlowestSpeed = 1e-9;
inline constexpr double kFastestSpeed = 1e7;
// A number from kSlowestSpeed to kFastestSpeed and nothing else: "1", "0.5", "1e3".
std::optional<double> ParseSpeed(std::string_view text);

// The clock runs from `base`, set at host time `since`, at `speed` device seconds a real second.
struct ClockSetting {
  DeviceTime base{};
  std::chrono::system_clock::time_point since{};
  double speed = 1.0;

  DeviceTime Now() const;
  // How long, in host time, the device takes to pass the given device duration; at most a
  // century, which on a slow clock stands for "never".
  std::chrono::nanoseconds RealDuration(std::chrono::milliseconds deviceDuration) const;
};

struct State {
  ClockSetting clock;
  RadioMode radio = RadioMode::Connectable;
  Stack stack = Stack::Bthutil;
  // The status that the WIDCOMM tray answers while the radio is on: never tray::kStatusRadioOff.
  int32_t trayStatus = tray::kStatusRadioOn;
  RilMode ril = RilMode::Answer;
  std::chrono::milliseconds rilDelay{0};
  int32_t cell = 0;
  ShellMode shell = ShellMode::Works;
  ErrorCodes errors = ErrorCodes::Usual;
  std::vector<TimedLaunch> timed;
  std::vector<std::u16string> wakeup;  // programs launched on every wake-up
};

std::string SerializeState(const State& state);
// nullopt when the text is not a state this platform wrote.
std::optional<State> ParseState(std::string_view text);

// ---- Host files ---------------------------------------------------------------------------------

// An open host file descriptor, closed when it goes; or, where none could be opened, the errno
// value that says why.
class HostFile {
 public:
  static HostFile Failure(int error);
  // Takes what an open call answered: a descriptor, or -1 with errno saying why.
  explicit HostFile(int fd);
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  int Error() const { return error_; }
  // Hands the descriptor over to the caller, who closes it.
  int Release();

 private:
  HostFile() = default;
  int fd_ = -1;
  int error_ = 0;
};

// All that the open file holds from where it stands; nullopt, with errno saying why, when it
// cannot be read.
std::optional<std::string> ReadAll(const HostFile& file);

// The platform's own file `name` in its folder `stateFolder` at an image's root (an empty name is
// the folder itself), reached with no link followed on the way from the root: no link placed in
// the image carries the device's state, lock, kernel or log elsewhere.
HostFile OpenOwnFile(const std::filesystem::path& stateFolder, std::string_view name, int flags);

// ---- The image ----------------------------------------------------------------------------------

class Kernel;
class Console;
class ImageStore;
struct LoggedProcess;

// A device image: a host folder that stands for the phone's object store, with the platform's
// own state in a hidden folder at its root.
class Image {
 public:
  // nullopt when dir holds no device image.
  static std::optional<Image> Open(const std::filesystem::path& dir);
  // The image that holds the running executable, found from its host path, one with no link in
  // it, as the host names a process's own executable.
  static std::optional<Image> OfExecutable(const std::filesystem::path& executable);
  // Lays out a new image at dir with a state of the given clock; false when dir exists and is
  // not empty.
  static bool Create(const std::filesystem::path& dir, DeviceTime clock);

  const std::filesystem::path& Root() const { return root_; }

  // The host path of a device path (backslashes, rooted at the image). nullopt for anything
  // that would reach outside the object store: a relative path, a drive letter, a host path,
  // ".." climbing above the root, or the platform's own folder.
  std::optional<std::filesystem::path> HostPath(std::u16string_view devicePath) const;
  // Whether a device path lies on the storage card rather than in the object store.
  static bool OnCard(std::u16string_view devicePath);
  // The device path of a host path inside the image; nullopt outside it.
  std::optional<std::u16string> DevicePath(const std::filesystem::path& hostPath) const;

  // The object store's files, each reached beneath the image's root so that no device path leads
  // out of it: a symbolic link on the way is followed while it stays inside the image, and where
  // the kernel cannot resolve beneath a folder, no link is followed at all. Failures are errno
  // values: ENOENT for a path that HostPath refuses or that names nothing, EXDEV for a link that
  // leads out (ELOOP for any link, without the kernel's help), and what the host says otherwise.
  // Names are compared without regard to case, as on the phone's file systems: a name finds the
  // entry that differs from it only in case, and a file is made under a new name only where no
  // such entry stands (the host's file system keeps case, so every folder on a path whose case
  // differs from its entries' is read once to find them).

  // Opens the regular file at a device path with open(2)'s flags (close-on-exec); a folder is
  // EISDIR, and anything else that is no regular file (a FIFO, a device node) EACCES, without
  // waiting on it.
  HostFile OpenFile(std::u16string_view devicePath, int flags, unsigned mode = 0644) const;
  // Opens the folder at a device path for reading its entries.
  HostFile OpenFolder(std::u16string_view devicePath) const;
  // Makes the folder at a device path and every missing folder above it: 0 or errno.
  int CreateFolders(std::u16string_view devicePath) const;
  // What stands at a device path, as its folder lists it, without opening it.
  struct Attributes {
    bool folder = false;
    bool readOnly = false;  // its owner may not write it
    bool leadsOut = false;  // a link that leads out of the image: the name is there, and no more is told
  };
  // Examines the name at a device path, its folder reached as every file's is and a link at the
  // name followed while it stays inside: 0, with `attributes` filled, or errno (ENOENT for nothing
  // there).
  int Examine(std::u16string_view devicePath, Attributes& attributes) const;
  // Deletes the file, never a folder, at a device path: 0 or errno. A link is deleted itself.
  int RemoveFile(std::u16string_view devicePath) const;
  enum class Rename {
    ToNewName,     // a file or a folder; the new name must be free (EEXIST otherwise), unless it
                   // differs from the entry's own only in case, which it then spells anew
    ReplacingFile  // a regular file; the new name must lead to a regular file, whose name it takes
  };
  // Renames what stands at a device path, in one step, and syncs the folders that changed so
  // that the new name survives a power cut: 0 or errno.
  int RenameFile(std::u16string_view from, std::u16string_view to, Rename how) const;
  // The platform's log, opened with open(2)'s flags; no link is followed to it.
  HostFile OpenLog(int flags) const;

  // The state, read under the image's lock, or the copy of it that this process read last when
  // no program has written it since.
  State Read() const;
  // The state's clock, as Read() gives it, without copying the rest of the state.
  ClockSetting Clock() const;
  // Reads, changes and writes the state as one step under the image's lock; returns what
  // change returned. Every wait of the device hears of the change.
  template <class Change>
  auto Update(Change&& change) const {
    using Result = decltype(change(std::declval<State&>()));
    if constexpr (std::is_void_v<Result>) {
      UpdateWith([&](State& s) { change(s); });
    } else {
      std::optional<Result> result;
      UpdateWith([&](State& s) { result.emplace(change(s)); });
      return std::move(*result);
    }
  }

  // The device's local time: the driven clock while a driver holds it, else the state's clock.
  DeviceTime Now() const;

  // The image's kernel objects as the phone's libraries use them, and as the device command
  // drives them; nullptr on a read-only image. Throws DeviceDamaged when they are damaged, and
  // what the host said when they cannot be laid out (no room on the host's file system).
  Kernel* KernelOf() const;
  Console* ConsoleOf() const;

  std::filesystem::path LogPath() const;
  std::filesystem::path StatePath() const;

 private:
  explicit Image(std::filesystem::path root);
  // The host path of a device path relative to the root: plain names only, empty for the root.
  static std::optional<std::filesystem::path> StorePath(std::u16string_view devicePath);
  void UpdateWith(const std::function<void(State&)>& change) const;

  std::filesystem::path root_;
  std::shared_ptr<ImageStore> store_;
};

// The name of the command that plays the phone: every line it says on a terminal, and every notice
// that the phone's screen gives there, starts with it and a colon.
inline constexpr std::string_view kCommandName = TAMRISK_COMMAND;

// The name of the platform's own folder at an image's root.
inline constexpr std::string_view kStateFolder = ".device";

// Standard places of the object store.
inline constexpr std::u16string_view kProgramFolder = u"\\Program Files\\Tamrisk";
// The owner's list of cells, in the program folder, as both programs name it.
inline constexpr std::u16string_view kCellListName = u"cells.cfg";
// The storage card: a file system of its own, mounted as a folder at the root, where owners often
// install their programs.
inline constexpr std::u16string_view kCardFolder = u"\\Storage Card";
inline constexpr std::u16string_view kCardProgramFolder = u"\\Storage Card\\Program Files\\Tamrisk";
inline constexpr std::u16string_view kStartupFolder = u"\\Windows\\StartUp";
inline constexpr std::u16string_view kWindowsFolder = u"\\Windows";

// ---- Text ---------------------------------------------------------------------------------------

// Conversions where the phone's UTF-16 meets the host's UTF-8. Ill-formed input (a lone
// surrogate, an invalid or truncated byte sequence) becomes U+FFFD; nothing is dropped silently.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
// Decodes the character at text[i] and moves i past it; an ill-formed sequence gives U+FFFD and
// moves past its longest ill-formed prefix. A sequence cut short by the end of text is
// ill-formed, so a streaming reader keeps four bytes ahead until its input ends.
char32_t DecodeUtf8(std::string_view text, size_t& i);
// The same for UTF-16: a surrogate pair gives its character, a lone surrogate U+FFFD.
char32_t DecodeUtf16(std::u16string_view text, size_t& i);
void AppendUtf16(std::u16string& out, char32_t c);

// A character as the phone compares names and texts without regard to case: the small letter
// for a capital of the Latin (with its accented letters), Greek and Cyrillic alphabets; any
// other character itself.
char32_t LowerCase(char32_t c);
// Whether two UTF-8 texts are the same without regard to case.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// A string as the screen and the state show it: in double quotes, with \" \\ and \n inside.
std::string Quote(std::u16string_view text);
std::string Quote(std::string_view utf8);
// A string as the log and the status show it: in double quotes, with \" and \n inside, and
// backslashes as they stand, so that device paths read as the phone writes them.
std::string LogQuote(std::u16string_view text);
std::string LogQuote(std::string_view utf8);
// Reads one quoted string at the front of text and removes it; nullopt when none is there.
std::optional<std::string> Unquote(std::string_view& text);

// ---- Shortcuts ----------------------------------------------------------------------------------

// The phone's text form of a shortcut: the command's length in characters, '#', the command.
std::u16string FormatShortcut(std::u16string_view command);
// nullopt when text is not a shortcut: no count, a count that differs from the command's length.
std::optional<std::u16string> ParseShortcut(std::u16string_view text);
// The program that a shortcut's command starts: the command's first word, or its quoted start.
std::optional<std::u16string> ShortcutProgram(std::u16string_view command);

// ---- The running program ------------------------------------------------------------------------

// The program that this process runs on its device: set once by the runtime's start-up code.
class Program {
 public:
  // Finds this process's image from its own executable; false when it runs on none. The process
  // enters the device at its Start.
  static bool Attach();
  // For tests and tools that act as a program on a given image. Enters the process as a program
  // of the device (Kernel::EnterProcess) at once.
  static void AttachTo(const Image& image, std::u16string devicePath);
  // Takes the process off its device, with every kernel object it holds: at its end.
  static void Detach();

  // Enters the process as a program of the device, reads the device's clock and logs the
  // program's start; throws when the image cannot take it: its state or its kernel objects
  // damaged or unreadable, no room for another program, its lock or its log unusable.
  static void Start();
  // How the runtime ends the program with an exit status, its log's last line written: what
  // OnDamage calls.
  static void OnEnd(void (*end)(int exitCode));

  static bool Attached();
  static const Image& CurrentImage();
  // The kernel of the program's image; throws on an image that has none (read-only).
  static Kernel& CurrentKernel();
  static const std::u16string& DevicePath();
  // The executable's file name, as the log names the program ("Tamrisk.exe").
  static std::string Name();
  // This start of the program, as its log lines name it ("Tamrisk.exe[12]"): numbered as it is
  // attached; its number is 0 on an image without a kernel (read-only), where nothing is logged.
  static const LoggedProcess& Process();
};

// How a message names this process's standard input: the file it reads, as a path from the current
// folder when the file lies below it, or "<stdin>" for a pipe, a terminal or a file that is gone.
std::string StandardInputName();

// Appends one line to the current image's log: the device time, the program's start, the text
// (log.h). The line is written whole, never interleaved with another program's.
void Log(std::string_view text);

// The log is bounded: once its file has reached kLogFileBytes, the file becomes the previous log
// (the one before it goes) and a new one starts, so that an image keeps between one and two
// files' worth of its latest lines.
inline constexpr long kLogFileBytes = 4L << 20;
// The previous log, beside the image's LogPath(); its lines come before the current file's.
std::filesystem::path PreviousLogPath(const Image& image);
// Empties the log, the previous file with it; programs that run meanwhile go on logging.
void ClearLog(const Image& image);

// A message that the platform refuses to go on with: a call it does not implement, or a use it
// does not support. Printed on standard error.
void Complain(std::string_view text);

// A notice of the device to the person at the terminal (the screen that cannot be drawn there),
// printed on standard error as the device command's lines are: "tamrisk: " and the text.
void Notice(std::string_view text);

// The device's own records cannot be trusted any more: its kernel objects are damaged. No call
// can be answered truly then, so a program ends (OnDamage) and a command stops, each in a line.
class DeviceDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// In a program that the runtime started (Program::OnEnd), says so in one line on standard error
// and ends the program with status 2, as on a damaged state at its start; elsewhere (a test, the
// device command's own calls) only says so. Once in a process: the end's own calls, and other
// threads that come here meanwhile, only fail.
void OnDamage(const DeviceDamaged& damage) noexcept;

// Runs an exported call's body so that no exception crosses back into the program: a failure
// inside the platform is complained about and the call answers `failed`.
template <class Result, class Body>
Result Guarded(std::string_view call, Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const DeviceDamaged& damage) {
    OnDamage(damage);
  } catch (const std::exception& error) {
    Complain(std::string(call) + ": " + error.what());
  } catch (...) {
    Complain(std::string(call) + ": unknown failure");
  }
  return failed;
}

}  // namespace device
