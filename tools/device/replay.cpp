// A day on the phone: `replay` plays a route on the image through the tool's advance, then sums
// up and draws what the passes did; `passes` lists the passes the log holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>

#include "command_line.h"
#include "commands.h"
#include "day.h"
#include "device/kernel/console.h"
#include "passes.h"
#include "picture.h"
#include "route.h"
#include "startup.h"
#include "values.h"

namespace tool {
namespace fs = std::filesystem;
namespace {

// The replay reads the log as it grows, at least once in this much device time, so that the log's
// rotation (a new file every few megabytes) never takes lines it has not read.
constexpr std::chrono::hours kLogReadStep{1};
// Device time counts whole milliseconds: the launches due before a time are those due by this
// much before it.
constexpr device::DeviceTime kTick{1};

// The lines that the log gains from the moment this is made, read as they come. The file is read
// through a descriptor of its own: once the log's path names a new file (the log was rotated),
// the rest of the old one is read before the new one from its start. A log cleared meanwhile (cut
// to nothing in place) is read from its new start.
class LogFollower {
 public:
  explicit LogFollower(const device::Image& image) : image_(image) {
    Open();
    struct stat info {};
    if (file_ && ::fstat(file_.Fd(), &info) == 0) offset_ = static_cast<uintmax_t>(info.st_size);
  }

  void ReadInto(PassReader& reader) {
    const bool replaced = Replaced();
    ReadToEnd(reader);
    if (!replaced) return;
    Open();
    offset_ = 0;
    ReadToEnd(reader);
  }

 private:
  // The log is reached as the platform reaches its own files, through no link.
  void Open() { file_ = image_.OpenLog(O_RDONLY); }

  // Whether the log's path names another file than the one read so far.
  bool Replaced() const {
    struct stat standing {};
    struct stat read {};
    const device::HostFile current = image_.OpenLog(O_PATH);
    if (!current || ::fstat(current.Fd(), &standing) != 0) return false;
    if (!file_ || ::fstat(file_.Fd(), &read) != 0) return true;
    return standing.st_dev != read.st_dev || standing.st_ino != read.st_ino;
  }

  void ReadToEnd(PassReader& reader) {
    if (!file_) return;
    struct stat info {};
    if (::fstat(file_.Fd(), &info) != 0) return;
    if (static_cast<uintmax_t>(info.st_size) < offset_) {
      offset_ = 0;
      pending_.clear();
    }
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::pread(file_.Fd(), buffer, sizeof buffer, static_cast<off_t>(offset_));
      if (got <= 0) break;
      offset_ += static_cast<uintmax_t>(got);
      pending_.append(buffer, static_cast<size_t>(got));
    }
    size_t from = 0;
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', from)) {
      reader.Line(std::string_view(pending_).substr(from, end - from));
      from = end + 1;
    }
    pending_.erase(0, from);
  }

  const device::Image& image_;
  device::HostFile file_ = device::HostFile::Failure(ENOENT);
  uintmax_t offset_ = 0;
  std::string pending_;  // a line not yet ended
};

// The owner's list beside the programs, or, while it is missing, the old list that a save cut
// short set aside, as the programs read it; reached beneath the image as the programs reach it.
std::string ListText(const device::Image& image) {
  const std::u16string list = ProgramFolder(image) + u"\\" + std::u16string(device::kCellListName);
  for (const std::u16string& path : {list, list + u".old"}) {
    if (auto text = ReadText(image, path)) return std::move(*text);
  }
  return {};
}

// The cells that the owner's list holds, each line taken as the switcher takes its entries: at
// most 35 characters at a time, converted as the runtime's _wtol converts them.
std::set<int32_t> ListedCells(const device::Image& image) {
  std::set<int32_t> cells;
  std::istringstream in(ListText(image));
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

// Sets what the phone meets from the step's time on, makes the device event, or answers as the
// owner; false, said on standard error, when a program that the event launches could not start or
// the answer found no box to take it.
bool Apply(const device::Image& image, const std::string& routeName, const RouteStep& step, Progress& progress) {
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
      return WakeUp(image, progress);
    case RouteStep::Kind::Boot:
      return StartUp(image, progress);
    case RouteStep::Kind::Answer:
      if (const auto refused = AnswerBox(image, step.answer, step.button, device::Answerer::Route)) {
        Warn(routeName + ":" + std::to_string(step.line) + ": " + *refused + " at " + device::FormatTime(image.Now()));
        return false;
      }
      return true;
    case RouteStep::Kind::End:
      break;
  }
  return true;
}

