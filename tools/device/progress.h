// Progress of the device command's long work (advance, wake, boot, a replay), for a person who
// watches it: one line on standard error, rewritten as passes run, with the device time reached
// and the passes run, and a one-line summary at the end. Nothing at all is written when standard
// error is not a terminal, so that scripts and logs see only the command's own lines.
//
//   Progress progress("wake");
//   for (...) { ...run a pass...; progress.Passed(image.Now()); }
//   progress.Finish(image.Now());
//
// A line the command itself has to say meanwhile goes through Say (or Warn, where no Progress is
// at hand), which clears the progress line first so the two never share a row.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <ostream>
#include <string>
#include <string_view>

#include "device/device.h"

namespace tool {

class Progress {
 public:
  // What a Progress reads the time from; the steady clock unless a test gives another.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Shown on standard error when it is a terminal.
  explicit Progress(std::string work);
  // Shown on `out` when `shown`, for tests.
  Progress(std::string work, std::ostream& out, bool shown, Clock clock);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The span of device time that the work plays, when it is known: the line then shows the share
  // of it played and the time left, as apt and cargo show theirs.
  void Span(device::DeviceTime from, device::DeviceTime to);
  // A pass has ended with the device's clock at `reached`. The line is redrawn at most ten times
  // a second, so that a quick pass costs one comparison of times.
  void Passed(device::DeviceTime reached);
  // The device's clock has reached the time without a pass: only the line is redrawn.
  void Reached(device::DeviceTime reached);
  // A line of the command's own: the progress line is cleared first and drawn again at the next
  // pass.
  void Say(std::string_view line);
  // Replaces the progress line with the summary: "wake: 3 passes to 2026-12-22T10:00:00 in 0.2 s".
  // Without it (an exception, an early return) the line is only cleared.
  void Finish(device::DeviceTime reached);

 private:
  void Redraw(device::DeviceTime reached);
  void Draw(device::DeviceTime reached);
  void Clear();

  std::string work_;
  std::ostream& out_;
  bool shown_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  long passes_ = 0;
  std::optional<std::pair<device::DeviceTime, device::DeviceTime>> span_;
  bool drawn_ = false;
};

// A line of the command's own on standard error ("tamrisk: " and the text): through the Progress
// that is running, if any, so that it clears the progress line first.
void Warn(std::string_view text);

}  // namespace tool
