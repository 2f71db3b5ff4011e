// A day on the phone: routes replayed on fresh images with the real programs, their passes read
// back from the log, their summaries, and their pictures read back pixel by pixel and element by
// element. Every figure here follows from the route alone: the switcher's ten-minute cycle from
// the settings program's save, its listed cells, and the radio it finds.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "driven_image_test.h"
#include "row_name.h"

namespace {

using support::kCellList;
using support::Lines;

constexpr const char* kCsvHeader =
    "time,trigger,shortcut,cell,no_cell,listed,radio_before,radio_after,boxes,box_waited_s,next,end";

// The picture's colours, as its legend names them.
constexpr uint32_t kListed = 0x2e7d32;
constexpr uint32_t kNotListed = 0xef8f00;
constexpr uint32_t kNoCell = 0xbdbdbd;
constexpr uint32_t kRadioOn = 0x1565c0;
constexpr uint32_t kRadioOff = 0xe3e8ef;
constexpr uint32_t kTimed = 0x424242;
constexpr uint32_t kBox = 0xc62828;

struct ReplayCase {
  const char* name;
  const char* route;
  std::vector<std::string> passes;   // `tamrisk passes --format csv` without its header
  std::vector<std::string> summary;  // the last lines that the replay prints
  const char* radio;                 // at the end
};

void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }

class DayTest : public support::DrivenImageTest {
 protected:
  // The owner has listed cell 12, in a form that the switcher reads as 12 too, and saved at
  // 10:00 with automatic runs on: the switcher is due at 10:10, on every wake-up and at boot. The
  // clock all but stands, so that the save is at 10:00 however long the settings program takes,
  // and so that only a replay that holds the clock itself can wait a minute of device time.
  void SetUp() override {
    DrivenImageTest::SetUp();
    OwnerSaves(Image());
  }

  static void OwnerSaves(const std::filesystem::path& image) {
    const auto device = [&](std::vector<std::string> args, const std::string& input = {}) {
      args.insert(args.begin(), {"--device", image.string()});
      const support::Outcome outcome = support::RunProcess(support::DeviceCommand(), args, input);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
    };
    device({"speed", "1e-9"});  // first, so that the clock stands where it is set
    device({"clock", "2026-12-22T10:00:00"});
    device({"cell", "12"});
    device({"radio", "on"});
    support::WriteHostFile(image / "Program Files" / "Tamrisk" / "cells.cfg", " 012 home\n");
    device({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
  }

  std::filesystem::path WriteRoute(const std::string& name, const std::string& text) {
    const auto path = Image().parent_path() / name;
    support::WriteHostFile(path, text);
    return path;
  }

  // The replay of the case's route, with the options given besides, twice: the first puts the
  // image back as it found it, so that the second, which keeps what it played, gives the same day.
  void CheckReplay(const ReplayCase& c, const std::vector<std::string>& options = {}) {
    const auto route = WriteRoute("day.route", c.route);
    const auto found = Status();
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(keep ? "kept" : "put back");
      std::vector<std::string> arguments{"replay", route.string()};
      arguments.insert(arguments.end(), options.begin(), options.end());
      if (keep) arguments.push_back("--keep");
      const support::Outcome replay = Device(arguments);
      ASSERT_EQ(replay.status, 0) << replay.err;
      const auto out = Lines(replay.out);
      ASSERT_GE(out.size(), c.summary.size()) << replay.out;
      EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<std::ptrdiff_t>(c.summary.size()), out.end()),
                c.summary);
      if (!keep) {
        EXPECT_EQ(Status(), found) << "the image as the replay found it";
      }
    }
    std::vector<std::string> passes = Lines(DeviceOk({"passes", "--format", "csv"}));
    ASSERT_EQ(passes.size(), 1 + 2 * c.passes.size());
    EXPECT_EQ(passes.front(), kCsvHeader);
    EXPECT_EQ(std::vector<std::string>(passes.end() - static_cast<std::ptrdiff_t>(c.passes.size()), passes.end()),
              c.passes);
    EXPECT_EQ(StatusLine("radio"), std::string("radio ") + c.radio);
  }
};

