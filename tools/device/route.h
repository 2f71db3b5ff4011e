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
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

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

// A route's span: from its first step's time to its end's, which is later.
struct RouteSpan {
  device::DeviceTime start{}, end{};
};

// Reads a route's lines from `in`, checking each as it comes, and hands each step to `each` (when
// given) in the route's order, until it returns false; `name` stands for the route in messages. A line that is not a
// route's throws UsageError "NAME:LINE: why" (a line that is not UTF-8 text among them), with at
// most a bounded part of the line in it; so does a route without an end or with a line after it,
// and one with no line at all, "NAME: the route is empty". It gives the route's span, or nothing
// when `each` stopped it. Nothing of the route is kept but its span, so a route of any length is
// read in the same memory.
using EachStep = std::function<bool(const RouteStep&)>;
RouteSpan ReadRoute(std::istream& in, const std::string& name, const EachStep& each = {});

// A route's file, named as given, read twice through one stream: once to check it whole and learn
// its span, before anything plays, and once to play its steps as they are read. A file that cannot
// be read twice (a pipe, /dev/stdin) is copied while it is checked into a temporary file, which is
// read in its place and goes with it.
class RouteFile {
 public:
  // Checks the route; UsageError as ReadRoute says, or when the file cannot be read.
  explicit RouteFile(const std::filesystem::path& file);

  const RouteSpan& Span() const { return span_; }
  // Reads the route again from its start, handing each step to `each` until it returns false.
  void ForEachStep(const EachStep& each) const;

 private:
  std::string name_;
  mutable std::ifstream in_;
  RouteSpan span_;
};

}  // namespace tool
