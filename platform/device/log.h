// The words of the device's log, in one place for the writers (the phone's libraries, the
// runtime's start and end, the stack's tray, the device command) and the readers (`tamrisk
// passes`, a replay, `tamrisk log --program`, the tests), so that no reader drifts from a writer.
//
// A line is the device time, the process that wrote it and what it did, a space between each:
//
//   2026-12-22T10:00:00 Tamrisk.exe[12] RIL_Initialize 1 -> 0
//
// The process is the program's file name with, in brackets, the number that the device gave
// that start of it, as syslog writes prog[pid]: no call's argument has that form, and two starts
// of one program are told apart by it. The device command's own lines are device[N]. A call is
// named as the phone's library names it, its arguments after it and " -> " with its answer where
// it has one. What the device itself decides is a line of its own, in lower-case words: a start,
// an exit, a launch, a boot, a change of the radio, a box coming up and its answer. Such a line
// that concerns another process than the one that writes it (the tray switching the radio at the
// switcher's command, the owner answering a program's box) ends in "for NAME[N]".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "device.h"

namespace device {

// ---- The log's files ----------------------------------------------------------------------------

// The log in the platform's folder, and the suffix of its previous file beside it.
inline constexpr std::string_view kLogFileName = "log";
inline constexpr std::string_view kPreviousLogSuffix = ".1";

// ---- Lines ----------------------------------------------------------------------------------------

// A start of a program, as its lines name it.
struct LoggedProcess {
  std::string program;  // the program's file name, or kDeviceCommand
  uint64_t number = 0;  // the start's number on its image; never 0 in a line
  bool operator==(const LoggedProcess&) const = default;
};
// The name of the device command's own lines.
inline constexpr std::string_view kDeviceCommand = "device";

// "Tamrisk.exe[12]".
std::string FormatProcess(const LoggedProcess& process);
// The whole text as a process's name; nullopt when it is none (no number, or 0).
std::optional<LoggedProcess> ParseProcess(std::string_view text);

struct LogLine {
  DeviceTime time{};
  LoggedProcess process;
  std::string_view text;  // what the process did: a call with its arguments and answer, or an effect
};
// The line as the log holds it, its end of line included.
std::string FormatLogLine(DeviceTime time, const LoggedProcess& process, std::string_view text);
// A line of the log without its end of line; nullopt for anything else (a line cut short, a
// line of a log written before its processes were named).
std::optional<LogLine> ParseLogLine(std::string_view line);

// What follows a call's last " -> ": its answer; empty when it has none.
std::string_view LoggedAnswer(std::string_view text);
// Reads one string at the front of text as LogQuote wrote it, and removes it; nullopt when none.
std::optional<std::string> LogUnquote(std::string_view& text);

// The highest number of a start that the log's files in the platform's folder name, in any line
// or launch; 0 for a log that names none.
uint64_t LastLoggedStart(const std::filesystem::path& stateFolder);

// ---- Writing ------------------------------------------------------------------------------------

// Appends one line to the image's log as the process named, whole, in one write.
void LogTo(const Image& image, const LoggedProcess& process, std::string_view text);

// The same for a line without which nothing may go on: the error, as a std::system_error that
// names the log, rather than a complaint.
void LogOrThrow(const Image& image, const LoggedProcess& process, std::string_view text);

// Puts the device's radio in the mode as the stack does at a command, and logs the change as a
// line of its own (FormatRadioChange), for the program named when the command is another's; no
// line when the radio was so already. The change and its line are one step under the image's lock,
// so that the lines of changes stand in the order the changes were made.
void SwitchRadio(RadioMode mode, const std::optional<LoggedProcess>& forProcess = std::nullopt);
// The same for a command that only turns the radio on or off: a radio that is on already stays in
// its mode, and one turned on becomes connectable.
void TurnRadio(bool on, const std::optional<LoggedProcess>& forProcess = std::nullopt);

// ---- The calls that the readers read -----------------------------------------------------------

namespace logged {

inline constexpr std::string_view kArrow = " -> ";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kNone = "none";

inline constexpr std::string_view kRilInitialize = "RIL_Initialize";
inline constexpr std::string_view kRilGetCellTowerInfo = "RIL_GetCellTowerInfo";
inline constexpr std::string_view kRilDeinitialize = "RIL_Deinitialize";
// An answer of the RIL as it reaches the program: "RIL result ok CELL", "RIL result short N bytes"
// or "RIL result error".
inline constexpr std::string_view kRilResult = "RIL result";
inline constexpr std::string_view kRilResultOk = "ok";
inline constexpr std::string_view kRilResultShort = "short";
inline constexpr std::string_view kRilResultError = "error";
inline constexpr std::string_view kRilLocationUpdate = "RIL notify location update";
// The utility library exports its calls by ordinal alone, as the programs import them; the log
// names each by its ordinal and by what it does, so that a reader need not know the numbers.
inline constexpr std::string_view kBthSetMode = "bthutil#1 BthSetMode";
inline constexpr std::string_view kBthGetMode = "bthutil#2 BthGetMode";
inline constexpr std::string_view kSendMessage = "SendMessageW";
inline constexpr std::string_view kMessageBox = "MessageBoxW";
inline constexpr std::string_view kDialogBox = "DialogBoxIndirectParamW";
// What follows the failure's value in the answer of a call that the device had no room for: a box
// that waits for the owner (MessageBoxW "TEXT" "CAPTION" 0x0 -> 0 (no room for another box)), or
// a dialog's top-level window (DialogBoxIndirectParamW "TITLE" -> -1 (no room for another window)).
inline constexpr std::string_view kNoRoomForBox = "(no room for another box)";
inline constexpr std::string_view kNoRoomForWindow = "(no room for another window)";
inline constexpr std::string_view kRunAppAtTime = "CeRunAppAtTime";

// ---- What the device decides ------------------------------------------------------------------

inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kExit = "exit";
inline constexpr std::string_view kBoot = "boot";

}  // namespace logged

// Why the device started a program.
enum class LaunchKind { Timed, Wakeup, Startup, Run };
std::string_view LaunchKindName(LaunchKind kind);

// launch "PATH" timed|wakeup|startup "SHORTCUT"|run -> NAME[N]: the device command starts the
// program at PATH as the process NAME[N], for the reason given.
struct Launch {
  std::string path;  // the device path, UTF-8
  LaunchKind kind = LaunchKind::Run;
  std::string shortcut;  // the Startup shortcut's file name, for LaunchKind::Startup
  LoggedProcess started;
};
std::string FormatLaunch(const Launch& launch);
std::optional<Launch> ParseLaunch(std::string_view text);

// radio off -> on [for NAME[N]]: the radio changed, at the command of the process named; each
// mode by its name (RadioModeName: off, on, discoverable).
struct RadioChange {
  RadioMode before = RadioMode::Off;
  RadioMode after = RadioMode::Off;
  std::optional<LoggedProcess> forProcess;
};
std::string FormatRadioChange(const RadioChange& change);
std::optional<RadioChange> ParseRadioChange(std::string_view text);

// box up "CAPTION" "TEXT" ok|yes no|ok cancel: the program's message box has come up.
enum class BoxButtons { Ok, YesNo, OkCancel };
struct BoxUp {
  std::string caption;
  std::string text;
  BoxButtons buttons = BoxButtons::Ok;
};
std::string FormatBoxUp(const BoxUp& box);
std::optional<BoxUp> ParseBoxUp(std::string_view text);

// box answered ok|yes|no|cancel by WHOM [for NAME[N]]: the box in front of that process's boxes is
// answered, by the person at the screen, its script, its script's end (the box's default
// answer), the owner through `tamrisk answer`, or a replayed route.
enum class BoxButton { Ok, Yes, No, Cancel };
enum class Answerer { Screen, Script, EndOfInput, Owner, Route };
std::string_view BoxButtonName(BoxButton button);
std::optional<BoxButton> ParseBoxButton(std::string_view word);
std::string_view AnswererName(Answerer answerer);
struct BoxAnswer {
  BoxButton button = BoxButton::Ok;
  Answerer by = Answerer::Owner;
  std::optional<LoggedProcess> forProcess;
};
std::string FormatBoxAnswer(const BoxAnswer& answer);
std::optional<BoxAnswer> ParseBoxAnswer(std::string_view text);

// halt [for NAME[N]]: the device command ends the start named while it runs, or every program on
// the device (`tamrisk halt`); a program ended so logs nothing more.
struct Halt {
  std::optional<LoggedProcess> forProcess;  // none: every program
};
std::string FormatHalt(const Halt& halt);
std::optional<Halt> ParseHalt(std::string_view text);

}  // namespace device