// Routes whose passes and figures are known, each replayed on an image of its own.
const ReplayCase kKnownRoutes[] = {
    {"a listed cell, then one not listed",
     "# home, then away\n"
     "2026-12-22T10:00 cell 12\n"
     "2026-12-22T10:25 cell 7   # away\n"
     "2026-12-22T10:45 end\n",
     {
         "2026-12-22T10:10:00,timed,,12,,yes,on,off,,,2026-12-22T10:20:00,2026-12-22T10:10:00",
         "2026-12-22T10:20:00,timed,,12,,yes,off,off,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
         "2026-12-22T10:30:00,timed,,7,,no,off,on,,,2026-12-22T10:40:00,2026-12-22T10:30:00",
         "2026-12-22T10:40:00,timed,,7,,no,on,on,,,2026-12-22T10:50:00,2026-12-22T10:40:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:45:00, 45m",
         "passes: 4 (4 timed)",
         "radio on: 25m, 55.6 % of the span",
         "switches: 2 (1 off, 1 on)",
         "longest on in a listed cell after entering it: 10m (cell 12, entered 2026-12-22T10:00:00)",
         "passes without a cell: 0",
         "boxes: 0, the cycle stood still 0s behind them",
     },
     "on"},
    // A change at a pass's own time is what that pass meets: entering the listed cell as the
    // pass comes costs no time on.
    {"a gap with no cell before a listed cell",
     "2026-12-22T10:00 cell 7\n"
     "2026-12-22T10:15 cell 0\n"
     "2026-12-22T10:40:00 cell 12\n"
     "2026-12-22T10:50 end\n",
     {
         "2026-12-22T10:10:00,timed,,7,,no,on,on,,,2026-12-22T10:20:00,2026-12-22T10:10:00",
         "2026-12-22T10:20:00,timed,,,cell 0,,,,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
         "2026-12-22T10:30:00,timed,,,cell 0,,,,,,2026-12-22T10:40:00,2026-12-22T10:30:00",
         "2026-12-22T10:40:00,timed,,12,,yes,on,off,,,2026-12-22T10:50:00,2026-12-22T10:40:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:50:00, 50m",
         "passes: 4 (4 timed)",
         "radio on: 40m, 80.0 % of the span",
         "switches: 1 (1 off, 0 on)",
         "longest on in a listed cell after entering it: 0s (cell 12, entered 2026-12-22T10:40:00)",
         "passes without a cell: 2",
         "boxes: 0, the cycle stood still 0s behind them",
     },
     "off"},
    // The cost of the ten-minute cycle: no pass comes while the phone is in the listed cell.
    {"a listed cell passed through between passes",
     "2026-12-22T10:00 cell 7\n"
     "2026-12-22T10:12 cell 12\n"
     "2026-12-22T10:18 cell 7\n"
     "2026-12-22T10:30 end\n",
     {
         "2026-12-22T10:10:00,timed,,7,,no,on,on,,,2026-12-22T10:20:00,2026-12-22T10:10:00",
         "2026-12-22T10:20:00,timed,,7,,no,on,on,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m",
         "passes: 2 (2 timed)",
         "radio on: 30m, 100.0 % of the span",
         "switches: 0 (0 off, 0 on)",
         "longest on in a listed cell after entering it: 6m (cell 12, entered 2026-12-22T10:12:00)",
         "passes without a cell: 0",
         "boxes: 0, the cycle stood still 0s behind them",
     },
     "on"},
    // Each launch re-arms the cycle ten minutes from itself, replacing the one before.
    {"a wake-up and a boot",
     "2026-12-22T10:00 cell 12\n"
     "2026-12-22T10:05 wake\n"
     "2026-12-22T10:07 boot\n"
     "2026-12-22T10:30 end\n",
     {
         "2026-12-22T10:05:00,wakeup,,12,,yes,on,off,,,2026-12-22T10:15:00,2026-12-22T10:05:00",
         "2026-12-22T10:07:00,startup,Tamrisk.lnk,12,,yes,off,off,,,2026-12-22T10:17:00,2026-12-22T10:07:00",
         "2026-12-22T10:17:00,timed,,12,,yes,off,off,,,2026-12-22T10:27:00,2026-12-22T10:17:00",
         "2026-12-22T10:27:00,timed,,12,,yes,off,off,,,2026-12-22T10:37:00,2026-12-22T10:27:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m",
         "passes: 4 (2 timed, 1 wakeup, 1 startup)",
         "radio on: 5m, 16.7 % of the span",
         "switches: 1 (1 off, 0 on)",
         "longest on in a listed cell after entering it: 5m (cell 12, entered 2026-12-22T10:00:00)",
         "passes without a cell: 0",
         "boxes: 0, the cycle stood still 0s behind them",
     },
     "off"},
    // A launched program has no user: its box stays up until the route answers it, and its
    // pass arms the next launch ten minutes from the answer.
    {"a refusing RIL's box answered two minutes later",
     "2026-12-22T10:00 cell 7\n"
     "2026-12-22T10:05 ril refuses\n"
     "2026-12-22T10:12 answer ok\n"
     "2026-12-22T10:15 ril answer\n"
     "2026-12-22T10:25 end\n",
     {
         "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo "
         "failed.,120,2026-12-22T10:22:00,2026-12-22T10:12:00",
         "2026-12-22T10:22:00,timed,,7,,no,on,on,,,2026-12-22T10:32:00,2026-12-22T10:22:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:25:00, 25m",
         "passes: 2 (2 timed)",
         "radio on: 25m, 100.0 % of the span",
         "switches: 0 (0 off, 0 on)",
         "longest on in a listed cell after entering it: - (no listed cell on the route)",
         "passes without a cell: 1",
         "boxes: 1, the cycle stood still 2m behind them",
     },
     "on"},
    // The boot ends the pass whose box is up: the box went down unanswered, ten minutes after it
    // came up, and the Startup shortcut's pass starts the cycle again.
    {"a boot while a box is up",
     "2026-12-22T10:00 cell 7\n"
     "2026-12-22T10:05 ril refuses\n"
     "2026-12-22T10:15 ril answer\n"
     "2026-12-22T10:20 boot\n"
     "2026-12-22T10:35 end\n",
     {
         "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo failed.,600,,2026-12-22T10:20:00",
         "2026-12-22T10:20:00,startup,Tamrisk.lnk,7,,no,on,on,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
         "2026-12-22T10:30:00,timed,,7,,no,on,on,,,2026-12-22T10:40:00,2026-12-22T10:30:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:35:00, 35m",
         "passes: 3 (2 timed, 1 startup)",
         "radio on: 35m, 100.0 % of the span",
         "switches: 0 (0 off, 0 on)",
         "longest on in a listed cell after entering it: - (no listed cell on the route)",
         "passes without a cell: 1",
         "boxes: 1, the cycle stood still 10m behind them",
     },
     "on"},
    // The wake-up's box comes up in front of the first and is answered first; the cycle stood
    // still while either was up, from 10:10 to 10:25. The first pass's answer arms 10:35, in
    // place of the 10:30 that the second armed.
    {"two boxes up at once",
     "2026-12-22T10:00 cell 7\n"
     "2026-12-22T10:05 ril refuses\n"
     "2026-12-22T10:15 wake\n"
     "2026-12-22T10:20 answer ok\n"
     "2026-12-22T10:25 answer ok\n"
     "2026-12-22T10:26 ril answer\n"
     "2026-12-22T10:40 end\n",
     {
         "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo "
         "failed.,900,2026-12-22T10:35:00,2026-12-22T10:25:00",
         "2026-12-22T10:15:00,wakeup,,,refused,,,,RIL_GetCellTowerInfo "
         "failed.,300,2026-12-22T10:30:00,2026-12-22T10:20:00",
         "2026-12-22T10:35:00,timed,,7,,no,on,on,,,2026-12-22T10:45:00,2026-12-22T10:35:00",
     },
     {
         "span: 2026-12-22T10:00:00 to 2026-12-22T10:40:00, 40m",
         "passes: 3 (2 timed, 1 wakeup)",
         "radio on: 40m, 100.0 % of the span",
         "switches: 0 (0 off, 0 on)",
         "longest on in a listed cell after entering it: - (no listed cell on the route)",
         "passes without a cell: 2",
         "boxes: 2, the cycle stood still 15m behind them",
     },
     "on"},
};

class KnownRouteTest : public DayTest, public testing::WithParamInterface<ReplayCase> {};

TEST_P(KnownRouteTest, GivesItsKnownPassesAndFigures) { CheckReplay(GetParam()); }

INSTANTIATE_TEST_SUITE_P(DayTest, KnownRouteTest, testing::ValuesIn(kKnownRoutes),
                         [](const auto& row) { return support::RowName(row.param.name); });

