// The owner's scenarios on both runtimes: each row runs on a stand-in image and on a Wine image of
// the same starting state, and what the owner can see must be the same on both, but for the
// documented differences that the row names. What is compared: the programs' output and exit
// statuses, the log (its times where the clock stands or a driver holds it, and its process
// numbers mapped), `tamrisk passes`, `tamrisk status`, and the bytes of the list and the shortcut.
//
// One file of some 730 lines: the table of rows is most of it, and the runner of a row on either
// runtime, the normalising of what each shows and the comparison serve only that table.
//
// Wine images need the desktop build (scripts/desktop), Wine and Xvfb: without them the rows are
// skipped, unless TAMRISK_WINE_REQUIRED is set, as scripts/conformance sets it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "device/kernel/console.h"
#include "device/log.h"
#include "differences.h"
#include "driven_image_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using conformance::Difference;

constexpr const char* kCellList = "\\Program Files\\Tamrisk\\cells.cfg";
constexpr const char* kCardCellList = "\\Storage Card\\Program Files\\Tamrisk\\cells.cfg";
constexpr const char* kShortcut = "\\Windows\\StartUp\\Tamrisk.lnk";
constexpr const char* kShortcutText = "36#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";
constexpr const char* kSettingsUp = "Settings.exe CeRunAppAtTime";

// What the owner does: a device command to its end with its input, or beside the rest with its
// input held open until a later step joins it, once the log shows that it is ready.
struct Step {
  std::vector<std::string> command;
  std::string input;
  enum class How { Run, Beside, Join } how = How::Run;
  // Beside: a fragment of the log line that says the program is ready, as "PROGRAM TEXT", the
  // start's number left out.
  std::string readyWhen;
};

Step Run(std::vector<std::string> command, std::string input = {}) {
  return {std::move(command), std::move(input), Step::How::Run, {}};
}
Step Beside(std::vector<std::string> command, std::string input, std::string readyWhen) {
  return {std::move(command), std::move(input), Step::How::Beside, std::move(readyWhen)};
}
Step Join() { return {{}, {}, Step::How::Join, {}}; }

