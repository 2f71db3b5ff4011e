// The switcher's passes as the device's log tells them: one record per run of the switcher,
// from its start line to its exit line, with the launch that started it.
//
// The reader takes what it knows and passes over every other line, so that lines it has never
// seen, and lines cut short, change nothing. The radio's calls are read in both of their forms
// ("bthutil#2 -> 1", "bthutil#2 BthGetMode -> 1"). A run's lines go to the run that started
// last and has not ended, so that a run that comes and goes while another waits is told apart.
// A box that waits for the owner has two lines: one as it comes up ("MessageBoxW "TEXT" "TITLE"
// 0xFLAGS -> waits for the owner"), one when it is answered ("... -> 1"). The device's "boot"
// line ends every run under way, with its boxes unanswered: a boot ends every program.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace tool {

// The switcher's name in the log.
inline constexpr std::string_view kSwitcherName = "Tamrisk.exe";

// Why the device started a program: its time came, the device woke up, a Startup shortcut, or
// `device run`; unknown when the log shows no launch line for it.
enum class Trigger { Timed, Wakeup, Startup, Run, Unknown };
inline constexpr size_t kTriggerCount = 5;

// Why a pass has no cell.
enum class NoCell {
  CellZero,        // the RIL answered with cell 0
  NoAnswer,        // no answer within the wait
  Refused,         // RIL_GetCellTowerInfo refused the request
  NotInitialised,  // RIL_Initialize failed
  ErrorResult,     // answered with an error result
  ShortAnswer,     // answered with too little data to hold a cell
};

struct Box {
  std::string text;
  // When it came up. A box that a user answered at once has no line of its coming up: it counts
  // from the pass's line before its answer.
  device::DeviceTime shown{};
  std::optional<device::DeviceTime> down;  // when it went down; nullopt while it is up
  bool answered = false;                   // it went down by its answer, not by a boot

  // How long it was up; nullopt while it is up.
  std::optional<std::chrono::milliseconds> Waited() const;
};

struct Pass {
  enum class Next { NotArmed, Armed, Cleared, Failed };

  device::DeviceTime start{};
  Trigger trigger = Trigger::Unknown;
  std::string shortcut;             // the Startup shortcut's file name, for Trigger::Startup
  std::optional<int32_t> cell;      // the cell it got, never 0
  std::optional<NoCell> noCell;     // why it got none, once that is known
  std::optional<bool> radioBefore;  // on or off as the pass asked; nullopt when it did not ask
  std::optional<bool> radioAfter;
  std::optional<device::DeviceTime> switchedAt;  // when it switched the radio, if it did
  std::vector<Box> boxes;
  Next next = Next::NotArmed;
  device::DeviceTime nextAt{};            // Next::Armed
  std::optional<device::DeviceTime> end;  // nullopt while it has not ended, a box of it up among others
  bool endedByBoot = false;               // it had not ended when a boot ended it

  // The switcher turns the radio off exactly in a listed cell: nullopt when it had no cell.
  std::optional<bool> Listed() const;
};

// Reads a log a line at a time, as it grows.
class PassReader {
 public:
  void Line(std::string_view line);
  // The passes read so far, in the order they started; those not ended are included.
  const std::vector<Pass>& Passes() const { return passes_; }

 private:
  struct Launch {
    Trigger trigger;
    std::string shortcut;
  };
  void SwitcherLine(device::DeviceTime time, std::string_view call);
  void DeviceLine(device::DeviceTime time, std::string_view call);
  void EndPass(device::DeviceTime time);

  std::vector<Pass> passes_;
  std::vector<size_t> running_;               // passes started and not ended, the latest last
  std::vector<device::DeviceTime> lastLine_;  // of each running pass, beside running_
  std::deque<Launch> launches_;               // launches of the switcher whose start is to come
};

std::vector<Pass> ReadPasses(std::string_view log);

// A length of device time in whole seconds, from the largest unit: "0s", "1m 30s", "13h 25m", "30d".
std::string FormatLength(std::chrono::milliseconds length);

std::string_view TriggerName(Trigger trigger);
std::string_view NoCellName(NoCell why);

enum class PassFormat { Text, Csv, Json };
std::optional<PassFormat> ParsePassFormat(std::string_view text);
void WritePasses(std::ostream& out, const std::vector<Pass>& passes, PassFormat format);

}  // namespace tool
