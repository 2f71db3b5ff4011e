// What a phone meets in months of running unattended: a save cut short by a dead battery, a full
// or read-only store, folders deeper than a path can name, a radio library that cannot read the
// mode, passes that start together, a dialog left open for a day, and paths that try to leave
// the device. None of it may crash a program, read past a buffer or lose the owner's list.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "device/device.h"
#include "device/kernel/console.h"
#include "driven_image_test.h"

namespace {

namespace fs = std::filesystem;
using support::ContainsInOrder;
using support::CountContaining;
using support::kCardProgramFolder;
using support::kCellList;
using support::kListAndAutorunNotSavedNotice;
using support::kNotDisabledNotice;
using support::kNotEnabledNotice;
using support::kNotSavedNotice;
using support::kProgramFiles;
using support::kSavedNotice;
using support::Lines;
using support::NoLineContains;

constexpr const char* kProgramFolder = "\\Program Files\\Tamrisk";

// A list of the numbers, a line each, with LF as an editor writes it, or CR LF as a save does.
std::string NumberedList(int first, int count, std::string_view lineEnd = "\n") {
  std::string list;
  for (int i = first; i < first + count; ++i) list += std::to_string(i) + std::string(lineEnd);
  return list;
}

class FaultTest : public support::DrivenImageTest {
 protected:
  void SetUp() override {
    DrivenImageTest::SetUp();
    DeviceOk({"clock", "2026-12-22T10:00:00"});
  }
  fs::path Program(const std::string& name) const { return HostFile("\\Program Files\\Tamrisk\\" + name); }
  device::Image DeviceImage() const { return *device::Image::Open(Image()); }

  // Moments for kills to fall anywhere in a whole run of the program with the script, from its
  // start to a little past its end, on whatever machine the test meets: a whole run is timed.
  static std::uniform_int_distribution<int64_t> KillMomentsUs(const fs::path& program, const std::string& script) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(support::BackgroundProcess(program, {}, script).Wait(), 0);
    const auto wholeRunUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    return std::uniform_int_distribution<int64_t>(0, wholeRunUs * 6 / 5);
  }

  // Saves of a list that grows by one entry, killed at random moments: after each, the list that
  // the next start shows is the whole old list or the whole new one, never another.
  void KillSavesAtRandomMoments(const std::string& folder) {
    const std::string listPath = folder + "\\cells.cfg";
    const fs::path settingsProgram = HostFile(folder + "\\Settings.exe");
    const std::string oldList = NumberedList(100000, 3000);
    DeviceOk({"cell", "99999"});
    // As the save writes it: in string order, after every 1xxxxx entry.
    const std::string newList = NumberedList(100000, 3000, "\r\n") + "99999\r\n";

    const std::string script = "click 1001\nmenu 104\nanswer ok\n";
    WriteFile(listPath, oldList);
    const std::string oldShown = ListShown();
    auto delayUs = KillMomentsUs(settingsProgram, script);
    ASSERT_EQ(ReadFile(listPath), newList);
    const std::string newShown = ListShown();
    ASSERT_NE(oldShown, newShown);
    std::mt19937 random(20261222);
    int sawOld = 0;
    int sawNew = 0;
    // A machine whose load changes meanwhile runs the program at another pace: the whole run is
    // timed again every ten rounds, and the rounds go on, to 120 at most, until kills have fallen
    // on both sides of the save.
    for (int round = 0; round < 40 || ((sawOld == 0 || sawNew == 0) && round < 120); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (round % 10 == 9) delayUs = KillMomentsUs(settingsProgram, script);
      WriteFile(listPath, oldList);
      support::BackgroundProcess settings(settingsProgram, {}, script);
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      settings.Kill(SIGKILL);
      settings.Wait();
      const std::string shown = ListShown();
      ASSERT_TRUE(shown == oldShown || shown == newShown) << shown.substr(0, 200);
      (shown == oldShown ? sawOld : sawNew)++;
    }
    EXPECT_GT(sawOld, 0) << "no kill fell before the save";
    EXPECT_GT(sawNew, 0) << "no kill fell after the save";
  }
  // The list as a start of the settings program shows it.
  std::string ListShown() {
    const support::Outcome run = Device({"run", "Settings"}, "show\n");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& line : Lines(run.out)) {
      if (line.rfind("1003 combobox", 0) == 0) return line;
    }
    return {};
  }
};

// The same faults met by programs installed on the storage card, whose file system replaces no
// file in one step.
class CardFaultTest : public FaultTest {
 protected:
  std::vector<std::string> InitOptions() const override { return {"--on-card"}; }
};

// The list file is replaced in one step, so a save cut short anywhere leaves the whole old list
// or the whole new one, and the next start loads it.
TEST_F(FaultTest, SaveKilledAtAnyMomentLeavesAWholeList) { KillSavesAtRandomMoments(kProgramFolder); }

// On the card the old list is set aside before the new one takes its name: a save cut short in
// between leaves the old list whole at its own name, which the next start reads.
TEST_F(CardFaultTest, SaveKilledAtAnyMomentLeavesAWholeList) { KillSavesAtRandomMoments(kCardProgramFolder); }

