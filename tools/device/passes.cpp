// Reading the switcher's passes from the log, and writing them for people and for tools.
#include "passes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "device/tray.h"
#include "values.h"

namespace tool {
namespace {

namespace logged = device::logged;

// Leaves text untouched when the prefix is missing, so a chain of else-ifs can try one prefix
// after another on the same view.
bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The whole text must be the number: "12" gives 12, while "", "12 x" and a value outside int64_t
// give nullopt, so a line cut short or carrying more than expected sets nothing.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A trigger is the kind of the launch that started the pass, in the same order.
static_assert(static_cast<int>(Trigger::Timed) == static_cast<int>(device::LaunchKind::Timed) &&
              static_cast<int>(Trigger::Wakeup) == static_cast<int>(device::LaunchKind::Wakeup) &&
              static_cast<int>(Trigger::Startup) == static_cast<int>(device::LaunchKind::Startup) &&
              static_cast<int>(Trigger::Run) == static_cast<int>(device::LaunchKind::Run));

// The cast is sound only while the assertions above hold. A new launch kind needs a Trigger at the
// same position, before Unknown, and an assertion of its own.
Trigger TriggerOf(device::LaunchKind kind) { return static_cast<Trigger>(kind); }

// The call's words and a space, as the log writes them before its arguments.
std::string Call(std::string_view name) { return std::string(name) + " "; }

// The tray's status query, as the switcher's line of it begins.
const std::string& StackStatusCall() {
  // Built once, on the first call, because SwitcherLine compares against it for many lines of a
  // log; the reference returned stays valid for the program's life.
  static const std::string call = Call(logged::kSendMessage) + Call(device::ToUtf8(device::tray::kWindowClass)) +
                                  device::LogQuote(device::tray::kStatusMessage);
  return call;
}

}  // namespace

// Overwrites whatever an earlier call set, so it can be run again with a changed list. The inner
// optional keeps "not on the list" (false) apart from "no cell to look up" (nullopt), which the
// writers show differently.
void MarkListed(std::vector<Pass>& passes, const std::set<int32_t>& listedCells) {
  for (Pass& pass : passes) {
    pass.listed = pass.cell ? std::optional(listedCells.contains(*pass.cell)) : std::nullopt;
  }
}

std::optional<std::chrono::milliseconds> Box::Waited() const {
  if (!down) return std::nullopt;
  return *down - shown;
}

std::string_view TriggerName(Trigger trigger) {
  // Unknown has no launch kind behind it, so it must be caught before the cast below.
  if (trigger == Trigger::Unknown) return "unknown";
  return device::LaunchKindName(static_cast<device::LaunchKind>(trigger));
}

// These words appear in the text, the CSV and the JSON alike, so changing one changes what tools
// read.
std::string_view NoCellName(NoCell why) {
  switch (why) {
    case NoCell::CellZero:
      return "cell 0";
    case NoCell::NoAnswer:
      return "no answer";
    case NoCell::Refused:
      return "refused";
    case NoCell::NotInitialised:
      return "not initialised";
    case NoCell::ErrorResult:
      return "error result";
    case NoCell::ShortAnswer:
      return "short answer";
  }
  // Reached only by a value outside the enumeration; the switch has no default, which lets a
  // compiler warn when a new reason lacks its words.
  return "";
}

// The pointer goes into passes_ and is good only until Start appends a pass, so use it within the
// line being read and don't keep it. nullptr means that the process has no pass under way: it is
// another program, its start was not read, or it has ended.
Pass* PassReader::Running(uint64_t process) {
  const auto running = running_.find(process);
  return running == running_.end() ? nullptr : &passes_[running->second];
}

// The order matters. A device command's line is first read for boots, halts and launches; then any
// program's line is tried as an effect, since one process may decide something for another's pass.
// Only what is left, and only from the switcher, is read as its start or one of its calls. A
// switcher line whose start was not read is dropped.
void PassReader::Line(std::string_view text) {
  const auto line = device::ParseLogLine(text);
  if (!line) return;
  if (line->process.program == device::kDeviceCommand) DeviceLine(line->time, line->process, line->text);
  if (EffectLine(line->time, line->process, line->text) || line->process.program != kSwitcherName) return;
  if (line->text == logged::kStart) {
    Start(line->time, line->process.number);
  } else if (Pass* pass = Running(line->process.number)) {
    SwitcherLine(*pass, line->time, line->text);
  }
}

// device[N] launch "PATH" timed|wakeup|startup "FILE"|run -> NAME[M]
// device[N] boot
// device[N] halt [for NAME[M]]
void PassReader::DeviceLine(device::DeviceTime time, const device::LoggedProcess& process, std::string_view text) {
  // EndedBy erases the entry from running_, so the loop takes the first one afresh each time; an
  // iterator kept across the call would be invalid.
  if (text == logged::kBoot) {
    while (!running_.empty()) EndedBy(running_.begin()->first, time, "a boot");
    return;
  }
  if (const auto halt = device::ParseHalt(text)) {
    if (halt->forProcess) {
      // Does nothing when the halted process is not a pass under way, such as another program of
      // the device.
      EndedBy(halt->forProcess->number, time, "a halt");
    } else {
      while (!running_.empty()) EndedBy(running_.begin()->first, time, "a halt");
    }
    return;
  }
  // Kept under the number of the process started, not of the one that launched it, because Start
  // looks it up by the number on the switcher's own lines.
  if (auto launch = device::ParseLaunch(text)) {
    launches_[launch->started.number] = {TriggerOf(launch->kind), std::move(launch->shortcut), process.number};
  }
}

// What the device decided for a pass, in the pass's own lines or in those of the process that
// decided it for the pass: the radio's change, a box up, a box answered.
bool PassReader::EffectLine(device::DeviceTime time, const device::LoggedProcess& process, std::string_view text) {
  // The line may name the process it is for; without one, the writer itself is meant. The first
  // change fixes radioBefore unless the pass had already asked, and the last one fixes radioAfter
  // and switchedAt. Off to on and then on to off thus leaves off and off, which the text shows as
  // plain "radio off".
  if (const auto change = device::ParseRadioChange(text)) {
    if (Pass* pass = Running(change->forProcess.value_or(process).number)) {
      if (!pass->radioBefore) pass->radioBefore = device::IsOn(change->before);
      pass->radioAfter = device::IsOn(change->after);
      pass->switchedAt = time;
    }
    // True even when no pass took the change: the line is recognised, and Line must not go on to
    // read it as a switcher's call.
    return true;
  }
  if (auto box = device::ParseBoxUp(text)) {
    if (Pass* pass = Running(process.number)) pass->boxes.push_back({std::move(box->text), time, std::nullopt, false});
    return true;
  }
  if (const auto answer = device::ParseBoxAnswer(text)) {
    // The box in front of the pass's own, its latest one still up, is the one answered.
    Pass* pass = Running(answer->forProcess.value_or(process).number);
    if (!pass) return true;
    // Searches from the newest box back, skipping those already down. With A and then B up, the
    // first answer closes B and the second closes A; an answer with no box up changes nothing.
    const auto up = std::find_if(pass->boxes.rbegin(), pass->boxes.rend(), [](const Box& box) { return !box.down; });
    if (up != pass->boxes.rend()) {
      up->down = time;
      up->answered = true;
    }
    return true;
  }
  return false;
}

void PassReader::Start(device::DeviceTime time, uint64_t process) {
  Pass pass;
  pass.start = time;
  pass.process = process;
  // A launch is used once and then forgotten. Without one, the pass keeps Trigger::Unknown, an
  // empty shortcut and launcher 0.
  if (const auto launch = launches_.find(process); launch != launches_.end()) {
    pass.trigger = launch->second.trigger;
    pass.shortcut = std::move(launch->second.shortcut);
    pass.launcher = launch->second.launcher;
    launches_.erase(launch);
  }
  // The size before the append is the new pass's index, so this must come before push_back. An
  // index, unlike a pointer, stays right when the vector grows.
  running_[process] = passes_.size();
  passes_.push_back(std::move(pass));
}

void PassReader::SwitcherLine(Pass& pass, device::DeviceTime time, std::string_view call) {
  // Taken before the branches below shorten call; it is a view of its own, which Consume does not
  // move.
  const std::string_view answer = device::LoggedAnswer(call);
  if (Consume(call, Call(logged::kRilInitialize))) {
    if (answer != "0") pass.noCell = NoCell::NotInitialised;
  } else if (Consume(call, logged::kRilGetCellTowerInfo) && call.starts_with(logged::kArrow)) {
    // A refusal is a negative result, which the log shows in hexadecimal.
    if (answer.starts_with("0x")) pass.noCell = NoCell::Refused;
  } else if (Consume(call, Call(logged::kRilResult))) {
    if (Consume(call, Call(logged::kRilResultOk))) {
      // Number wants nothing after the cell. If the rest is no plain number, neither cell nor
      // noCell is set here, and the pass stays undecided until RIL_Deinitialize.
      const auto cell = Number(call);
      if (cell && *cell != 0) pass.cell = static_cast<int32_t>(*cell);
      if (cell && *cell == 0) pass.noCell = NoCell::CellZero;
    } else {
      pass.noCell = call.starts_with(logged::kRilResultShort) ? NoCell::ShortAnswer : NoCell::ErrorResult;
    }
  } else if (call == logged::kRilDeinitialize) {
    // By now a result or a failure would have set one of the two, so having neither means that no
    // usable answer came. An earlier, more exact reason is kept.
    if (!pass.cell && !pass.noCell) pass.noCell = NoCell::NoAnswer;
  } else if (Consume(call, logged::kBthGetMode) && call.starts_with(logged::kArrow)) {
    // Only the first reading counts, whether from this call or from the tray's query below, since
    // radioBefore is the state the pass found. A failed query counts as off.
    if (!pass.radioBefore) pass.radioBefore = answer != "0" && answer != logged::kFailed;
  } else if (call.starts_with(StackStatusCall())) {
    if (!pass.radioBefore) pass.radioBefore = answer != std::to_string(device::tray::kStatusRadioOff);
  } else if (Consume(call, Call(logged::kRunAppAtTime))) {
    // The quoted program and a space stand before the time; if either is missing, pass.next stays
    // as it was.
    if (!device::LogUnquote(call) || !Consume(call, " ")) return;
    // Tested before the time, because a failed call still shows the time it was given. Later calls
    // replace the outcome of earlier ones, so the last readable one stands.
    if (answer == logged::kFailed) {
      pass.next = Pass::Next::Failed;
    } else if (call.starts_with(logged::kNone)) {
      pass.next = Pass::Next::Cleared;
    } else if (const auto at = device::ParseTime(call.substr(0, call.find(' ')))) {
      pass.next = Pass::Next::Armed;
      pass.nextAt = *at;
    }
  } else if (Consume(call, Call(logged::kExit))) {
    EndPass(pass.process, time);
  }
}

// Harmless for a process with no pass under way. Once out of running_, the pass receives no more
// lines.
void PassReader::EndPass(uint64_t process, device::DeviceTime time) {
  const auto running = running_.find(process);
  if (running == running_.end()) return;
  Pass& pass = passes_[running->second];
  pass.end = time;
  // With no change logged, the device left the radio as the pass found it; both stay nullopt if
  // the pass never asked.
  if (!pass.radioAfter) pass.radioAfter = pass.radioBefore;
  running_.erase(running);
}

// The pass keeps `by` as a view, so the text must outlive it; the callers pass string literals.
void PassReader::EndedBy(uint64_t process, device::DeviceTime time, std::string_view by) {
  Pass* pass = Running(process);
  if (!pass) return;
  pass->endedBy = by;
  // Closed without setting answered, which is how the writers tell "unanswered" from an answer.
  // This must precede EndPass, after which Running no longer finds the pass.
  for (Box& box : pass->boxes) {
    if (!box.down) box.down = time;
  }
  EndPass(process, time);
}

std::vector<Pass> ReadPasses(std::string_view log) {
  PassReader reader;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    reader.Line(log.substr(0, end));
    // A last line without a newline is still read: find gives npos, substr takes the rest, and the
    // whole remainder is removed, which ends the loop.
    log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
  }
  return reader.Passes();
}