// The silent pass waits its minute of device time and arms the next launch ten minutes from its
// end, on a clock that all but stands: the replay's clock moves when every program waits, not
// with the host's.
TEST_F(DayTest, SilentRilWaitsItsMinute) {
  CheckReplay({"a silent RIL",
               "2026-12-22T10:00 cell 12\n"
               "2026-12-22T10:05 ril silent\n"
               "2026-12-22T10:15 ril answer\n"
               "2026-12-22T10:40 end\n",
               {
                   "2026-12-22T10:10:00,timed,,,no answer,,,,,,2026-12-22T10:21:00,2026-12-22T10:11:00",
                   "2026-12-22T10:21:00,timed,,12,,yes,on,off,,,2026-12-22T10:31:00,2026-12-22T10:21:00",
                   "2026-12-22T10:31:00,timed,,12,,yes,off,off,,,2026-12-22T10:41:00,2026-12-22T10:31:00",
               },
               {
                   "span: 2026-12-22T10:00:00 to 2026-12-22T10:40:00, 40m",
                   "passes: 3 (3 timed)",
                   "radio on: 21m, 52.5 % of the span",
                   "switches: 1 (1 off, 0 on)",
                   "longest on in a listed cell after entering it: 21m (cell 12, entered 2026-12-22T10:00:00)",
                   "passes without a cell: 1",
                   "boxes: 0, the cycle stood still 0s behind them",
               },
               "off"});
}

// No one answers the box of the 10:10 pass: it is still up at the end, its pass has not ended
// and armed nothing, and the cycle stood still from 10:10 to the end. The wake-up's pass starts
// the cycle again from 10:20.
TEST_F(DayTest, BoxWaitingForTheOwnerStopsTheCycle) {
  CheckReplay({"a box waiting for the owner",
               "2026-12-22T10:00 cell 7\n"
               "2026-12-22T10:05 ril refuses\n"
               "2026-12-22T10:15 ril answer\n"
               "2026-12-22T10:20 wake\n"
               "2026-12-22T10:45 end\n",
               {
                   "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo failed.,,,",
                   "2026-12-22T10:20:00,wakeup,,7,,no,on,on,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
                   "2026-12-22T10:30:00,timed,,7,,no,on,on,,,2026-12-22T10:40:00,2026-12-22T10:30:00",
                   "2026-12-22T10:40:00,timed,,7,,no,on,on,,,2026-12-22T10:50:00,2026-12-22T10:40:00",
               },
               {
                   "span: 2026-12-22T10:00:00 to 2026-12-22T10:45:00, 45m",
                   "passes: 4 (3 timed, 1 wakeup)",
                   "radio on: 45m, 100.0 % of the span",
                   "switches: 0 (0 off, 0 on)",
                   "longest on in a listed cell after entering it: - (no listed cell on the route)",
                   "passes without a cell: 1",
                   "boxes: 1 (1 still up), the cycle stood still 35m behind them",
               },
               "on"});
  // The replay that put the image back ended its pass behind the box; the one that kept it did not.
  const auto passes = PassLines();
  ASSERT_EQ(passes.size(), 8u);
  EXPECT_EQ(passes.at(0),
            "2026-12-22T10:10:00  timed    no cell: refused             radio -          next -  "
            "box \"RIL_GetCellTowerInfo failed.\" waited 35m unanswered  ended by a halt");
  EXPECT_EQ(passes.at(4),
            "2026-12-22T10:10:00  timed    no cell: refused             radio -          next -  "
            "box \"RIL_GetCellTowerInfo failed.\" waiting  running");
  EXPECT_EQ(StatusLine("box"),
            "box \"Tamrisk.exe\" 2026-12-22T10:10:00 \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok");
  EXPECT_NE(DeviceOk({"status", "--format", "json"})
                .find("\"boxes\": [\n    {\"program\": \"Tamrisk.exe\", \"shown\": \"2026-12-22T10:10:00\", "
                      "\"title\": \"Error!\", \"text\": \"RIL_GetCellTowerInfo failed.\", \"buttons\": \"ok\"}\n  ]"),
            std::string::npos);
}

// The same route on two fresh images, replayed both at once on clocks that would run ten million
// times as fast as the host's: the passes come at the times that the route and the programs' own
// waits give (the silent RIL's minute, the answers' two seconds), and the two logs are the same
// line for line.
TEST_F(DayTest, SameRouteGivesTheSamePassesAtTheSameTimesOnEveryRun) {
  const auto twin = Image().parent_path() / "twin";
  ASSERT_EQ(support::RunProcess(support::DeviceCommand(), {"init", twin.string()}).status, 0);
  OwnerSaves(twin);
  const auto route = WriteRoute("day.route",
                                "2026-12-22T10:00 cell 12\n"
                                "2026-12-22T10:05 ril silent\n"
                                "2026-12-22T10:15 ril answer --delay 2s\n"
                                "2026-12-22T10:25 cell 7\n"
                                "2026-12-22T10:30 wake\n"
                                "2026-12-22T10:40 end\n");
  const std::filesystem::path images[] = {Image(), twin};
  for (const auto& image : images) {
    ASSERT_EQ(support::RunProcess(support::DeviceCommand(), {"--device", image.string(), "speed", "1e7"}).status, 0);
  }
  support::Outcome replays[2];
  {
    std::vector<std::thread> running;
    for (size_t i = 0; i < 2; ++i) {
      running.emplace_back([&, i] {
        replays[i] =
            support::RunProcess(support::DeviceCommand(), {"--device", images[i].string(), "replay", route.string()});
      });
    }
    for (auto& replay : running) replay.join();
  }
  for (const support::Outcome& replay : replays) ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replays[0].out, replays[1].out);
  EXPECT_EQ(Lines(replays[0].out),
            (std::vector<std::string>{
                "span: 2026-12-22T10:00:00 to 2026-12-22T10:40:00, 40m",
                "passes: 3 (2 timed, 1 wakeup)",
                "radio on: 31m, 77.5 % of the span",
                "switches: 2 (1 off, 1 on)",
                "longest on in a listed cell after entering it: 21m 2s (cell 12, entered 2026-12-22T10:00:00)",
                "passes without a cell: 1",
                "boxes: 0, the cycle stood still 0s behind them",
            }));
  EXPECT_EQ(Lines(DeviceOk({"passes", "--format", "csv"})),
            (std::vector<std::string>{
                kCsvHeader,
                "2026-12-22T10:10:00,timed,,,no answer,,,,,,2026-12-22T10:21:00,2026-12-22T10:11:00",
                "2026-12-22T10:21:00,timed,,12,,yes,on,off,,,2026-12-22T10:31:02,2026-12-22T10:21:02",
                "2026-12-22T10:30:00,wakeup,,7,,no,off,on,,,2026-12-22T10:40:02,2026-12-22T10:30:02",
            }));
  // The one difference: a save's new list is named after the process that wrote it.
  const auto log = [](const std::filesystem::path& image) {
    static const std::regex newList(R"(cells\.cfg\.[0-9]+\.new)");
    return std::regex_replace(support::ReadHostFile(image / ".device" / "log"), newList, "cells.cfg.N.new");
  };
  EXPECT_EQ(log(Image()), log(twin));
}

