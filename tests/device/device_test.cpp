// The device command as its users run it: each test lays out an image of its own in a fresh
// folder, drives it through the command, and checks what the command printed, its exit status and
// what it left in the image. The programs on these images are the test program, which records
// each launch in the image's "runs" file.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "device_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Lines;
using support::ReadHostFile;
using support::WriteHostFile;

constexpr std::string_view kDay = "2026-12-22T";
// Slow enough that the clock stands still for a test's length.
constexpr double kStill = 1e-9;

// A time on the test day: At("10:02:00").
device::DeviceTime At(std::string_view time) { return *device::ParseTime(std::string(kDay) + std::string(time)); }

std::u16string ProgramPath(std::string_view fileName) {
  return std::u16string(device::kProgramFolder) + u"\\" + device::ToUtf16(fileName);
}

// Runs a device command. One that a signal ended fails the test: its status, 128 + the signal,
// would pass for that of a program the same signal ended, which the command passes on.
support::Outcome Execute(const fs::path& command, const std::vector<std::string>& arguments,
                         const std::string& input = "") {
  support::Outcome outcome = support::RunProcess(command, arguments, input);
  EXPECT_FALSE(outcome.signalled) << command << " was ended by signal " << outcome.status - 128;
  return outcome;
}

// The command's refusal: one line on standard error, nothing on standard output, status 2.
testing::AssertionResult RefusedInOneLine(const support::Outcome& outcome) {
  const auto lines = Lines(outcome.err);
  if (outcome.status == 2 && lines.size() == 1 && !lines[0].empty() && outcome.err.back() == '\n' &&
      outcome.out.empty()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "status " << outcome.status << ", stdout \"" << outcome.out << "\", stderr \""
                                     << outcome.err << "\"";
}

class DeviceCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "device-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    image_ = NewImage("image");
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A fresh image in the scratch folder, its clock standing still at 10:00:00 of the test day.
  fs::path NewImage(const std::string& name) {
    const fs::path dir = scratch_ / name;
    EXPECT_TRUE(device::Image::Create(dir, At("10:00:00")));
    Open(dir).Update([](device::State& state) { state.clock.speed = kStill; });
    return dir;
  }

  static device::Image Open(const fs::path& dir) {
    auto image = device::Image::Open(dir);
    if (!image) throw std::runtime_error("no image at " + dir.string());
    return *image;
  }

  support::Outcome Device(const fs::path& image, std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"--device", image.string()});
    return Execute(support::DeviceCommand(), arguments, input);
  }
  support::Outcome Device(std::vector<std::string> arguments, const std::string& input = "") {
    return Device(image_, std::move(arguments), input);
  }

  // The test program, installed in the image's program folder under a file name.
  static void Install(const fs::path& image, const std::string& fileName) {
    const fs::path target = Open(image).HostPath(ProgramPath(fileName)).value();
    fs::copy_file(TEST_PROGRAM, target, fs::copy_options::overwrite_existing);
  }

  // The launches the test program recorded; those of the test day without the date.
  static std::vector<std::string> Runs(const fs::path& image) {
    auto lines = Lines(ReadHostFile(image / "runs"));
    for (auto& line : lines) {
      if (line.starts_with(kDay)) line.erase(0, kDay.size());
    }
    return lines;
  }

  static void WriteShortcut(const fs::path& image, const std::string& fileName, std::string_view text) {
    WriteHostFile(Open(image).HostPath(device::kStartupFolder).value() / fileName, text);
  }
  static std::string Shortcut(std::string_view command) {
    return device::ToUtf8(device::FormatShortcut(device::ToUtf16(command)));
  }

  fs::path scratch_;
  fs::path image_;
};

// ---- Refusals ----------------------------------------------------------------------------------

