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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/device.h"
#include "device/kernel/console.h"
#include "device/log.h"
#include "driven_image_test.h"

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

// The command's failure of the host's making: status 1 and one line on standard error.
testing::AssertionResult FailedInOneLine(const support::Outcome& outcome, std::string_view says) {
  const auto lines = Lines(outcome.err);
  if (outcome.status == 1 && !outcome.signalled && lines.size() == 1 && lines[0].starts_with("tamrisk: ") &&
      lines[0].find(says) != std::string::npos) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "status " << outcome.status << (outcome.signalled ? " (a signal)" : "")
                                     << ", stderr \"" << outcome.err << "\", wanted one line with \"" << says << "\"";
}

// Runs the device command through the shell, after the shell line `before` (a limit, a change of
// folder, a redirection; $0 is the command).
support::Outcome ThroughShell(const std::string& before, const std::vector<std::string>& arguments,
                              const std::string& after = "") {
  std::vector<std::string> words{"-c", before + "; exec \"$0\" \"$@\"" + after, support::DeviceCommand().string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return support::RunProcess("/bin/sh", words);
}

class DeviceCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "device-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    image_ = NewImage("image");
  }
  // Programs that the tests left running on their images (a stack's tray) end with the test.
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(scratch_)) {
      if (auto image = device::Image::Open(entry.path()); image && image->ConsoleOf()) image->ConsoleOf()->EndPrograms();
    }
    fs::remove_all(scratch_);
  }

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

  // The WIDCOMM stack's tray, in the image's \Windows folder as `tamrisk init` puts it there.
  static void InstallTray(const fs::path& image) {
    fs::copy_file(TRAY_PROGRAM, Open(image).HostPath(u"\\Windows\\WidcommTray.exe").value());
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
      {{"stack", "widcomm", "--status", "4"}, "the status of a radio that is off"},
      {{"stack", "widcomm", "--status", "on"}, "a status that is no number"},
      {{"stack", "widcomm", "--status", "2147483648"}, "a status beyond 32 bits"},
      {{"stack", "bthutil", "--status", "3"}, "a status for a stack without the tray"},
      {{"stack", "--status", "3"}, "a status for the present stack, which has no tray"},
      {{"radio", "ON"}, "values are lower case"},
      {{"radio", "connectable"}, "the connectable mode is on"},
      {{"shell", "broken"}, "unknown shell mode"},
      {{"errors", "none"}, "unknown error codes"},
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
      {{"log", "--clear", "--tail", "3"}, "clearing and choosing lines at once"},
      {{"log", "--tail", "0"}, "no lines at all"},
      {{"log", "--tail", "-5"}, "a negative count, refused like 0"},
      {{"log", "--tail", "5x"}, "a count with junk after it"},
      {{"log", "--program", "Notepad"}, "a program that no line names and the device does not have"},
      {{"help", "frobnicate"}, "the help of an unknown command"},
      {{"log", "--since", "2026-12-22"}, "a date without its time"},
      {{"init", ""}, "an empty DIR, which would lay out the current folder"},
      {{"--device", "", "status"}, "an empty image, which would stand for the default device"},
      {{"run", "--input", scratch_.string(), "Tamrisk"}, "an input that is a folder"},
      {{"advance", "366d"}, "more than a year without --yes"},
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
  const std::vector<std::string> commands[] = {{"cell", "5"}, {"status"}, {"boot"}, {"install"}};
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

TEST_F(DeviceCommandTest, RefusalsSayWhatWasWrongAndSuggestTheNearestName) {
  struct Row {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Row rows[] = {
      {{"stauts"}, "unknown command \"stauts\"; did you mean status?"},
      {{"frobnicate"}, "unknown command \"frobnicate\" (tamrisk --help lists them)"},  // nothing near it
      {{"ril", "sielnt"}, "did you mean silent?"},
      {{"stack", "widcom"}, "did you mean widcomm?"},
      {{"stack", "widcomm", "--status", "4"}, "is the status of a radio that is off"},
      {{"stack", "bthutil", "--status", "3"}, "the stack bthutil has no tray"},
      {{"radio", "discoverible"}, "did you mean discoverable?"},
      {{"shell", "menubar-fail"}, "did you mean menubar-fails?"},
      {{"run", "Tamrsk"}, "did you mean Tamrisk?"},
      {{"run", "Setings.exe"}, "did you mean Settings?"},
      {{"clock", "2026-02-29T10:00:00"}, "does not exist: February 2026 has 28 days"},
      {{"clock", "2024-04-31T10:00:00"}, "April 2024 has 30 days"},
      {{"clock", "2026-12-22T24:00:00"}, "hours run from 00 to 23"},
      {{"clock", "1600-12-31T23:59:59"}, "starts in 1601"},
      {{"cell", "2147483648"}, "out of range: a cell identity runs from -2147483648 to 2147483647"},
      {{"speed", "1e8"}, "from 1e-9 to 1e7"},
      {{"advance", "400d"}, "give --yes to go on"},
      {{"ril", "--delay"}, "--delay needs its DURATION (tamrisk ril --help)"},  // CLI11's own refusal, reworded
      {{"init"}, "init needs its DIR"},
      {{"init", "phone", "--runtime", "wien"}, "runtime \"wien\" is not stand-in or wine; did you mean wine?"},
      {{"status", "extra"}, "unexpected argument \"extra\" of status"},
      {{"log", "--tial", "5"}, "unknown option \"--tial\"; did you mean --tail?"},
      {{"log", "--progam=Tamrisk"}, "did you mean --program?"},
      {{"--devcie", "x", "status"}, "unknown option \"--devcie\"; did you mean --device?"},
      {{"log", "--program", "Tamrsk"}, "no program \"Tamrsk\" in the log; did you mean Tamrisk?"},
      {{"help", "lgo"}, "unknown command \"lgo\"; did you mean log?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    const support::Outcome outcome = Device(row.arguments);
    EXPECT_TRUE(RefusedInOneLine(outcome));
    EXPECT_TRUE(outcome.err.starts_with("tamrisk: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(row.says), std::string::npos) << outcome.err;
  }
}

TEST_F(DeviceCommandTest, AWriteThatFailsIsAFailureWithALine) {
  const device::Image image = Open(image_);
  device::LogTo(image, {"Tamrisk.exe", 1}, "start");
  const std::vector<std::string> commands[] = {{"status"}, {"log"},       {"log", "--tail", "1"},
                                               {"cell"},   {"--version"}, {"status", "--help"}};
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments.front());
    std::vector<std::string> words{"--device", image_.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    EXPECT_TRUE(FailedInOneLine(ThroughShell(":", words, " >/dev/full"),
                                "cannot write to standard output: No space left on device"));
  }
}

// A store with no room for the state's new copy: the change fails in a line and the state stays.
TEST_F(DeviceCommandTest, AFileSizeLimitFailsTheChangeInALine) {
  const std::string state = ReadHostFile(Open(image_).StatePath());
  EXPECT_TRUE(FailedInOneLine(ThroughShell("ulimit -f 0", {"--device", image_.string(), "cell", "5"}), "cannot write"));
  EXPECT_EQ(ReadHostFile(Open(image_).StatePath()), state);
}

TEST_F(DeviceCommandTest, TheImageComesFromTheOptionThenTheEnvironment) {
  const fs::path other = NewImage("other");
  ASSERT_EQ(Device(other, {"cell", "7"}).status, 0);
  const auto cell = [&](const std::string& environment, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {environment, support::DeviceCommand().string()});
    arguments.push_back("cell");
    return support::RunProcess("/usr/bin/env", arguments);
  };
  EXPECT_EQ(cell("DEVICE_IMAGE=" + other.string(), {}).out, "7\n");
  EXPECT_EQ(cell("DEVICE_IMAGE=" + other.string(), {"--device", image_.string()}).out, "0\n");
  // An empty variable is one not set, not an empty folder's name.
  const support::Outcome empty = cell("DEVICE_IMAGE=", {});
  const support::Outcome unset =
      support::RunProcess("/usr/bin/env", {"-u", "DEVICE_IMAGE", support::DeviceCommand().string(), "cell"});
  EXPECT_EQ(empty.status, unset.status);
  EXPECT_EQ(empty.out, unset.out);
  EXPECT_EQ(empty.err, unset.err);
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
      {{"ril", "not-ready"}, "not-ready delay=0ms"},
      {{"stack", "widcomm"}, "widcomm status=1"},  // the WIDCOMM stack with its tray's status
      {{"stack", "widcomm-refuses", "--status", "-2147483648"}, "widcomm-refuses status=-2147483648"},
      {{"stack", "bthutil-read-fails"}, "bthutil-read-fails"},
      {{"stack", "bthutil-set-times-out"}, "bthutil-set-times-out"},
      {{"radio", "off"}, "off"},
      {{"radio", "discoverable"}, "discoverable"},
      {{"shell", "menubar-fails"}, "menubar-fails"},
      {{"shell", "init-dialog-fails"}, "init-dialog-fails"},
      {{"errors", "other"}, "other"},
      {{"clock", "2024-02-29T23:59:59"}, "2024-02-29T23:59:59"},  // a leap day's last second
      {{"speed", "0.5"}, "0.5"},
      {{"speed", "1e3"}, "1000"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.set.front() + " " + row.shown);
    const fs::path image = NewImage("round" + std::to_string(n++));
    InstallTray(image);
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

// The tray's status stays through a change of the stack, and a status alone is the present stack's.
TEST_F(DeviceCommandTest, StackKeepsWhatIsNotGiven) {
  InstallTray(image_);
  ASSERT_EQ(Device({"stack", "widcomm", "--status", "3"}).status, 0);
  ASSERT_EQ(Device({"stack", "widcomm-refuses"}).status, 0);
  EXPECT_EQ(Device({"stack"}).out, "widcomm-refuses status=3\n");
  ASSERT_EQ(Device({"stack", "--status", "0"}).status, 0);
  EXPECT_EQ(Device({"stack"}).out, "widcomm-refuses status=0\n");
  ASSERT_EQ(Device({"stack", "bthutil"}).status, 0);
  EXPECT_EQ(Device({"stack"}).out, "bthutil\n");
  ASSERT_EQ(Device({"stack", "widcomm"}).status, 0);
  EXPECT_EQ(Device({"stack"}).out, "widcomm status=0\n");
}

TEST_F(DeviceCommandTest, ANewSpeedRunsTheClockOnFromWhereItStands) {
  const auto clock = [&] { return *device::ParseTime(Lines(Device({"clock"}).out).at(0)); };
  // Ten million times real time for 0.6 s runs the clock some seventy days on; a clock that then
  // all but stands stays there, however long the machine takes to read it. Were the clock not
  // anchored first, the fast run would count at the new speed, and leave it where it began.
  ASSERT_EQ(Device({"speed", "1e7"}).status, 0);
  std::this_thread::sleep_for(600ms);
  ASSERT_EQ(Device({"speed", "1e-9"}).status, 0);
  const device::DeviceTime stood = clock();
  EXPECT_GE(stood, At("10:00:00") + std::chrono::seconds(6'000'000));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(clock(), stood) << "two million seconds on, had the fast speed stayed";
}

// The clock stands at the calendar's last second once it gets there; every command still works.
TEST_F(DeviceCommandTest, TheClockStandsAtTheCalendarsEnd) {
  ASSERT_EQ(Device({"clock", "9999-12-31T23:00:00"}).status, 0);
  // A century at a time, to the year 30827 and past it.
  for (int century = 0; century < 210; ++century) {
    const support::Outcome advance = Device({"advance", "36500d", "--yes"});
    ASSERT_EQ(advance.status, 0) << "century " << century << ": " << advance.err;
  }
  EXPECT_EQ(Lines(Device({"status"}).out).at(0), "clock 30827-12-31T23:59:59");
  EXPECT_EQ(Device({"cell", "5"}).status, 0);
  EXPECT_EQ(Device({"cell"}).out, "5\n");
}

// Every time that the command shows is one that it takes back: past the year 9999, where the year
// has five digits, and at the calendar's last second, which a clock run on stands at.
TEST_F(DeviceCommandTest, EveryTimeItShowsItTakesBack) {
  ASSERT_EQ(Device({"clock", "9999-12-31T23:00:00"}).status, 0);
  ASSERT_EQ(Device({"advance", "2h"}).status, 0);
  const std::string shown = Device({"clock"}).out;
  ASSERT_EQ(shown, "10000-01-01T01:00:00\n");
  const std::string time = shown.substr(0, shown.size() - 1);
  for (const std::string& given : {time, std::string("30827-12-31T23:59:59")}) {
    SCOPED_TRACE(given);
    const support::Outcome set = Device({"clock", given});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Device({"clock"}).out, given + "\n");
    const support::Outcome since = Device({"log", "--since", given});
    EXPECT_EQ(since.status, 0) << since.err;
  }
  // A route's lines take them too, with or without the seconds.
  const fs::path route = scratch_ / "late.route";
  WriteHostFile(route, "10000-01-01T01:00 cell 5\n10000-01-01T01:05:00 end\n");
  const support::Outcome replay = Device({"replay", route.string()});
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(Lines(replay.out).at(0), "span: 10000-01-01T01:00:00 to 10000-01-01T01:05:00, 5m") << replay.out;
}

TEST_F(DeviceCommandTest, StatusShowsEveryLaunchRegistration) {
  Open(image_).Update([](device::State& state) {
    state.cell = 42;
    state.radio = device::RadioMode::Off;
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
      "stack widcomm status=1",
      "ril short delay=250ms",
      "cell 42",
      "shell works",
      "errors usual",
      R"(timed "\Program Files\Tamrisk\B.exe" 2026-12-22T10:10:00)",  // in time order
      R"(timed "\Program Files\Tamrisk\A.exe" 2026-12-22T10:30:00)",
      R"(event "\Program Files\Tamrisk\A.exe" wakeup)",
      R"(startup "Tamrisk.lnk" "\"\Program Files\Tamrisk\Tamrisk.exe\"")",
      R"(startup "broken.lnk" invalid)",
  };
  EXPECT_EQ(Lines(status.out), expected);
  // The same, for tools: an object of the same keys, each string in JSON's escapes.
  const support::Outcome json = Device({"status", "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, R"({
  "clock": "2026-12-22T10:00:00",
  "speed": 1e-09,
  "radio": "off",
  "stack": "widcomm",
  "tray_status": 1,
  "ril": "short",
  "ril_delay": "250ms",
  "cell": 42,
  "shell": "works",
  "errors": "usual",
  "timed": [
    {"program": "\\Program Files\\Tamrisk\\B.exe", "at": "2026-12-22T10:10:00"},
    {"program": "\\Program Files\\Tamrisk\\A.exe", "at": "2026-12-22T10:30:00"}
  ],
  "wakeup": [
    "\\Program Files\\Tamrisk\\A.exe"
  ],
  "startup": [
    {"file": "Tamrisk.lnk", "command": "\"\\Program Files\\Tamrisk\\Tamrisk.exe\""},
    {"file": "broken.lnk", "command": null}
  ],
  "processes": [],
  "windows": [],
  "named_events": [],
  "boxes": []
}
)");
  EXPECT_TRUE(RefusedInOneLine(Device({"status", "--format", "yaml"})));
}

TEST_F(DeviceCommandTest, LogShowsTheLinesInOrderUntilCleared) {
  const device::Image image = Open(image_);
  device::LogTo(image, {"Tamrisk.exe", 1}, "start");
  device::LogTo(image, {"Tamrisk.exe", 1}, "exit 0");
  EXPECT_EQ(Device({"log"}).out,
            "2026-12-22T10:00:00 Tamrisk.exe[1] start\n2026-12-22T10:00:00 Tamrisk.exe[1] exit 0\n");
  const support::Outcome clear = Device({"log", "--clear"});
  EXPECT_EQ(clear.status, 0);
  EXPECT_EQ(clear.out, "");
  EXPECT_EQ(Device({"log"}).out, "");
  // Programs go on logging into the cleared log.
  device::LogTo(image, {"Settings.exe", 2}, "start");
  EXPECT_EQ(Device({"log"}).out, "2026-12-22T10:00:00 Settings.exe[2] start\n");
}

TEST_F(DeviceCommandTest, LogChoosesLinesByProgramTimeAndCount) {
  const device::Image image = Open(image_);
  const auto logAt = [&](std::string_view time, const device::LoggedProcess& process, std::string_view text) {
    image.Update([&](device::State& state) {
      state.clock.base = At(time);
      state.clock.since = std::chrono::system_clock::now();
    });
    device::LogTo(image, process, text);
  };
  logAt("10:00:00", {"Tamrisk.exe", 1}, "start");
  logAt("10:05:00", {"Settings.exe", 2}, "start");
  logAt("10:10:00", {"Tamrisk.exe", 1}, "exit 0");
  logAt("10:15:00", {"Settings.exe", 2}, "exit 0");
  logAt("10:20:00", {"Tamrisk.exe", 3}, "start");
  struct Row {
    std::vector<std::string> options;
    std::vector<std::string> shown;  // the lines' times
  };
  const Row rows[] = {
      {{}, {"10:00:00", "10:05:00", "10:10:00", "10:15:00", "10:20:00"}},
      {{"--tail", "2"}, {"10:15:00", "10:20:00"}},
      {{"--tail", "9"}, {"10:00:00", "10:05:00", "10:10:00", "10:15:00", "10:20:00"}},         // more than there are
      {{"--since", "2026-12-22T10:05:00"}, {"10:05:00", "10:10:00", "10:15:00", "10:20:00"}},  // from that second on
      {{"--since", "2026-12-22T10:05:01"}, {"10:10:00", "10:15:00", "10:20:00"}},
      {{"--program", "Tamrisk"}, {"10:00:00", "10:10:00", "10:20:00"}},  // every start of it
      {{"--program", "settings.exe"}, {"10:05:00", "10:15:00"}},         // as run names it
      {{"--program", "WidcommTray"}, {}},  // a program of the device that has not run
      {{"--tail", "99999999999999999999999"}, {"10:00:00", "10:05:00", "10:10:00", "10:15:00", "10:20:00"}},
      {{"--program", "1"}, {"10:00:00", "10:10:00"}},  // one start, by its number
      {{"--program", "Tamrisk.exe[3]"}, {"10:20:00"}},
      {{"--program", "tamrisk[1]"}, {"10:00:00", "10:10:00"}},
      {{"--program", "Settings.exe[1]"}, {}},  // the number is another program's
      {{"--program", "4"}, {}},
      {{"--program", "Tamrisk", "--since", "2026-12-22T10:05:00", "--tail", "1"}, {"10:20:00"}},  // all at once
  };
  for (const Row& row : rows) {
    std::string options;
    for (const auto& option : row.options) options += " " + option;
    SCOPED_TRACE(options);
    std::vector<std::string> arguments{"log"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const support::Outcome log = Device(arguments);
    EXPECT_EQ(log.status, 0) << log.err;
    std::vector<std::string> times;
    for (const auto& line : Lines(log.out)) times.push_back(line.substr(kDay.size(), 8));
    EXPECT_EQ(times, row.shown);
  }
}

// Programs logging at once while the log rotates: every line whole, each program's lines in
// their order, the newest kept and the log within its bound.
TEST_F(DeviceCommandTest, LogRotatesWithinItsBoundKeepingLinesWhole) {
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  const std::string filler(16 * 1024, 'x');  // kWriters * kLines of these fill the log three times
  const device::Image image = Open(image_);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const device::LoggedProcess writer{"W" + std::to_string(w), static_cast<uint64_t>(w) + 1};
      for (int i = 0; i < kLines; ++i) device::LogTo(image, writer, std::to_string(i) + " " + filler);
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto size = [](const fs::path& path) { return static_cast<long>(fs::file_size(path)); };
  const long line = static_cast<long>(filler.size()) + 40;
  EXPECT_LT(size(image.LogPath()), device::kLogFileBytes + kWriters * line);
  EXPECT_LT(size(device::PreviousLogPath(image)), device::kLogFileBytes + kWriters * line);

  const support::Outcome log = Device({"log"});
  std::vector<int> last(kWriters, -1);
  for (const auto& shown : Lines(log.out)) {
    const auto logged = device::ParseLogLine(shown);
    ASSERT_TRUE(logged.has_value()) << shown.substr(0, 60);
    std::istringstream words{std::string(logged->text)};
    std::string filled;
    int number = -1;
    words >> number >> filled;
    const std::string& writer = logged->process.program;
    ASSERT_TRUE(writer.size() == 2 && writer[0] == 'W' && filled == filler) << shown.substr(0, 60);
    const int w = writer[1] - '0';
    EXPECT_EQ(logged->process.number, static_cast<uint64_t>(w) + 1);
    EXPECT_GT(number, last[static_cast<size_t>(w)]) << "writer " << w;
    last[static_cast<size_t>(w)] = number;
  }
  // Between one and two files' worth of the newest lines: a writer that ran ahead of the others may
  // have had all its lines rotated away, but the one that ended last kept its end.
  EXPECT_GE(static_cast<long>(log.out.size()), device::kLogFileBytes);
  EXPECT_NE(std::find(last.begin(), last.end(), kLines - 1), last.end());

  // Clearing empties both files, and logging goes on.
  ASSERT_EQ(Device({"log", "--clear"}).status, 0);
  EXPECT_EQ(Device({"log"}).out, "");
  device::LogTo(image, {"Tamrisk.exe", 1}, "start");
  EXPECT_EQ(Device({"log"}).out, "2026-12-22T10:00:00 Tamrisk.exe[1] start\n");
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
    // It says what it made: the image with its clock, and each program it installed.
    const auto said = Lines(init.out);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(),
              "laid out the device image \"" + dir.string() + "\", its clock at " + device::FormatTime(state.clock.base));
    EXPECT_EQ(std::vector<std::string>(said.begin() + 1, said.end()),
              (std::vector<std::string>{R"(installed "\Program Files\Tamrisk\Tamrisk.exe")",
                                        R"(installed "\Program Files\Tamrisk\Settings.exe")",
                                        R"(installed "\Windows\WidcommTray.exe")"}));
  }
  // The folder in use is as it was.
  EXPECT_EQ(ReadHostFile(scratch_ / "new2" / "notes.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "new2"), {}), 1);
}

TEST_F(DeviceCommandTest, InitSaysWhatStandsInItsWayAndChangesNothing) {
  struct Row {
    const char* why;
    void (*layOut)(const fs::path&);
    std::string says;
  };
  const Row rows[] = {
      {"a folder in use",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         WriteHostFile(dir / "notes.txt", "mine");
       },
       "is not empty: it holds other files (\"notes.txt\", ...) and no device image"},
      {"a file", [](const fs::path& dir) { WriteHostFile(dir, "mine"); }, "is a file, not a folder"},
      {"an image", [](const fs::path& dir) { device::Image::Create(dir, At("09:00:00")); },
       "already holds a device image; act on it with tamrisk --device"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const fs::path dir = scratch_ / ("taken" + std::to_string(n++));
    row.layOut(dir);
    const auto before = fs::is_directory(dir) ? std::distance(fs::directory_iterator(dir), {}) : 0;
    const std::string state = device::Image::Open(dir) ? ReadHostFile(Open(dir).StatePath()) : "";
    const support::Outcome init = Execute(support::DeviceCommand(), {"init", dir.string()});
    EXPECT_TRUE(RefusedInOneLine(init));
    EXPECT_NE(init.err.find(row.says), std::string::npos) << init.err;
    EXPECT_EQ(fs::is_directory(dir) ? std::distance(fs::directory_iterator(dir), {}) : 0, before);
    EXPECT_EQ(device::Image::Open(dir) ? ReadHostFile(Open(dir).StatePath()) : "", state);
  }
  // An empty DIR would be the current folder: nothing is laid out there.
  const fs::path here = scratch_ / "here";
  fs::create_directory(here);
  EXPECT_TRUE(RefusedInOneLine(ThroughShell("cd '" + here.string() + "'", {"init", ""})));
  EXPECT_TRUE(fs::is_empty(here));
}

// A command copied away from its programs, as an install without them would be.
TEST_F(DeviceCommandTest, InitWithoutProgramsSaysWhereItLookedAndLaysOutNothing) {
  const fs::path bin = scratch_ / "elsewhere" / "bin";
  fs::create_directories(bin);
  fs::copy_file(support::DeviceCommand(), bin / "device");
  const fs::path dir = scratch_ / "phone";
  const support::Outcome init = Execute(bin / "device", {"init", dir.string()});
  EXPECT_TRUE(FailedInOneLine(init, "no programs to install: no Tamrisk.exe or Settings.exe in \"" + bin.string() +
                                        "\", \"" + (scratch_ / "elsewhere" / "libexec" / "tamrisk").string() + "\""));
  EXPECT_FALSE(fs::exists(dir));
}

// An install's layout: the command in bin/, the programs in libexec/tamrisk/, and no default device.
TEST_F(DeviceCommandTest, AnInstalledCommandFindsItsProgramsAndAsksForAnImage) {
  const fs::path prefix = scratch_ / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "libexec" / "tamrisk");
  fs::copy_file(support::DeviceCommand(), prefix / "bin" / "device");
  fs::copy_file(TEST_PROGRAM, prefix / "libexec" / "tamrisk" / "Tamrisk.exe");
  const fs::path device = prefix / "bin" / "device";

  EXPECT_TRUE(RefusedInOneLine(Execute(device, {"status"})));
  EXPECT_NE(Execute(device, {"status"}).err.find("no device image given: name one with --device DIR or DEVICE_IMAGE"),
            std::string::npos);
  const fs::path dir = scratch_ / "phone";
  ASSERT_EQ(Execute(device, {"init", dir.string()}).status, 0);
  EXPECT_EQ(ReadHostFile(dir / "Program Files" / "Tamrisk" / "Tamrisk.exe"), ReadHostFile(TEST_PROGRAM));
  EXPECT_EQ(Execute(device, {"--device", dir.string(), "run", "Tamrisk", "exit", "0"}).status, 0);
  EXPECT_EQ(Lines(ReadHostFile(dir / "runs")).size(), 1u);
}

// A Wine image takes the build's Windows programs (build/desktop/bin beside the build) and the
// phone's libraries for the desktop into its \Windows, and starts every program through the
// device's agent beside the command, with the image, the program's device path and its
// arguments.
TEST_F(DeviceCommandTest, AWineImageTakesTheWindowsProgramsAndStartsThemThroughTheAgent) {
  const fs::path bin = scratch_ / "build" / "dev" / "bin";
  const fs::path desktop = scratch_ / "build" / "desktop" / "bin";
  fs::create_directories(bin);
  fs::copy_file(support::DeviceCommand(), bin / "device");
  const fs::path dir = scratch_ / "phone";
  EXPECT_TRUE(FailedInOneLine(Execute(bin / "device", {"init", dir.string(), "--runtime", "wine"}),
                              "no programs to install: no Tamrisk.exe or Settings.exe in \"" + desktop.string() +
                                  "\", \"" + (scratch_ / "build" / "dev" / "libexec" / "tamrisk" / "desktop").string() +
                                  "\" (scripts/desktop builds the Windows programs)"));
  EXPECT_FALSE(fs::exists(dir));

  fs::create_directories(desktop);
  for (const char* file : {"Tamrisk.exe", "WidcommTray.exe", "device.dll", "ril.dll", "bthutil.dll", "aygshell.dll"}) {
    WriteHostFile(desktop / file, std::string("the Windows build's ") + file);
  }
  const support::Outcome made = Execute(bin / "device", {"init", dir.string(), "--runtime", "wine"});
  ASSERT_EQ(made.status, 0) << made.err;
  // What it copied, the runtime's libraries among them, each in a line.
  const std::vector<std::string> lines = Lines(made.out);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"installed \"\\Program Files\\Tamrisk\\Tamrisk.exe\"",
                                      "installed \"\\Windows\\WidcommTray.exe\"",
                                      "installed \"\\Windows\\device.dll\"", "installed \"\\Windows\\ril.dll\"",
                                      "installed \"\\Windows\\bthutil.dll\"",
                                      "installed \"\\Windows\\aygshell.dll\""}));
  EXPECT_EQ(ReadHostFile(dir / "Program Files" / "Tamrisk" / "Tamrisk.exe"), "the Windows build's Tamrisk.exe");
  for (const char* file : {"WidcommTray.exe", "device.dll", "ril.dll", "bthutil.dll", "aygshell.dll"}) {
    EXPECT_EQ(ReadHostFile(dir / "Windows" / file), std::string("the Windows build's ") + file);
  }
  WriteHostFile(desktop / "ril.dll", "a newer ril.dll");
  ASSERT_EQ(Execute(bin / "device", {"--device", dir.string(), "install"}).status, 0);
  EXPECT_EQ(ReadHostFile(dir / "Windows" / "ril.dll"), "a newer ril.dll") << "install refreshes the runtime's own";
  // A stand-in image beside it is laid out from the build's own programs, as before.
  EXPECT_TRUE(
      FailedInOneLine(Execute(bin / "device", {"init", (scratch_ / "other").string()}), "no programs to install"));

  const support::Outcome missing = Execute(bin / "device", {"--device", dir.string(), "run", "Tamrisk"});
  EXPECT_TRUE(RefusedInOneLine(missing));
  EXPECT_NE(missing.err.find("under Wine: no device-agent beside tamrisk"), std::string::npos)
      << missing.err;
  const fs::path agent = bin / "device-agent";
  WriteHostFile(agent, "#!/bin/sh\nfor word; do echo \"$word\"; done > \"$2/agent\"\nexit 3\n");
  fs::permissions(agent, fs::perms::owner_all);
  EXPECT_EQ(Execute(bin / "device", {"--device", dir.string(), "run", "Tamrisk", "first"}).status, 3);
  EXPECT_EQ(Lines(ReadHostFile(dir / "agent")),
            (std::vector<std::string>{"--image", dir.string(), "--program", "\\Program Files\\Tamrisk\\Tamrisk.exe",
                                      "--", "first"}));
}

// `help COMMAND` is `COMMAND --help`, as git and cargo have it, and `help` alone the command's own.
TEST_F(DeviceCommandTest, HelpOfACommandIsItsHelp) {
  const support::Outcome all = Execute(support::DeviceCommand(), {"--help"});
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(Execute(support::DeviceCommand(), {"help"}).out, all.out);
  // Every command of the list, read from the list's lines ("  init   Lay out ...").
  std::vector<std::string> commands;
  bool listed = false;
  for (const auto& line : Lines(all.out)) {
    if (line == "Commands:") listed = true;
    if (listed && line.starts_with("  ") && line[2] != ' ') commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    if (listed && line.empty()) break;
  }
  ASSERT_GT(commands.size(), 10u);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const support::Outcome own = Execute(support::DeviceCommand(), {command, "--help"});
    const support::Outcome help = Execute(support::DeviceCommand(), {"help", command});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, own.out);
  }
}