// An advance cut short at any moment, by an interrupt or a kill, leaves the ten-minute cycle
// going: every launch has run or is still registered, the clock stands where the passes left it,
// and the next advance goes on from there. Between the advances the clock all but stands, so that
// it is read where the drive left it: at speed 1, the seconds that a loaded machine takes over the
// checks would carry it past a launch that an advance reached and was stopped before running.
TEST_F(FaultTest, AdvanceStoppedAtAnyMomentKeepsTheCycle) {
  StandClockAt("2026-12-22T10:00:00");
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  ASSERT_EQ(Device({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n").status, 0);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delayMs(0, 150);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
  for (int round = 0; round < 24; ++round) {
    const int signal = signals[round % 4];
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signal));
    // As a terminal sends it to its foreground job.
    const auto advance = Beside({"advance", "30d"}, {}, support::BackgroundProcess::Group::OfItsOwn);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    advance->KillGroup(signal);
    const int status = advance->Wait();
    if (signal != SIGKILL) {
      EXPECT_EQ(status, 128 + signal);
    }
    AwaitNoProgramRunning();
    const std::string timed = StatusLine("timed");
    ASSERT_NE(timed, "") << "the cycle is dead";
    const auto armed = device::ParseTime(timed.substr(timed.rfind(' ') + 1));
    const auto clock = device::ParseTime(StatusLine("clock").substr(6));
    ASSERT_TRUE(armed && clock);
    EXPECT_LE(*clock, *armed) << "a due launch was lost";
    EXPECT_LE(*armed - *clock, std::chrono::minutes(10));
  }
  const size_t before = CountContaining(LogCalls(), "Tamrisk.exe start");
  DeviceOk({"advance", "1h"});
  EXPECT_GE(CountContaining(LogCalls(), "Tamrisk.exe start") - before, 6u);
}

// A store that fills up during the save: the writes fail, the old list survives and the owner
// is told; nothing is reported as saved.
TEST_F(FaultTest, StoreFillingUpDuringTheSaveKeepsTheOldList) {
  // The limit leaves room for the device's state and log, not for a list of 3,000 entries.
  const std::string stored = NumberedList(200000, 3000);
  WriteFile(kCellList, stored);
  DeviceOk({"cell", "12"});
  DeviceOk({"log", "--clear"});

  const support::Outcome run = support::RunProcess(
      "/usr/bin/prlimit",
      {"--fsize=16384", "--", support::DeviceCommand().string(), "--device", Image().string(), "run", "Settings"},
      "click 1001\nmenu 104\nanswer ok\n");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kNotSavedNotice) + "\n");
  EXPECT_EQ(ReadFile(kCellList), stored);
  EXPECT_EQ(FolderFiles("\\Program Files\\Tamrisk"), kProgramFiles) << "no new list is left beside it";
  EXPECT_TRUE(NoLineContains(LogCalls(), "Настройки сохранены!"));
}

// A Startup folder on a store that is full: the shortcut cannot be written, and none is left, empty
// or cut short; once there is room again the dialog opens with "Включить" unticked, and a save
// with it ticked makes the whole shortcut. The store is a file system of 4 KB mounted on the
// Startup folder in a mount namespace of the test's own, where the host allows one.
TEST_F(FaultTest, AShortcutTheFullStoreCannotTakeIsNotLeftBehind) {
  const fs::path startup = HostFile("\\Windows\\StartUp");
  fs::create_directories(startup);
  const std::string device = "'" + support::DeviceCommand().string() + "' --device '" + Image().string() + "'";
  const std::string script =
      "mount -t tmpfs -o size=4k tmpfs '" + startup.string() + "' || exit 77\n"
      "head -c 4096 /dev/zero > '" + startup.string() + "/filler'\n"
      "printf 'toggle 1006\\nmenu 104\\nanswer ok\\n' | " + device + " run Settings\n"
      "echo files: $(ls -A '" + startup.string() + "')\n"
      "rm '" + startup.string() + "/filler'\n"
      "printf 'show\\n' | " + device + " run Settings | grep '^1006 '\n"
      "printf 'toggle 1006\\nmenu 104\\nanswer ok\\n' | " + device + " run Settings\n"
      + device + " status | grep '^startup '\n";
  const support::Outcome run =
      support::RunProcess("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script});
  if (run.status != 0 && run.out.empty()) GTEST_SKIP() << "no mount namespace on this host: " << run.err;
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                kNotEnabledNotice,
                "files: filler",
                "1006 checkbox \"Включить\" unchecked",
                kSavedNotice,
                "startup \"Tamrisk.lnk\" " + device::LogQuote(std::string(support::kShortcutText).substr(3)),
            }));
}