TEST_F(DeviceCommandTest, RefusesABadLineInOneLineAndChangesNothing) {
  Install(image_, "Tamrisk.exe");
  struct Row {
    std::vector<std::string> arguments;
    const char* why;
  };
  const Row rows[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"--bogus", "status"}, "unknown option of the tool"},
      {{"status", "--verbose"}, "unknown option of a command"},
      {{"status", "extra"}, "an argument the command takes none of"},
      {{"init"}, "no DIR"},
      {{"cell", "12x"}, "digits then junk"},
      {{"cell", ""}, "empty"},
      {{"cell", "2147483648"}, "2^31: one past the largest"},
      {{"cell", "-2147483649"}, "one below the smallest"},
      {{"cell", "0x10"}, "not decimal"},
      {{"cell", "1", "2"}, "two values"},
      {{"ril", "loud"}, "unknown mode"},
      {{"ril", "silent", "--delay", "10"}, "a good mode with a bad duration: neither is set"},
      {{"ril", "--delay", "-1s"}, "a negative duration"},
      {{"ril", "--delay"}, "an option without its value"},
      {{"stack", "bluez"}, "unknown stack"},
      {{"radio", "ON"}, "values are lower case"},
      {{"clock", "2026-02-29T10:00:00"}, "no such day in a common year"},
      {{"clock", "2026-12-22T24:00:00"}, "hour 24"},
      {{"clock", "2026-12-22 10:00:00"}, "a space for the T"},
      {{"speed", "0"}, "a clock that stops"},
      {{"speed", "-1"}, "a clock that runs back"},
      {{"speed", "nan"}, "not a number"},
      {{"speed", "inf"}, "not finite"},
      {{"speed", "fast"}, "a word"},
      {{"speed", "1e300"}, "faster than the clock's arithmetic allows"},
      {{"speed", "1e-10"}, "slower than the slowest clock"},
      {{"advance"}, "no duration"},
      {{"advance", "10"}, "a duration without its unit"},
      {{"advance", "1.5h"}, "not a whole number"},
      {{"run"}, "no program"},
      {{"run", "Notepad"}, "neither a program's short name nor a device path"},
      {{"run", "\\Program Files\\Tamrisk\\Missing.exe"}, "no such file"},
      {{"run", "\\..\\..\\..\\..\\bin\\true"}, "a path that climbs out of the image"},
      {{"run", "\\.device\\state"}, "the platform's own folder"},
      {{"run", "\\Program Files\\Tamrisk"}, "a folder"},
      {{"run", "--input", "/nonexistent/input", "Tamrisk"}, "an input that cannot be read"},
      {{"log", "--clear", "now"}, "an argument the command takes none of"},
  };
  const std::string state = ReadHostFile(Open(image_).StatePath());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_TRUE(RefusedInOneLine(Device(row.arguments)));
    EXPECT_EQ(ReadHostFile(Open(image_).StatePath()), state);
  }
  EXPECT_EQ(Runs(image_), std::vector<std::string>{}) << "a refused run started its program";
}

TEST_F(DeviceCommandTest, RefusesAFolderThatHoldsNoImage) {
  struct Row {
    const char* why;
    void (*layOut)(const fs::path&);
  };
  const Row rows[] = {
      {"a missing folder", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& dir) { fs::create_directory(dir); }},
      {"a folder of other files",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         WriteHostFile(dir / "notes.txt", "mine");
       }},
      {"a file", [](const fs::path& dir) { WriteHostFile(dir, "mine"); }},
  };
  const std::vector<std::string> commands[] = {{"cell", "5"}, {"status"}, {"boot"}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The folder the command is given, and one laid out alike that it is not.
    const fs::path dir = scratch_ / ("other" + std::to_string(n));
    const fs::path control = scratch_ / ("control" + std::to_string(n++));
    row.layOut(dir);
    row.layOut(control);
    for (const auto& arguments : commands) {
      SCOPED_TRACE(arguments.front());
      EXPECT_TRUE(RefusedInOneLine(Device(dir, arguments)));
    }
    // Nothing was laid out where no image was.
    std::error_code error;
    EXPECT_EQ(fs::exists(dir, error), fs::exists(control, error));
    if (fs::is_directory(dir, error)) {
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), std::distance(fs::directory_iterator(control), {}));
    }
  }
}

