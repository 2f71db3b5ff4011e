// The commands of the device tool: each the function that runs it and, beside it in its file,
// the one that adds it to the command line (its options and its help); the one error that makes
// the tool refuse its command line, and the tool's exit statuses.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "device/log.h"
#include "layout.h"
#include "progress.h"
#include "runtime.h"

namespace CLI {
class App;
}

namespace tool {

class CommandLine;

// A command line the tool refuses: an unknown command, a bad value, a missing image. The tool
// exits with status 2 and has changed nothing in the image; it is thrown before any change.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses of the tool's own making; `run` exits with its program's status instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the host failed the tool, or a due launch could not start
inline constexpr int kExitUsage = 2;

// Throws std::system_error, with the reason the host gave, once a write to standard output has
// failed; a command that writes much checks as it goes, and the tool checks the final flush.
void CheckOutput();

// The image at dir; UsageError when dir holds none.
device::Image OpenImage(const std::filesystem::path& dir);

// ---- Help (command_line.cpp) ------------------------------------------------------------------

// `help [COMMAND]`: the help of a command, as `COMMAND --help` prints it.
void AddHelp(CommandLine& line, CLI::App& help);

// ---- Images and programs (install.cpp) -------------------------------------------------------

// Where the image's programs are installed: the storage card's program folder when it holds one
// of them, else the object store's.
std::u16string ProgramFolder(const device::Image& image);

// Both copy the programs of the image's runtime that the layout finds (those of kProgramNames that
// are there) into the device's program folder, and fail, saying where they looked, when it finds
// none: init into the object store's or, onCard, the storage card's; install into the folder that
// has them. Init refuses a dir that is not free for a new image, saying what is there.
int Init(const std::filesystem::path& dir, const Layout& layout, bool onCard, Runtime runtime);
int Install(const device::Image& image, const Layout& layout);
void AddInit(CommandLine& line, CLI::App& init);
void AddInstall(CommandLine& line, CLI::App& install);

// ---- Repair (repair.cpp) ---------------------------------------------------------------------

// Lays the image's kernel objects out afresh, keeping its state, list, launches and log; fails,
// naming them, while programs run on the image.
int Repair(const device::Image& image);
void AddRepair(CommandLine& line, CLI::App& repair);

// ---- Settings (settings.cpp) ----------------------------------------------------------------
// Each shows its setting when given no value and sets it otherwise.

// The clock stands at `time` from this moment on, at its speed.
void SetClock(device::ClockSetting& clock, device::DeviceTime time);

int Cell(const device::Image& image, const std::optional<std::string>& value);
int Ril(const device::Image& image, const std::optional<std::string>& mode, const std::optional<std::string>& delay);
int Stack(const device::Image& image, const std::optional<std::string>& value,
          const std::optional<std::string>& status);
int Radio(const device::Image& image, const std::optional<std::string>& value);
int Shell(const device::Image& image, const std::optional<std::string>& value);
int Errors(const device::Image& image, const std::optional<std::string>& value);
int Clock(const device::Image& image, const std::optional<std::string>& value);
int Speed(const device::Image& image, const std::optional<std::string>& value);
// The device's state and what runs on it, as text (a line each) or json.
int Status(const device::Image& image, const std::string& format);
// What `log` shows: the lines of a program, from a time on, the last N of them; or it clears.
struct LogQuery {
  bool clear = false;
  std::optional<size_t> tail;
  std::optional<device::DeviceTime> since;
  std::optional<std::string>
      program;  // as `run` names it (Tamrisk, Tamrisk.exe), or a start of it (12, Tamrisk.exe[12])
};
int Log(const device::Image& image, const LogQuery& query);
// Each line of the log in order, its previous file's first, each read through no link.
void ForEachLogLine(const device::Image& image, const std::function<void(std::string_view)>& visit);
void AddCell(CommandLine& line, CLI::App& cell);
void AddRil(CommandLine& line, CLI::App& ril);
void AddStack(CommandLine& line, CLI::App& stack);
void AddRadio(CommandLine& line, CLI::App& radio);
void AddShell(CommandLine& line, CLI::App& shell);
void AddErrors(CommandLine& line, CLI::App& errors);
void AddClock(CommandLine& line, CLI::App& clock);
void AddSpeed(CommandLine& line, CLI::App& speed);
void AddStatus(CommandLine& line, CLI::App& status);
void AddLog(CommandLine& line, CLI::App& log);

// ---- Launches (launcher.cpp) ----------------------------------------------------------------

// The image's kernel objects as the device drives them; refuses, as a failure of the host, an
// image that cannot run programs.
device::Console& ConsoleOf(const device::Image& image);
// With `script`, the program reads its user's actions from standard input even on a terminal.
int Run(const device::Image& image, const std::string& program, const std::optional<std::string>& input,
        const std::vector<std::string>& arguments, bool script);
// Moves the clock of the device to `target`, running every timed launch due on the way, in time
// order, each as the clock reaches its time: the caller holds the clock (a Console::Drive). False
// when a due program could not start.
bool AdvanceTo(const device::Image& image, device::DeviceTime target, Progress& progress);
int Advance(const device::Image& image, std::chrono::milliseconds step);
// Lets the clock that the caller holds reach `time` once every program on the device waits; runs
// no launch.
void MoveClockTo(const device::Image& image, device::DeviceTime time);
// Runs every wake-up launch; false when one could not start.
bool WakeUp(const device::Image& image, Progress& progress);
int Wake(const device::Image& image);
// Ends every program on the device, starts its stack, then runs every Startup shortcut; false
// when one could not start.
bool StartUp(const device::Image& image, Progress& progress);
int Boot(const device::Image& image);
// Runs the WIDCOMM stack's tray while the device's stack is that one, and ends it otherwise.
// False, with a line, when it cannot start.
bool StartStack(const device::Image& image);
// Answers the message box in front with IDOK, IDYES or IDNO (the button as the owner named it),
// and returns once its program has gone on to its end or to its next box; nullopt then, else why
// it could not: no box is up, or the one in front has no such button.
// The answer's line names who gave it.
std::optional<std::string> AnswerBox(const device::Image& image, int answer, std::string_view button,
                                     device::Answerer by);
// Answers the message box in front: ok, yes or no.
int Answer(const device::Image& image, const std::string& button);
void AddRun(CommandLine& line, CLI::App& run);
void AddAdvance(CommandLine& line, CLI::App& advance);
void AddWake(CommandLine& line, CLI::App& wake);
void AddBoot(CommandLine& line, CLI::App& boot);
void AddAnswer(CommandLine& line, CLI::App& answer);

// While it lives, an interrupt (Ctrl-C, SIGTERM, a closed terminal) stops the launches between two
// of them, as it stops advance: the pass under way ends first.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(const device::Image& image);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
  // The exit status of a command that an interrupt stopped, 128 + N; nullopt while none has.
  static std::optional<int> Stopped();

