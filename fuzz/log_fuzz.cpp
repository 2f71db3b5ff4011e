// The device's log as its readers read it, any bytes: each line taken apart into its time, its
// start and what it did, the lines of what the device decides read as such, and the whole read
// into passes, as `tamrisk passes` and a replay read it, and written in every format.
//
// Promises: a line that is read names a start and writes back as the very line; a launch, a
// radio's change, a box up and a box's answer that are read write back as lines that read the
// same; there is a pass for each start line of the switcher, listed or not exactly when it has a
// cell, an answered box down; and the passes write in every format.
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "check.h"
#include "device/log.h"
#include "passes.h"

namespace {

void CheckLine(std::string_view text) {
  const auto line = device::ParseLogLine(text);
  if (!line) return;
  FUZZ_CHECK(line->process.number != 0, "a line names a start");
  FUZZ_CHECK(device::ParseProcess(device::FormatProcess(line->process)) == line->process,
             "a start reads back as itself");
  FUZZ_CHECK(device::FormatLogLine(line->time, line->process, line->text) == std::string(text) + "\n",
             "a line writes back as itself");
  if (const auto launch = device::ParseLaunch(line->text)) {
    const auto again = device::ParseLaunch(device::FormatLaunch(*launch));
    FUZZ_CHECK(again && again->path == launch->path && again->kind == launch->kind &&
                   again->shortcut == launch->shortcut && again->started == launch->started,
               "a launch reads back the same");
  }
  if (const auto change = device::ParseRadioChange(line->text)) {
    const auto again = device::ParseRadioChange(device::FormatRadioChange(*change));
    FUZZ_CHECK(again && again->before == change->before && again->after == change->after &&
                   again->forProcess == change->forProcess,
               "a radio's change reads back the same");
  }
  if (const auto box = device::ParseBoxUp(line->text)) {
    const auto again = device::ParseBoxUp(device::FormatBoxUp(*box));
    FUZZ_CHECK(again && again->caption == box->caption && again->text == box->text && again->buttons == box->buttons,
               "a box up reads back the same");
  }
  if (const auto answer = device::ParseBoxAnswer(line->text)) {
    const auto again = device::ParseBoxAnswer(device::FormatBoxAnswer(*answer));
    FUZZ_CHECK(
        again && again->button == answer->button && again->by == answer->by && again->forProcess == answer->forProcess,
        "a box's answer reads back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  size_t starts = 0;
  for (std::string_view rest = log; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    CheckLine(text);
    const auto line = device::ParseLogLine(text);
    if (line && line->process.program == tool::kSwitcherName && line->text == device::logged::kStart) ++starts;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }

  std::vector<tool::Pass> passes = tool::ReadPasses(log);
  FUZZ_CHECK(passes.size() == starts, "a pass for each start line of the switcher");
  tool::MarkListed(passes, {12, -5});
  for (const tool::Pass& pass : passes) {
    FUZZ_CHECK(pass.process != 0, "a pass is a start's");
    FUZZ_CHECK(pass.listed.has_value() == pass.cell.has_value(), "a pass with a cell is listed or not");
    for (const tool::Box& box : pass.boxes) FUZZ_CHECK(!box.answered || box.down, "an answered box is down");
  }
  for (const auto format : {tool::PassFormat::Text, tool::PassFormat::Csv, tool::PassFormat::Json}) {
    std::ostringstream out;
    tool::WritePasses(out, passes, format);
    FUZZ_CHECK(!passes.empty() || format != tool::PassFormat::Text || out.str().empty(), "no passes, no lines");
  }
  return 0;
}
