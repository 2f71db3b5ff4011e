// A day on the phone: `replay` plays a route on the image through the tool's advance, then sums
// up and draws what the passes did; `passes` lists the passes the log holds.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <set>

#include "commands.h"
#include "day.h"
#include "device/kernel.h"
#include "passes.h"
#include "picture.h"
#include "route.h"
#include "values.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The replay moves on in steps of this much device time at most, so that its progress shows.
constexpr std::chrono::hours kProgressStep{1};
// Device time counts whole milliseconds: the launches due before a time are those due by this
// much before it.
constexpr device::DeviceTime kTick{1};

// The lines that the log gains from the moment this is made, read as they come.
class LogFollower {
 public:
  explicit LogFollower(fs::path log) : log_(std::move(log)) {
    std::error_code error;
    const auto size = fs::file_size(log_, error);
    offset_ = error ? 0 : size;
  }

  void ReadInto(PassReader& reader) {
    std::error_code error;
    const uintmax_t size = fs::file_size(log_, error);
    if (error) return;
    // A log cleared or begun anew meanwhile is read from its start.
    if (size < offset_) {
      offset_ = 0;
      pending_.clear();
    }
    if (size == offset_) return;
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    const size_t had = pending_.size();
    pending_.resize(had + (size - offset_));
    in.read(pending_.data() + had, static_cast<std::streamsize>(size - offset_));
    pending_.resize(had + static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    offset_ += pending_.size() - had;
    size_t from = 0;
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', from)) {
      reader.Line(std::string_view(pending_).substr(from, end - from));
      from = end + 1;
    }
    pending_.erase(0, from);
  }

 private:
  fs::path log_;
  uintmax_t offset_ = 0;
  std::string pending_;  // a line not yet ended
};

// The cells that the owner's list holds, each line taken as the switcher takes its entries: at
// most 35 characters at a time, converted as the runtime's _wtol converts them.
std::set<int32_t> ListedCells(const device::Image& image) {
  std::set<int32_t> cells;
  const auto host = image.HostPath(std::u16string(device::kProgramFolder) + u"\\cells.cfg");
  std::ifstream in(host.value_or(fs::path()), std::ios::binary);
  constexpr size_t kEntryLength = 35;
  constexpr int64_t kMax = 2147483647;
  for (std::string line; std::getline(in, line);) {
    const std::u16string wide = device::ToUtf16(line);
    for (size_t at = 0; at < wide.size(); at += kEntryLength) {
      std::u16string_view entry = std::u16string_view(wide).substr(at, kEntryLength);
      while (!entry.empty() && (entry.back() == u'\r' || entry.back() == u'\n')) entry.remove_suffix(1);
      size_t i = 0;
      while (i < entry.size() && (entry[i] == u' ' || (entry[i] >= u'\t' && entry[i] <= u'\r'))) ++i;
      const bool negative = i < entry.size() && entry[i] == u'-';
      if (i < entry.size() && (entry[i] == u'-' || entry[i] == u'+')) ++i;
      int64_t magnitude = 0;
      for (; i < entry.size() && entry[i] >= u'0' && entry[i] <= u'9'; ++i) {
        magnitude = std::min(magnitude * 10 + (entry[i] - u'0'), negative ? kMax + 1 : kMax);
      }
      cells.insert(static_cast<int32_t>(negative ? -magnitude : magnitude));
    }
  }
  return cells;
}

// Sets what the phone meets from the step's time on, or makes the device event; false when a
// program that the event launches could not start.
bool Apply(const device::Image& image, const RouteStep& step, Progress& progress) {
  switch (step.kind) {
    case RouteStep::Kind::Cell:
      image.Update([&](device::State& state) { state.cell = step.cell; });
      return true;
    case RouteStep::Kind::Ril:
      image.Update([&](device::State& state) {
        state.ril = step.ril;
        if (step.rilDelay) state.rilDelay = *step.rilDelay;
      });
      return true;
    case RouteStep::Kind::Wake:
      return WakeUp(image, &progress);
    case RouteStep::Kind::Boot:
      return StartUp(image, &progress);
    case RouteStep::Kind::End:
      break;
  }
  return true;
}

// Plays the route: at each step's time, after every launch due before it, the step applies. The
// replay holds the device's clock from the route's start to its end, so that it moves only when
// every program waits: the same route gives the same passes at the same times on any machine.
bool Play(const device::Image& image, const Route& route, LogFollower& log, PassReader& passes) {
  device::Kernel* kernel = image.KernelOf();
  if (!kernel) throw std::runtime_error("the device cannot run programs: its image is read-only");
  const device::Kernel::Drive drive(*kernel, [&] { return route.Start(); });
  Progress progress("replay");
  bool allStarted = true;
  device::DeviceTime reached = route.Start();
  for (const RouteStep& step : route.steps) {
    while (reached < step.at) {
      const device::DeviceTime next = std::min(reached + kProgressStep, step.at);
      allStarted &= AdvanceTo(image, next - kTick, &progress);
      MoveClockTo(image, next);
      reached = next;
      log.ReadInto(passes);
    }
    allStarted &= Apply(image, step, progress);
  }
  log.ReadInto(passes);
  progress.Finish(reached);
  return allStarted;
}

}  // namespace

int Replay(const device::Image& image, const std::string& routeFile, const std::optional<std::string>& picture,
           const std::optional<std::string>& size) {
  // Everything is checked before the image is touched.
  const Route route = ReadRoute(routeFile);
  std::optional<PictureFormat> format;
  if (picture) {
    format = PictureFormatOf(*picture);
    if (!format) throw UsageError("picture " + device::Quote(*picture) + " is not a .png or .svg file");
    const fs::path folder = fs::absolute(*picture).parent_path();
    if (::access(folder.c_str(), W_OK) != 0) throw UsageError("cannot write in " + device::Quote(folder.string()));
  }
  if (size && !picture) throw UsageError("--size is the picture's: give --picture FILE");
  const PictureSize pictureSize = size ? ParsePictureSize(*size) : PictureSize{};

  const device::State before = image.Read();
  const std::set<int32_t> listed = ListedCells(image);
  LogFollower log(image.LogPath());
  PassReader passes;
  const bool allStarted = Play(image, route, log, passes);

  const Day day = BuildDay(route, {before.cell, before.radioOn}, listed, passes.Passes());
  WriteSummary(std::cout, Summarise(day));
  if (picture) DrawDay(day, fs::path(routeFile).filename().string(), pictureSize, *format, *picture);
  return allStarted ? kExitOk : kExitFailed;
}

int Passes(const device::Image& image, const std::string& format) {
  const auto passFormat = ParsePassFormat(format);
  if (!passFormat) throw UsageError("format " + device::Quote(format) + " is not text, csv or json");
  std::ifstream log(image.LogPath(), std::ios::binary);
  PassReader reader;
  for (std::string line; std::getline(log, line);) reader.Line(line);
  WritePasses(std::cout, reader.Passes(), *passFormat);
  return kExitOk;
}

}  // namespace tool
