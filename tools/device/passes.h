// The switcher's passes as the device's log tells them (device/log.h): one record per start of
// the switcher, from its start line to its exit line, with the launch that started it.
//
// Every line names the start of a program that wrote it, so a pass is made of its own process's
// lines and of the lines that name it as the process they are for, however the lines of passes
// at once fall among each other. The reader takes what it knows and passes over every other line,
// so that lines it has never seen, and lines cut short, change nothing. What the pass found is
// read from the answers its calls got (the cell, the radio as it asked it); what the device made
// of it from the device's own lines: the radio's change, a box up and its answer. A boot line
// ends every pass under way, with its boxes unanswered: a boot ends every program.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "device/log.h"

namespace tool {

// The switcher's name in the log.
inline constexpr std::string_view kSwitcherName = "Tamrisk.exe";

// Why the device started a program: its time came, the device woke up, a Startup shortcut, or
// `tamrisk run`, as the launch's kinds (device::LaunchKind) in their order; unknown when the log
// shows no launch line for it.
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
  device::DeviceTime shown{};              // when it came up
  std::optional<device::DeviceTime> down;  // when it went down; nullopt while it is up
  bool answered = false;                   // it went down by its answer, not by a boot

  // How long it was up; nullopt while it is up.
  std::optional<std::chrono::milliseconds> Waited() const;
};

struct Pass {
  enum class Next { NotArmed, Armed, Cleared, Failed };

  device::DeviceTime start{};
  uint64_t process = 0;   // the number of its start
  uint64_t launcher = 0;  // the number of the device command that launched it; 0 when none did
  Trigger trigger = Trigger::Unknown;
  std::string shortcut;                          // the Startup shortcut's file name, for Trigger::Startup
  std::optional<int32_t> cell;                   // the cell it got, never 0
  std::optional<NoCell> noCell;                  // why it got none, once that is known
  std::optional<bool> listed;                    // whether the owner's list holds its cell (MarkListed)
  std::optional<bool> radioBefore;               // on or off as the pass asked; nullopt when it did not ask
  std::optional<bool> radioAfter;                // as the device left it: changed by the pass, or as it was
  std::optional<device::DeviceTime> switchedAt;  // when the radio changed at its command, if it did
  std::vector<Box> boxes;
  Next next = Next::NotArmed;
  device::DeviceTime nextAt{};            // Next::Armed
  std::optional<device::DeviceTime> end;  // nullopt while it has not ended, a box of it up among others
  // What ended it while it ran, the device's decision rather than its own end: a boot, or a halt.
  std::string_view endedBy;
};

// Sets each pass's `listed` from the owner's list, as the switcher reads it; a pass without a
// cell has none.
void MarkListed(std::vector<Pass>& passes, const std::set<int32_t>& listedCells);

// Reads a log a line at a time, as it grows.
class PassReader {
 public:
  void Line(std::string_view line);
  // The passes read so far, in the order they started; those not ended are included.
  const std::vector<Pass>& Passes() const { return passes_; }

 private:
  struct Launch {
    Trigger trigger = Trigger::Unknown;
    std::string shortcut;
    uint64_t launcher = 0;
  };
  void DeviceLine(device::DeviceTime time, const device::LoggedProcess& process, std::string_view text);
  bool EffectLine(device::DeviceTime time, const device::LoggedProcess& process, std::string_view text);
  void SwitcherLine(Pass& pass, device::DeviceTime time, std::string_view text);
  void Start(device::DeviceTime time, uint64_t process);
  void EndPass(uint64_t process, device::DeviceTime time);
  // Ends a pass that the device ended while it ran (`by`: "a boot", "a halt"), its boxes down then.
  void EndedBy(uint64_t process, device::DeviceTime time, std::string_view by);
  Pass* Running(uint64_t process);

  std::vector<Pass> passes_;
  std::map<uint64_t, size_t> running_;   // the passes started and not ended, by their process
  std::map<uint64_t, Launch> launches_;  // launches whose program has not started yet, by its process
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