// An answer that finds no box to take it is named with its line and its time; the rest of the
// route plays on, and the replay exits with status 1. Each on an image of its own.
struct UnansweredCase {
  const char* name;
  const char* route;
  const char* error;   // after "tamrisk: ROUTE"
  const char* passes;  // the summary's line
};

void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.name; }

const UnansweredCase kUnanswered[] = {
    {"no box is up", "2026-12-22T10:00 cell 7\n2026-12-22T10:05 answer ok\n2026-12-22T10:25 end\n",
     ":2: no message box is up on the device at 2026-12-22T10:05:00", "passes: 2 (2 timed)"},
    // The box stays up, and its pass arms nothing.
    {"the box has no such button",
     "2026-12-22T10:00 cell 7\n2026-12-22T10:05 ril refuses\n2026-12-22T10:12 answer yes\n2026-12-22T10:25 end\n",
     ":3: the message box in front, \"Error!\", has no \"yes\" button (it has ok) at 2026-12-22T10:12:00",
     "passes: 1 (1 timed)"},
};

class AnswerThatFindsNoBoxTest : public DayTest, public testing::WithParamInterface<UnansweredCase> {};

TEST_P(AnswerThatFindsNoBoxTest, IsNamedAndTheRestPlays) {
  const UnansweredCase& c = GetParam();
  const auto route = WriteRoute("day.route", c.route);
  const support::Outcome replay = Device({"replay", route.string()});
  EXPECT_EQ(replay.status, 1);
  EXPECT_EQ(replay.err, "tamrisk: " + route.string() + c.error + "\n");
  EXPECT_EQ(Lines(replay.out).at(1), c.passes) << replay.out;
}

INSTANTIATE_TEST_SUITE_P(DayTest, AnswerThatFindsNoBoxTest, testing::ValuesIn(kUnanswered),
                         [](const auto& row) { return support::RowName(row.param.name); });

// The log reaches its size during the replay: the pass whose first lines fill the old file and
// whose others begin the new one is read whole, by the replay and by `passes`.
TEST_F(DayTest, PassAcrossTheLogsRotationIsReadWhole) {
  constexpr size_t kRoom = 200;  // the launch line, the start and a line or two more
  const std::string line(99, 'x');
  std::string filler;
  while (filler.size() + line.size() + 1 <= static_cast<size_t>(device::kLogFileBytes) - kRoom) filler += line + "\n";
  filler.append(static_cast<size_t>(device::kLogFileBytes) - kRoom - filler.size() - 1, 'x');
  filler += '\n';
  support::WriteHostFile(Image() / ".device" / "log", filler);

  CheckReplay({"a pass across the rotation",
               "2026-12-22T10:00 cell 12\n"
               "2026-12-22T10:15 cell 7\n"
               "2026-12-22T10:25 end\n",
               {
                   "2026-12-22T10:10:00,timed,,12,,yes,on,off,,,2026-12-22T10:20:00,2026-12-22T10:10:00",
                   "2026-12-22T10:20:00,timed,,7,,no,off,on,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
               },
               {
                   "span: 2026-12-22T10:00:00 to 2026-12-22T10:25:00, 25m",
                   "passes: 2 (2 timed)",
                   "radio on: 15m, 60.0 % of the span",
                   "switches: 2 (1 off, 1 on)",
                   "longest on in a listed cell after entering it: 10m (cell 12, entered 2026-12-22T10:00:00)",
                   "passes without a cell: 0",
                   "boxes: 0, the cycle stood still 0s behind them",
               },
               "on"});
  const std::string previous = support::ReadHostFile(Image() / ".device" / "log.1");
  ASSERT_EQ(previous.substr(0, filler.size()), filler);
  EXPECT_NE(previous.find("] start", filler.size()), std::string::npos) << "the pass began in the old file";
}

