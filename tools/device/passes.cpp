// Reading the switcher's passes from the log, and writing them for people and for tools.
#include "passes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tool {
namespace {

constexpr std::string_view kLaunchCall = "launch ";
constexpr std::string_view kBootCall = "boot";
// How the status query of the other stack reports a radio that is off.
constexpr std::string_view kStackStatusOff = "4";
// What a box's first line has for its answer.
constexpr std::string_view kWaitsForOwner = "waits for the owner";

bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A string as the log quotes it: \" and \n escaped, other backslashes as they stand.
std::optional<std::string> LogUnquote(std::string_view& text) {
  if (!Consume(text, "\"")) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == 'n')) {
      out += text[++i] == 'n' ? '\n' : '"';
    } else {
      out += text[i];
    }
  }
  return std::nullopt;
}

std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsSwitcherPath(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == kSwitcherName;
}

std::optional<Trigger> ParseTrigger(std::string_view word) {
  for (Trigger trigger : {Trigger::Timed, Trigger::Wakeup, Trigger::Startup, Trigger::Run}) {
    if (word == TriggerName(trigger)) return trigger;
  }
  return std::nullopt;
}

// The answer after " -> ", the call's text before it.
std::string_view Answer(std::string_view call) {
  const size_t arrow = call.rfind(" -> ");
  return arrow == std::string_view::npos ? std::string_view() : call.substr(arrow + 4);
}

// A box comes up with one line and is answered with another; one that a user answered at once
// has only the second. A pass's boxes go down in the reverse order they came up in: the one in
// front, the latest, is answered first.
void BoxLine(Pass& pass, std::string text, std::string_view answer, device::DeviceTime time,
             device::DeviceTime lineBefore) {
  if (answer == kWaitsForOwner) {
    pass.boxes.push_back({std::move(text), time, std::nullopt, false});
    return;
  }
  if (!Number(answer)) return;
  const auto up = std::find_if(pass.boxes.rbegin(), pass.boxes.rend(), [](const Box& box) { return !box.down; });
  if (up != pass.boxes.rend()) {
    up->down = time;
    up->answered = true;
  } else {
    pass.boxes.push_back({std::move(text), lineBefore, time, true});
  }
}

}  // namespace

std::optional<std::chrono::milliseconds> Box::Waited() const {
  if (!down) return std::nullopt;
  return *down - shown;
}

std::optional<bool> Pass::Listed() const {
  if (!cell || !radioAfter) return std::nullopt;
  return !*radioAfter;
}

std::string_view TriggerName(Trigger trigger) {
  switch (trigger) {
    case Trigger::Timed:
      return "timed";
    case Trigger::Wakeup:
      return "wakeup";
    case Trigger::Startup:
      return "startup";
    case Trigger::Run:
      return "run";
    case Trigger::Unknown:
      break;
  }
  return "unknown";
}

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
  return "";
}

void PassReader::Line(std::string_view line) {
  // TIME NAME CALL
  constexpr size_t kTimeWidth = 19;
  if (line.size() < kTimeWidth + 2 || line[kTimeWidth] != ' ') return;
  const auto time = device::ParseTime(line.substr(0, kTimeWidth));
  if (!time) return;
  line.remove_prefix(kTimeWidth + 1);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view name = line.substr(0, space);
  const std::string_view call = line.substr(space + 1);
  if (name == kSwitcherName) {
    SwitcherLine(*time, call);
  } else if (name == "device") {
    DeviceLine(*time, call);
  }
}

// device launch "PATH" timed|wakeup|startup "FILE"|run
// device boot
void PassReader::DeviceLine(device::DeviceTime time, std::string_view call) {
  if (call == kBootCall) {
    while (!running_.empty()) {
      Pass& pass = passes_[running_.back()];
      pass.endedByBoot = true;
      for (Box& box : pass.boxes) {
        if (!box.down) box.down = time;
      }
      EndPass(time);
    }
    return;
  }
  if (!Consume(call, kLaunchCall)) return;
  const auto path = LogUnquote(call);
  if (!path || !IsSwitcherPath(*path) || !Consume(call, " ")) return;
  const std::string_view word = call.substr(0, call.find(' '));
  const auto trigger = ParseTrigger(word);
  if (!trigger) return;
  call.remove_prefix(word.size());
  Launch launch{*trigger, {}};
  if (*trigger == Trigger::Startup && Consume(call, " ")) launch.shortcut = LogUnquote(call).value_or("");
  launches_.push_back(std::move(launch));
}