// ---- Settings ----------------------------------------------------------------------------------

TEST_F(DeviceCommandTest, ShowsWhatItSetsAndStatusAgrees) {
  struct Row {
    std::vector<std::string> set;
    std::string shown;  // by the setting's own command and on its status line
  };
  const Row rows[] = {
      {{"cell", "-2147483648"}, "-2147483648"},
      {{"cell", "2147483647"}, "2147483647"},
      {{"cell", "-1"}, "-1"},
      {{"ril", "silent", "--delay", "90s"}, "silent delay=90s"},
      {{"ril", "early", "--delay", "1500ms"}, "early delay=1500ms"},  // not a whole second
      {{"ril", "short", "--delay", "120s"}, "short delay=2m"},        // in the largest whole unit
      {{"ril", "init-fails", "--delay", "0ms"}, "init-fails delay=0ms"},
      {{"ril", "refuses"}, "refuses delay=0ms"},
      {{"ril", "error"}, "error delay=0ms"},
      {{"ril", "answer", "--delay", "1d"}, "answer delay=1d"},
      {{"stack", "widcomm"}, "widcomm"},
      {{"stack", "bthutil-read-fails"}, "bthutil-read-fails"},
      {{"radio", "off"}, "off"},
      {{"clock", "2024-02-29T23:59:59"}, "2024-02-29T23:59:59"},  // a leap day's last second
      {{"speed", "0.5"}, "0.5"},
      {{"speed", "1e3"}, "1000"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.set.front() + " " + row.shown);
    const fs::path image = NewImage("round" + std::to_string(n++));
    const support::Outcome set = Device(image, row.set);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(Device(image, {row.set.front()}).out, row.shown + "\n");
    const auto status = Lines(Device(image, {"status"}).out);
    EXPECT_NE(std::find(status.begin(), status.end(), row.set.front() + " " + row.shown), status.end());
  }
}

TEST_F(DeviceCommandTest, RilKeepsWhatIsNotGiven) {
  ASSERT_EQ(Device({"ril", "silent", "--delay", "5s"}).status, 0);
  ASSERT_EQ(Device({"ril", "--delay", "1m"}).status, 0);
  EXPECT_EQ(Device({"ril"}).out, "silent delay=1m\n");
  ASSERT_EQ(Device({"ril", "error"}).status, 0);
  EXPECT_EQ(Device({"ril"}).out, "error delay=1m\n");
}

TEST_F(DeviceCommandTest, ANewSpeedRunsTheClockOnFromWhereItStands) {
  const auto clock = [&] { return *device::ParseTime(Lines(Device({"clock"}).out).at(0)); };
  // Were the clock not anchored first, the real time that passed before the change would count at
  // the new speed: a minute of device time here. The margin leaves a busy machine 0.4 s between
  // the change and the reading.
  std::this_thread::sleep_for(600ms);
  ASSERT_EQ(Device({"speed", "100"}).status, 0);
  EXPECT_LT(clock(), At("10:00:40"));
  std::this_thread::sleep_for(200ms);
  EXPECT_GE(clock(), At("10:00:20"));
}