TEST_F(DayTest, BadRouteIsOneLineNamingItAndChangesNothing) {
  struct Case {
    const char* name;
    std::string route;
    const char* where;       // what the message starts with after the file's name
    std::string says = "";   // the whole of it after that, where a case pins it
  };
  // The route's lines as a Windows editor saves "Unicode" text: UTF-16, little-endian, a mark first.
  const auto utf16 = [](std::string_view text) {
    std::string bytes = "\xff\xfe";
    for (const char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  const Case cases[] = {
      {"a time without its minutes", "2026-12-22T10 cell 12\n2026-12-22T11:00 end\n", ":1: "},
      {"a date that does not exist", "2026-12-22T10:00 cell 12\n2026-02-30T11:00 end\n", ":2: "},
      {"an unknown change", "2026-12-22T10:00 cell 12\n# on foot\n2026-12-22T10:30 walk\n2026-12-22T11:00 end\n",
       ":3: "},
      {"a cell beyond 32 bits", "2026-12-22T10:00 cell 2147483648\n2026-12-22T11:00 end\n", ":1: "},
      {"an unknown RIL mode", "2026-12-22T10:00 ril mute\n2026-12-22T11:00 end\n", ":1: "},
      {"a RIL delay that is no duration", "2026-12-22T10:00 ril answer --delay soon\n2026-12-22T11:00 end\n", ":1: "},
      {"a word too many", "2026-12-22T10:00 wake up\n2026-12-22T11:00 end\n", ":1: "},
      {"an answer without its button", "2026-12-22T10:00 answer\n2026-12-22T11:00 end\n", ":1: "},
      {"an answer that no box has", "2026-12-22T10:00 answer maybe\n2026-12-22T11:00 end\n", ":1: "},
      {"a time alone", "2026-12-22T10:00\n2026-12-22T11:00 end\n", ":1: "},
      {"out of time order", "2026-12-22T10:00 cell 12\n2026-12-22T09:59 cell 7\n2026-12-22T11:00 end\n", ":2: "},
      {"a line after the end", "2026-12-22T10:00 cell 12\n2026-12-22T11:00 end\n2026-12-22T11:05 cell 7\n", ":3: "},
      {"no end", "2026-12-22T10:00 cell 12\n2026-12-22T11:00 cell 7\n", ":2: "},
      {"an end at the start", "2026-12-22T10:00 end\n", ":1: "},
      {"nothing but comments", "# nothing\n\n", ":2: "},
      {"UTF-16 text", utf16("2026-12-22T10:00 cell 12\n2026-12-22T11:00 end\n"), ":1: ", "the line is not UTF-8 text"},
      {"a byte that is no UTF-8", "2026-12-22T10:00 cell 12\n2026-12-22T11:00 end \xe9t\xe9\n", ":2: ",
       "the line is not UTF-8 text"},
      {"an empty file", "", ": ", "the route is empty"},
      // A word of a megabyte is echoed in part: the line says what was wrong in a screenful at most.
      {"a word of a megabyte", "2026-12-22T10:00 " + std::string(1 << 20, 'x') + "\n2026-12-22T11:00 end\n", ":1: ",
       "\"" + std::string(159, 'x') + "..."},
  };
  const std::string state = support::ReadHostFile(Image() / ".device" / "state");
  const std::string log = support::ReadHostFile(Image() / ".device" / "log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto route = WriteRoute("bad.route", c.route);
    const support::Outcome replay =
        Device({"replay", route.string(), "--picture", (Image().parent_path() / "day.png").string()});
    EXPECT_EQ(replay.status, 2);
    EXPECT_EQ(replay.out, "");
    const auto errors = Lines(replay.err);
    ASSERT_EQ(errors.size(), 1u) << replay.err;
    const std::string prefix = "tamrisk: " + route.string() + c.where;
    EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0].substr(0, 200);
    if (!c.says.empty()) {
      EXPECT_EQ(errors[0].substr(prefix.size()), c.says);
    }
    EXPECT_EQ(support::ReadHostFile(Image() / ".device" / "state"), state);
    EXPECT_EQ(support::ReadHostFile(Image() / ".device" / "log"), log);
    EXPECT_FALSE(std::filesystem::exists(Image().parent_path() / "day.png"));
  }
}

TEST_F(DayTest, BadPictureOrRouteFileIsRefusedAndChangesNothing) {
  const auto route = WriteRoute("good.route", "2026-12-22T10:00 cell 12\n2026-12-22T10:30 end\n");
  const std::string folder = Image().parent_path().string();
  const std::vector<std::string> cases[] = {
      {"replay", folder + "/missing.route"},
      {"replay", folder},  // a folder is no route
      {"replay", "/dev/null"},  // a file that reads as nothing: the route is empty
      {"replay", route.string(), "--picture", folder + "/day.gif"},
      {"replay", route.string(), "--picture", folder + "/no/such/folder/day.png"},
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "1200"},
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "319x300"},  // narrower than its rows
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "8001x300"},
      {"replay", route.string(), "--size", "1200x300"},  // a size for no picture
  };
  std::vector<std::vector<std::string>> all(std::begin(cases), std::end(cases));
  // A picture that cannot be written is refused before anything plays: a folder in its place, and
  // a file that is not writable (which root writes all the same).
  // A span of more than a year, without --yes.
  all.push_back({"replay", WriteRoute("years.route", "2026-12-22T10:00 cell 12\n2027-12-23T10:00 end\n").string()});
  std::filesystem::create_directories(folder + "/folder.png");
  all.push_back({"replay", route.string(), "--picture", folder + "/folder.png"});
  if (::geteuid() != 0) {
    support::WriteHostFile(folder + "/kept.png", "mine");
    std::filesystem::permissions(folder + "/kept.png", std::filesystem::perms::owner_read);
    all.push_back({"replay", route.string(), "--picture", folder + "/kept.png"});
  }
  const std::string state = support::ReadHostFile(Image() / ".device" / "state");
  for (const auto& arguments : all) {
    SCOPED_TRACE(arguments.back());
    const support::Outcome replay = Device(arguments);
    EXPECT_EQ(replay.status, 2);
    EXPECT_EQ(Lines(replay.err).size(), 1u) << replay.err;
    EXPECT_EQ(support::ReadHostFile(Image() / ".device" / "state"), state);
  }
}

// ---- The picture ------------------------------------------------------------------------------

// A stretch of one colour along a row of the picture.
struct ColourRun {
  double from, to;  // in pixels, the end excluded
  uint32_t rgb;
};

// The runs of the given colours, in order along the row, that form one unbroken band: the band
// goes on across edges blended by a pixel or two, and ends at anything wider or at a gap.
std::vector<ColourRun> Band(const std::vector<ColourRun>& row, const std::vector<uint32_t>& colours) {
  constexpr double kBlend = 2;
  std::vector<ColourRun> band;
  for (const ColourRun& run : row) {
    const bool wanted = std::find(colours.begin(), colours.end(), run.rgb) != colours.end();
    if (!wanted) {
      if (run.to - run.from > kBlend && !band.empty()) break;
      continue;
    }
    if (!band.empty() && run.from - band.back().to > kBlend) break;
    if (!band.empty() && band.back().rgb == run.rgb) {
      band.back().to = run.to;
    } else {
      band.push_back(run);
    }
  }
  return band;
}

// Whether the band's colours come in the expected order, changing at the expected shares of its
// width (within a pixel and a half, for the blending of an edge).
testing::AssertionResult ChangesAt(const std::vector<ColourRun>& band, const std::vector<uint32_t>& colours,
                                   const std::vector<double>& shares) {
  std::ostringstream seen;
  for (const ColourRun& run : band)
    seen << std::hex << run.rgb << std::dec << " [" << run.from << ", " << run.to << ") ";
  if (band.size() != colours.size() || band.empty()) return testing::AssertionFailure() << "band: " << seen.str();
  const double left = band.front().from;
  const double width = band.back().to - left;
  for (size_t i = 0; i < band.size(); ++i) {
    if (band[i].rgb != colours[i]) return testing::AssertionFailure() << "band: " << seen.str();
    if (i > 0 && std::abs(band[i].from - (left + shares[i - 1] * width)) > 1.5) {
      return testing::AssertionFailure() << "change " << i << " not at " << shares[i - 1] << ": " << seen.str();
    }
  }
  return testing::AssertionSuccess();
}

// The first row whose band of these colours has the expected order.
std::vector<ColourRun> FindBand(const std::vector<std::vector<ColourRun>>& rows, const std::vector<uint32_t>& order) {
  const std::set<uint32_t> set(order.begin(), order.end());
  for (const auto& row : rows) {
    auto band = Band(row, std::vector<uint32_t>(set.begin(), set.end()));
    if (band.size() == order.size()) return band;
  }
  return {};
}

