// A day on the phone: routes replayed on fresh images with the real programs, their passes read
// back from the log, their summaries, and their pictures read back pixel by pixel and element by
// element. Every figure here follows from the route alone: the switcher's ten-minute cycle from
// the settings program's save, its listed cells, and the radio it finds.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device_test.h"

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

struct ReplayCase {
  const char* name;
  const char* route;
  std::vector<std::string> passes;   // `device passes --format csv` without its header
  std::vector<std::string> summary;  // the last lines that the replay prints
  const char* radio;                 // at the end
};

class DayTest : public support::DeviceTest {
 protected:
  // The owner has listed cell 12, in a form that the switcher reads as 12 too, and saved at
  // 10:00 with automatic runs on: the switcher is due
  // at 10:10, on every wake-up and at boot. The clock all but stands, so that every launch runs
  // at its exact time however long the machine takes.
  void SetUp() override {
    DeviceTest::SetUp();
    DeviceOk({"clock", "2026-12-22T10:00:00"});
    DeviceOk({"speed", "1e-9"});
    DeviceOk({"cell", "12"});
    DeviceOk({"radio", "on"});
    WriteFile(kCellList, " 012 home\n");
    DeviceOk({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
  }

  std::filesystem::path WriteRoute(const std::string& name, const std::string& text) {
    const auto path = Image().parent_path() / name;
    support::WriteHostFile(path, text);
    return path;
  }

  void CheckReplay(const ReplayCase& c) {
    const auto route = WriteRoute("day.route", c.route);
    const support::Outcome replay = Device({"replay", route.string()});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const auto out = Lines(replay.out);
    ASSERT_GE(out.size(), c.summary.size()) << replay.out;
    EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<std::ptrdiff_t>(c.summary.size()), out.end()),
              c.summary);
    std::vector<std::string> passes = Lines(DeviceOk({"passes", "--format", "csv"}));
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.front(), kCsvHeader);
    EXPECT_EQ(std::vector<std::string>(passes.begin() + 1, passes.end()), c.passes);
    EXPECT_EQ(StatusLine("radio"), std::string("radio ") + c.radio);
  }
};

TEST_F(DayTest, RoutesGiveTheirKnownPassesAndFigures) {
  const ReplayCase cases[] = {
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
      // A launched program has no user: its box takes its default answer at once.
      {"a refusing RIL shows its box",
       "2026-12-22T10:00 cell 7\n"
       "2026-12-22T10:05 ril refuses\n"
       "2026-12-22T10:15 ril answer\n"
       "2026-12-22T10:25 end\n",
       {
           "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo "
           "failed.,0,2026-12-22T10:20:00,2026-12-22T10:10:00",
           "2026-12-22T10:20:00,timed,,7,,no,on,on,,,2026-12-22T10:30:00,2026-12-22T10:20:00",
       },
       {
           "span: 2026-12-22T10:00:00 to 2026-12-22T10:25:00, 25m",
           "passes: 2 (2 timed)",
           "radio on: 25m, 100.0 % of the span",
           "switches: 0 (0 off, 0 on)",
           "longest on in a listed cell after entering it: - (no listed cell on the route)",
           "passes without a cell: 1",
           "boxes: 1, the cycle stood still 0s behind them",
       },
       "on"},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    CheckReplay(c);
  }
}