// Fractions of a second are cut, not rounded, and units that come to zero are left out. 7,265,000
// ms is 7265 s: no day, 2h leaving 65, 1m leaving 5, so "2h 1m 5s"; 3605 s gives "1h 5s".
std::string FormatLength(std::chrono::milliseconds length) {
  struct Unit {
    const char* suffix;
    int64_t seconds;
  };
  static constexpr Unit kUnits[] = {{"d", 86'400}, {"h", 3'600}, {"m", 60}, {"s", 1}};
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
  // Covers lengths under a second and negative ones, for which the loop would yield an empty text.
  if (seconds <= 0) return "0s";
  std::string text;
  for (const Unit& unit : kUnits) {
    if (seconds < unit.seconds) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(seconds / unit.seconds) + unit.suffix;
    seconds %= unit.seconds;
  }
  return text;
}

std::optional<PassFormat> ParsePassFormat(std::string_view text) {
  if (text == "text") return PassFormat::Text;
  if (text == "csv") return PassFormat::Csv;
  if (text == "json") return PassFormat::Json;
  return std::nullopt;
}

namespace {

std::string_view OnOff(bool on) { return on ? "on" : "off"; }

// How long the pass's boxes waited, all together; nullopt while one is up.
std::optional<std::chrono::milliseconds> BoxWait(const Pass& pass) {
  // Adds milliseconds and leaves the cut to whole seconds to the caller, so two boxes of 600 ms
  // make 1 s, not 0. A pass without boxes gives zero, not nullopt.
  std::chrono::milliseconds waited{0};
  for (const Box& box : pass.boxes) {
    const auto wait = box.Waited();
    if (!wait) return std::nullopt;
    waited += *wait;
  }
  return waited;
}

// Empty when the pass armed nothing, so each format can put its own blank: "-" in text, an empty
// field in CSV, null in JSON. nextAt is read only for Armed, as it may hold an older time after a
// later call cleared or failed.
std::string NextText(const Pass& pass) {
  switch (pass.next) {
    case Pass::Next::Armed:
      return device::FormatTime(pass.nextAt);
    case Pass::Next::Cleared:
      return "none";
    case Pass::Next::Failed:
      return "failed";
    case Pass::Next::NotArmed:
      break;
  }
  return "";
}

// A longer text is kept whole and pushes the columns after it to the right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The text's columns: the widths of the trigger, the cell and the radio, each followed by two spaces.
constexpr size_t kTriggerWidth = 7;
// Fits the longest cell, "cell -2147483648 not listed": 5 + 11 + 11 characters.
constexpr size_t kCellWidth = 27;
// Fits "radio off -> on" and "radio on -> off", 15 characters each.
constexpr size_t kRadioWidth = 15;

// The text's header, naming its columns over them.
void WriteTextHeader(std::ostream& out) {
  // The width of the time column is measured from a formatted time, so the header follows if that
  // format changes.
  out << Padded("time", device::FormatTime(device::DeviceTime{}).size()) << "  " << Padded("trigger", kTriggerWidth)
      << "  " << Padded("cell", kCellWidth) << "  " << Padded("radio", kRadioWidth)
      << "  next, then its boxes, its shortcut and how it ended\n";
}

// TIME TRIGGER CELL RADIO next NEXT [box "TEXT" waited D [unanswered]|waiting]... [from "SHORTCUT"]
// [ended by a boot] [running]
void WriteText(std::ostream& out, const Pass& pass) {
  std::string cell;
  if (pass.cell) {
    cell = "cell " + std::to_string(*pass.cell) + (pass.listed ? (*pass.listed ? " listed" : " not listed") : "");
  } else if (pass.noCell) {
    cell = "no cell: " + std::string(NoCellName(*pass.noCell));
  } else {
    // Neither a cell nor a reason yet, as for a pass still waiting for its answer.
    cell = "cell ?";
  }
  std::string radio = "radio -";
  if (pass.radioBefore) {
    radio = "radio " + std::string(OnOff(*pass.radioBefore));
    // The arrow appears only for a real difference; a pass still running may have no radioAfter at
    // all.
    if (pass.radioAfter && *pass.radioAfter != *pass.radioBefore)
      radio += " -> " + std::string(OnOff(*pass.radioAfter));
  }
  const std::string next = NextText(pass);
  std::string line = device::FormatTime(pass.start) + "  " + Padded(std::string(TriggerName(pass.trigger)), kTriggerWidth) +
                     "  " + Padded(cell, kCellWidth) + "  " + Padded(radio, kRadioWidth) + "  next " +
                     (next.empty() ? "-" : next);
  for (const Box& box : pass.boxes) {
    const auto waited = box.Waited();
    line += "  box " + device::LogQuote(box.text) +
            (waited ? " waited " + FormatLength(*waited) + (box.answered ? "" : " unanswered") : " waiting");
  }
  if (!pass.shortcut.empty()) line += "  from " + device::LogQuote(pass.shortcut);
  if (!pass.endedBy.empty()) line += "  ended by " + std::string(pass.endedBy);
  if (!pass.end) line += "  running";
  out << line << '\n';
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

std::string Seconds(std::chrono::milliseconds length) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(length).count());
}

