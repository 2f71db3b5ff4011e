// A route: what the phone meets over a span of device time, one change a line, in time order.
//
//   # a comment, to the end of the line
//   2026-12-22T07:00 cell 4711          the serving cell from then on (0: none)
//   2026-12-22T12:30 ril silent         how the RIL answers, as `tamrisk ril` takes it
//   2026-12-22T12:50 ril answer --delay 2s
//   2026-12-22T13:00:30 wake            the device wakes up (seconds may be given)
//   2026-12-22T13:05 boot               the device starts
//   2026-12-22T13:07 answer ok          the owner answers the box in front: ok, yes or no
//   2026-12-23T07:00 end                the end of the span
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace tool {

struct RouteStep {
  enum class Kind { Cell, Ril, Wake, Boot, Answer, End };

  int line = 0;  // in the route's file, for messages
  device::DeviceTime at{};
  Kind kind = Kind::End;
  int32_t cell = 0;                                   // Kind::Cell
  device::RilMode ril = device::RilMode::Answer;      // Kind::Ril
  std::optional<std::chrono::milliseconds> rilDelay;  // Kind::Ril, when given; else it stays
  int answer = 0;                                     // Kind::Answer: the button's IDOK, IDYES or IDNO
  std::string_view button;                            // Kind::Answer: ok, yes or no, as the line names it
};

// A route that has been read whole: at least one step, in time order, the last one its end and
// later than the first.
struct Route {
  std::deque<RouteStep> steps;  // grown without moving what it holds: a long route costs no copy of itself

  device::DeviceTime Start() const { return steps.front().at; }
  device::DeviceTime End() const { return steps.back().at; }
};

// Reads a route's text; `name` stands for it in messages. A line that is not a route's throws
// UsageError "NAME:LINE: why" (a line that is not UTF-8 text among them), with at most a bounded
// part of the line in it; so does a route without an end or with a line after it, and one with
// no line at all, "NAME: the route is empty".
Route ParseRoute(std::string_view text, const std::string& name);
// The same for a file, named as given, read a line at a time; UsageError when it cannot be read.
Route ReadRoute(const std::filesystem::path& file);

}  // namespace tool