TEST_F(DeviceCommandTest, StatusShowsEveryLaunchRegistration) {
  Open(image_).Update([](device::State& state) {
    state.cell = 42;
    state.radioOn = false;
    state.stack = device::Stack::Widcomm;
    state.ril = device::RilMode::Short;
    state.rilDelay = 250ms;
    state.timed = {{ProgramPath("A.exe"), At("10:30:00")}, {ProgramPath("B.exe"), At("10:10:00")}};
    state.wakeup = {ProgramPath("A.exe")};
  });
  WriteShortcut(image_, "Tamrisk.lnk", Shortcut("\"\\Program Files\\Tamrisk\\Tamrisk.exe\""));
  WriteShortcut(image_, "broken.lnk", "5#abc");                            // the count is not the command's length
  WriteShortcut(image_, "readme.txt", Shortcut("\\Windows\\readme.exe"));  // not a shortcut's name
  const support::Outcome status = Device({"status"});
  EXPECT_EQ(status.status, 0);
  const std::vector<std::string> expected = {
      "clock 2026-12-22T10:00:00",
      "speed 1e-09",
      "radio off",
      "stack widcomm",
      "ril short delay=250ms",
      "cell 42",
      R"(timed "\Program Files\Tamrisk\B.exe" 2026-12-22T10:10:00)",  // in time order
      R"(timed "\Program Files\Tamrisk\A.exe" 2026-12-22T10:30:00)",
      R"(event "\Program Files\Tamrisk\A.exe" wakeup)",
      R"(startup "Tamrisk.lnk" "\"\Program Files\Tamrisk\Tamrisk.exe\"")",
      R"(startup "broken.lnk" invalid)",
  };
  EXPECT_EQ(Lines(status.out), expected);
}

TEST_F(DeviceCommandTest, LogShowsTheLinesInOrderUntilCleared) {
  const device::Image image = Open(image_);
  device::LogTo(image, "Tamrisk.exe", "start");
  device::LogTo(image, "Tamrisk.exe", "exit 0");
  EXPECT_EQ(Device({"log"}).out, "2026-12-22T10:00:00 Tamrisk.exe start\n2026-12-22T10:00:00 Tamrisk.exe exit 0\n");
  const support::Outcome clear = Device({"log", "--clear"});
  EXPECT_EQ(clear.status, 0);
  EXPECT_EQ(clear.out, "");
  EXPECT_EQ(Device({"log"}).out, "");
  // Programs go on logging into the cleared log.
  device::LogTo(image, "Settings.exe", "start");
  EXPECT_EQ(Device({"log"}).out, "2026-12-22T10:00:00 Settings.exe start\n");
}

// ---- Images and programs -----------------------------------------------------------------------