struct Scenario {
  const char* name;
  std::vector<std::string> init;  // what `tamrisk init` is given besides the image
  std::vector<Step> steps;        // after the starting state of every row
  // Files of the image before the steps, by device path; a folder where the bytes are nullopt.
  std::map<std::string, std::optional<std::string>> files = {{kCellList, "12\n"}};
  // Folders that `tamrisk init` lays out and the owner removed before the steps, by device path.
  std::vector<std::string> removed = {};
  // The clock runs on its own in some step: the log's and the passes' times differ by the host's
  // pace, and are not compared; neither is the clock's status.
  bool clockRuns = false;
  // The documented differences the row meets, by name.
  std::vector<std::string> differences = {};
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The starting state of every row: a clock that all but stands, the listed cell 12 served, the
// radio on, the utility library's stack, a RIL that answers at once.
const std::vector<std::vector<std::string>> kStartingState = {
    {"clock", "2026-12-22T10:00:00"}, {"speed", "1e-9"}, {"cell", "12"}, {"radio", "on"}};

// A pass by hand, which arms the next, and the next, launched by the device.
std::vector<Step> TwoPasses(std::vector<std::vector<std::string>> before = {}) {
  std::vector<Step> steps;
  for (auto& setting : before) steps.push_back(Run(std::move(setting)));
  steps.push_back(Run({"run", "Tamrisk"}));
  steps.push_back(Run({"advance", "10m"}));
  return steps;
}

// The same when the pass shows a box: by hand the script's end answers it; launched, it waits for
// the owner, who answers it.
std::vector<Step> TwoPassesWithBoxes(std::vector<std::vector<std::string>> before) {
  std::vector<Step> steps = TwoPasses(std::move(before));
  steps.push_back(Run({"answer", "ok"}));
  return steps;
}

const std::string kAddAndSave = "click 1001\nmenu 104\nanswer ok\n";
const std::string kEnableAndSave = "toggle 1006\nmenu 104\nanswer ok\n";

// A row names only the fields it sets; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Scenario kScenarios[] = {
    // The switcher on each stack, the radio on and off, the cell listed, unlisted and none.
    {.name = "ListedCellTurnsTheRadioOff", .steps = TwoPasses()},
    {.name = "UnlistedCellTurnsTheRadioOn", .steps = TwoPasses({{"cell", "7"}, {"radio", "off"}})},
    {.name = "RadioAlreadyOffIsOnlyAsked", .steps = TwoPasses({{"radio", "off"}})},
    {.name = "NoCellLeavesTheRadioAlone", .steps = TwoPasses({{"cell", "0"}})},
    {.name = "WidcommTraySwitchesTheRadioOff", .steps = TwoPasses({{"stack", "widcomm"}})},
    {.name = "WidcommTraySwitchesTheRadioOn",
     .steps = TwoPasses({{"stack", "widcomm"}, {"cell", "7"}, {"radio", "off"}})},
    {.name = "WidcommTrayRefusesItsCommands", .steps = TwoPasses({{"stack", "widcomm-refuses"}})},
    {.name = "UnreadableRadioModeCountsAsOff", .steps = TwoPasses({{"stack", "bthutil-read-fails"}})},
    {.name = "DiscoverableRadioCountsAsOn", .steps = TwoPasses({{"radio", "discoverable"}})},
    {.name = "SwitchThatTimesOutLeavesTheRadio", .steps = TwoPasses({{"stack", "bthutil-set-times-out"}})},
    {.name = "WidcommTrayAnswersTheOwnersStatus", .steps = TwoPasses({{"stack", "widcomm", "--status", "2"}})},
    // The switcher on each of the RIL's modes; a silent RIL costs the launched pass a minute of
    // device time, and no real time.
    {.name = "RilThatCannotStartShowsABox", .steps = TwoPassesWithBoxes({{"ril", "init-fails"}})},
    {.name = "RilThatRefusesShowsABox", .steps = TwoPassesWithBoxes({{"ril", "refuses"}})},
    {.name = "RilNotReadyIsReleasedAndShowsABox", .steps = TwoPassesWithBoxes({{"ril", "not-ready"}})},
    {.name = "SilentRilCostsTheLaunchedPassAMinute",
     .steps = {Run({"run", "Tamrisk"}), Run({"ril", "silent"}), Run({"advance", "10m"})}},
    {.name = "RilErrorGivesNoCell", .steps = TwoPasses({{"ril", "error"}})},
    {.name = "ShortAnswerGivesNoCell", .steps = TwoPasses({{"ril", "short"}})},
    {.name = "EarlyAnswerIsTaken", .steps = TwoPasses({{"ril", "early"}})},
    {.name = "DelayedAnswerComesOnDeviceTime",
     .steps = {Run({"run", "Tamrisk"}), Run({"ril", "answer", "--delay", "30s"}), Run({"advance", "10m"})}},
    // A boot, with either stack, and a wake-up.
    {.name = "BootRunsTheStartupShortcut",
     .steps = {Run({"boot"})},
     .files = {{kCellList, "12\n"}, {kShortcut, kShortcutText}}},
    {.name = "BootStartsTheWidcommTray",
     .steps = {Run({"stack", "widcomm"}), Run({"boot"})},
     .files = {{kCellList, "12\n"}, {kShortcut, kShortcutText}}},
    {.name = "WakeUpRunsTheRegisteredSwitcher",
     .steps = {Run({"run", "Settings"}, kEnableAndSave), Run({"wake"}), Run({"wake"})}},
    // The settings program's commands.
    {.name = "AddTakesItsSortedPlace",
     .steps = {Run({"run", "Settings"}, "show\nclick 1001\nshow\n")},
     .files = {{kCellList, "100\n99\n7\n"}}},
    {.name = "DeleteAsksFirst",
     .steps = {Run({"run", "Settings"}, "select 1003 1\nclick 1004\nanswer no\nshow\nclick 1004\nanswer yes\nshow\n")},
     .files = {{kCellList, "12\n7\n99\n"}}},
    // A tap gives its control the focus before it acts, on Wine's dialog as on the stand-in's.
    {.name = "ATapTakesTheFocus",
     .steps = {Run({"run", "Settings"}, "show\nselect 1003 1\nshow\ntoggle 1006\nshow\n")},
     .files = {{kCellList, "12\n7\n99\n"}}},
    {.name = "SaveWritesTheList", .steps = {Run({"cell", "12345"}), Run({"run", "Settings"}, kAddAndSave)}},
    {.name = "EnableMakesTheShortcutAndArmsTheLaunches", .steps = {Run({"run", "Settings"}, kEnableAndSave)}},
    {.name = "DisableDeletesTheShortcutAndClearsTheLaunches",
     .steps = {Run({"run", "Settings"}, kEnableAndSave), Run({"run", "Settings"}, "show\n" + kEnableAndSave)}},
    {.name = "RefreshShowsTheNewCell",
     .steps = {Run({"speed", "10"}), Beside({"run", "Settings"}, "wait 15s\nshow\n", kSettingsUp), Run({"cell", "777"}),
               Join()},
     .clockRuns = true},
    {.name = "SecondInstanceBringsTheFirstForward",
     .steps = {Beside({"run", "Settings"}, "show\n", kSettingsUp), Run({"run", "Settings"}, "show\n"), Join()},
     .differences = {"the dialog's class"}},
    {.name = "FailedSaveKeepsTheOldList",
     .steps = {Run({"run", "Settings"}, "show\nclick 1001\ntoggle 1006\nmenu 104\nanswer ok\n")},
     .files = {{kCellList, std::nullopt}}},
    {.name = "SaveOnTheCardReplacesByRenames",
     .init = {"--on-card"},
     .steps = {Run({"run", "Settings"}, kAddAndSave), Run({"cell", "7"}), Run({"run", "Settings"}, kAddAndSave),
               Run({"run", "Tamrisk"})},
     .files = {}},
    // The phone's other answers that the settings program meets: a shell that fails the dialog's
    // set-up, no Startup folder, and failures that all answer one other code, on the card too.
    {.name = "MenuBarThatFailsEndsTheDialog", .steps = {Run({"shell", "menubar-fails"}), Run({"run", "Settings"})}},
    {.name = "DialogSetUpThatFailsEndsIt", .steps = {Run({"shell", "init-dialog-fails"}), Run({"run", "Settings"})}},
    {.name = "NoStartupFolderGetsNoShortcut",
     .steps = {Run({"run", "Settings"}, "show\n" + kEnableAndSave)},
     .removed = {"\\Windows\\StartUp"}},
    {.name = "SaveOnOtherCodesWritesTheFirstList",
     .steps = {Run({"errors", "other"}), Run({"run", "Settings"}, kAddAndSave)},
     .files = {}},
    {.name = "FailedSaveOnOtherCodesKeepsTheOldList",
     .steps = {Run({"errors", "other"}),
               Run({"run", "Settings"}, "show\nclick 1001\ntoggle 1006\nmenu 104\nanswer ok\n")},
     .files = {{kCellList, std::nullopt}}},
    {.name = "CardSavesOnOtherCodesReplaceByRenames",
     .init = {"--on-card"},
     .steps = {Run({"errors", "other"}), Run({"run", "Settings"}, kAddAndSave), Run({"cell", "7"}),
               Run({"run", "Settings"}, kAddAndSave)},
     .files = {}},
    // A replayed box, which the route answers.
    {.name = "RouteAnswersTheBox",
     .steps = {Run({"run", "Tamrisk"}), Run({"replay", TAMRISK_CONFORMANCE_DIR "/boxes.route"}), Run({"passes"})}},
    // The commuter's day, as the README's replay plays it: home and the office listed and saved.
    {.name = "CommutersDayReplayed",
     .steps = {Run({"clock", "2026-12-22T07:00:00"}), Run({"run", "Settings"}, kEnableAndSave),
               Run({"replay", TAMRISK_EXAMPLES "/commute.route"})},
     .files = {{kCellList, "4711\n356\n"}}},
};
#pragma GCC diagnostic pop