// Plays the route: at each step's time, after every launch due before it, the step applies. The
// caller holds the device's clock from the route's start to its end, so that it moves only when
// every program waits: the same route gives the same passes at the same times on any machine. An
// interrupt stops it between two launches; `reached` is where it got to.
bool Play(const device::Image& image, const Route& route, const std::string& routeName, LogFollower& log,
          PassReader& passes, device::DeviceTime& reached) {
  Progress progress("replay");
  progress.Span(route.Start(), route.End());
  bool allDone = true;
  reached = route.Start();
  for (const RouteStep& step : route.steps) {
    if (StopOnInterrupt::Stopped()) break;
    while (reached < step.at && !StopOnInterrupt::Stopped()) {
      const device::DeviceTime next = std::min(reached + kLogReadStep, step.at);
      allDone &= AdvanceTo(image, next - kTick, progress);
      MoveClockTo(image, next);
      reached = next;
      progress.Reached(reached);
      log.ReadInto(passes);
    }
    if (reached < step.at) break;
    allDone &= Apply(image, routeName, step, progress);
  }
  log.ReadInto(passes);
  progress.Finish(reached);
  return allDone;
}

// The part of the route that an interrupted replay played: its changes before the time it reached,
// and its end there.
Route PlayedPart(const Route& route, device::DeviceTime reached) {
  Route played;
  for (const RouteStep& step : route.steps) {
    if (step.at >= reached) break;
    played.steps.push_back(step);
  }
  RouteStep end;
  end.at = reached;
  played.steps.push_back(end);
  return played;
}

// The starts of the passes that the replay's own launches started and that had not ended at its end.
std::set<uint64_t> StillRunning(const std::vector<Pass>& passes, uint64_t replay) {
  std::set<uint64_t> starts;
  for (const Pass& pass : passes) {
    if (pass.launcher == replay && !pass.end) starts.insert(pass.process);
  }
  return starts;
}

// Puts the image back as the replay found it: its state, and its clock where it would stand had
// no replay driven it (the drive gives the clock back at the driven time, which this sets).
void PutBack(const device::Image& image, const device::State& found) {
  image.Update([&](device::State& state) { state = found; });
  ConsoleOf(image).SetDrivenNow(found.clock.Now());
}

// Why the span started no pass of its own, in one line: nothing is armed on the device, or what
// is armed does not fall due in the span.
std::string NoLaunchLine(const device::State& found, const Route& route) {
  if (found.timed.empty() && found.wakeup.empty()) {
    return "replay: no launch is armed in the span: save the settings with automatic runs on first (" +
           std::string(device::kCommandName) + " run Settings)";
  }
  std::string line = "replay: no launch fell due in the span";
  const auto next = std::min_element(found.timed.begin(), found.timed.end(),
                                     [](const auto& a, const auto& b) { return a.at < b.at; });
  if (next != found.timed.end() && next->at >= route.End()) {
    line += ": the next is armed for " + device::FormatTime(next->at);
  }
  return line;
}

}  // namespace

int Replay(const device::Image& image, const ReplayRequest& request) {
  const std::string& routeFile = request.routeFile;
  const std::optional<std::string>& picture = request.picture;
  const std::optional<std::string>& size = request.size;
  // Everything is checked before the image is touched.
  const Route route = ReadRoute(routeFile);
  CheckLongSpan("the route " + device::Quote(routeFile), route.End() - route.Start(), request.yes);
  std::optional<PictureFormat> format;
  if (picture) {
    format = PictureFormatOf(*picture);
    if (!format) throw UsageError("picture " + device::Quote(*picture) + " is not a .png or .svg file");
    const fs::path file = fs::absolute(*picture);
    const fs::path folder = file.parent_path();
    std::error_code error;
    if (fs::is_directory(file, error)) throw UsageError("picture " + device::Quote(*picture) + " is a folder");
    if (fs::exists(file, error) && ::access(file.c_str(), W_OK) != 0) {
      throw UsageError("cannot write the picture " + device::Quote(*picture));
    }
    if (::access(folder.c_str(), W_OK) != 0) throw UsageError("cannot write in " + device::Quote(folder.string()));
  }
  if (size && !picture) throw UsageError("--size is the picture's: give --picture FILE");
  const PictureSize pictureSize = size ? ParsePictureSize(*size) : PictureSize{};

  device::State found;
  DayStart before;
  device::DeviceTime reached{};
  std::set<int32_t> listed;
  PassReader passes;
  bool allDone = true;
  {
    // The span is this replay's once it holds the clock: a replay that came first has played its
    // own by then, and what the device is at the start is read as this one finds it.
    const device::Console::Drive drive(ConsoleOf(image), [&] { return route.Start(); });
    found = image.Read();
    before = {found.cell, device::IsOn(found.radio)};
    listed = ListedCells(image);
    LogFollower log(image);
    const StopOnInterrupt stop(image);
    allDone = Play(image, route, routeFile, log, passes, reached);
    if (!request.keep) {
      HaltStarts(image, StillRunning(passes.Passes(), ConsoleOf(image).ProcessNumber()));
      PutBack(image, found);
    }
  }
  // Its passes are those that its own launches started, whatever else ran on the image.
  std::vector<Pass> own = passes.Passes();
  const uint64_t self = ConsoleOf(image).ProcessNumber();
  std::erase_if(own, [&](const Pass& pass) { return pass.launcher != self; });
  if (own.empty()) Warn(NoLaunchLine(found, route));

  // An interrupted replay sums up what it played, and exits as an interrupted advance does.
  const auto stopped = StopOnInterrupt::Stopped();
  if (stopped && reached == route.Start()) return *stopped;
  const Day day = BuildDay(stopped ? PlayedPart(route, reached) : route, before, listed, std::move(own));
  WriteSummary(std::cout, Summarise(day));
  if (picture) DrawDay(day, fs::path(routeFile).filename().string(), pictureSize, *format, *picture);
  if (stopped) return *stopped;
  return allDone ? kExitOk : kExitFailed;
}