uint32_t SvgColour(const std::smatch& m, size_t first) {
  uint32_t value = 0;
  for (size_t i = 0; i < 3; ++i)
    value = value << 8 | static_cast<uint32_t>(std::lround(std::stod(m[first + i]) * 255 / 100));
  return value;
}

// The SVG's filled rectangles, "M x0 y0 L x1 y0 L x1 y1 L x0 y1 Z", as rows of runs kept by their
// top and bottom, each row in order along it.
std::vector<std::vector<ColourRun>> SvgRows(const std::string& svg) {
  const std::regex fill(
      R"re(fill:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\);fill-opacity:1;" d="M ([0-9.]+) ([0-9.]+) L ([0-9.]+) [0-9.]+ L [0-9.]+ ([0-9.]+) L)re");
  std::map<std::pair<double, double>, std::vector<ColourRun>> rowsByBand;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    rowsByBand[{std::stod(m[5]), std::stod(m[7])}].push_back({std::stod(m[4]), std::stod(m[6]), SvgColour(m, 1)});
  }
  std::vector<std::vector<ColourRun>> rows;
  for (auto& [edges, row] : rowsByBand) {
    std::sort(row.begin(), row.end(), [](const ColourRun& a, const ColourRun& b) { return a.from < b.from; });
    rows.push_back(row);
  }
  return rows;
}

// Listed for 25 minutes, not listed for ten, then no cell; the radio on until the pass at 10:10,
// off until the pass at 10:30; a pass every ten minutes from 10:10.
constexpr const char* kPictureRoute =
    "2026-12-22T10:00 cell 12\n2026-12-22T10:25 cell 7\n2026-12-22T10:35 cell 0\n2026-12-22T10:45 end\n";
const std::vector<uint32_t> kCellOrder = {kListed, kNotListed, kNoCell};
const std::vector<double> kCellChanges = {25.0 / 45, 35.0 / 45};
const std::vector<uint32_t> kRadioOrder = {kRadioOn, kRadioOff, kRadioOn};
const std::vector<double> kRadioChanges = {10.0 / 45, 30.0 / 45};

TEST_F(DayTest, PngPictureShowsTheRouteWhereItChanges) {
  const auto route = WriteRoute("day.route", kPictureRoute);
  const auto file = Image().parent_path() / "day.png";
  ASSERT_EQ(Device({"replay", route.string(), "--picture", file.string(), "--size", "900x240"}).status, 0);
  ASSERT_EQ(support::ReadHostFile(file).substr(0, 8), "\x89PNG\r\n\x1a\n");

  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 900);
  EXPECT_EQ(cairo_image_surface_get_height(png), 240);
  const int width = cairo_image_surface_get_width(png);
  const int height = cairo_image_surface_get_height(png);
  const auto pixel = [&](int x, int y) -> uint32_t {
    if (x < 0 || x >= width) return 0xffffff;
    uint32_t value;
    std::memcpy(&value, cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png) + x * 4,
                sizeof value);
    return value & 0xffffff;
  };
  std::vector<std::vector<ColourRun>> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<ColourRun> row;
    for (int x = 0; x < width; ++x) {
      if (!row.empty() && row.back().rgb == pixel(x, y)) {
        row.back().to = x + 1;
      } else {
        row.push_back({static_cast<double>(x), static_cast<double>(x + 1), pixel(x, y)});
      }
    }
    rows.push_back(std::move(row));
  }
  // A tick is a column of the pass's colour one pixel wide and more than a few high; the text's
  // softened edges are neither.
  size_t ticks = 0;
  for (int x = 0; x < width; ++x) {
    int high = 0;
    for (int y = 0; y < height && high < 5; ++y) {
      const bool tick = pixel(x, y) == kTimed && pixel(x - 1, y) != kTimed && pixel(x + 1, y) != kTimed;
      high = tick ? high + 1 : 0;
    }
    if (high == 5) ++ticks;
  }
  cairo_surface_destroy(png);
  EXPECT_TRUE(ChangesAt(FindBand(rows, kCellOrder), kCellOrder, kCellChanges));
  EXPECT_TRUE(ChangesAt(FindBand(rows, kRadioOrder), kRadioOrder, kRadioChanges));
  EXPECT_EQ(ticks, 4u) << "a tick for each timed pass";
}

TEST_F(DayTest, SvgPictureShowsTheRouteWhereItChanges) {
  const auto route = WriteRoute("day.route", kPictureRoute);
  const auto file = Image().parent_path() / "day.svg";
  ASSERT_EQ(Device({"replay", route.string(), "--picture", file.string(), "--size", "700x200"}).status, 0);
  const std::string svg = support::ReadHostFile(file);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("width=\"700px\" height=\"200px\""), std::string::npos);
  EXPECT_EQ(svg.substr(svg.find_last_not_of("\n") - 5, 6), "</svg>");

  const std::vector<std::vector<ColourRun>> rows = SvgRows(svg);
  EXPECT_TRUE(ChangesAt(FindBand(rows, kCellOrder), kCellOrder, kCellChanges));
  EXPECT_TRUE(ChangesAt(FindBand(rows, kRadioOrder), kRadioOrder, kRadioChanges));
  size_t ticks = 0;
  const std::regex stroke(R"re(stroke:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\))re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), stroke); it != std::sregex_iterator(); ++it) {
    if (SvgColour(*it, 1) == kTimed) ++ticks;
  }
  EXPECT_EQ(ticks, 4u) << "a tick for each timed pass";
}