TEST_F(DeviceCommandTest, VersionIsTheProjects) {
  const support::Outcome version = Execute(support::DeviceCommand(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tamrisk (Tamrisk) ") + TAMRISK_VERSION + "\n");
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

// Installed on the storage card, the programs are refreshed and run there, and the object store
// gets none.
TEST_F(DeviceCommandTest, ProgramsInstalledOnTheCardStayThere) {
  const fs::path bin = scratch_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(support::DeviceCommand(), bin / "device");
  fs::copy_file(TEST_PROGRAM, bin / "Tamrisk.exe");
  const fs::path dir = scratch_ / "phone";
  const auto device = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"--device", dir.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Execute(bin / "device", words);
  };
  const fs::path card = dir / "Storage Card" / "Program Files" / "Tamrisk";

  ASSERT_EQ(Execute(bin / "device", {"init", dir.string(), "--on-card"}).status, 0);
  EXPECT_EQ(ReadHostFile(card / "Tamrisk.exe"), ReadHostFile(bin / "Tamrisk.exe"));
  EXPECT_TRUE(fs::is_empty(dir / "Program Files" / "Tamrisk"));
  std::ofstream(bin / "Tamrisk.exe", std::ios::binary | std::ios::app) << "version 2";
  ASSERT_EQ(device({"install"}).status, 0);
  EXPECT_EQ(ReadHostFile(card / "Tamrisk.exe"), ReadHostFile(bin / "Tamrisk.exe"));
  EXPECT_TRUE(fs::is_empty(dir / "Program Files" / "Tamrisk"));
  const support::Outcome run = device({"run", "Tamrisk", "exit", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(ReadHostFile(dir / "runs")).size(), 1u);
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
      // The short names in any case, with .exe or without.
      {"tamrisk", {"exit", "4"}, 4, "10:00:00 Tamrisk.exe exit 4"},
      {"Tamrisk.exe", {"exit", "5"}, 5, "10:00:00 Tamrisk.exe exit 5"},
      {"SETTINGS.EXE", {"exit", "6"}, 6, "10:00:00 Settings.exe exit 6"},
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

// A program starts from the file that was found in the image; a script does too, though its
// interpreter opens it again by the path that it was started from.
TEST_F(DeviceCommandTest, RunStartsAScriptOfTheImage) {
  const fs::path script = Open(image_).HostPath(ProgramPath("script.exe")).value();
  WriteHostFile(script, "#!/bin/sh\necho \"$0 $1\"\nexit 4\n");
  fs::permissions(script, fs::perms::owner_all);
  const support::Outcome run = Device({"run", "\\Program Files\\Tamrisk\\script.exe", "first"});
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.out.substr(run.out.find(' ')), " first\n");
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
    std::string rearm = {};  // how long after each timed run the test program arms the next
    std::string duration;
    std::vector<std::string> runs = {};
    std::vector<std::string> left = {};  // registrations afterwards, in time order
    std::string clock;
    int status = 0;
  };
  const Row rows[] = {
      {.why = "in time order, not registration order",
       .timed = {{"B.exe", "10:05:00"}, {"A.exe", "10:02:00"}, {"A.exe", "10:20:00"}},
       .duration = "10m",
       .runs = {"10:02:00 A.exe AppRunAtTime", "10:05:00 B.exe AppRunAtTime"},
       .left = {"A.exe 10:20:00"},
       .clock = "10:10:00"},
      {.why = "two at one time in registration order",
       .timed = {{"B.exe", "10:01:00"}, {"A.exe", "10:01:00"}},
       .duration = "1m",
       .runs = {"10:01:00 B.exe AppRunAtTime", "10:01:00 A.exe AppRunAtTime"},
       .clock = "10:01:00"},
      {.why = "one at the target runs, one a second later waits",
       .timed = {{"A.exe", "10:10:00"}, {"B.exe", "10:10:01"}},
       .duration = "10m",
       .runs = {"10:10:00 A.exe AppRunAtTime"},
       .left = {"B.exe 10:10:01"},
       .clock = "10:10:00"},
      {.why = "an overdue launch runs at once, the clock not going back",
       .timed = {{"A.exe", "09:55:00"}},
       .duration = "1m",
       .runs = {"10:00:00 A.exe AppRunAtTime"},
       .clock = "10:01:00"},
      {.why = "launches that the runs arm are taken in turn",
       .timed = {{"A.exe", "10:01:00"}},
       .rearm = "3m",
       .duration = "10m",
       .runs = {"10:01:00 A.exe AppRunAtTime", "10:04:00 A.exe AppRunAtTime", "10:07:00 A.exe AppRunAtTime",
                "10:10:00 A.exe AppRunAtTime"},
       .left = {"A.exe 10:13:00"},
       .clock = "10:10:00"},
      {.why = "nothing due: the clock moves alone",
       .timed = {{"A.exe", "12:00:00"}},
       .duration = "1h",
       .left = {"A.exe 12:00:00"},
       .clock = "11:00:00"},
      {.why = "a missing program is named and used up; the others run",
       .timed = {{"Gone.exe", "10:01:00"}, {"A.exe", "10:02:00"}},
       .duration = "5m",
       .runs = {"10:02:00 A.exe AppRunAtTime"},
       .clock = "10:05:00",
       .status = 1},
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