 private:
  struct Handlers;
  std::unique_ptr<Handlers> handlers_;
};

// Refuses a span of more than a year (advance's, a replay's) unless `yes`: UsageError with its cost.
void CheckLongSpan(const std::string& what, std::chrono::milliseconds span, bool yes);

// ---- Ending what runs (halt.cpp) ----------------------------------------------------------------

// Ends every program that runs on the image, after a line in the log; prints what it ended.
int Halt(const device::Image& image);
// Ends those of the starts named (by their numbers in the log) that still run, each after a line.
void HaltStarts(const device::Image& image, const std::set<uint64_t>& starts);
void AddHalt(CommandLine& line, CLI::App& halt);

// ---- A day on the phone (replay.cpp) ----------------------------------------------------------

// What `replay` is asked: the route's file, the picture to draw and its size, and whether the
// image keeps what the span played.
struct ReplayRequest {
  std::string routeFile;
  std::optional<std::string> picture;
  std::optional<std::string> size;
  bool keep = false;
  bool yes = false;  // a span of more than a year
};
// Plays the route in the file on the image, prints its summary and, when asked, draws it; unless
// asked to keep it, the image is put back as the replay found it.
int Replay(const device::Image& image, const ReplayRequest& request);
// The switcher's passes in the log, as text, csv or json.
int Passes(const device::Image& image, const std::string& format);
void AddReplay(CommandLine& line, CLI::App& replay);
void AddPasses(CommandLine& line, CLI::App& passes);

}  // namespace tool