// The names must keep the order of the fields array in WriteCsv; nothing checks one against the
// other.
constexpr std::string_view kCsvHeader =
    "time,trigger,shortcut,cell,no_cell,listed,radio_before,radio_after,boxes,box_waited_s,next,end";

void WriteCsv(std::ostream& out, const Pass& pass) {
  std::string boxes;
  for (const Box& box : pass.boxes) boxes += (boxes.empty() ? "" : " | ") + box.text;
  const auto& listed = pass.listed;
  const auto boxWait = BoxWait(pass);
  // Only the shortcut and the box texts go through CsvField, since they come from the log as free
  // text; the others are numbers, times and fixed words.
  const std::string fields[] = {
      device::FormatTime(pass.start),
      std::string(TriggerName(pass.trigger)),
      CsvField(pass.shortcut),
      pass.cell ? std::to_string(*pass.cell) : "",
      pass.noCell ? std::string(NoCellName(*pass.noCell)) : "",
      listed ? (*listed ? "yes" : "no") : "",
      pass.radioBefore ? std::string(OnOff(*pass.radioBefore)) : "",
      pass.radioAfter ? std::string(OnOff(*pass.radioAfter)) : "",
      CsvField(boxes),
      pass.boxes.empty() || !boxWait ? "" : Seconds(*boxWait),
      NextText(pass),
      pass.end ? device::FormatTime(*pass.end) : "",
  };
  std::string line;
  // An empty line marks the first field, which works because the time comes first and is never
  // blank. A field that can be empty must not take its place, or its comma would be lost.
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  out << line << '\n';
}

