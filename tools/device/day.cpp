// The replayed span and its summary.
#include "day.h"

#include <algorithm>
#include <cstdio>

namespace tool {
namespace {

// Zero is tested before the list, so it means no cell even if the list holds a 0.
CellKind KindOf(int32_t cell, const std::set<int32_t>& listed) {
  if (cell == 0) return CellKind::NoCell;
  return listed.contains(cell) ? CellKind::Listed : CellKind::NotListed;
}

// The parameter `cell` is the running state: the cell that serves until the next Cell or End step
// closes its stretch. With cell 5 before a start at 8:00, a step to 7 at 8:10 and the End at 8:30,
// the result is 5 from 8:00 to 8:10, then 7 from 8:10 to 8:30. The last stretch is pushed only by
// the End step.
std::vector<CellStretch> CellStretches(const Route& route, int32_t cell, const std::set<int32_t>& listed) {
  std::vector<CellStretch> stretches;
  device::DeviceTime from = route.Start();
  for (const RouteStep& step : route.steps) {
    if (step.kind != RouteStep::Kind::Cell && step.kind != RouteStep::Kind::End) continue;
    // A step at the very start pushes no empty stretch; it only replaces the cell given from
    // before.
    if (step.at > from) stretches.push_back({from, step.at, cell, KindOf(cell, listed)});
    from = std::max(from, step.at);
    cell = step.cell;
  }
  return stretches;
}

std::vector<RadioStretch> RadioStretches(device::DeviceTime start, device::DeviceTime end, bool on,
                                         const std::vector<Pass>& passes) {
  std::vector<RadioStretch> stretches;
  device::DeviceTime from = start;
  for (const Pass& pass : passes) {
    // Compared with the running state, not with the pass's own radioBefore, so a pass that leaves
    // the radio as it was splits no stretch.
    if (!pass.switchedAt || !pass.radioAfter || *pass.radioAfter == on) continue;
    // A pass that started within the span may switch after its end; clamped, it closes the stretch
    // at the end and the push after the loop adds nothing. Passes must come in the order of their
    // switches, as `from` follows each one.
    const device::DeviceTime at = std::clamp(*pass.switchedAt, start, end);
    if (at > from) stretches.push_back({from, at, on});
    from = at;
    on = *pass.radioAfter;
  }
  if (end > from) stretches.push_back({from, end, on});
  return stretches;
}

std::vector<BoxStretch> BoxStretches(device::DeviceTime start, device::DeviceTime end,
                                     const std::vector<Pass>& passes) {
  std::vector<BoxStretch> stretches;
  for (const Pass& pass : passes) {
    for (const Box& box : pass.boxes) {
      // A box that goes down exactly at the end is not up. When `up` is false, `box.down` holds a
      // value, which the next line relies on.
      const bool up = !box.down || *box.down > end;
      stretches.push_back({std::clamp(box.shown, start, end), up ? end : std::max(*box.down, start), up});
    }
  }
  // Covered needs the stretches in the order they begin.
  std::sort(stretches.begin(), stretches.end(),
            [](const BoxStretch& a, const BoxStretch& b) { return a.from < b.from; });
  return stretches;
}

// The time that one stretch or more covers, of stretches in the order they begin.
std::chrono::milliseconds Covered(const std::vector<BoxStretch>& stretches) {
  // Overlaps count once: boxes at minutes 0 to 10, 5 to 20 and 30 to 35 cover 10 + 10 + 5 = 25
  // minutes, not 30.
  std::chrono::milliseconds covered{0};
  std::optional<device::DeviceTime> reached;
  for (const BoxStretch& stretch : stretches) {
    const device::DeviceTime from = reached ? std::max(stretch.from, *reached) : stretch.from;
    if (stretch.to > from) covered += stretch.to - from;
    // The maximum keeps a short box inside a longer one from pulling the mark back: after 0 to 20
    // and 5 to 10, a box from 15 to 25 adds 5 minutes, not 10.
    reached = reached ? std::max(*reached, stretch.to) : stretch.to;
  }
  return covered;
}

// How long the radio stayed on from the start of a visit, before it went off or the visit ended.
std::chrono::milliseconds OnAfterEntering(const CellStretch& visit, const std::vector<RadioStretch>& radio) {
  for (const RadioStretch& stretch : radio) {
    // Finds the stretch that holds the moment of entering; one that ends at that moment is passed
    // over for the one that begins there.
    if (stretch.to <= visit.from || stretch.from > visit.from) continue;
    // Only that stretch decides: with the radio off on entering the answer is zero, even if it
    // comes on later in the visit.
    return stretch.on ? std::min(stretch.to, visit.to) - visit.from : std::chrono::milliseconds(0);
  }
  return std::chrono::milliseconds(0);
}

// `whole` is the divisor and must be above zero; 15 minutes of 300 give "5.0 %".
std::string Share(std::chrono::milliseconds part, std::chrono::milliseconds whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%",
                100.0 * static_cast<double>(part.count()) / static_cast<double>(whole.count()));
  return text;
}

}  // namespace