// The silent pass waits its minute of device time and arms the next launch ten minutes from its
// end. The clock runs at speed 6, so that the minute costs ten real seconds, and a pass's own
// computing, a few milliseconds, stays far below the device second that the log's times show.
TEST_F(DayTest, SilentRilWaitsItsMinute) {
  DeviceOk({"speed", "6"});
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

// Disabled until a launched program's box stays up for its owner: today it takes its default
// answer at once. The box of the 10:10 pass then stays up to the end, and its pass arms nothing;
// the wake-up's pass keeps the cycle going from 10:20.
TEST_F(DayTest, DISABLED_BoxWaitingForTheOwnerStopsTheCycle) {
  CheckReplay({"a box waiting for the owner",
               "2026-12-22T10:00 cell 7\n"
               "2026-12-22T10:05 ril refuses\n"
               "2026-12-22T10:15 ril answer\n"
               "2026-12-22T10:20 wake\n"
               "2026-12-22T10:45 end\n",
               {
                   "2026-12-22T10:10:00,timed,,,refused,,,,RIL_GetCellTowerInfo failed.,2100,,",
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
                   "boxes: 1, the cycle stood still 35m behind them",
               },
               "on"});
}

TEST_F(DayTest, BadRouteIsOneLineNamingItAndChangesNothing) {
  struct Case {
    const char* name;
    const char* route;
    const char* where;  // what the message starts with after the file's name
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
      {"a time alone", "2026-12-22T10:00\n2026-12-22T11:00 end\n", ":1: "},
      {"out of time order", "2026-12-22T10:00 cell 12\n2026-12-22T09:59 cell 7\n2026-12-22T11:00 end\n", ":2: "},
      {"a line after the end", "2026-12-22T10:00 cell 12\n2026-12-22T11:00 end\n2026-12-22T11:05 cell 7\n", ":3: "},
      {"no end", "2026-12-22T10:00 cell 12\n2026-12-22T11:00 cell 7\n", ":2: "},
      {"an end at the start", "2026-12-22T10:00 end\n", ":1: "},
      {"nothing but comments", "# nothing\n\n", ":2: "},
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
    EXPECT_EQ(errors[0].rfind("device: " + route.string() + c.where, 0), 0u) << errors[0];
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
      {"replay", route.string(), "--picture", folder + "/day.gif"},
      {"replay", route.string(), "--picture", folder + "/no/such/folder/day.png"},
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "1200"},
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "319x300"},  // narrower than its rows
      {"replay", route.string(), "--picture", folder + "/day.png", "--size", "8001x300"},
      {"replay", route.string(), "--size", "1200x300"},  // a size for no picture
  };
  const std::string state = support::ReadHostFile(Image() / ".device" / "state");
  for (const auto& arguments : cases) {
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

  // Filled rectangles, "M x0 y0 L x1 y0 L x1 y1 L x0 y1 Z", kept by their rows' top and bottom,
  // and the stroked ticks, counted by colour.
  const std::regex fill(
      R"re(fill:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\);fill-opacity:1;" d="M ([0-9.]+) ([0-9.]+) L ([0-9.]+) [0-9.]+ L [0-9.]+ ([0-9.]+) L)re");
  const std::regex stroke(R"re(stroke:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\))re");
  const auto rgb = [](const std::smatch& m, size_t first) {
    uint32_t value = 0;
    for (size_t i = 0; i < 3; ++i) {
      value = value << 8 | static_cast<uint32_t>(std::lround(std::stod(m[first + i]) * 255 / 100));
    }
    return value;
  };
  std::map<std::pair<double, double>, std::vector<ColourRun>> rowsByBand;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    rowsByBand[{std::stod(m[5]), std::stod(m[7])}].push_back({std::stod(m[4]), std::stod(m[6]), rgb(m, 1)});
  }
  std::vector<std::vector<ColourRun>> rows;
  for (auto& [edges, row] : rowsByBand) {
    std::sort(row.begin(), row.end(), [](const ColourRun& a, const ColourRun& b) { return a.from < b.from; });
    rows.push_back(row);
  }
  EXPECT_TRUE(ChangesAt(FindBand(rows, kCellOrder), kCellOrder, kCellChanges));
  EXPECT_TRUE(ChangesAt(FindBand(rows, kRadioOrder), kRadioOrder, kRadioChanges));
  size_t ticks = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), stroke); it != std::sregex_iterator(); ++it) {
    if (rgb(*it, 1) == kTimed) ++ticks;
  }
  EXPECT_EQ(ticks, 4u) << "a tick for each timed pass";
}

}  // namespace