// A program folder that its user may not write: the same, seen by an owner without the rights
// of the host's administrator.
TEST_F(FaultTest, ReadOnlyProgramFolderKeepsTheOldList) {
  WriteFile(kCellList, "1\n2\n");
  DeviceOk({"cell", "12"});
  HandImageToOwner();
  fs::permissions(HostFile("\\Program Files\\Tamrisk"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);

  const support::Outcome run = DeviceAsOwner({"run", "Settings"}, "click 1001\nmenu 104\nanswer ok\n");

  fs::permissions(HostFile("\\Program Files\\Tamrisk"), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kNotSavedNotice) + "\n");
  EXPECT_EQ(ReadFile(kCellList), "1\n2\n");
  EXPECT_EQ(FolderFiles("\\Program Files\\Tamrisk"), kProgramFiles) << "no new list is left beside it";
}

// Both programs installed so deep that their paths do not fit: every operation on such a path
// fails as on a missing file, and nothing stray is made.
TEST_F(FaultTest, ProgramsTooDeepForTheirPathsBehaveAsOnMissingFiles) {
  std::string folder = "\\Deep";
  while (folder.size() < 236) folder += "\\abcdefghij";
  folder += "\\abcdefghi";
  ASSERT_LT(folder.size() + std::string("\\Settings.exe").size(), 260u) << "the programs' own paths fit";
  ASSERT_GE(folder.size() + std::string("\\cells.cfg.new").size(), 260u) << "the new list's path does not";
  fs::create_directories(HostFile(folder));
  for (const char* name : {"Tamrisk.exe", "Settings.exe"}) fs::copy_file(Program(name), HostFile(folder + "\\" + name));
  DeviceOk({"cell", "12"});

  const support::Outcome run =
      Device({"run", folder + "\\Settings.exe"}, "click 1001\ntoggle 1006\nmenu 104\nanswer ok\n");

  ASSERT_EQ(run.status, 0) << run.err;
  // The switcher's path, quoted, is longer than a shortcut's target may be: enabling fails too.
  EXPECT_EQ(run.out, std::string(kListAndAutorunNotSavedNotice) + "\n");
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(HostFile(folder))) {
    if (entry.is_regular_file()) made.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(made.size(), 2u) << "no list, no new list beside it";

  // Deeper still, the programs' own paths do not fit: no list is read, no launch is armed and
  // no shortcut to a program without a name is made.
  folder += "\\abcdefghijklmnop";
  fs::create_directories(HostFile(folder));
  for (const char* name : {"Tamrisk.exe", "Settings.exe"}) fs::copy_file(Program(name), HostFile(folder + "\\" + name));
  DeviceOk({"log", "--clear"});
  ASSERT_EQ(Device({"run", folder + "\\Tamrisk.exe"}).status, 0);
  auto log = LogCalls();
  EXPECT_TRUE(ContainsInOrder(log, {"Tamrisk.exe _wfopen \"\" \"r\" -> none"}));
  EXPECT_EQ(CountContaining(log, "Tamrisk.exe CeRunAppAtTime \"\" "), 1u);
  EXPECT_EQ(CountContaining(log, " -> failed"), 1u);

  fs::remove(HostFile("\\Windows\\StartUp\\Tamrisk.lnk"));
  DeviceOk({"log", "--clear"});
  const support::Outcome deeper = Device({"run", folder + "\\Settings.exe"}, "toggle 1006\nmenu 104\nanswer ok\n");
  ASSERT_EQ(deeper.status, 0) << deeper.err;
  EXPECT_EQ(deeper.out, std::string(kListAndAutorunNotSavedNotice) + "\n");
  EXPECT_FALSE(Exists("\\Windows\\StartUp\\Tamrisk.lnk"));
  log = LogCalls();
  EXPECT_EQ(CountContaining(log, "SHCreateShortcut \"\\Windows\\StartUp\\Tamrisk.lnk\" \"\\\"\\\"\" -> failed"), 1u);
  // Without the shortcut, the launches stay as they were: none is armed.
  EXPECT_EQ(CountContaining(log, "CeRunAppAtEvent \"\" 11"), 0u);
}

// The shell holds a shortcut target of at most 256 characters: a switcher whose quoted path
// would pass that gets no shortcut, and the shell is never handed one, while the rest of the save
// goes on.
TEST_F(FaultTest, SwitchersTooDeepForAShortcutGetNone) {
  struct Case {
    size_t switcherPath;  // characters of the switcher's device path
    bool shortcut;
  };
  const Case cases[] = {
      {254, true},   // quoted, 256: the most the shell holds
      {255, false},  // quoted, 257
      {258, false},  // the deepest that the settings program's own path still fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switcherPath);
    // A folder below the root, its name as long as the path needs: 1 + n + 12 characters.
    const std::string folder = "\\" + std::string(c.switcherPath - 13, 'd');
    const std::string switcher = folder + "\\Tamrisk.exe";
    ASSERT_EQ(switcher.size(), c.switcherPath);
    fs::create_directories(HostFile(folder));
    for (const char* name : {"Tamrisk.exe", "Settings.exe"}) {
      fs::copy_file(Program(name), HostFile(folder + "\\" + name), fs::copy_options::overwrite_existing);
    }
    fs::remove(HostFile("\\Windows\\StartUp\\Tamrisk.lnk"));
    DeviceOk({"log", "--clear"});

    const support::Outcome run = Device({"run", folder + "\\Settings.exe"}, "toggle 1006\nmenu 104\nanswer ok\n");

    ASSERT_EQ(run.status, 0) << run.err;
    const auto log = LogCalls();
    EXPECT_EQ(Exists("\\Windows\\StartUp\\Tamrisk.lnk"), c.shortcut);
    EXPECT_EQ(CountContaining(log, "SHCreateShortcut"), c.shortcut ? 1u : 0u);
    // Without the shortcut that enabling needs, the launches stay as they were: unarmed.
    EXPECT_EQ(CountContaining(log, "CeRunAppAtEvent \"" + switcher + "\" 11"), c.shortcut ? 1u : 0u);
  }
}