// The smallest picture of a day behind a box: the wake-up's pass at 10:20 falls while the box of
// the 10:10 pass is up, and its tick stays in sight through the box's bar; the legend lists what
// the day holds (no listed cell, no Startup or hand-run pass), so no entry runs off its edge.
TEST_F(DayTest, SmallPictureShowsWhatTheDayHoldsAndNoTickUnderABox) {
  constexpr uint32_t kWakeup = 0x8e24aa, kStartup = 0xd84315, kRun = 0x00838f;
  const auto route = WriteRoute("day.route",
                                "2026-12-22T10:00 cell 7\n2026-12-22T10:05 ril refuses\n2026-12-22T10:15 ril answer\n"
                                "2026-12-22T10:20 wake\n2026-12-22T10:45 end\n");
  const auto file = Image().parent_path() / "small.png";
  ASSERT_EQ(Device({"replay", route.string(), "--picture", file.string(), "--size", "320x160"}).status, 0);
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const int width = cairo_image_surface_get_width(png);
  const int height = cairo_image_surface_get_height(png);
  const auto pixel = [&](int x, int y) -> uint32_t {
    if (x < 0 || x >= width) return 0xffffff;
    uint32_t value;
    std::memcpy(&value, cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png) + x * 4,
                sizeof value);
    return value & 0xffffff;
  };
  std::map<uint32_t, int> count;
  bool tickThroughBox = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ++count[pixel(x, y)];
      // A one-pixel column of the wake-up's colour with the box's bar on both sides of it.
      tickThroughBox |= pixel(x, y) == kWakeup && pixel(x - 1, y) == kBox && pixel(x + 1, y) == kBox;
    }
  }
  cairo_surface_destroy(png);
  EXPECT_TRUE(tickThroughBox) << "the wake-up's tick is covered by the box";
  for (const uint32_t absent : {kListed, kStartup, kRun}) EXPECT_EQ(count[absent], 0) << std::hex << absent;
  for (const uint32_t present : {kNotListed, kWakeup, kBox}) EXPECT_GT(count[present], 0) << std::hex << present;
}

// A box is drawn from its coming up to its answer, and to the end while it is still up: here from
// 10:10 to 10:12, and from 10:22 to the end at 10:30.
TEST_F(DayTest, SvgPictureShowsEachBoxWhileItIsUp) {
  const auto route = WriteRoute("day.route",
                                "2026-12-22T10:00 cell 7\n2026-12-22T10:05 ril refuses\n2026-12-22T10:12 answer ok\n"
                                "2026-12-22T10:30 end\n");
  const auto file = Image().parent_path() / "day.svg";
  ASSERT_EQ(Device({"replay", route.string(), "--picture", file.string(), "--size", "700x200"}).status, 0);
  const auto rows = SvgRows(support::ReadHostFile(file));
  const auto span = FindBand(rows, {kNotListed});
  ASSERT_EQ(span.size(), 1u);
  // The boxes' row holds nothing else; the legend's holds a swatch of every colour.
  std::vector<ColourRun> boxes;
  for (const auto& row : rows) {
    if (std::all_of(row.begin(), row.end(), [](const ColourRun& run) { return run.rgb == kBox; })) boxes = row;
  }
  const double width = span[0].to - span[0].from;
  const std::pair<double, double> expected[] = {{10.0 / 30, 12.0 / 30}, {22.0 / 30, 1}};
  ASSERT_EQ(boxes.size(), std::size(expected));
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].from, span[0].from + expected[i].first * width, 1.5);
    EXPECT_NEAR(boxes[i].to, span[0].from + expected[i].second * width, 1.5);
  }
}

// Two replays of one route started at once on one image take turns at the clock, each from the
// route's start: each sums up the passes that its own launches started, and none of the other's,
// which `passes` lists both of.
TEST_F(DayTest, TwoReplaysAtOnceEachSumTheirOwnPasses) {
  const auto route = WriteRoute("day.route",
                                "2026-12-22T10:00 cell 7\n"
                                "2026-12-22T10:05 wake\n"
                                "2026-12-22T12:00 end\n");
  support::Outcome replays[2];
  {
    std::vector<std::thread> running;
    for (auto& replay : replays) running.emplace_back([&] { replay = Device({"replay", route.string()}); });
    for (auto& replay : running) replay.join();
  }
  for (const support::Outcome& replay : replays) {
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(Lines(replay.out), (std::vector<std::string>{
                                     "span: 2026-12-22T10:00:00 to 2026-12-22T12:00:00, 2h",
                                     "passes: 12 (11 timed, 1 wakeup)",
                                     "radio on: 2h, 100.0 % of the span",
                                     "switches: 0 (0 off, 0 on)",
                                     "longest on in a listed cell after entering it: - (no listed cell on the route)",
                                     "passes without a cell: 0",
                                     "boxes: 0, the cycle stood still 0s behind them",
                                 }));
  }
  EXPECT_EQ(Lines(DeviceOk({"passes"})).size(), 1 + 24u) << "a header and the passes of both";
}

// Two replays at once on one image take turns at the clock. The one that takes it second finds
// the device as the first put it back, and plays the same day; or, when the first keeps what it
// played, as the first left it: the radio off, and the next launch after its span, so that it has
// no pass of its own.
TEST_F(DayTest, ASecondReplayFindsTheDeviceAsTheFirstLeftIt) {
  const std::string played =
      "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m\n"
      "passes: 2 (2 timed)\n"
      "radio on: 10m, 33.3 % of the span\n"
      "switches: 1 (1 off, 0 on)\n"
      "longest on in a listed cell after entering it: 10m (cell 12, entered 2026-12-22T10:00:00)\n"
      "passes without a cell: 0\n"
      "boxes: 0, the cycle stood still 0s behind them\n";
  const std::string none =
      "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m\n"
      "passes: 0 (no launch fell due in the span)\n"
      "radio on: 0s, 0.0 % of the span\n"
      "switches: 0 (0 off, 0 on)\n"
      "longest on in a listed cell after entering it: 0s (cell 12, entered 2026-12-22T10:00:00)\n"
      "passes without a cell: 0\n"
      "boxes: 0, the cycle stood still 0s behind them\n";
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> outputs;  // in name order
  };
  const Row rows[] = {
      {.name = "put back", .options = {}, .outputs = {played, played}},
      {.name = "kept", .options = {"--keep"}, .outputs = {none, played}},  // after the row that put it back
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto route = WriteRoute("day.route", "2026-12-22T10:00 cell 12\n2026-12-22T10:30 end\n");
    std::vector<std::string> arguments{"replay", route.string()};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    std::vector<std::string> outputs(2);
    {
      std::vector<std::thread> running;
      for (auto& output : outputs) {
        running.emplace_back([&] {
          const support::Outcome replay = Device(arguments);
          EXPECT_EQ(replay.status, 0) << replay.err;
          output = replay.out;
        });
      }
      for (auto& replay : running) replay.join();
    }
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, row.outputs);
  }
}