TEST_F(DeviceCommandTest, InitLaysOutAnImageOnlyInAFreeFolder) {
  struct Row {
    const char* why;
    void (*layOut)(const fs::path&);
    bool laidOut;
  };
  const Row rows[] = {
      {"a new folder", [](const fs::path&) {}, true},
      {"an empty folder", [](const fs::path& dir) { fs::create_directory(dir); }, true},
      {"a folder in use",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         WriteHostFile(dir / "notes.txt", "mine");
       },
       false},
      {"a file", [](const fs::path& dir) { WriteHostFile(dir, ""); }, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path dir = scratch_ / ("new" + std::to_string(n++));
    row.layOut(dir);
    const support::Outcome init = Execute(support::DeviceCommand(), {"init", dir.string()});
    if (!row.laidOut) {
      EXPECT_TRUE(RefusedInOneLine(init));
      EXPECT_FALSE(device::Image::Open(dir));
      continue;
    }
    EXPECT_EQ(init.status, 0) << init.err;
    const auto image = device::Image::Open(dir);
    ASSERT_TRUE(image);
    // Set to the host's local time, to the second.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto host = *device::FromCivil({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                          local.tm_min, std::min(local.tm_sec, 59), 0, 0});
    const device::State state = image->Read();
    EXPECT_EQ(state.clock.base.count() % 1000, 0);
    EXPECT_LT(std::chrono::abs(state.clock.Now() - host), 5s);
    EXPECT_TRUE(fs::is_directory(image->HostPath(device::kProgramFolder).value()));
    EXPECT_TRUE(fs::is_directory(image->HostPath(device::kStartupFolder).value()));
  }
  // The folder in use is as it was.
  EXPECT_EQ(ReadHostFile(scratch_ / "new2" / "notes.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "new2"), {}), 1);
}

// The build's layout: the command in bin/ with the programs beside it, the default device beside bin/.
TEST_F(DeviceCommandTest, InstallRefreshesTheProgramsOfTheDefaultDeviceAndKeepsItsState) {
  const fs::path bin = scratch_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(support::DeviceCommand(), bin / "device");
  fs::copy_file(TEST_PROGRAM, bin / "Tamrisk.exe");  // Settings.exe not built yet
  const auto device = [&](const std::vector<std::string>& arguments) { return Execute(bin / "device", arguments); };
  const fs::path folder = scratch_ / "default-device" / "Program Files" / "Tamrisk";

  // The build lays the default device out with init; install only refreshes an image.
  ASSERT_EQ(device({"init", (scratch_ / "default-device").string()}).status, 0);
  EXPECT_FALSE(fs::is_symlink(folder / "Tamrisk.exe"));
  EXPECT_EQ(ReadHostFile(folder / "Tamrisk.exe"), ReadHostFile(bin / "Tamrisk.exe"));
  // A copy that finds its image from its own path, and so runs on the default device.
  EXPECT_EQ(device({"run", "Tamrisk", "first"}).status, 0);
  ASSERT_EQ(device({"cell", "7"}).status, 0);

  // A newer build of the program: the bytes after an executable's end do not stop it running.
  std::ofstream(bin / "Tamrisk.exe", std::ios::binary | std::ios::app) << "version 2";
  ASSERT_EQ(device({"install"}).status, 0);
  EXPECT_EQ(ReadHostFile(folder / "Tamrisk.exe"), ReadHostFile(bin / "Tamrisk.exe"));
  std::vector<std::string> installed;
  for (const auto& entry : fs::directory_iterator(folder)) installed.push_back(entry.path().filename().string());
  EXPECT_EQ(installed, std::vector<std::string>{"Tamrisk.exe"});
  EXPECT_EQ(device({"cell"}).out, "7\n");
  EXPECT_EQ(device({"run", "Tamrisk", "second"}).status, 0);
  EXPECT_EQ(Lines(ReadHostFile(scratch_ / "default-device" / "runs")).size(), 2u);
}

// ---- Launches ----------------------------------------------------------------------------------

TEST_F(DeviceCommandTest, RunExitsWithTheProgramsStatus) {
  Install(image_, "Tamrisk.exe");
  Install(image_, "Settings.exe");
  struct Row {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string run;
  };
  const Row rows[] = {
      {"Tamrisk", {"exit", "0"}, 0, "10:00:00 Tamrisk.exe exit 0"},
      {"Settings", {"exit", "3"}, 3, "10:00:00 Settings.exe exit 3"},
      {"\\Program Files\\Tamrisk\\Tamrisk.exe", {"exit", "1"}, 1, "10:00:00 Tamrisk.exe exit 1"},
      {"Tamrisk", {"exit", "255"}, 255, "10:00:00 Tamrisk.exe exit 255"},
      {"Tamrisk", {"exit", "-1"}, 255, "10:00:00 Tamrisk.exe exit -1"},  // a program's -1 as a shell sees it
      {"Tamrisk", {"signal", "9"}, 128 + 9, "10:00:00 Tamrisk.exe signal 9"},
      {"Tamrisk", {"signal", "15"}, 128 + 15, "10:00:00 Tamrisk.exe signal 15"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run);
    fs::remove(image_ / "runs");
    std::vector<std::string> arguments{"run", row.program};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(Device(arguments).status, row.status);
    EXPECT_EQ(Runs(image_), std::vector<std::string>{row.run});
  }
}

TEST_F(DeviceCommandTest, RunPassesTheArgumentsAndTheInput) {
  Install(image_, "Tamrisk.exe");
  const std::string file = (scratch_ / "script").string();
  WriteHostFile(file, "from the file\n");
  struct Row {
    std::vector<std::string> arguments;
    std::string run;
  };
  const Row rows[] = {
      {{"run", "Tamrisk"}, "Tamrisk.exe stdin=from the terminal"},  // the command's own input
      {{"run", "--input", file, "Tamrisk"}, "Tamrisk.exe stdin=from the file"},
      {{"run", "Tamrisk", "--input", file, "a"}, "Tamrisk.exe a stdin=from the file"},
      // From the program's first argument on, every word is the program's.
      {{"run", "Tamrisk", "a", "-b", "--input", file}, "Tamrisk.exe a -b --input " + file + " stdin=from the terminal"},
      {{"run", "Tamrisk", "--", "-x"}, "Tamrisk.exe -x stdin=from the terminal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run);
    fs::remove(image_ / "runs");
    EXPECT_EQ(Device(row.arguments, "from the terminal\n").status, 0);
    EXPECT_EQ(Runs(image_), std::vector<std::string>{"10:00:00 " + row.run});
  }
}

TEST_F(DeviceCommandTest, AdvanceRunsTheLaunchesDueInTimeOrder) {
  struct Launch {
    std::string program;
    std::string at;
  };
  struct Row {
    const char* why;
    std::vector<Launch> timed;
    std::string rearm;  // how long after each timed run the test program arms the next
    std::string duration;
    std::vector<std::string> runs;
    std::vector<std::string> left;  // registrations afterwards, in time order
    std::string clock;
    int status;
  };
  const Row rows[] = {
      {"in time order, not registration order",
       {{"B.exe", "10:05:00"}, {"A.exe", "10:02:00"}, {"A.exe", "10:20:00"}},
       "",
       "10m",
       {"10:02:00 A.exe AppRunAtTime", "10:05:00 B.exe AppRunAtTime"},
       {"A.exe 10:20:00"},
       "10:10:00",
       0},
      {"two at one time in registration order",
       {{"B.exe", "10:01:00"}, {"A.exe", "10:01:00"}},
       "",
       "1m",
       {"10:01:00 B.exe AppRunAtTime", "10:01:00 A.exe AppRunAtTime"},
       {},
       "10:01:00",
       0},
      {"one at the target runs, one a second later waits",
       {{"A.exe", "10:10:00"}, {"B.exe", "10:10:01"}},
       "",
       "10m",
       {"10:10:00 A.exe AppRunAtTime"},
       {"B.exe 10:10:01"},
       "10:10:00",
       0},
      {"an overdue launch runs at once, the clock not going back",
       {{"A.exe", "09:55:00"}},
       "",
       "1m",
       {"10:00:00 A.exe AppRunAtTime"},
       {},
       "10:01:00",
       0},
      {"launches that the runs arm are taken in turn",
       {{"A.exe", "10:01:00"}},
       "3m",
       "10m",
       {"10:01:00 A.exe AppRunAtTime", "10:04:00 A.exe AppRunAtTime", "10:07:00 A.exe AppRunAtTime",
        "10:10:00 A.exe AppRunAtTime"},
       {"A.exe 10:13:00"},
       "10:10:00",
       0},
      {"nothing due: the clock moves alone", {{"A.exe", "12:00:00"}}, "", "1h", {}, {"A.exe 12:00:00"}, "11:00:00", 0},
      {"a missing program is named and used up; the others run",
       {{"Gone.exe", "10:01:00"}, {"A.exe", "10:02:00"}},
       "",
       "5m",
       {"10:02:00 A.exe AppRunAtTime"},
       {},
       "10:05:00",
       1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path dir = NewImage("advance" + std::to_string(n++));
    Install(dir, "A.exe");
    Install(dir, "B.exe");
    if (!row.rearm.empty()) WriteHostFile(dir / "rearm", row.rearm);
    Open(dir).Update([&](device::State& state) {
      for (const Launch& launch : row.timed) state.timed.push_back({ProgramPath(launch.program), At(launch.at)});
    });

    // Launched programs have no user: they see none of the command's input.
    const support::Outcome advance = Device(dir, {"advance", row.duration}, "typed by the user\n");
    EXPECT_EQ(advance.status, row.status);
    EXPECT_EQ(Lines(advance.err).size(), row.status == 0 ? 0u : 1u) << advance.err;
    EXPECT_EQ(advance.out, "");
    EXPECT_EQ(Runs(dir), row.runs);
    const device::State state = Open(dir).Read();
    std::vector<device::TimedLaunch> timed = state.timed;
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    std::vector<std::string> left;
    for (const auto& launch : timed) {
      EXPECT_EQ(launch.program.substr(0, device::kProgramFolder.size()), device::kProgramFolder);
      left.push_back(device::ToUtf8(launch.program.substr(device::kProgramFolder.size() + 1)) + " " +
                     device::FormatTime(launch.at).substr(kDay.size()));
    }
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(device::FormatTime(state.clock.Now()), std::string(kDay) + row.clock);
  }
}

TEST_F(DeviceCommandTest, WakeRunsEveryWakeupRegistrationOnEveryWakeup) {
  Install(image_, "A.exe");
  Install(image_, "B.exe");
  const std::vector<std::u16string> wakeup = {ProgramPath("B.exe"), ProgramPath("Gone.exe"), ProgramPath("A.exe")};
  Open(image_).Update([&](device::State& state) { state.wakeup = wakeup; });
  for (int wake = 0; wake < 2; ++wake) {
    const support::Outcome outcome = Device({"wake"}, "typed by the user\n");
    EXPECT_EQ(outcome.status, 1);
    const auto errors = Lines(outcome.err);
    ASSERT_EQ(errors.size(), 1u) << outcome.err;
    EXPECT_NE(errors[0].find("Gone.exe"), std::string::npos) << errors[0];
  }
  EXPECT_EQ(Runs(image_),
            (std::vector<std::string>{"10:00:00 B.exe AppRunAfterWakeup", "10:00:00 A.exe AppRunAfterWakeup",
                                      "10:00:00 B.exe AppRunAfterWakeup", "10:00:00 A.exe AppRunAfterWakeup"}));
  EXPECT_EQ(Open(image_).Read().wakeup, wakeup);
}

TEST_F(DeviceCommandTest, BootRunsTheStartupShortcutsInNameOrderSkippingOthers) {
  Install(image_, "A.exe");
  Install(image_, "B.exe");
  WriteShortcut(image_, "1.lnk", Shortcut("\"\\Program Files\\Tamrisk\\B.exe\" --from-shortcut"));
  WriteShortcut(image_, "2.lnk", "99#\"\\Program Files\\Tamrisk\\A.exe\"");  // a count that does not fit
  WriteShortcut(image_, "3.lnk", Shortcut("\"\\Program Files\\Tamrisk\\A.exe\""));
  WriteShortcut(image_, "notes.txt", Shortcut("\"\\Program Files\\Tamrisk\\A.exe\""));
  const support::Outcome boot = Device({"boot"}, "typed by the user\n");
  EXPECT_EQ(boot.status, 0);
  const auto errors = Lines(boot.err);
  ASSERT_EQ(errors.size(), 1u) << boot.err;
  EXPECT_NE(errors[0].find("2.lnk"), std::string::npos) << errors[0];
  // Started as the phone's shell starts them: with no command line.
  EXPECT_EQ(Runs(image_), (std::vector<std::string>{"10:00:00 B.exe", "10:00:00 A.exe"}));
}

TEST_F(DeviceCommandTest, BootNamesTheShortcutsWhoseProgramCannotStart) {
  Install(image_, "A.exe");
  WriteShortcut(image_, "a.lnk", Shortcut("\"\\Program Files\\Tamrisk\\Gone.exe\""));
  WriteShortcut(image_, "b.lnk", Shortcut("\\..\\..\\..\\..\\bin\\true"));  // climbs out of the image
  WriteShortcut(image_, "c.lnk", Shortcut("\"\\Program Files\\Tamrisk\\A.exe\""));
  const support::Outcome boot = Device({"boot"});
  EXPECT_EQ(boot.status, 1);
  const auto errors = Lines(boot.err);
  ASSERT_EQ(errors.size(), 2u) << boot.err;
  EXPECT_NE(errors[0].find("a.lnk"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("b.lnk"), std::string::npos) << errors[1];
  EXPECT_EQ(Runs(image_), std::vector<std::string>{"10:00:00 A.exe"});
}

}  // namespace