int Passes(const device::Image& image, const std::string& format) {
  const auto passFormat = ParsePassFormat(format);
  if (!passFormat) throw UsageError("format " + device::Quote(format) + " is not text, csv or json");
  // The log is its previous file, once it has been rotated, and then its current one.
  PassReader reader;
  ForEachLogLine(image, [&](std::string_view line) { reader.Line(line); });
  std::vector<Pass> passes = reader.Passes();
  MarkListed(passes, ListedCells(image));
  WritePasses(std::cout, passes, *passFormat);
  return kExitOk;
}

void AddReplay(CommandLine& line, CLI::App& replay) {
  struct Options {
    std::string route;
    OptionalValue picture;
    OptionalValue size;
    bool keep = false;
    bool yes = false;
  };
  const auto options = std::make_shared<Options>();
  line.Runs(
      replay,
      "ROUTE is a file of one change a line, in time order: a time as YYYY-MM-DDTHH:MM (or with :SS), then "
      "cell N, ril MODE [--delay DURATION] (as the ril command takes them), wake, boot, answer ok|yes|no "
      "(the owner answers the message box in front, as the answer command does), or end, which closes the "
      "span; # starts a comment. The clock is set to the first time, and the device advances through the "
      "route as advance does, each change applying from its time on, before the launches due then; the "
      "clock moves only when every program on the device waits, so the same route gives the same passes at "
      "the same times on every run: the image is put back as the replay found it (its clock where it would be, its "
      "cell, RIL, radio and launches; a pass of its own still running at its end, as one behind a box, ends "
      "with a halt line in the log), but for its log, which keeps the span's lines; with --keep it stays as the "
      "span left it. A span that starts no pass says why in a line on standard error: no launch armed, or none "
      "falling due in it. A span of more than a year (365d) asks for --yes, as advance does. An interrupt (Ctrl-C, "
      "SIGTERM, SIGHUP) stops it once the pass under way has ended: it sums up the part it played and exits with "
      "128+N. At the end a summary of the span is printed: its passes, the radio's "
      "time on, its switches, the longest time the radio stayed on in a listed cell after entering it, the "
      "passes that found no cell, the boxes shown and how long the cycle stood still behind them, of the "
      "passes that the replay's own launches started. With "
      "--picture, the span is drawn as a timeline into a .png or .svg file. A bad line is named with its "
      "line number, and nothing is changed. An answer that finds no box to take it is named on standard "
      "error, the rest still plays, and the exit status is 1. Progress shows on standard error when it is "
      "a terminal.",
      [&line, options] {
        return Replay(line.Image(),
                      {options->route, options->picture.Get(), options->size.Get(), options->keep, options->yes});
      });
  replay.add_option("ROUTE", options->route, "the route file")->required();
  options->picture.option =
      replay.add_option("--picture", options->picture.text, "draw the span into this .png or .svg file")
          ->type_name("FILE");
  options->size.option =
      replay.add_option("--size", options->size.text, "the picture's size in pixels, 1200x300 unless given")
          ->type_name("WIDTHxHEIGHT");
  replay.add_flag("--yes", options->yes, "go on with a span of more than a year");
  replay.add_flag("--keep", options->keep,
                  "keep what the span played: the clock at its end, the cell, RIL and radio, the launches armed");
}

void AddPasses(CommandLine& line, CLI::App& passes) {
  const auto format = std::make_shared<std::string>("text");
  line.Runs(passes,
            "One line per pass of the switcher in the log (its previous file first, once it has been rotated), "
            "oldest first: when it started and why (timed, wakeup, startup from "
            "a shortcut, run by hand), the cell it got or why none (cell 0, no answer, refused, not initialised, "
            "error result, short answer), whether the owner's list holds the cell, the radio as the pass asked it "
            "and as the device left it, the next launch it armed, and each box it showed with how long it "
            "waited, or waiting while it is up. A pass still running is marked so, and one that a boot or a halt "
            "ended. Each pass is read from the "
            "lines of its own start and those written for it. "
            "--format csv gives a header and a row per pass, json an array of objects.",
            [&line, format] { return Passes(line.Image(), *format); });
  passes.add_option("--format", *format, "text, csv or json")->type_name("FORMAT");
}

}  // namespace tool