void PassReader::SwitcherLine(device::DeviceTime time, std::string_view call) {
  if (call == "start") {
    Pass pass;
    pass.start = time;
    if (!launches_.empty()) {
      pass.trigger = launches_.front().trigger;
      pass.shortcut = std::move(launches_.front().shortcut);
      launches_.pop_front();
    }
    running_.push_back(passes_.size());
    lastLine_.push_back(time);
    passes_.push_back(std::move(pass));
    return;
  }
  if (running_.empty()) return;  // a pass that began before the log did
  Pass& pass = passes_[running_.back()];
  const device::DeviceTime lineBefore = lastLine_.back();
  lastLine_.back() = time;
  const std::string_view answer = Answer(call);

  if (call.starts_with("RIL_Initialize ")) {
    if (answer != "0") pass.noCell = NoCell::NotInitialised;
  } else if (call.starts_with("RIL_GetCellTowerInfo ")) {
    // A refusal is a negative result, which the log shows in hexadecimal.
    if (answer.starts_with("0x")) pass.noCell = NoCell::Refused;
  } else if (Consume(call, "RIL result ")) {
    if (Consume(call, "ok ")) {
      const auto cell = Number(call);
      if (cell && *cell != 0) pass.cell = static_cast<int32_t>(*cell);
      if (cell && *cell == 0) pass.noCell = NoCell::CellZero;
    } else {
      pass.noCell = call.starts_with("short") ? NoCell::ShortAnswer : NoCell::ErrorResult;
    }
  } else if (call == "RIL_Deinitialize") {
    if (!pass.cell && !pass.noCell) pass.noCell = NoCell::NoAnswer;
  } else if (call.starts_with("bthutil#2 ")) {
    if (!pass.radioBefore) pass.radioBefore = answer != "0" && answer != "failed";
  } else if (Consume(call, "bthutil#1 ")) {
    Consume(call, "BthSetMode ");
    if (const auto mode = Number(call)) {
      pass.radioAfter = *mode != 0;
      pass.switchedAt = time;
    }
  } else if (Consume(call, "SendMessageW WCE_BTTRAY ")) {
    if (call.starts_with("\"WIDCOMM_WM_GETSTACKSTATUS\"")) {
      if (!pass.radioBefore) pass.radioBefore = answer != kStackStatusOff;
    } else if (call.starts_with("\"WIDCOMM_WM_BTRADIO_ON\"") || call.starts_with("\"WIDCOMM_WM_BTRADIO_OFF\"")) {
      pass.radioAfter = call.starts_with("\"WIDCOMM_WM_BTRADIO_ON\"");
      pass.switchedAt = time;
    }
  } else if (Consume(call, "MessageBoxW ")) {
    if (auto text = LogUnquote(call)) BoxLine(pass, std::move(*text), answer, time, lineBefore);
  } else if (Consume(call, "CeRunAppAtTime ")) {
    if (!LogUnquote(call) || !Consume(call, " ")) return;
    if (answer == "failed") {
      pass.next = Pass::Next::Failed;
    } else if (call.starts_with("none")) {
      pass.next = Pass::Next::Cleared;
    } else if (const auto at = device::ParseTime(call.substr(0, 19))) {
      pass.next = Pass::Next::Armed;
      pass.nextAt = *at;
    }
  } else if (call.starts_with("exit")) {
    EndPass(time);
  }
}

// Ends the pass that started last and has not ended.
void PassReader::EndPass(device::DeviceTime time) {
  Pass& pass = passes_[running_.back()];
  pass.end = time;
  if (!pass.radioAfter) pass.radioAfter = pass.radioBefore;
  running_.pop_back();
  lastLine_.pop_back();
}