Day BuildDay(const Route& route, const DayStart& before, const std::set<int32_t>& listed, std::vector<Pass> passes) {
  Day day;
  day.start = route.Start();
  day.end = route.End();
  // The span is half open: a pass at its start belongs to it, one at its end does not. This comes
  // first, so that the radio, the boxes and the counts all rest on the same passes.
  std::erase_if(passes, [&](const Pass& pass) { return pass.start < day.start || pass.start >= day.end; });
  MarkListed(passes, listed);
  day.cells = CellStretches(route, before.cell, listed);
  day.radio = RadioStretches(day.start, day.end, before.radioOn, passes);
  day.boxes = BoxStretches(day.start, day.end, passes);
  // Moved last, since the radio and the boxes are read from `passes` above.
  day.passes = std::move(passes);
  return day;
}

Summary Summarise(const Day& day) {
  Summary summary;
  summary.start = day.start;
  summary.end = day.end;
  summary.passes = day.passes.size();
  for (const Pass& pass : day.passes) {
    ++summary.byTrigger[static_cast<size_t>(pass.trigger)];
    if (!pass.cell) ++summary.passesWithoutCell;
    // A switch is judged by the pass's own before and after, so the count can differ from the
    // number of changes in `day.radio`.
    if (pass.switchedAt && pass.radioAfter && pass.radioBefore != pass.radioAfter) {
      ++(*pass.radioAfter ? summary.switchedOn : summary.switchedOff);
    }
  }
  summary.boxes = day.boxes.size();
  summary.boxesUp = static_cast<size_t>(
      std::count_if(day.boxes.begin(), day.boxes.end(), [](const BoxStretch& box) { return box.up; }));
  summary.boxWaits = Covered(day.boxes);
  for (const RadioStretch& stretch : day.radio) {
    if (stretch.on) summary.radioOn += stretch.to - stretch.from;
  }
  // Each visit of a listed cell counts from its entering; one listed cell after another is a new visit.
  for (const CellStretch& visit : day.cells) {
    if (visit.kind != CellKind::Listed) continue;
    const auto on = OnAfterEntering(visit, day.radio);
    // The first listed visit is taken even at zero, so an empty `longestVisit` means that the
    // route had no listed cell. On a tie the earlier visit stays.
    if (!summary.longestVisit || on > summary.longestOnInListed) {
      summary.longestOnInListed = on;
      summary.longestVisit = visit;
    }
  }
  return summary;
}

std::string MainFigures(const Summary& summary) {
  const size_t switches = summary.switchedOff + summary.switchedOn;
  std::string line = "radio on " + Share(summary.radioOn, summary.end - summary.start) + ", " +
                     std::to_string(switches) + (switches == 1 ? " switch" : " switches");
  if (summary.longestVisit) line += ", longest on " + FormatLength(summary.longestOnInListed) + " in a listed cell";
  return line;
}

void WriteSummary(std::ostream& out, const Summary& summary) {
  const auto span = summary.end - summary.start;
  out << "span: " << device::FormatTime(summary.start) << " to " << device::FormatTime(summary.end) << ", "
      << FormatLength(span) << '\n';
  out << "passes: " << summary.passes;
  std::string triggers;
  // The order here is the order of printing; triggers with no passes are left out.
  for (Trigger trigger : {Trigger::Timed, Trigger::Wakeup, Trigger::Startup, Trigger::Run, Trigger::Unknown}) {
    if (const size_t n = summary.byTrigger[static_cast<size_t>(trigger)]) {
      triggers += (triggers.empty() ? "" : ", ") + std::to_string(n) + " " + std::string(TriggerName(trigger));
    }
  }
  if (!triggers.empty()) out << " (" << triggers << ")";
  // With no passes every trigger count is zero, so at most one of the two brackets is printed.
  if (summary.passes == 0) out << " (no launch fell due in the span)";
  out << '\n';
  out << "radio on: " << FormatLength(summary.radioOn) << ", " << Share(summary.radioOn, span) << " of the span\n";
  out << "switches: " << summary.switchedOff + summary.switchedOn << " (" << summary.switchedOff << " off, "
      << summary.switchedOn << " on)\n";
  out << "longest on in a listed cell after entering it: ";
  if (summary.longestVisit) {
    out << FormatLength(summary.longestOnInListed) << " (cell " << summary.longestVisit->cell << ", entered "
        << device::FormatTime(summary.longestVisit->from) << ")\n";
  } else {
    out << "- (no listed cell on the route)\n";
  }
  out << "passes without a cell: " << summary.passesWithoutCell << '\n';
  out << "boxes: " << summary.boxes;
  if (summary.boxesUp > 0) out << " (" << summary.boxesUp << " still up)";
  out << ", the cycle stood still " << FormatLength(summary.boxWaits) << " behind them\n";
}

}  // namespace tool