// An interrupt stops a replay between two launches: it sums up the part of the span it played,
// puts the image back, and exits as an interrupted advance does.
TEST_F(DayTest, AnInterruptedReplaySumsUpWhatItPlayed) {
  const auto route = WriteRoute("month.route", "2026-12-22T10:00 cell 12\n2027-01-21T10:00 end\n");
  const auto found = Status();
  const support::Outcome shell = support::RunProcess(
      "/bin/sh", {"-c",
                  "\"$0\" --device \"$1\" replay \"$2\" & pid=$!; "
                  "until grep -q 'Tamrisk.exe\\[' \"$1/.device/log\"; do sleep 0.05; done; "
                  "kill -INT $pid; wait $pid; echo \"exit $?\"",
                  support::DeviceCommand().string(), Image().string(), route.string()});
  ASSERT_EQ(shell.status, 0) << shell.err;
  const auto out = Lines(shell.out);
  ASSERT_EQ(out.size(), 8u) << shell.out;
  EXPECT_EQ(out.back(), "exit 130");
  EXPECT_TRUE(out[0].starts_with("span: 2026-12-22T10:00:00 to 2026-12")) << out[0] << ", not the route's end";
  EXPECT_TRUE(out[1].starts_with("passes: ")) << out[1];
  EXPECT_NE(out[1], "passes: 0 (no launch fell due in the span)");
  EXPECT_EQ(Status(), found);
}

// A span that starts no pass of its own says why in one line, and its summary shows it. The rows
// run on one image, each put back as it was found but the last, which takes the launches away.
TEST_F(DayTest, ASpanWithoutALaunchSaysWhy) {
  struct Row {
    const char* name;
    const char* end;  // of the route, which starts at 10:00
    bool disarm = false;
    std::string error;
    const char* passes;
  };
  const Row rows[] = {
      {.name = "a pass in the span", .end = "10:30", .error = "", .passes = "passes: 2 (2 timed)"},
      {.name = "armed after the span",
       .end = "10:05",
       .error = "tamrisk: replay: no launch fell due in the span: the next is armed for 2026-12-22T10:10:00\n",
       .passes = "passes: 0 (no launch fell due in the span)"},
      {.name = "nothing armed",
       .end = "10:30",
       .disarm = true,
       .error = "tamrisk: replay: no launch is armed in the span: save the settings with automatic runs on first "
                "(tamrisk run Settings)\n",
       .passes = "passes: 0 (no launch fell due in the span)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.disarm) {
      device::Image::Open(Image())->Update([](device::State& state) {
        state.timed.clear();
        state.wakeup.clear();
      });
    }
    const auto route = WriteRoute("day.route", std::string("2026-12-22T10:00 cell 12\n2026-12-22T") + row.end + " end\n");
    const support::Outcome replay = Device({"replay", route.string()});
    EXPECT_EQ(replay.status, 0);
    EXPECT_EQ(replay.err, row.error);
    EXPECT_EQ(Lines(replay.out).at(1), row.passes);
  }
}

// A pass that another command starts during the replay is none of the replay's: here the replay's
// own launch at 10:05 runs `tamrisk run Tamrisk` beside it. That pass arms the cycle for 10:15,
// and the replay's passes are the two that it launched from then on.
TEST_F(DayTest, PassesThatAnotherCommandStartsAreNotTheReplays) {
  const std::string script = "#!/bin/sh\nunset DEVICE_PARTICIPANT DEVICE_USER\nexec '" +
                             support::DeviceCommand().string() + "' --device '" + Image().string() +
                             "' run Tamrisk </dev/null\n";
  WriteFile("\\Program Files\\Tamrisk\\Other.exe", script);
  std::filesystem::permissions(HostFile("\\Program Files\\Tamrisk\\Other.exe"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  device::Image::Open(Image())->Update([](device::State& state) {
    state.timed.push_back({u"\\Program Files\\Tamrisk\\Other.exe", *device::ParseTime("2026-12-22T10:05:00")});
  });
  CheckReplay({"a pass run beside the replay",
               "2026-12-22T10:00 cell 7\n2026-12-22T10:30 end\n",
               {
                   "2026-12-22T10:05:00,run,,7,,no,on,on,,,2026-12-22T10:15:00,2026-12-22T10:05:00",
                   "2026-12-22T10:15:00,timed,,7,,no,on,on,,,2026-12-22T10:25:00,2026-12-22T10:15:00",
                   "2026-12-22T10:25:00,timed,,7,,no,on,on,,,2026-12-22T10:35:00,2026-12-22T10:25:00",
               },
               {
                   "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m",
                   "passes: 2 (2 timed)",
                   "radio on: 30m, 100.0 % of the span",
                   "switches: 0 (0 off, 0 on)",
                   "longest on in a listed cell after entering it: - (no listed cell on the route)",
                   "passes without a cell: 0",
                   "boxes: 0, the cycle stood still 0s behind them",
               },
               "on"});
}

// A stack that refuses its commands leaves the radio off in a cell not listed: no pass switched
// it, the summary and the picture show it off all day, and the passes say the cell is not listed.
TEST_F(DayTest, RefusingStackReportsNoSwitch) {
  DeviceOk({"radio", "off"});
  DeviceOk({"stack", "widcomm-refuses"});
  const auto file = Image().parent_path() / "day.svg";
  CheckReplay({"a cell not listed",
               "2026-12-22T10:00 cell 7\n2026-12-22T10:30 end\n",
               {
                   "2026-12-22T10:10:00,timed,,7,,no,off,off,,,2026-12-22T10:20:00,2026-12-22T10:10:00",
                   "2026-12-22T10:20:00,timed,,7,,no,off,off,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
               },
               {
                   "span: 2026-12-22T10:00:00 to 2026-12-22T10:30:00, 30m",
                   "passes: 2 (2 timed)",
                   "radio on: 0s, 0.0 % of the span",
                   "switches: 0 (0 off, 0 on)",
                   "longest on in a listed cell after entering it: - (no listed cell on the route)",
                   "passes without a cell: 0",
                   "boxes: 0, the cycle stood still 0s behind them",
               },
               "off"},
              {"--picture", file.string()});
  // The radio's band is the widest run of its colours: off across the whole span.
  const auto rows = SvgRows(support::ReadHostFile(file));
  const auto span = FindBand(rows, {kNotListed});
  ASSERT_EQ(span.size(), 1u);
  std::vector<ColourRun> radio;
  for (const auto& row : rows) {
    const auto band = Band(row, {kRadioOn, kRadioOff});
    const auto width = [](const std::vector<ColourRun>& b) { return b.empty() ? 0.0 : b.back().to - b.front().from; };
    if (width(band) > width(radio)) radio = band;
  }
  EXPECT_TRUE(ChangesAt(radio, {kRadioOff}, {}));
  ASSERT_FALSE(radio.empty());
  EXPECT_NEAR(radio.front().from, span[0].from, 1.5);
  EXPECT_NEAR(radio.back().to, span[0].to, 1.5);
}

}  // namespace