std::vector<Pass> ReadPasses(std::string_view log) {
  PassReader reader;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    reader.Line(log.substr(0, end));
    log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
  }
  return reader.Passes();
}

std::string FormatLength(std::chrono::milliseconds length) {
  struct Unit {
    const char* suffix;
    int64_t seconds;
  };
  static constexpr Unit kUnits[] = {{"d", 86'400}, {"h", 3'600}, {"m", 60}, {"s", 1}};
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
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
  std::chrono::milliseconds waited{0};
  for (const Box& box : pass.boxes) {
    const auto wait = box.Waited();
    if (!wait) return std::nullopt;
    waited += *wait;
  }
  return waited;
}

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

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// TIME TRIGGER CELL RADIO next NEXT [box "TEXT" waited D [unanswered]|waiting]... [from "SHORTCUT"]
// [ended by a boot] [running]
void WriteText(std::ostream& out, const Pass& pass) {
  std::string cell;
  if (pass.cell) {
    const auto listed = pass.Listed();
    cell = "cell " + std::to_string(*pass.cell) + (listed ? (*listed ? " listed" : " not listed") : "");
  } else if (pass.noCell) {
    cell = "no cell: " + std::string(NoCellName(*pass.noCell));
  } else {
    cell = "cell ?";
  }
  std::string radio = "radio -";
  if (pass.radioBefore) {
    radio = "radio " + std::string(OnOff(*pass.radioBefore));
    if (pass.radioAfter && *pass.radioAfter != *pass.radioBefore)
      radio += " -> " + std::string(OnOff(*pass.radioAfter));
  }
  const std::string next = NextText(pass);
  std::string line = device::FormatTime(pass.start) + "  " + Padded(std::string(TriggerName(pass.trigger)), 7) + "  " +
                     Padded(cell, 27) + "  " + Padded(radio, 15) + "  next " + (next.empty() ? "-" : next);
  for (const Box& box : pass.boxes) {
    const auto waited = box.Waited();
    line += "  box " + device::LogQuote(box.text) +
            (waited ? " waited " + FormatLength(*waited) + (box.answered ? "" : " unanswered") : " waiting");
  }
  if (!pass.shortcut.empty()) line += "  from " + device::LogQuote(pass.shortcut);
  if (pass.endedByBoot) line += "  ended by a boot";
  if (!pass.end) line += "  running";
  out << line << '\n';
}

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

constexpr std::string_view kCsvHeader =
    "time,trigger,shortcut,cell,no_cell,listed,radio_before,radio_after,boxes,box_waited_s,next,end";

void WriteCsv(std::ostream& out, const Pass& pass) {
  std::string boxes;
  for (const Box& box : pass.boxes) boxes += (boxes.empty() ? "" : " | ") + box.text;
  const auto listed = pass.Listed();
  const auto boxWait = BoxWait(pass);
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
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  out << line << '\n';
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string JsonOrNull(bool present, const std::string& json) { return present ? json : "null"; }

void WriteJson(std::ostream& out, const Pass& pass) {
  const auto listed = pass.Listed();
  std::string boxes;
  for (const Box& box : pass.boxes) {
    const auto waited = box.Waited();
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

void WritePasses(std::ostream& out, const std::vector<Pass>& passes, PassFormat format) {
  switch (format) {
    case PassFormat::Text:
      for (const Pass& pass : passes) WriteText(out, pass);
      break;
    case PassFormat::Csv:
      out << kCsvHeader << '\n';
      for (const Pass& pass : passes) WriteCsv(out, pass);
      break;
    case PassFormat::Json:
      out << '[';
      for (size_t i = 0; i < passes.size(); ++i) {
        out << (i == 0 ? "\n  " : ",\n  ");
        WriteJson(out, passes[i]);
      }
      out << (passes.empty() ? "]\n" : "\n]\n");
      break;
  }
}

}  // namespace tool
