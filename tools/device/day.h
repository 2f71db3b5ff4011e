// A replayed span as a timeline: the serving cell the route gave, the radio as the passes left
// it, the passes themselves; and the summary of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "passes.h"
#include "route.h"

namespace tool {

enum class CellKind { Listed, NotListed, NoCell };

struct CellStretch {
  device::DeviceTime from{}, to{};
  int32_t cell = 0;
  CellKind kind = CellKind::NoCell;
};

struct RadioStretch {
  device::DeviceTime from{}, to{};
  bool on = false;
};

// A box of a pass within the span, from its coming up to its going down or to the span's end.
struct BoxStretch {
  device::DeviceTime from{}, to{};
  bool up = false;  // still up at the span's end
};

struct Day {
  device::DeviceTime start{}, end{};
  std::vector<CellStretch> cells;   // back to back from start to end
  std::vector<RadioStretch> radio;  // back to back from start to end
  std::vector<Pass> passes;         // those that started within the span, in order
  std::vector<BoxStretch> boxes;    // those of the passes, in the order they came up
};

// What the phone was before the route's first change.
struct DayStart {
  int32_t cell = 0;
  bool radioOn = true;
};

// The span of the route, its cells and its passes' cells kinded by the owner's list, the radio
// from its state at the start through every change of it that the log gives a pass.
Day BuildDay(const Route& route, const DayStart& before, const std::set<int32_t>& listed, std::vector<Pass> passes);

struct Summary {
  device::DeviceTime start{}, end{};
  size_t passes = 0;
  size_t byTrigger[kTriggerCount] = {};  // indexed by Trigger
  std::chrono::milliseconds radioOn{0};
  size_t switchedOff = 0, switchedOn = 0;
  // The longest time the radio stayed on in a listed cell after the phone entered it.
  std::chrono::milliseconds longestOnInListed{0};
  std::optional<CellStretch> longestVisit;  // the visit it was in, when there was one
  size_t passesWithoutCell = 0;
  size_t boxes = 0;
  size_t boxesUp = 0;  // still up at the span's end
  // How long the cycle stood still behind the boxes: the time that one box or more was up.
  std::chrono::milliseconds boxWaits{0};
};

Summary Summarise(const Day& day);
void WriteSummary(std::ostream& out, const Summary& summary);
// The summary's main figures in a line, for a picture's title row: "radio on 4.9 %, 5 switches,
// longest on 10m in a listed cell" (the last only where the route has a listed cell).
std::string MainFigures(const Summary& summary);

}  // namespace tool
