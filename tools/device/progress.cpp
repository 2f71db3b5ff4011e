// The progress line of long work.
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace tool {
namespace {

using namespace std::chrono_literals;
constexpr auto kRedrawEvery = 100ms;
// Erases the terminal's current row and returns to its start.
constexpr std::string_view kClearRow = "\r\033[K";

// Points to the latest Progress made, without owning it, so that Warn can find it. The reference
// lets the constructor and the destructor set it.
Progress*& Running() {
  static Progress* running = nullptr;
  return running;
}

std::string Passes(long count) { return std::to_string(count) + (count == 1 ? " pass" : " passes"); }

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

Progress::Progress(std::string work)
    : Progress(std::move(work), std::cerr, ::isatty(STDERR_FILENO) == 1, [] { return std::chrono::steady_clock::now(); }) {}

// The start is read through clock_, so the class must declare clock_ before start_, and start_
// before lastDraw_. The stream is kept by reference and must outlive this object.
Progress::Progress(std::string work, std::ostream& out, bool shown, Clock clock)
    : work_(std::move(work)), out_(out), shown_(shown), clock_(std::move(clock)), start_(clock_()), lastDraw_(start_) {
  Running() = this;
}

Progress::~Progress() {
  Clear();
  // Removes only its own entry: a Progress made later stays the one that Warn uses.
  if (Running() == this) Running() = nullptr;
}

void Progress::Span(device::DeviceTime from, device::DeviceTime to) {
  // An empty or backward span is ignored, so the division in Draw is not by zero.
  if (to > from) span_ = {from, to};
}

void Progress::Passed(device::DeviceTime reached) {
  ++passes_;
  Redraw(reached);
}

void Progress::Reached(device::DeviceTime reached) { Redraw(reached); }

void Progress::Redraw(device::DeviceTime reached) {
  if (!shown_) return;
  const auto now = clock_();
  // drawn_ is false before the first drawing and after Say, so the line then comes at once.
  // Otherwise a call 99 ms after the last drawing is skipped and one at 100 ms draws.
  if (drawn_ && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  Draw(reached);
}

void Progress::Say(std::string_view line) {
  Clear();
  std::string text(device::kCommandName);
  text += ": ";
  text += line;
  text += '\n';
  out_ << text << std::flush;
}

void Progress::Finish(device::DeviceTime reached) {
  if (!shown_) return;
  Clear();
  out_ << work_ << ": " << Passes(passes_) << " to " << device::FormatTime(reached) << " in "
       << Seconds(clock_() - start_) << '\n'
       << std::flush;
  // Later passes and a second Finish then write nothing.
  shown_ = false;
}

void Progress::Draw(device::DeviceTime reached) {
  out_ << kClearRow << work_ << ": " << Passes(passes_) << ", device time " << device::FormatTime(reached);
  if (span_) {
    const double share = std::clamp(std::chrono::duration<double>(reached - span_->first) /
                                        std::chrono::duration<double>(span_->second - span_->first),
                                    0.0, 1.0);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f %%", 100 * share);
    out_ << ", " << percent << " of the span";
    // What is left takes as long again as what is played, in proportion: known once some is.
    if (share > 0) {
      // With 0.25 of the span played in 30 s, 30 * 0.75 / 0.25 gives 90 s left.
      const auto elapsed = std::chrono::duration<double>(clock_() - start_);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed * ((1 - share) / share));
      out_ << ", " << device::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(left)) << " left";
    }
  }
  out_ << std::flush;
  drawn_ = true;
}

void Progress::Clear() {
  // Only Draw sets drawn_, and Redraw calls it only when shown, so an output that is not shown
  // gets no escape codes.
  if (!drawn_) return;
  out_ << kClearRow << std::flush;
  drawn_ = false;
}

void Warn(std::string_view text) {
  if (Progress* running = Running()) {
    running->Say(text);
    return;
  }
  std::cerr << device::kCommandName << ": " << text << '\n';
}

}  // namespace tool
