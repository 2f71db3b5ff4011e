// A month on the phone: the replay of 30 days of ten-minute passes (4,320 whole switcher runs)
// through the device command, beside a trivial process started as many times in the same run;
// and the reading and drawing of a month's, a quarter's and a year's log, which must grow with
// the log alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "day.h"
#include "device/log.h"
#include "picture.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDevice = TAMRISK_DEVICE_COMMAND;
constexpr int kPassesADay = 24 * 6;

// A commuter's day, from 07:00 to 07:00: listed home and office, the way between them not.
std::string Commute(int days) {
  std::ostringstream route;
  for (int d = 0; d < days; ++d) {
    const device::DeviceTime day = *device::ParseTime("2026-12-01T00:00:00") + std::chrono::days(d);
    const auto at = [&](int hour, int minute) {
      return device::FormatTime(day + std::chrono::hours(hour) + std::chrono::minutes(minute)).substr(0, 16);
    };
    route << at(7, 0) << " cell 4711\n"
          << at(7, 40) << " cell 5120\n"
          << at(7, 55) << " cell 0\n"
          << at(8, 5) << " cell 356\n"
          << at(18, 0) << " cell 5120\n"
          << at(18, 30) << " cell 4711\n";
  }
  route << device::FormatTime(*device::ParseTime("2026-12-01T07:00:00") + std::chrono::days(days)).substr(0, 16)
        << " end\n";
  return route.str();
}

bool Device(const fs::path& image, std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), {"--device", image.string()});
  return support::RunProcess(kDevice, args, input).status == 0;
}

// Seconds that `work` takes on the steady clock.
template <typename Work>
double SecondsOf(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The replay of the month, and in the same run the same number of processes that do nothing,
// started and waited for one after another: the ratio of the two is what the machine's load and
// speed do not change.
void BM_ReplayMonth(benchmark::State& state) {
  constexpr int kPasses = 30 * kPassesADay;
  double replaySeconds = 0, trivialSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bench::ScratchFolder scratch;
    const fs::path image = scratch.Path() / "image";
    const fs::path route = scratch.Path() / "month.route";
    std::ofstream(route) << Commute(30);
    std::ofstream(scratch.Path() / "cells.cfg") << "4711\n356\n";
    // Saved at 06:50 with automatic runs on, so that the first pass is the route's first minute.
    const bool ready = support::RunProcess(kDevice, {"init", image.string()}).status == 0 &&
                       Device(image, {"speed", "1e-9"}) && Device(image, {"clock", "2026-12-01T06:50:00"}) &&
                       (fs::copy_file(scratch.Path() / "cells.cfg", image / "Program Files/Tamrisk/cells.cfg"), true) &&
                       Device(image, {"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
    if (!ready) {
      state.SkipWithError("cannot lay out the device image");
      break;
    }
    state.ResumeTiming();
    support::Outcome replay;
    replaySeconds += SecondsOf([&] {
      replay = support::RunProcess(kDevice, {"--device", image.string(), "replay", route.string()});
    });
    state.PauseTiming();
    if (replay.status != 0 || replay.out.find("passes: 4320 ") == std::string::npos) {
      state.SkipWithError(("the replay did not run 4,320 passes: " + replay.out + replay.err).c_str());
      break;
    }
    trivialSeconds += SecondsOf([] {
      for (int i = 0; i < kPasses; ++i) support::RunProcess("/bin/true", {});
    });
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["passes/s"] = kPasses * iterations / replaySeconds;
  state.counters["trivial/s"] = kPasses * iterations / trivialSeconds;
  state.counters["trivial s"] = trivialSeconds / iterations;
  state.counters["x trivial"] = replaySeconds / trivialSeconds;  // how many times a trivial process a pass costs
}

device::RadioMode RadioOf(bool on) { return on ? device::RadioMode::Connectable : device::RadioMode::Off; }

// A log of the given days as the device and the switcher write it: a pass every ten minutes, in
// the cells of the commute, switching the radio where they change.
std::string SwitcherLog(int days) {
  namespace logged = device::logged;
  std::string log;
  const device::DeviceTime first = *device::ParseTime("2026-12-01T07:00:00");
  const device::LoggedProcess launcher{std::string(device::kDeviceCommand), 1};
  const std::string switcherPath = device::ToUtf8(device::kProgramFolder) + "\\Tamrisk.exe";
  const std::string listPath = device::ToUtf8(device::kProgramFolder) + "\\" + device::ToUtf8(device::kCellListName);
  bool on = true;
  for (int pass = 0; pass < days * kPassesADay; ++pass) {
    const device::DeviceTime time = first + std::chrono::minutes(10 * pass);
    const device::LoggedProcess switcher{"Tamrisk.exe", static_cast<uint64_t>(pass) + 2};
    const auto line = [&](const std::string& text) { log += device::FormatLogLine(time, switcher, text); };
    const int minuteOfDay = (7 * 60 + 10 * (pass % kPassesADay)) % (24 * 60);
    const bool listed = minuteOfDay < 7 * 60 + 40 || (minuteOfDay >= 8 * 60 + 10 && minuteOfDay < 18 * 60) ||
                        minuteOfDay >= 18 * 60 + 30;
    const std::string cell = listed ? "4711" : "5120";
    log += device::FormatLogLine(time, launcher,
                                 device::FormatLaunch({switcherPath, device::LaunchKind::Timed, "", switcher}));
    for (const std::string& text : std::initializer_list<std::string>{
             std::string(logged::kStart), std::string(logged::kRilInitialize) + " 1 -> 0",
             std::string(logged::kRilGetCellTowerInfo) + " -> 1",
             std::string(logged::kRilResult) + " " + std::string(logged::kRilResultOk) + " " + cell,
             std::string(logged::kRilDeinitialize), "_wfopen " + device::LogQuote(listPath) + " \"r\" -> ok",
             "FindWindowW \"WCE_BTTRAY\" none -> none",
             std::string(logged::kBthGetMode) + std::string(logged::kArrow) + (on ? "1" : "0")}) {
      line(text);
    }
    if (on == listed) {
      line("FindWindowW \"WCE_BTTRAY\" none -> none");
      line(device::FormatRadioChange({RadioOf(on), RadioOf(!listed), std::nullopt}));
      line(std::string(logged::kBthSetMode) + " " + (listed ? "0" : "1"));
      on = !listed;
    }
    line(std::string(logged::kRunAppAtTime) + " " + device::LogQuote(switcherPath) + " " +
         device::FormatTime(time + std::chrono::minutes(10)));
    line(std::string(logged::kExit) + " 0");
  }
  return log;
}

// Reading the passes, building the day, summing it up and drawing it as a PNG.
void BM_ReadAndDrawLog(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  const std::string log = SwitcherLog(days);
  const tool::Route route = tool::ParseRoute(Commute(days), "commute");
  const bench::ScratchFolder scratch;
  for (auto _ : state) {
    const tool::Day day = tool::BuildDay(route, {4711, true}, {4711, 356}, tool::ReadPasses(log));
    std::ostringstream summary;
    tool::WriteSummary(summary, tool::Summarise(day));
    tool::DrawDay(day, "commute", {}, tool::PictureFormat::Png, scratch.Path() / "day.png");
    benchmark::DoNotOptimize(summary.str());
  }
  state.SetComplexityN(static_cast<int64_t>(log.size()));
  state.counters["log MB"] = static_cast<double>(log.size()) / 1e6;
}

BENCHMARK(BM_ReplayMonth)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadAndDrawLog)->Arg(30)->Arg(91)->Arg(365)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