// ---- The two runtimes --------------------------------------------------------------------------

// A device command beside the test, whose standard input stays open until it is joined.
class Held {
 public:
  Held(const std::vector<std::string>& words, const std::string& input, const fs::path& output) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {support::DeviceCommand().string()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> pointers;
    for (auto& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const std::string out = output.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(file, STDOUT_FILENO);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(in[0]);
    in_ = in[1];
    if (!input.empty() && ::write(in_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      throw std::runtime_error("the held input could not be written");
    }
  }
  ~Held() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !joined_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // Ends its input and waits for its end: its exit status.
  int Join() {
    ::close(std::exchange(in_, -1));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    joined_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  bool joined_ = false;
};

// What the owner can see of a runtime once a row has run on it, a line each, each saying what it
// is from: the steps' output and exit statuses, the log, the passes, the status and the files.
class Device {
 public:
  Device(const fs::path& folder, bool wine, const Scenario& scenario) : image_(folder / (wine ? "wine" : "stand-in")) {
    std::vector<std::string> init = {"init", image_.string()};
    if (wine) init.insert(init.end(), {"--runtime", "wine"});
    init.insert(init.end(), scenario.init.begin(), scenario.init.end());
    const support::Outcome made = support::RunProcess(support::DeviceCommand(), init);
    if (made.status != 0) throw std::runtime_error("tamrisk init: " + made.err);
    for (const auto& setting : kStartingState) Command(setting);
    for (const auto& [path, bytes] : scenario.files) Place(path, bytes);
    for (const auto& path : scenario.removed) fs::remove_all(Host(path));
  }

  ~Device() {
    if (auto image = device::Image::Open(image_); image && image->ConsoleOf()) image->ConsoleOf()->EndPrograms();
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void Play(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      switch (step.how) {
        case Step::How::Run: {
          const support::Outcome outcome = Command(step.command, step.input);
          Record(i, outcome.status, outcome.out);
          break;
        }
        case Step::How::Beside:
          held_.emplace_back(i, std::make_unique<Held>(Words(step.command), step.input, HeldOutput(i)));
          WaitForLog(step.readyWhen);
          break;
        case Step::How::Join: {
          auto [index, held] = std::move(held_.back());
          held_.pop_back();
          const int status = held->Join();
          Record(index, status, support::ReadHostFile(HeldOutput(index)));
          break;
        }
      }
    }
  }

  std::vector<std::string> Seen(bool clockRuns) {
    std::vector<std::string> seen = steps_;
    for (const auto& line : Normalised(support::Lines(Command({"log"}).out), clockRuns)) seen.push_back("log: " + line);
    for (const auto& line : support::Lines(Command({"passes"}).out))
      seen.push_back("passes: " + Timeless(line, clockRuns));
    for (const auto& line : HostIdsMapped(support::Lines(Command({"status"}).out))) {
      if (clockRuns && line.starts_with("clock ")) continue;
      seen.push_back("status: " + Timeless(line, clockRuns));
    }
    for (const char* path : {kCellList, kCardCellList, kShortcut}) {
      const fs::path host = Host(path);
      if (fs::exists(host))
        seen.push_back("file: " + std::string(path) + " " + device::Quote(support::ReadHostFile(host)));
    }
    return seen;
  }

 private:
  std::vector<std::string> Words(const std::vector<std::string>& command) const {
    std::vector<std::string> words = {"--device", image_.string()};
    words.insert(words.end(), command.begin(), command.end());
    return words;
  }

  support::Outcome Command(const std::vector<std::string>& command, const std::string& input = {}) {
    return support::RunProcess(support::DeviceCommand(), Words(command), input);
  }

  fs::path Host(const std::string& devicePath) const {
    return device::Image::Open(image_)->HostPath(device::ToUtf16(devicePath)).value();
  }

  void Place(const std::string& devicePath, const std::optional<std::string>& bytes) {
    const fs::path host = Host(devicePath);
    fs::create_directories(host.parent_path());
    if (bytes) {
      support::WriteHostFile(host, *bytes);
    } else {
      fs::create_directories(host);
    }
  }

  fs::path HeldOutput(size_t step) const {
    return image_.parent_path() / (image_.filename().string() + "." + std::to_string(step));
  }

  void Record(size_t step, int status, const std::string& out) {
    const std::string number = std::to_string(step + 1);
    for (const auto& line : support::Lines(out)) steps_.push_back("out: " + number + ": " + line);
    steps_.push_back("exit: " + number + ": " + std::to_string(status));
  }

  void WaitForLog(const std::string& fragment) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& text : support::Lines(Command({"log"}).out)) {
        const auto line = device::ParseLogLine(text);
        if (line && (line->process.program + " " + std::string(line->text)).find(fragment) != std::string::npos) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("the log never showed " + fragment);
  }

  // The log as both runtimes can give it alike: the numbers of the starts that its lines name
  // (the programs' and the device command's own), and the numbers in the names of the lists that
  // a save writes, in the order they come; the times only where the clock did not run by itself.
  static std::vector<std::string> Normalised(const std::vector<std::string>& log, bool clockRuns) {
    static const std::regex numbered(R"((\[|cells\.cfg\.)([0-9]+))");
    std::map<std::string, std::string> mapped;
    std::vector<std::string> lines;
    for (const auto& line : log) {
      std::string out;
      auto from = line.cbegin();
      for (std::sregex_iterator it(line.begin(), line.end(), numbered), end; it != end; ++it) {
        const std::string kind = (*it)[1];
        const std::string number = (*it)[2];
        auto [place, added] = mapped.emplace(kind + number, "");
        if (added) {
          const auto same =
              std::count_if(mapped.begin(), mapped.end(), [&](const auto& m) { return m.first.starts_with(kind); });
          place->second = "#" + std::to_string(same);
        }
        out.append(from, (*it)[0].first);
        out += kind + place->second;
        from = (*it)[0].second;
      }
      out.append(from, line.cend());
      lines.push_back(Timeless(out, clockRuns));
    }
    return lines;
  }

  // The status with the host's process ids of its programs and windows as the order they come
  // in: no two runs have the same.
  static std::vector<std::string> HostIdsMapped(const std::vector<std::string>& status) {
    static const std::regex owned(R"(^(process|window) ([0-9]+) )");
    std::map<std::string, std::string> mapped;
    std::vector<std::string> lines;
    for (const auto& line : status) {
      std::smatch match;
      if (!std::regex_search(line, match, owned)) {
        lines.push_back(line);
        continue;
      }
      const auto [place, added] = mapped.emplace(match[2], "pid#" + std::to_string(mapped.size() + 1));
      lines.push_back(std::string(match[1]) + " " + place->second + " " + std::string(match.suffix()));
    }
    return lines;
  }

  // The line with each device time in it as TIME, where the clock ran by itself.
  static std::string Timeless(const std::string& line, bool clockRuns) {
    if (!clockRuns) return line;
    static const std::regex time(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2})?)");
    return std::regex_replace(line, time, "TIME");
  }