TEST_F(FaultTest, ImageDeepInTheHostWorksAsAnyOther) {
  fs::path deep = Image().parent_path() / "host";
  while (deep.native().size() < 3000) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const support::Outcome made = support::RunProcess(support::DeviceCommand(), {"init", (deep / "image").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto device = [&](const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> words{"--device", (deep / "image").string()};
    words.insert(words.end(), args.begin(), args.end());
    return support::RunProcess(support::DeviceCommand(), words, input);
  };
  ASSERT_EQ(device({"cell", "12"}).status, 0);
  EXPECT_EQ(device({"run", "Settings"}, "click 1001\nmenu 104\nanswer ok\n").out, std::string(kSavedNotice) + "\n");
  ASSERT_EQ(device({"run", "Tamrisk"}).status, 0);
  EXPECT_EQ(device({"radio"}).out, "off\n");
}

// A utility library that cannot read the mode: the radio counts as off, and the pass goes on.
TEST_F(FaultTest, UnreadableRadioModeCountsAsOff) {
  DeviceOk({"stack", "bthutil-read-fails"});
  DeviceOk({"cell", "12"});
  for (const char* list : {"12\n", "7\n"}) {
    SCOPED_TRACE(list);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, list);
    ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
    const auto log = LogCalls();
    EXPECT_EQ(CountContaining(log, "bthutil#2 BthGetMode -> failed"), 1u);
    // Off already in a listed cell; switched on in another.
    EXPECT_EQ(CountContaining(log, "bthutil#1 BthSetMode 1"), std::string(list) == "7\n" ? 1u : 0u);
    EXPECT_EQ(CountContaining(log, "bthutil#1 BthSetMode 0"), 0u);
    EXPECT_EQ(CountContaining(log, "CeRunAppAtTime"), 1u);
  }
}

TEST_F(FaultTest, UnreadableRadioModeIsNeverReadUnset) {
#ifdef TAMRISK_SANITIZED
  GTEST_SKIP() << "memcheck cannot run a program built with a sanitizer";
#endif
  if (!fs::exists("/usr/bin/valgrind")) GTEST_SKIP() << "valgrind is not installed";
  // Memcheck cannot follow the start-up code of a program linked whole: the same switcher, linked
  // with the shared C library, stands in its place.
  fs::copy_file(TAMRISK_SWITCHER_SHARED, Program("Tamrisk.exe"), fs::copy_options::overwrite_existing);
  DeviceOk({"stack", "bthutil-read-fails"});
  DeviceOk({"cell", "12"});
  WriteFile(kCellList, "7\n");
  const support::Outcome run = support::RunProcess(
      "/usr/bin/valgrind",
      {"--tool=memcheck", "--error-exitcode=99", "--track-origins=yes", "--quiet", Program("Tamrisk.exe").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Valgrind's own notes ("--PID-- ...") name a system call that it does not know, openat2,
  // which the platform then does without; memcheck's findings ("==PID== ...") are errors.
  std::vector<std::string> findings;
  for (const auto& line : Lines(run.err)) {
    if (line.rfind("--", 0) != 0) findings.push_back(line);
  }
  EXPECT_EQ(findings, std::vector<std::string>{}) << run.err;
}

// Passes that start together each make their own query, arm the next launch and end; the
// radio ends as the list says. They wait on one event of the device, so an answer may end the
// wait of another pass than the one that asked: every pass still ends, within its minute.
TEST_F(FaultTest, PassesStartedTogetherEachEnd) {
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"radio", "on"});
  DeviceOk({"speed", "1000"});
  DeviceOk({"ril", "answer", "--delay", "30s"});
  for (int passes : {2, 10}) {
    SCOPED_TRACE(std::to_string(passes) + " passes");
    DeviceOk({"log", "--clear"});
    std::vector<std::unique_ptr<support::BackgroundProcess>> running;
    for (int i = 0; i < passes; ++i) {
      running.push_back(
          std::make_unique<support::BackgroundProcess>(Program("Tamrisk.exe"), std::vector<std::string>{}));
    }
    for (auto& pass : running) EXPECT_EQ(pass->Wait(), 0);
    const auto log = LogCalls();
    EXPECT_EQ(CountContaining(log, "Tamrisk.exe exit 0"), static_cast<size_t>(passes));
    EXPECT_EQ(CountContaining(log, "Tamrisk.exe RIL_GetCellTowerInfo -> "), static_cast<size_t>(passes));
    EXPECT_EQ(CountContaining(log, "CeRunAppAtTime"), static_cast<size_t>(passes));
    EXPECT_EQ(StatusLine("radio"), "radio off");
    EXPECT_EQ(CountContaining(Status(), "timed "), 1u) << "each pass replaced the one before";
  }
}

size_t ResidentKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// A day at this speed lasts about 22 seconds. Memory is sampled an hour into the day and once
// it is over, as the device's clock tells; the dialog then waits for its owner's next line, open.
TEST_F(FaultTest, DialogOpenForADayStaysFlat) {
  DeviceOk({"cell", "12"});
  DeviceOk({"speed", "4000"});
  const device::Image image = DeviceImage();
  const device::DeviceTime start = image.Now();
  const auto awaitClock = [&](device::DeviceTime time) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (image.Now() < time && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  support::Conversation settings(Program("Settings.exe"), {});
  settings.Say("wait 1d\n");
  awaitClock(start + std::chrono::hours(1));
  const size_t early = ResidentKilobytes(settings.Pid());
  awaitClock(start + std::chrono::days(1));
  const size_t late = ResidentKilobytes(settings.Pid());
  ASSERT_EQ(settings.Finish().status, 0);

  ASSERT_GT(early, 0u);
  ASSERT_GT(late, 0u) << "the dialog was still open";
#ifndef TAMRISK_SANITIZED  // a sanitizer holds freed memory back on purpose
  EXPECT_LE(late, early + early / 20) << "resident memory grew from " << early << " kB to " << late << " kB";
#endif
  const auto log = LogCalls();
  // Refreshes due while one still waits run once, so a busy machine sees fewer than 8,640.
  EXPECT_GT(CountContaining(log, "Settings.exe RIL_Initialize"), 1000u);
  EXPECT_TRUE(NoLineContains(log, "left open"));
}

// Shortcuts, launch registrations and list paths that try to leave the device are refused;
// nothing outside the image is read, written or run.
TEST_F(FaultTest, PathsLeavingTheDeviceAreRefused) {
  const fs::path outside = Image().parent_path() / "outside";
  fs::create_directories(outside);
  const fs::path marker = outside / "ran";
  {
    std::ofstream script(outside / "evil.exe");
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(outside / "evil.exe", fs::perms::owner_all);
  const std::vector<std::string> targets = {"\\..\\outside\\evil.exe", "C:\\outside\\evil.exe",
                                            (outside / "evil.exe").string(), "\\Windows\\..\\..\\outside\\evil.exe"};
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::u16string command = u"\"" + device::ToUtf16(targets[i]) + u"\"";
    WriteFile("\\Windows\\StartUp\\evil" + std::to_string(i) + ".lnk", device::ToUtf8(device::FormatShortcut(command)));
  }
  DeviceImage().Update([&](device::State& state) {
    for (const auto& target : targets) {
      state.timed.push_back({device::ToUtf16(target), *device::ParseTime("2026-12-22T10:05:00")});
      state.wakeup.push_back(device::ToUtf16(target));
    }
  });

  const support::Outcome boot = Device({"boot"});
  const support::Outcome wake = Device({"wake"});
  const support::Outcome advance = Device({"advance", "10m"});

  EXPECT_EQ(Lines(boot.err).size(), targets.size()) << boot.err;
  EXPECT_EQ(Lines(wake.err).size(), targets.size()) << wake.err;
  EXPECT_EQ(Lines(advance.err).size(), targets.size()) << advance.err;
  EXPECT_FALSE(fs::exists(marker)) << "a program outside the device ran";

  for (const std::string& path : targets) {
    const support::Outcome run = Device({"run", path});
    EXPECT_EQ(run.status, 2) << path << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists(marker));
}

// The names in a host folder, in name order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A list that is there and cannot be read (its owner may not, it is a FIFO, or a link that
// leads out of the image) lists nothing to a pass, which does not wait on it, and is never
// replaced by a save, which did not start from it.
TEST_F(FaultTest, ListsThatCannotBeReadAreNeverReplaced) {
  const fs::path outside = Image().parent_path() / "outside";
  fs::create_directories(outside);
  support::WriteHostFile(outside / "list", "12\n");
  HandImageToOwner();
  const fs::path list = HostFile(kCellList);
  struct Case {
    const char* name;
    std::function<void()> place;
    fs::file_type type;  // what stands in the list's place, before and after
  };
  const Case cases[] = {
      {"a list its owner may not read",
       [&] {
         support::WriteHostFile(list, "7\n12\n");
         fs::permissions(list, fs::perms::none);
       },
       fs::file_type::regular},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0666), 0); }, fs::file_type::fifo},
      {"a link out of the image", [&] { fs::create_symlink(outside / "list", list); }, fs::file_type::symlink},
  };
  DeviceOk({"cell", "12"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(list);
    c.place();
    DeviceOk({"radio", "off"});

    const support::Outcome pass = DeviceAsOwner({"run", "Tamrisk"});
    const support::Outcome save = DeviceAsOwner({"run", "Settings"}, "show\nclick 1001\nmenu 104\nanswer ok\n");

    EXPECT_EQ(pass.status, 0) << pass.err;
    EXPECT_EQ(StatusLine("radio"), "radio on") << "nothing is listed";
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(CountContaining(Lines(save.out), "1003 combobox selected=none"), 1u) << save.out;
    EXPECT_EQ(Lines(save.out).back(), kNotSavedNotice);
    ASSERT_EQ(fs::symlink_status(list).type(), c.type);
    if (c.type == fs::file_type::regular) {
      fs::permissions(list, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(ReadFile(kCellList), "7\n12\n") << "kept byte for byte";
    }
    EXPECT_EQ(support::ReadHostFile(outside / "list"), "12\n");
  }
}

// Links placed in the image lead nowhere outside it, for files, folders and programs alike, for
// the programs and for the device command; a link that stays inside is followed.
TEST_F(FaultTest, LinksLeadingOutOfTheDeviceAreRefused) {
  const fs::path outside = Image().parent_path() / "outside";
  fs::create_directories(outside / "startup");
  fs::create_directories(outside / "programs");
  const fs::path marker = outside / "ran";
  support::WriteHostFile(outside / "evil.exe", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(outside / "evil.exe", fs::perms::owner_all);
  support::WriteHostFile(outside / "startup" / "evil.lnk",
                         device::ToUtf8(device::FormatShortcut(u"\"\\Windows\\evil.exe\"")));
  fs::create_symlink(outside / "evil.exe", HostFile("\\Windows\\evil.exe"));
  fs::create_symlink("/usr/bin", HostFile("\\Bin"));
  fs::remove_all(HostFile("\\Windows\\StartUp"));
  fs::create_symlink(outside / "startup", HostFile("\\Windows\\StartUp"));

  // The shortcut cannot be made beyond the link, and the Startup folder there is not read.
  DeviceOk({"cell", "12"});
  EXPECT_EQ(Device({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n").out,
            std::string(kNotEnabledNotice) + "\n");
  EXPECT_EQ(StatusLine("startup"), "");
  EXPECT_EQ(Device({"boot"}).status, 0) << "nothing to start";

  // A program reached through a link that leads out is no program of the device.
  for (const char* path : {"\\Windows\\evil.exe", "\\Bin\\id"}) {
    SCOPED_TRACE(path);
    const support::Outcome run = Device({"run", path});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  }
  fs::remove(HostFile("\\Windows\\StartUp"));
  fs::create_directories(HostFile("\\Windows\\StartUp"));
  WriteFile("\\Windows\\StartUp\\evil.lnk", device::ToUtf8(device::FormatShortcut(u"\"\\Windows\\evil.exe\"")));
  DeviceImage().Update([&](device::State& state) {
    state.timed.push_back({u"\\Windows\\evil.exe", *device::ParseTime("2026-12-22T10:05:00")});
    state.wakeup.push_back(u"\\Windows\\evil.exe");
  });
  for (const char* command : {"boot", "wake", "advance"}) {
    SCOPED_TRACE(command);
    const support::Outcome launch = Device(std::string(command) == "advance" ? std::vector<std::string>{command, "10m"}
                                                                             : std::vector<std::string>{command});
    EXPECT_EQ(CountContaining(Lines(launch.err), "evil.exe\" leads out of the image"), 1u) << launch.err;
  }
  EXPECT_FALSE(fs::exists(marker)) << "a program outside the device ran";

  // Installing into a program folder that leads out copies nothing there.
  fs::rename(HostFile("\\Program Files\\Tamrisk"), HostFile("\\Program Files\\Kept"));
  fs::create_symlink(outside / "programs", HostFile("\\Program Files\\Tamrisk"));
  const support::Outcome install = Device({"install"});
  EXPECT_EQ(install.status, 1);
  EXPECT_EQ(Lines(install.err).size(), 1u) << install.err;

  // The device's own files are reached through no link: a new state's name that leads out is
  // replaced, not followed.
  fs::remove(Image() / ".device" / "state.new");
  fs::create_symlink(outside / "state", Image() / ".device" / "state.new");
  DeviceOk({"cell", "5"});
  EXPECT_EQ(StatusLine("cell"), "cell 5");
  // Nor is the state itself read through one, even one that stays inside.
  fs::rename(Image() / ".device" / "state", Image() / ".device" / "state.real");
  fs::create_symlink("state.real", Image() / ".device" / "state");
  const support::Outcome status = Device({"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(Lines(status.err).size(), 1u) << status.err;

  EXPECT_EQ(Names(outside), (std::vector<std::string>{"evil.exe", "programs", "startup"}));
  EXPECT_EQ(Names(outside / "startup"), std::vector<std::string>{"evil.lnk"}) << "no shortcut made there";
  EXPECT_EQ(Names(outside / "programs"), std::vector<std::string>{}) << "no program copied there";
}

// Nor is the log read through a link: a host file out of the image that holds a pass is no log of
// the device, for the passes as for the log.
TEST_F(FaultTest, ALogThatLeadsOutOfTheDeviceIsNotRead) {
  const fs::path outside = Image().parent_path() / "outside.log";
  DeviceOk({"run", "Tamrisk"});
  ASSERT_FALSE(DeviceOk({"passes"}).empty());
  fs::copy_file(Image() / ".device" / "log", outside);
  DeviceOk({"log", "--clear"});
  fs::remove(Image() / ".device" / "log");
  fs::create_symlink(outside, Image() / ".device" / "log");
  EXPECT_EQ(DeviceOk({"passes"}), "");
  EXPECT_EQ(DeviceOk({"log"}), "");
}

// A launch whose line the log cannot take is refused in a line, and the clock goes on: the part
// in the device's time that the launcher set aside for it goes with it, so no drive waits for it.
TEST_F(FaultTest, ALaunchTheLogCannotTakeHoldsNoAdvance) {
  StandClockAt("2026-12-22T10:00:00");
  DeviceOk({"run", "Tamrisk"});
  ASSERT_NE(StatusLine("timed"), "");
  fs::remove(Image() / ".device" / "log");
  fs::create_directory(Image() / ".device" / "log");
  const support::Outcome advance = support::RunProcess(
      "/usr/bin/timeout", {"20", support::DeviceCommand().string(), "--device", Image().string(), "advance", "30m"});
  EXPECT_EQ(advance.status, 1) << "124: the advance waited for ever";
  EXPECT_EQ(Lines(advance.err).size(), 1u) << advance.err;
  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:30:00");
}

// A link that stays inside the image is a folder or a file of the device like any other.
TEST_F(FaultTest, LinksInsideTheDeviceAreFollowed) {
  fs::rename(HostFile("\\Windows\\StartUp"), HostFile("\\Windows\\Autostart"));
  fs::create_symlink("Autostart", HostFile("\\Windows\\StartUp"));
  fs::create_symlink("Program Files/Tamrisk", HostFile("\\Apps"));
  DeviceOk({"cell", "12"});
  WriteFile("\\Windows\\list.cfg", "12\n");
  fs::create_symlink("../../Windows/list.cfg", HostFile(kCellList));

  EXPECT_EQ(Device({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n").out, std::string(kSavedNotice) + "\n");
  EXPECT_TRUE(fs::is_regular_file(HostFile("\\Windows\\Autostart\\Tamrisk.lnk")));
  DeviceOk({"log", "--clear"});
  DeviceOk({"boot"});
  EXPECT_EQ(StatusLine("radio"), "radio off") << "the pass read the list through the link";
  EXPECT_EQ(Device({"run", "\\Apps\\Tamrisk.exe"}).status, 0);
}

// A damaged state, a broken lock, a read-only image or too few descriptors never abort a
// program: each start is one line on standard error and a clean exit.
TEST_F(FaultTest, ProgramsOnABadImageSayItInOneLine) {
  const fs::path own = Image() / ".device";
  const std::string state = support::ReadHostFile(own / "state");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> prefix;  // what the device command runs under
    bool asOwner;
  };
  const Case cases[] = {
      {"300 random bytes for the state",
       [&] {
         std::mt19937 random(300);
         std::string bytes;
         for (int i = 0; i < 300; ++i) bytes += static_cast<char>(random());
         support::WriteHostFile(own / "state", bytes);
       },
       {},
       false},
      {"an empty state", [&] { support::WriteHostFile(own / "state", ""); }, {}, false},
      {"a folder for the lock", [&] { fs::create_directory(own / "lock"); }, {}, false},
      {"a read-only image",
       [&] {
         for (const auto& entry : fs::recursive_directory_iterator(Image())) {
           fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                           fs::perm_options::remove);
         }
       },
       {},
       true},
#ifndef TAMRISK_SANITIZED  // a sanitizer's runtime needs descriptors of its own
      {"five descriptors", [] {}, {"/usr/bin/prlimit", "--nofile=5", "--"}, false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* program : {"Tamrisk", "Settings"}) {
      SCOPED_TRACE(program);
      fs::remove_all(own / "lock");
      support::WriteHostFile(own / "state", state);
      HandImageToOwner();
      c.damage();
      support::Outcome run;
      if (c.asOwner) {
        run = DeviceAsOwner({"run", program});
      } else {
        std::vector<std::string> words(c.prefix.begin(), c.prefix.end());
        for (const std::string& word : {support::DeviceCommand().string(), std::string("--device"), Image().string(),
                                        std::string("run"), std::string(program)}) {
          words.push_back(word);
        }
        const std::string first = words.front();
        words.erase(words.begin());
        run = support::RunProcess(first, words);
      }
      EXPECT_FALSE(run.signalled);
      EXPECT_NE(run.status, 134) << "aborted";
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(Image())) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// On a read-only image the device shows what it holds; only the commands that would change it
// fail, each in one line, and nothing changes.
TEST_F(FaultTest, ReadOnlyImageShowsButDoesNotChange) {
  DeviceOk({"cell", "12"});
  DeviceOk({"run", "Tamrisk"});
  const auto status = Status();
  const auto log = Lines(DeviceOk({"log"}));
  HandImageToOwner();
  for (const auto& entry : fs::recursive_directory_iterator(Image())) {
    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  fs::permissions(Image(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  EXPECT_EQ(Lines(DeviceAsOwner({"status"}).out).size(), status.size());
  EXPECT_EQ(DeviceAsOwner({"cell"}).out, "12\n");
  EXPECT_EQ(Lines(DeviceAsOwner({"log"}).out), log);
  const std::vector<std::vector<std::string>> changes = {
      {"cell", "5"},      {"radio", "off"},  {"clock", "2027-01-01T00:00:00"},
      {"speed", "2"},     {"ril", "silent"}, {"stack", "widcomm"},
      {"log", "--clear"}, {"advance", "10m"}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.front() + " " + change.back());
    const support::Outcome run = DeviceAsOwner(change);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  }

  fs::permissions(Image(), fs::perms::owner_write, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(Image())) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_EQ(StatusLine("cell"), "cell 12");
  EXPECT_EQ(LogLines().size(), log.size() + 0) << "nothing was logged";
}

// A save that cannot delete the shortcut has not disabled the autorun: the owner is told, the
// shortcut and the launches stay as they were.
TEST_F(FaultTest, DisablingThatFailedIsNotReportedSaved) {
  WriteFile(support::kShortcut, support::kShortcutText);
  HandImageToOwner();
  fs::permissions(HostFile("\\Windows\\StartUp"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);

  const support::Outcome run = DeviceAsOwner({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");

  fs::permissions(HostFile("\\Windows\\StartUp"), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kNotDisabledNotice) + "\n");
  EXPECT_EQ(ReadFile(support::kShortcut), support::kShortcutText);
  EXPECT_EQ(StatusLine("event"), std::string("event ") + support::kSwitcher + " wakeup");
  EXPECT_NE(StatusLine("timed"), "");
}

// The dialog clears the switcher's launches before it arms them, at its start and at a save; a
// kill between the two leaves the shortcut without its launches. The next start, which goes by
// the shortcut, arms them again.
TEST_F(FaultTest, KilledStartOrSaveIsRepairedByTheNextStart) {
  WriteFile(support::kShortcut, support::kShortcutText);
  const std::string script = "menu 104\nanswer ok\n";
  auto delayUs = KillMomentsUs(Program("Settings.exe"), script);
  std::mt19937 random(20261223);
  int dropped = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    support::BackgroundProcess settings(Program("Settings.exe"), {}, script);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    settings.Kill(SIGKILL);
    settings.Wait();
    dropped += StatusLine("event").empty() || StatusLine("timed").empty();

    ASSERT_EQ(Device({"run", "Settings"}).status, 0);
    EXPECT_EQ(ReadFile(support::kShortcut), support::kShortcutText);
    EXPECT_EQ(StatusLine("event"), std::string("event ") + support::kSwitcher + " wakeup");
    EXPECT_NE(StatusLine("timed"), "");
  }
  RecordProperty("rounds that left the launches short", dropped);
}

// The saved list is on the host's storage before it takes the old one's place, and the rename is
// too before the save goes on: a power cut never leaves an empty list, nor the old one back.
TEST_F(FaultTest, SavedListIsOnTheStorageBeforeItReplacesTheOld) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  WriteFile(kCellList, "1\n");
  DeviceOk({"cell", "12"});
  const fs::path trace = Image().parent_path() / "trace";
  const support::Outcome run = support::RunProcess("/usr/bin/strace",
                                                   {"-f", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                                    "-o", trace.string(), Program("Settings.exe").string()},
                                                   "click 1001\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(ReadFile(kCellList), "1\r\n12\r\n");
  const auto calls = Lines(support::ReadHostFile(trace));
  const auto find = [&](size_t from, const std::string& call, const std::string& fragment) {
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i].find(call) != std::string::npos && calls[i].find(fragment) != std::string::npos) return i;
    }
    return calls.size();
  };
  // A call that another thread's event comes in the middle of is traced in two lines, its start
  // with its arguments ("<unfinished ...>") and its end ("<... resumed>"): the first is matched,
  // without the closing parenthesis that the second holds.
  const size_t rename = find(0, "rename", "\"cells.cfg\"");
  ASSERT_LT(rename, calls.size()) << "no rename into the list";
  EXPECT_LT(find(0, "fsync(", ".new>"), rename) << "the new list synced first";
  EXPECT_LT(find(rename, "fsync(", "Tamrisk>"), calls.size()) << "its folder synced after";
}

}  // namespace
