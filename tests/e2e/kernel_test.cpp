// The device's kernel objects as its owner meets them: damaged between runs or while programs run
// on them, and full. Damage is said in one line, by every command and program that meets it; no
// signal reaches anyone, nothing waits for ever, the clock never goes back, and `tamrisk repair`
// brings the image back with its list, its launches and its log. A full table is its call's
// failure, and `status`, `passes` and the log agree on what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "device/device.h"
#include "device/kernel/area.h"
#include "device/kernel/kernel.h"
#include "driven_image_test.h"

namespace {

namespace fs = std::filesystem;
using support::CountContaining;
using support::Lines;

// ---- Damage --------------------------------------------------------------------------------

struct Damage {
  const char* name;
  void (*apply)(const fs::path& kernel);
  bool asOwner;  // done to the image of an owner for whom permissions hold
};

void ZeroTheMagic(const fs::path& kernel) {
  std::fstream file(kernel, std::ios::in | std::ios::out | std::ios::binary);
  file.write("\0\0\0\0", 4);
}

void CutShort(const fs::path& kernel) { fs::resize_file(kernel, 4096); }

// Random bytes after the header, which stays whole.
void RandomBody(const fs::path& kernel) {
  std::mt19937 random(20261222);
  std::string bytes(fs::file_size(kernel) - 24, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::fstream file(kernel, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(24);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ReadOnly(const fs::path& kernel) {
  fs::permissions(kernel, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Set aside by a rename, as a program on the host would replace it.
void AFolder(const fs::path& kernel) {
  fs::rename(kernel, fs::path(kernel) += ".aside");
  fs::create_directory(kernel);
}

// To the whole file, set aside out of the image.
void ALinkOut(const fs::path& kernel) {
  const fs::path outside = kernel.parent_path().parent_path().parent_path() / "kernel-outside";
  fs::rename(kernel, outside);
  fs::create_symlink(outside, kernel);
}

const Damage kDamages[] = {
    {"ZeroedMagic", ZeroTheMagic, false}, {"CutShort", CutShort, false}, {"RandomBody", RandomBody, false},
    {"ReadOnly", ReadOnly, true},         {"AFolder", AFolder, false},   {"ALinkOut", ALinkOut, false},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

enum class Moment { BetweenRuns, DuringAdvance, DuringDialog, DuringReplay };

std::string MomentName(Moment moment) {
  switch (moment) {
    case Moment::BetweenRuns:
      return "BetweenRuns";
    case Moment::DuringAdvance:
      return "DuringAdvance";
    case Moment::DuringDialog:
      return "DuringDialog";
    case Moment::DuringReplay:
      return "DuringReplay";
  }
  return "";
}

void PrintTo(Moment moment, std::ostream* out) { *out << MomentName(moment); }

constexpr const char* kDamaged = "the device's kernel objects are damaged";
// How the device command's own line begins.
constexpr const char* kCommandSays = "tamrisk: ";
// No row may take longer than this, in seconds: a hang fails the row rather than stalls the run.
constexpr int kRowLimit = 30;

class KernelDamageTest : public support::DrivenImageTest,
                         public testing::WithParamInterface<std::tuple<Damage, Moment>> {
 protected:
  void SetUp() override {
    DrivenImageTest::SetUp();
    // The owner's list, and automatic runs on: a pass is armed every ten minutes.
    DeviceOk({"clock", "2026-12-22T07:00:00"});
    WriteFile(support::kCellList, "4711\n");
    DeviceOk({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
    if (TheDamage().asOwner) HandImageToOwner();
  }

  const Damage& TheDamage() const { return std::get<0>(GetParam()); }
  fs::path Kernel() const { return Image() / ".device" / "kernel"; }

  // The words of `tamrisk ARGS` as the row runs it: as the image's owner where permissions hold,
  // and within the row's time limit.
  std::vector<std::string> Words(const std::vector<std::string>& args) const {
    if (TheDamage().asOwner) return AsOwner(args, kRowLimit);
    std::vector<std::string> words = {"/usr/bin/timeout", std::to_string(kRowLimit), support::DeviceCommand().string(),
                                      "--device", Image().string()};
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }
  support::Outcome Command(const std::vector<std::string>& args, const std::string& input = {}) const {
    std::vector<std::string> words = Words(args);
    const std::string program = words.front();
    words.erase(words.begin());
    return support::RunProcess(program, words, input);
  }
  // The command started beside the test, its standard error kept in a file. It starts a moment
  // late, as on a loaded host, so that a wait which took an earlier run's line for its own
  // damages the kernel before the command is under way, every time.
  std::unique_ptr<support::BackgroundProcess> Started(const std::vector<std::string>& args, const std::string& input,
                                                      const fs::path& errors) const {
    std::vector<std::string> words = {"-c", "errors=$1; shift; sleep 0.2; exec \"$@\" 2>\"$errors\"", "sh",
                                      errors.string()};
    for (const auto& word : Words(args)) words.push_back(word);
    return std::make_unique<support::BackgroundProcess>("/bin/sh", words, input);
  }

  // Runs the moment: the damage is done then, and what met it is checked.
  void Meet(Moment moment) {
    const fs::path errors = Image().parent_path() / "errors";
    const fs::path route = Image().parent_path() / "month.route";
    std::ofstream(route) << "2026-12-22T07:00 cell 4711\n2027-01-21T07:00 end\n";
    // The set-up's own dialog logged its calls too: only lines after these show the moment.
    const size_t before = LogCalls().size();
    std::unique_ptr<support::BackgroundProcess> started;
    int expected = 1;  // a command that meets the damage
    std::string speaker = kCommandSays;
    switch (moment) {
      case Moment::BetweenRuns:
        TheDamage().apply(Kernel());
        // A run whose program has not started yet is the command's to refuse.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"run", "Tamrisk"}, {"run", "Settings"}, {"status"}}) {
          SCOPED_TRACE(args.back());
          const support::Outcome met = Command(args);
          EXPECT_FALSE(met.signalled);
          EXPECT_EQ(met.status, 1);
          EXPECT_EQ(Lines(met.err).size(), 1u) << met.err;
          EXPECT_NE(met.err.find(kDamaged), std::string::npos) << met.err;
          EXPECT_TRUE(met.err.starts_with(speaker)) << met.err;
        }
        return;
      case Moment::DuringAdvance:
        started = Started({"advance", "30d"}, "", errors);
        WaitForLogAfter(before, "Tamrisk.exe exit");
        break;
      case Moment::DuringDialog:
        started = Started({"run", "Settings"}, "wait 1h\n", errors);
        WaitForLogAfter(before, "Settings.exe SetTimer");
        expected = 2;  // the dialog's own status and line, as on a damaged state
        speaker = "platform: Settings.exe cannot go on: ";
        break;
      case Moment::DuringReplay:
        started = Started({"replay", route.string()}, "", errors);
        WaitForLogAfter(before, "Tamrisk.exe exit");
        break;
    }
    TheDamage().apply(Kernel());
    const int status = started->Wait();
    const std::string said = support::ReadHostFile(errors);
    EXPECT_NE(status, 124) << "it waited for ever";
    EXPECT_LT(status, 128) << "a signal ended it";
    EXPECT_EQ(status, expected) << said;
    EXPECT_EQ(Lines(said).size(), 1u) << said;
    EXPECT_NE(said.find(kDamaged), std::string::npos) << said;
    EXPECT_TRUE(said.starts_with(speaker)) << said;
  }
};

TEST_P(KernelDamageTest, IsSaidInALineAndRepaired) {
  const std::string list = ReadFile(support::kCellList);
  const std::string clock = DeviceOk({"clock"});
  const std::vector<std::string> log = LogLines();
  ASSERT_NE(StatusLine("timed"), "");

  Meet(std::get<1>(GetParam()));
  // A pass that the advance or the replay launched meets the damage in its own time, and repair
  // lays nothing out while one runs.
  AwaitNoProgramRunning();

  const support::Outcome repaired = Command({"repair"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(Command({"run", "Tamrisk"}).status, 0);
  EXPECT_GE(DeviceOk({"clock"}), clock) << "the clock went back";
  EXPECT_EQ(ReadFile(support::kCellList), list);
  EXPECT_NE(StatusLine("timed"), "") << "the launch is kept";
  const std::vector<std::string> after = LogLines();
  ASSERT_GE(after.size(), log.size());
  EXPECT_TRUE(std::equal(log.begin(), log.end(), after.begin())) << "the log is kept";
}

INSTANTIATE_TEST_SUITE_P(Rows, KernelDamageTest,
                         testing::Combine(testing::ValuesIn(kDamages),
                                          testing::Values(Moment::BetweenRuns, Moment::DuringAdvance,
                                                          Moment::DuringDialog, Moment::DuringReplay)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + MomentName(std::get<1>(row.param));
                         });

// Repair changes nothing while programs run on the image: it names them and fails.
using KernelRepairTest = support::DrivenImageTest;

TEST_F(KernelRepairTest, WaitsForNoProgramToRun) {
  DeviceOk({"ril", "init-fails"});
  DeviceOk({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
  DeviceOk({"wake"});  // a pass that waits for the owner at its box
  // The file's header, with its layout's number: the waits change the rest as they go.
  const auto header = [&] { return support::ReadHostFile(Image() / ".device" / "kernel").substr(0, 24); };
  const std::string laidOut = header();
  const support::Outcome refused = Device({"repair"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("a program runs on the image: Tamrisk.exe (process "), std::string::npos) << refused.err;
  EXPECT_EQ(Lines(refused.err).size(), 1u);
  EXPECT_EQ(header(), laidOut) << "laid out afresh under a program";
  DeviceOk({"answer", "ok"});
  EXPECT_EQ(Device({"repair"}).status, 0);
  EXPECT_NE(header(), laidOut);
}

// `status` shows what runs: each program, its windows and its named events.
using KernelStatusTest = support::DrivenImageTest;

TEST_F(KernelStatusTest, ShowsWhatRuns) {
  DeviceOk({"speed", "1e-9"});
  auto dialog = Beside({"run", "Settings"}, "wait 1h\n");
  WaitForLog("Settings.exe SetTimer");
  const std::string process = StatusLine("process");
  ASSERT_TRUE(process.ends_with(" \"Settings.exe\"")) << process;
  const std::string pid = process.substr(8, process.find(' ', 8) - 8);
  EXPECT_EQ(StatusLine("window"), "window " + pid + " \"Dialog\" \"Settings\"");
  EXPECT_EQ(StatusLine("named-event"), "named-event \"TamriskSettings\" holders=1 waiters=0");
  // The same for tools, in the JSON of `status --format json`.
  const std::string json = DeviceOk({"status", "--format", "json"});
  for (const std::string& part :
       {"\"processes\": [\n    {\"pid\": " + pid + ", \"program\": \"Settings.exe\", \"waits_for_owner\": false}\n  ]",
        "\"windows\": [\n    {\"pid\": " + pid + ", \"class\": \"Dialog\", \"title\": \"Settings\"}\n  ]",
        std::string("\"named_events\": [\n    {\"name\": \"TamriskSettings\", \"holders\": 1, \"waiters\": 0}\n  ]")}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

// A file system that has no room left when the kernel's objects are first laid out: the layout
// says so, in a line, and no program later dies of a bus error on pages that cannot be had. The
// store is a tmpfs just big enough for the image, filled up after `init`, in a mount namespace
// of the test's own (where the host allows one).
TEST(KernelRoomTest, AFullStoreSaysSoAtTheLayout) {
  if (support::RunProcess("/usr/bin/unshare", {"--mount", "true"}).status != 0) {
    GTEST_SKIP() << "no mount namespace of our own here";
  }
  const fs::path store = fs::temp_directory_path() / ("tamrisk-full-" + std::to_string(::getpid()));
  fs::create_directories(store);
  uintmax_t programs = 0;
  for (const char* name : {"Tamrisk.exe", "Settings.exe", "WidcommTray.exe"}) {
    programs += fs::file_size(support::DeviceCommand().parent_path() / name);
  }
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(programs / 1024 + 1024) + "k tmpfs \"$1\" || exit 77\n"
      "\"$2\" init \"$1/image\" >/dev/null || exit 78\n"
      "dd if=/dev/zero of=\"$1/fill\" bs=4096 2>/dev/null\n"
      "exec \"$2\" --device \"$1/image\" run Settings </dev/null\n";
  const support::Outcome run = support::RunProcess(
      "/usr/bin/unshare", {"--mount", "/bin/sh", "-c", script, "sh", store.string(), support::DeviceCommand().string()});
  fs::remove_all(store);
  if (run.status == 77) GTEST_SKIP() << "no tmpfs may be mounted here";
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "tamrisk: no room for the device's kernel objects in " + store.string() +
                         "/image/.device: No space left on device\n");
}

// ---- An upgrade ----------------------------------------------------------------------------

// An image that the programs of an older version of the platform ran keeps the kernel file that
// they laid out: its header as theirs (the magic, their version, its size) and as many bytes.
void LayOutAsOlder(const fs::path& kernel, uint32_t version, uintmax_t bytes) {
  fs::resize_file(kernel, 0);
  fs::resize_file(kernel, bytes);
  const struct {
    uint32_t magic;
    uint32_t version;
    uint64_t size;
  } header{device::kernel::kMagic, version, bytes};
  std::fstream file(kernel, std::ios::in | std::ios::out | std::ios::binary);
  file.write(reinterpret_cast<const char*>(&header), sizeof header);
}

using KernelUpgradeTest = support::DrivenImageTest;

// Upgraded (its programs installed anew, as a build installs them on its default device), the
// image runs its next pass with no repair: the first to meet the older file lays it out afresh,
// and the pass's start is numbered past every start that the log names.
TEST_F(KernelUpgradeTest, AnImageWithAnOlderAreaRunsAPassWithNoRepair) {
  struct Row {
    const char* name;
    uint32_t version;
    uintmax_t bytes;
  };
  const Row rows[] = {
      {.name = "the layout before this one", .version = device::kernel::kVersion - 1, .bytes = 229376},
      {.name = "the kernel of one room", .version = 2, .bytes = 159744},
  };
  DeviceOk({"clock", "2026-12-22T07:00:00"});
  WriteFile(support::kCellList, "4711\n");
  DeviceOk({"run", "Settings"}, "toggle 1006\nmenu 104\nanswer ok\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint64_t highest = 0;
    for (const auto& line : LogRecords()) highest = std::max(highest, line.process);
    const size_t passes = PassLines().size();
    LayOutAsOlder(Image() / ".device" / "kernel", row.version, row.bytes);

    DeviceOk({"install"});
    DeviceOk({"advance", "10m"});
    const auto after = PassLines();
    ASSERT_EQ(after.size(), passes + 1);
    EXPECT_NE(after.back().find("timed"), std::string::npos) << after.back();
    const auto records = LogRecords();
    const auto start = std::find_if(records.rbegin(), records.rend(), [](const support::LoggedLine& line) {
      return line.program == "Tamrisk.exe" && line.text == "start";
    });
    ASSERT_NE(start, records.rend());
    EXPECT_GT(start->process, highest) << "a number given again";
    EXPECT_EQ(fs::file_size(Image() / ".device" / "kernel"), sizeof(device::kernel::Area));
  }
}

// ---- Capacity ------------------------------------------------------------------------------

using KernelCapacityTest = support::DrivenImageTest;

// The device shows 16 boxes: a 17th pass whose RIL fails shows none, is told so by MessageBoxW,
// and goes on to arm its next launch; `status`, `passes` and the log agree.
TEST_F(KernelCapacityTest, APassBeyondTheBoxesShowsNoneAndGoesOn) {
  DeviceOk({"ril", "init-fails"});
  for (int i = 1; i <= 17; ++i) {
    WriteFile("\\Windows\\StartUp\\T" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lnk",
              support::kShortcutText);
  }
  DeviceOk({"boot"});
  const auto status = Status();
  EXPECT_EQ(CountContaining(status, "box \"Tamrisk.exe\""), 16u);
  EXPECT_EQ(CountContaining(status, "\"Tamrisk.exe\" waits for the owner"), 16u);
  const auto passes = PassLines();
  ASSERT_EQ(passes.size(), 17u);
  EXPECT_EQ(CountContaining(passes, "waiting"), 16u);
  EXPECT_EQ(CountContaining(passes, "box"), 16u);
  EXPECT_NE(passes.back().find("from \"T17.lnk\""), std::string::npos) << passes.back();
  EXPECT_EQ(passes.back().find("box"), std::string::npos) << passes.back();
  EXPECT_EQ(passes.back().find("running"), std::string::npos) << passes.back();
  const auto calls = LogCalls();
  EXPECT_EQ(CountContaining(calls, "Tamrisk.exe box up \"Error!\" \"RIL_Initialize failed.\" ok"), 16u)
      << "the box that never came up has no line of its coming up";
  EXPECT_EQ(CountContaining(calls, "MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 0 (no room for another box)"),
            1u);
  for (int i = 0; i < 16; ++i) DeviceOk({"answer", "ok"});
  EXPECT_EQ(CountContaining(Status(), "box "), 0u);
  EXPECT_EQ(CountContaining(LogCalls(), "device box answered ok by device answer for Tamrisk.exe"), 16u);
}

// The device keeps 32 top-level windows: with them all taken, the settings dialog cannot open
// and says so in the log, and the stack's tray cannot start, in a line.
TEST_F(KernelCapacityTest, NoWindowIsMadeBeyondTheWindows) {
  const auto image = device::Image::Open(Image());
  device::Program::AttachTo(*image, u"\\Program Files\\Tamrisk\\Filler.exe");
  for (int i = 0; i < 32; ++i) ASSERT_NE(image->KernelOf()->AddWindow(u"Filler", u"", false), 0u) << i;
  EXPECT_EQ(CountContaining(Status(), "window "), 32u);
  const support::Outcome dialog = Device({"run", "Settings"}, "show\n");
  EXPECT_EQ(dialog.status, 255) << "the dialog's -1";
  EXPECT_EQ(dialog.out, "");
  EXPECT_EQ(CountContaining(LogCalls(), "DialogBoxIndirectParamW \"Settings\" -> -1 (no room for another window)"), 1u);
  const support::Outcome stack = Device({"stack", "widcomm"});
  EXPECT_EQ(stack.status, 1);
  EXPECT_EQ(stack.err, "tamrisk: the WIDCOMM stack cannot start: its tray ended before its window came up\n");
  device::Program::Detach();
}

}  // namespace