  fs::path image_;
  std::vector<std::string> steps_;
  std::vector<std::pair<size_t, std::unique_ptr<Held>>> held_;
};

// ---- The comparison ----------------------------------------------------------------------------

// Where the two sides part: the stand-in's lines and the desktop's in their place.
struct Hunk {
  std::vector<std::string> phone;
  std::vector<std::string> desktop;
};

// The hunks of a line diff, by the longest common subsequence.
std::vector<Hunk> Diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> common(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<Hunk> hunks;
  Hunk open;
  const auto close = [&] {
    if (!open.phone.empty() || !open.desktop.empty()) hunks.push_back(open);
    open = {};
  };
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      close();
      ++i;
      ++j;
    } else if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
      open.phone.push_back(a[i++]);
    } else {
      open.desktop.push_back(b[j++]);
    }
  }
  close();
  return hunks;
}

// The same but for the hunks that the row's differences are: each must be seen, and each must
// say where the phone's answer is documented.
testing::AssertionResult SameButListed(const std::vector<std::string>& standIn, const std::vector<std::string>& desktop,
                                       const std::vector<Difference>& expected) {
  std::string faults;
  std::vector<int> seen(expected.size(), 0);
  for (const Hunk& hunk : Diff(standIn, desktop)) {
    bool listed = false;
    for (size_t d = 0; d < expected.size(); ++d) {
      if (hunk.phone == expected[d].phone && hunk.desktop == expected[d].desktop) {
        ++seen[d];
        listed = true;
      }
    }
    if (listed) continue;
    faults += "a difference that is not the row's:\n";
    for (const auto& line : hunk.phone) faults += "  stand-in: " + line + "\n";
    for (const auto& line : hunk.desktop) faults += "  desktop:  " + line + "\n";
  }
  for (size_t d = 0; d < expected.size(); ++d) {
    if (seen[d] == 0) faults += "the row's difference \"" + expected[d].name + "\" is not seen\n";
    if (expected[d].documented.empty())
      faults += "the difference \"" + expected[d].name + "\" names no documentation\n";
  }
  if (faults.empty()) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure() << faults << "the stand-in's lines:\n";
  for (const auto& line : standIn) failure << "  " << line << "\n";
  return failure;
}