// The json argument is built before the call even when it is not wanted, so callers pass value_or
// with a filler rather than dereference an empty optional.
std::string JsonOrNull(bool present, const std::string& json) { return present ? json : "null"; }

void WriteJson(std::ostream& out, const Pass& pass) {
  const auto& listed = pass.listed;
  std::string boxes;
  for (const Box& box : pass.boxes) {
    const auto waited = box.Waited();
    // "answered" is the time of the answer, or null. A box that a boot or a halt took down has
    // null there but a number in "waited_s"; one still up has null in both.
    boxes +=
        std::string(boxes.empty() ? "" : ", ") + "{\"text\": " + JsonString(box.text) +
        ", \"shown\": " + JsonString(device::FormatTime(box.shown)) +
        ", \"answered\": " + JsonOrNull(box.answered, JsonString(device::FormatTime(box.down.value_or(box.shown)))) +
        ", \"waited_s\": " + JsonOrNull(waited.has_value(), Seconds(waited.value_or(std::chrono::milliseconds(0)))) +
        "}";
  }
  const std::string next = NextText(pass);
  out << "{\"time\": " << JsonString(device::FormatTime(pass.start))
      << ", \"trigger\": " << JsonString(TriggerName(pass.trigger))
      << ", \"shortcut\": " << JsonOrNull(!pass.shortcut.empty(), JsonString(pass.shortcut))
      << ", \"cell\": " << JsonOrNull(pass.cell.has_value(), std::to_string(pass.cell.value_or(0))) << ", \"no_cell\": "
      << JsonOrNull(pass.noCell.has_value(), JsonString(NoCellName(pass.noCell.value_or(NoCell::CellZero))))
      << ", \"listed\": " << JsonOrNull(listed.has_value(), listed.value_or(false) ? "true" : "false")
      << ", \"radio_before\": "
      << JsonOrNull(pass.radioBefore.has_value(), JsonString(OnOff(pass.radioBefore.value_or(false))))
      << ", \"radio_after\": "
      << JsonOrNull(pass.radioAfter.has_value(), JsonString(OnOff(pass.radioAfter.value_or(false)))) << ", \"boxes\": ["
      << boxes << "]"
      << ", \"next\": " << JsonOrNull(!next.empty(), JsonString(next)) << ", \"end\": "
      << JsonOrNull(pass.end.has_value(), JsonString(device::FormatTime(pass.end.value_or(pass.start)))) << '}';
}

}  // namespace

// With no passes, text writes nothing, CSV its header alone, and JSON an empty array, so that the
// last two still parse.
void WritePasses(std::ostream& out, const std::vector<Pass>& passes, PassFormat format) {
  switch (format) {
    case PassFormat::Text:
      if (!passes.empty()) WriteTextHeader(out);
      for (const Pass& pass : passes) WriteText(out, pass);
      break;
    case PassFormat::Csv:
      out << kCsvHeader << '\n';
      for (const Pass& pass : passes) WriteCsv(out, pass);
      break;
    case PassFormat::Json:
      out << '[';
      for (size_t i = 0; i < passes.size(); ++i) {
        // The separator goes before each object, so no comma follows the last one; WriteJson
        // itself writes no line break.
        out << (i == 0 ? "\n  " : ",\n  ");
        WriteJson(out, passes[i]);
      }
      out << (passes.empty() ? "]\n" : "\n]\n");
      break;
  }
}

}  // namespace tool