std::vector<Difference> ScenarioDifferences() {
  std::vector<Difference> differences;
  for (const Difference& listed :
       conformance::ParseDifferences(support::ReadHostFile(fs::path(TAMRISK_CONFORMANCE_DIR) / "differences.txt"))) {
    const Difference part = conformance::PartOf(listed, true);
    if (!part.phone.empty() || !part.desktop.empty()) differences.push_back(part);
  }
  return differences;
}

// Why this host cannot run a Wine image, or nothing when it can.
std::optional<std::string> WineMissing(const fs::path& folder) {
  if (!std::getenv("PATH")) return "no PATH";
  const support::Outcome made =
      support::RunProcess(support::DeviceCommand(), {"init", (folder / "probe").string(), "--runtime", "wine"});
  if (made.status != 0) return made.err;
  for (const char* program : {"wine64", "Xvfb"}) {
    const bool found = support::RunProcess("/usr/bin/which", {program}).status == 0 ||
                       (std::string(program) == "wine64" && fs::exists("/usr/lib/wine/wine64"));
    if (!found) return std::string("no ") + program;
  }
  return std::nullopt;
}

// A folder of the test's own, where a Wine image can run.
class WineFolder {
 protected:
  void MakeFolder() {
    std::random_device random;
    folder_ =
        fs::temp_directory_path() / ("tamrisk-twins-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(folder_);
    if (const auto missing = WineMissing(folder_)) {
      if (std::getenv("TAMRISK_WINE_REQUIRED")) FAIL() << "a Wine image cannot run here: " << *missing;
      GTEST_SKIP() << "a Wine image cannot run here: " << *missing;
    }
  }
  void RemoveFolder(bool failed) {
    std::error_code ignored;
    if (!failed) fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

class ScenarioTest : public testing::TestWithParam<Scenario>, protected WineFolder {
 protected:
  void SetUp() override { MakeFolder(); }
  void TearDown() override { RemoveFolder(HasFailure()); }
};

TEST_P(ScenarioTest, IsTheSameOnBothRuntimes) {
  const Scenario& scenario = GetParam();
  const auto play = [&](bool wine) {
    Device device(folder_, wine, scenario);
    device.Play(scenario.steps);
    return device.Seen(scenario.clockRuns);
  };
  auto desktop = std::async(std::launch::async, play, true);
  const std::vector<std::string> standIn = play(false);
  std::vector<Difference> expected;
  for (const Difference& listed : ScenarioDifferences()) {
    if (std::find(scenario.differences.begin(), scenario.differences.end(), listed.name) !=
        scenario.differences.end()) {
      expected.push_back(listed);
    }
  }
  EXPECT_EQ(expected.size(), scenario.differences.size()) << "a difference the row names is not listed";
  EXPECT_TRUE(SameButListed(standIn, desktop.get(), expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

// ---- The Wine session of an image ---------------------------------------------------------------

class WineSessionTest : public testing::Test, protected WineFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    image_ = folder_ / "phone";
  }
  void TearDown() override { RemoveFolder(HasFailure()); }

  support::Outcome Device(const std::vector<std::string>& command) {
    std::vector<std::string> words = {"--device", image_.string()};
    words.insert(words.end(), command.begin(), command.end());
    return support::RunProcess(support::DeviceCommand(), words);
  }

  // The X display of the image's session, from its record.
  std::string Display() const {
    std::string pid, start, display;
    std::istringstream(support::ReadHostFile(image_ / ".device" / "wine" / "session")) >> pid >> start >> display;
    return display;
  }

  // How many processes run on the image's Wine prefix (its server among them), and whether the
  // session's virtual screen takes connections.
  struct Session {
    size_t wineProcesses = 0;
    bool screen = false;
  };
  Session Running(const std::string& display) const {
    Session session;
    const std::string variable = "WINEPREFIX=" + (image_ / ".device" / "wine" / "prefix").string();
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      std::istringstream environment(support::ReadHostFile(process.path() / "environ"));
      for (std::string entry; std::getline(environment, entry, '\0');) session.wineProcesses += entry == variable;
    }
    session.screen = fs::exists("/tmp/.X11-unix/X" + display.substr(1));
    return session;
  }

  // A new image whose program runs on for good, the WIDCOMM stack's tray, which keeps its session
  // up: the session's display.
  void StartTheTray(std::string& display) {
    ASSERT_EQ(support::RunProcess(support::DeviceCommand(), {"init", image_.string(), "--runtime", "wine"}).status, 0);
    ASSERT_EQ(Device({"stack", "widcomm"}).status, 0);
    display = Display();
    std::this_thread::sleep_for(3s);
    ASSERT_GT(Running(display).wineProcesses, 0u) << "the tray keeps the session up";
  }

  // How long the session took to be gone, looked at every 50 ms for at most the patience.
  std::optional<std::chrono::milliseconds> GoneWithin(const std::string& display, std::chrono::milliseconds patience) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < patience) {
      const Session now = Running(display);
      if (now.wineProcesses == 0 && !now.screen) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  fs::path image_;
};

// The Wine server and the virtual screen of an image run while it has programs running, serve the
// programs that follow each other closely, and end a moment after the last.
TEST_F(WineSessionTest, EndsAMomentAfterTheImagesLastProgram) {
  ASSERT_EQ(support::RunProcess(support::DeviceCommand(), {"init", image_.string(), "--runtime", "wine"}).status, 0);
  ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
  const std::string display = Display();
  ASSERT_FALSE(display.empty());
  const Session after = Running(display);
  EXPECT_GT(after.wineProcesses, 0u) << "Wine's server waits for the next program";
  EXPECT_TRUE(after.screen);
  ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
  EXPECT_EQ(Display(), display) << "a program that follows starts on the same session";
  const auto gone = GoneWithin(display, 10s);
  ASSERT_TRUE(gone.has_value()) << "the session outlived its programs";
  EXPECT_GE(*gone, 1s) << "the session stays a moment for the next program";
}

// The device's halt ends the image's programs and its session with them, at once: no moment
// waited for a next program, whether the halt ended the last program or none was left.
TEST_F(WineSessionTest, EndsWithTheHalt) {
  std::string display;
  ASSERT_NO_FATAL_FAILURE(StartTheTray(display));
  const support::Outcome halted = Device({"halt"});
  ASSERT_EQ(halted.status, 0) << halted.err;
  EXPECT_NE(halted.out.find("WidcommTray.exe"), std::string::npos) << halted.out;
  const Session after = Running(display);
  EXPECT_EQ(after.wineProcesses, 0u) << "Wine's processes outlived the halt";
  EXPECT_FALSE(after.screen) << "the virtual screen outlived the halt";

  ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
  ASSERT_GT(Running(Display()).wineProcesses, 0u) << "the session waits for the next program";
  const std::string next = Display();
  const support::Outcome idle = Device({"halt"});
  ASSERT_EQ(idle.status, 0) << idle.err;
  EXPECT_EQ(idle.out, "") << "no program was left to end";
  const Session idleAfter = Running(next);
  EXPECT_EQ(idleAfter.wineProcesses, 0u);
  EXPECT_FALSE(idleAfter.screen);
}

// A program that runs on for good (the WIDCOMM stack's tray) keeps the session up; deleting the
// image ends the session, the tray and Wine's processes within a moment.
TEST_F(WineSessionTest, EndsWithinAMomentWhenTheImageIsDeleted) {
  std::string display;
  ASSERT_NO_FATAL_FAILURE(StartTheTray(display));
  fs::remove_all(image_);
  const auto gone = GoneWithin(display, 5s);
  ASSERT_TRUE(gone.has_value()) << "the session outlived its image";
  EXPECT_LT(*gone, 2s);
}

// The removal of an image may take its kernel's file before its folder: the session, which
// finds the kernel gone at its next look, still ends Wine's processes and its screen.
TEST_F(WineSessionTest, EndsWhenTheImagesKernelGoesFirst) {
  std::string display;
  ASSERT_NO_FATAL_FAILURE(StartTheTray(display));
  fs::remove(image_ / ".device" / "kernel");
  std::this_thread::sleep_for(500ms);
  fs::remove_all(image_);
  ASSERT_TRUE(GoneWithin(display, 5s).has_value()) << "the session outlived its image";
}

// Every difference that the scenarios' part of differences.txt lists is one that a row meets.
TEST(ScenarioDifferences, EachIsARowsAndDocumented) {
  for (const Difference& listed : ScenarioDifferences()) {
    SCOPED_TRACE(listed.name);
    EXPECT_FALSE(listed.documented.empty());
    EXPECT_TRUE(std::any_of(std::begin(kScenarios), std::end(kScenarios), [&](const Scenario& row) {
      return std::find(row.differences.begin(), row.differences.end(), listed.name) != row.differences.end();
    })) << "no row meets it";
  }
}

// The comparison's own contract: the row's differences and nothing else, each seen.
TEST(ScenarioComparison, AcceptsOnlyTheRowsDifferences) {
  const std::vector<Difference> row = {{"class", {"log: found"}, {"log: none"}, "the phone's manual"}};
  struct Case {
    const char* name;
    std::vector<std::string> standIn;
    std::vector<std::string> desktop;
    bool same;
  };
  const Case cases[] = {
      {"the row's difference", {"log: a", "log: found", "log: b"}, {"log: a", "log: none", "log: b"}, true},
      {"another difference besides", {"log: a", "log: found"}, {"log: x", "log: none"}, false},
      {"the row's difference not seen", {"log: a"}, {"log: a"}, false},
      {"a line more on the desktop", {"log: found"}, {"log: none", "log: z"}, false},
      // The stand-in answering as the desktop is a difference from the phone's answer.
      {"the stand-in answers as the desktop", {"log: none"}, {"log: none"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(SameButListed(c.standIn, c.desktop, row)), c.same);
  }
}

}  // namespace
