// The phone's screen in a terminal, used as its owner uses it: `tamrisk run` in a real terminal
// (tmux), keys typed into it, and the screen read back as text.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "device/device.h"
#include "driven_image_test.h"

namespace {

namespace fs = std::filesystem;
using support::CountContaining;
using support::kCellList;
using support::kShortcut;
using support::kShortcutText;
using support::Lines;

// Long enough for a sanitizer build on a busy machine; a screen that is right comes in far less.
constexpr auto kPatience = std::chrono::seconds(15);

std::optional<fs::path> Tmux() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The terminal description that the programs are given: tmux's own, where the machine has it.
std::string TerminalType() {
  for (const char* folder : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    if (fs::exists(fs::path(folder) / "t" / "tmux-256color")) return "tmux-256color";
  }
  return "screen";
}

// The process that runs the image's program of that file name, found by its executable.
std::optional<pid_t> ProgramProcess(const fs::path& executable) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(executable, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == wanted) return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

class ScreenTest : public support::DrivenImageTest {
 protected:
  void SetUp() override {
    tmux_ = Tmux();
    if (!tmux_) GTEST_SKIP() << "tmux is not installed";
    DrivenImageTest::SetUp();
    DeviceOk({"clock", "2026-12-22T10:00:00"});
    DeviceOk({"cell", "12345"});
    // A server of the test's own, its socket in the test's folder, which goes with the test.
    socket_ = Image().parent_path() / "tmux";
  }

  void TearDown() override {
    if (opened_) RunTmux({"kill-server"});
    DrivenImageTest::TearDown();
  }

  support::Outcome RunTmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", socket_.string(), "-f", "/dev/null", "-u"});
    return support::RunProcess(*tmux_, args);
  }

  // A terminal of the size, running the shell script: the device command, the image and a
  // scratch folder are $DEVICE, $IMAGE and $SCRATCH; Ctrl-C ends the program that runs, not the
  // script, as at a shell's prompt. The script's last line keeps the terminal open.
  void OpenTerminal(const std::string& script, int columns, int rows) {
    // A terminal of its own each time: the server stays up while the earlier ones idle.
    session_ = "phone" + std::to_string(++sessions_);
    const support::Outcome opened =
        RunTmux({"new-session", "-d", "-s", session_, "-x", std::to_string(columns), "-y", std::to_string(rows), "-e",
                 "DEVICE=" + support::DeviceCommand().string(), "-e", "IMAGE=" + Image().string(), "-e",
                 "SCRATCH=" + Image().parent_path().string(), "/bin/sh", "-c",
                 "export TERM=" + TerminalType() + " LANG=C.UTF-8; trap : INT\n" + script + "\nexec sleep 3600"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    opened_ = true;
  }
  void OpenSettings(int columns = 60, int rows = 30) {
    OpenTerminal("\"$DEVICE\" --device \"$IMAGE\" run Settings; echo \"exit status $?\"", columns, rows);
  }

  void Press(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", session_};
    args.insert(args.end(), keys.begin(), keys.end());
    const support::Outcome sent = RunTmux(args);
    ASSERT_EQ(sent.status, 0) << sent.err;
  }

  // A tap of the first button at the terminal's row and column, counted from 0, as an xterm
  // reports it: a press and a release, each ESC [ M, the button and the place plus 32, from 1.
  void Tap(int row, int column) {
    const auto hex = [](int value) {
      char text[3];
      std::snprintf(text, sizeof text, "%02x", value);
      return std::string(text);
    };
    std::vector<std::string> args{"send-keys", "-t", session_, "-H"};
    for (const int button : {0, 3}) {
      const int bytes[] = {0x1b, '[', 'M', 32 + button, 33 + column, 33 + row};
      for (const int byte : bytes) args.push_back(hex(byte));
    }
    const support::Outcome sent = RunTmux(args);
    ASSERT_EQ(sent.status, 0) << sent.err;
  }

  std::string Screen() { return RunTmux({"capture-pane", "-p", "-t", session_}).out; }
  std::string PaneFlags() {
    return RunTmux({"display-message", "-p", "-t", session_,
                    "#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{keypad_flag} #{keypad_cursor_flag}"})
        .out;
  }

  // Polls the screen until it passes the check, so that a test waits no longer than the
  // program takes; fails with the last screen when it never does.
  testing::AssertionResult ScreenComes(const std::string& what, const std::function<bool(const std::string&)>& check) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string screen;
    do {
      screen = Screen();
      if (check(screen)) return testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return testing::AssertionFailure() << "the screen never showed " << what << "; it showed:\n" << screen;
  }
  testing::AssertionResult Shows(const std::string& text) {
    return ScreenComes("\"" + text + "\"",
                       [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }
  testing::AssertionResult StopsShowing(const std::string& text) {
    return ScreenComes("no \"" + text + "\"",
                       [&](const std::string& screen) { return screen.find(text) == std::string::npos; });
  }
  // A row of the screen that holds every fragment, in order.
  testing::AssertionResult ShowsRow(const std::vector<std::string>& fragments) {
    std::string what = "a row with";
    for (const auto& fragment : fragments) what += " \"" + fragment + "\"";
    return ScreenComes(what, [&](const std::string& screen) {
      for (const auto& line : Lines(screen)) {
        size_t at = 0;
        bool all = true;
        for (const auto& fragment : fragments) {
          at = line.find(fragment, at);
          if (at == std::string::npos) {
            all = false;
            break;
          }
          at += fragment.size();
        }
        if (all) return true;
      }
      return false;
    });
  }

  std::optional<fs::path> tmux_;
  fs::path socket_;
  std::string session_;
  int sessions_ = 0;
  bool opened_ = false;
};

// The whole screen, from the template's placements: a 42 x 24 terminal holds the 40 x 22 screen
// and the phone's edge around it.
TEST_F(ScreenTest, OpensTheDialogAsItsTemplateLaysItOutAndFollowsTheCell) {
  WriteFile(kCellList, "99\n100\n");
  OpenSettings(42, 24);

  ASSERT_TRUE(Shows("12345"));
  EXPECT_EQ(Screen(),
            "┌────────────────────────────────────────┐\n"
            "│ Settings                               │\n"
            "│                                        │\n"
            "│  Текущая сота:                  12345  │\n"
            "│                                        │\n"
            "│                     [   Добавить    ]  │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│  Ранее добавленные соты:               │\n"
            "│                                        │\n"
            "│  [100          ▼]   [    Удалить    ]  │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│  [ ] Включить                          │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│  ┌─ О программе ────────────────────┐  │\n"
            "│  │ Tamrisk 1.0                      │  │\n"
            "│  │ Команда Tamrisk                  │  │\n"
            "│  │ tamrisk.example.org              │  │\n"
            "│  └──────────────────────────────────┘  │\n"
            "│                                        │\n"
            "│       Выход             Сохранить      │\n"
            "└────────────────────────────────────────┘\n");

  // The refresh timer runs while the program waits for a key: ten device seconds pass in a
  // tenth of a real one.
  DeviceOk({"speed", "100"});
  DeviceOk({"cell", "777"});
  EXPECT_TRUE(ShowsRow({"│  Текущая сота:", "777  │"}));
}

TEST_F(ScreenTest, AddsTheCurrentCellsAndPicksOneFromTheDropDownList) {
  DeviceOk({"speed", "100"});
  OpenSettings();
  ASSERT_TRUE(ShowsRow({"Текущая сота:", "12345"}));

  Press({"Enter"});  // "Добавить" has the focus from the start
  ASSERT_TRUE(ShowsRow({"[12345", "▼]", "Удалить"}));
  DeviceOk({"cell", "777"});
  ASSERT_TRUE(ShowsRow({"Текущая сота:", "777"}));
  Press({"Enter"});
  ASSERT_TRUE(ShowsRow({"[777", "▼]", "Удалить"}));

  Press({"Tab", "Tab", "F4"});  // past "Удалить" to the list, and open it
  ASSERT_TRUE(ShowsRow({"│12345", "│"}));
  EXPECT_TRUE(ShowsRow({"│777", "│"}));
  Press({"Escape"});  // closes the list without picking
  ASSERT_TRUE(StopsShowing("│12345"));
  EXPECT_TRUE(ShowsRow({"[777", "▼]"}));

  Press({"Space", "Up", "Enter"});
  EXPECT_TRUE(ShowsRow({"[12345", "▼]"}));
  EXPECT_TRUE(StopsShowing("│777"));
}

// Each answer to the question goes to the program as the script's would: no keeps the entry.
TEST_F(ScreenTest, DeletesTheEntryOnlyWhenTheOwnerSaysYes) {
  WriteFile(kCellList, "4711\n");
  OpenSettings();
  ASSERT_TRUE(ShowsRow({"[4711", "▼]", "Удалить"}));
  Press({"Tab"});  // to "Удалить"

  const struct {
    std::string key;
    bool deleted;
  } answers[] = {
      {"n", false},
      {"Escape", false},  // the way out of a question is no
      {"Enter", true},    // the default button is yes
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.key);
    Press({"Enter"});
    ASSERT_TRUE(ShowsRow({"┌─ Удаление ─"}));
    EXPECT_TRUE(ShowsRow({"(?) Удалить эту запись?"}));
    EXPECT_TRUE(ShowsRow({"[ Yes ]  [ No ]"}));
    Press({answer.key});
    ASSERT_TRUE(StopsShowing("Удалить эту запись?"));
    if (answer.deleted) {
      EXPECT_TRUE(StopsShowing("4711"));
    } else {
      EXPECT_TRUE(ShowsRow({"[4711", "▼]"}));
    }
  }
  const auto calls = LogCalls();
  EXPECT_EQ(CountContaining(calls, "MessageBoxW Dialog \"Удалить эту запись?\" \"Удаление\" 0x24 -> 7"), 2u);
  EXPECT_EQ(CountContaining(calls, "MessageBoxW Dialog \"Удалить эту запись?\" \"Удаление\" 0x24 -> 6"), 1u);
  EXPECT_EQ(CountContaining(calls, "Settings.exe box answered no by screen"), 2u);
  EXPECT_EQ(CountContaining(calls, "Settings.exe box answered yes by screen"), 1u);
}

TEST_F(ScreenTest, SavesWithTheRightSoftKey) {
  WriteFile(kCellList, "4711\n");
  OpenSettings();
  ASSERT_TRUE(ShowsRow({"[ ] Включить"}));

  Press({"Tab", "Tab", "Tab", "Space"});  // "Удалить", the list, the check box
  ASSERT_TRUE(ShowsRow({"[x] Включить"}));
  Press({"Enter"});  // Enter presses the check box as Space does
  ASSERT_TRUE(ShowsRow({"[ ] Включить"}));
  Press({"Space", "F2"});
  ASSERT_TRUE(ShowsRow({"┌─ Сообщение ─"}));
  EXPECT_TRUE(ShowsRow({"(i) Настройки сохранены!"}));
  EXPECT_TRUE(ShowsRow({"[ OK ]"}));
  Press({"Enter"});
  ASSERT_TRUE(StopsShowing("Настройки сохранены!"));

  EXPECT_EQ(ReadFile(kCellList), "4711\r\n");
  EXPECT_EQ(ReadFile(kShortcut), kShortcutText);
  EXPECT_TRUE(ShowsRow({"[x] Включить"}));  // the dialog stays until the owner leaves it
}

// Taps reach what they land on: in a 60 x 30 terminal the screen's top left cell is row 4,
// column 10.
TEST_F(ScreenTest, TapsPressWhatTheyLandOn) {
  WriteFile(kCellList, "5\n7\n");
  OpenSettings();
  ASSERT_TRUE(ShowsRow({"[5", "▼]"}));
  Tap(8, 35);  // "Добавить"
  ASSERT_TRUE(ShowsRow({"[12345", "▼]"}));
  Tap(13, 15);  // the list's closed box opens it
  ASSERT_TRUE(ShowsRow({"│5", "│"}));
  Tap(16, 15);  // its third item
  ASSERT_TRUE(ShowsRow({"[7", "▼]"}));
  EXPECT_TRUE(StopsShowing("│5"));
  Tap(16, 13);  // "Включить"
  ASSERT_TRUE(ShowsRow({"[x] Включить"}));
  Tap(25, 40);  // the right soft key
  ASSERT_TRUE(ShowsRow({"(i) Настройки сохранены!"}));
  Tap(16, 29);  // the box's OK, over "Включить"
  ASSERT_TRUE(StopsShowing("Настройки сохранены!"));
  EXPECT_EQ(ReadFile(kCellList), "12345\r\n5\r\n7\r\n");
  EXPECT_EQ(ReadFile(kShortcut), kShortcutText);
}

// However the program ends, the terminal is as the shell left it: its modes, the screen it
// showed, the cursor, no mouse reports.
TEST_F(ScreenTest, LeavingGivesTheTerminalBackAsItWas) {
  const struct {
    std::string key;  // pressed at the dialog; empty for a signal sent to the program
    int signal;
    std::string status;
  } ways[] = {
      {"F1", 0, "exit status 0"},  // the left soft key, "Выход"
      {"C-c", 0, "exit status 130"},
      {"", SIGTERM, "exit status 143"},
      {"", SIGHUP, "exit status 129"},
  };
  const fs::path program = Image() / "Program Files" / "Tamrisk" / "Settings.exe";
  for (const auto& way : ways) {
    SCOPED_TRACE(way.status);
    fs::remove(Image().parent_path() / "before");
    fs::remove(Image().parent_path() / "after");
    OpenTerminal(
        "stty -g > \"$SCRATCH/before\"; echo \"before the program\"; read go\n"
        "\"$DEVICE\" --device \"$IMAGE\" run Settings; status=$?\n"
        "stty -g > \"$SCRATCH/after\"; echo \"exit status $status\"",
        60, 30);
    ASSERT_TRUE(Shows("before the program"));
    const std::string flags = PaneFlags();
    Press({"Enter"});
    ASSERT_TRUE(Shows("Текущая сота:"));
    if (!way.key.empty()) {
      Press({way.key});
    } else {
      const auto pid = ProgramProcess(program);
      ASSERT_TRUE(pid.has_value());
      ::kill(*pid, way.signal);
    }
    ASSERT_TRUE(Shows(way.status));
    EXPECT_TRUE(Shows("before the program"));  // the shell's screen, as it was
    EXPECT_TRUE(StopsShowing("Текущая сота:"));
    EXPECT_EQ(PaneFlags(), flags);
    std::ifstream before(Image().parent_path() / "before");
    std::ifstream after(Image().parent_path() / "after");
    std::stringstream beforeModes;
    std::stringstream afterModes;
    beforeModes << before.rdbuf();
    afterModes << after.rdbuf();
    EXPECT_FALSE(beforeModes.str().empty());
    EXPECT_EQ(afterModes.str(), beforeModes.str());
  }
}

TEST_F(ScreenTest, TerminalTooSmallSaysSoUntilItGrows) {
  OpenSettings(30, 10);
  ASSERT_TRUE(Shows("The terminal is too small:"));
  EXPECT_TRUE(Shows("40 x 22 needed"));
  EXPECT_TRUE(StopsShowing("Текущая сота:"));

  ASSERT_EQ(RunTmux({"resize-window", "-t", session_, "-x", "40", "-y", "22"}).status, 0);
  ASSERT_TRUE(ShowsRow({"Settings"}));
  EXPECT_TRUE(ShowsRow({"Текущая сота:", "12345"}));
  EXPECT_TRUE(ShowsRow({"Выход", "Сохранить"}));
  EXPECT_TRUE(StopsShowing("too small"));

  ASSERT_EQ(RunTmux({"resize-window", "-t", session_, "-x", "40", "-y", "21"}).status, 0);
  EXPECT_TRUE(Shows("The terminal is too small:"));
}

// The switcher has no window and carries no screen: at a terminal its error box comes as the
// script's line, and the person types the answer.
TEST_F(ScreenTest, SwitcherAtATerminalTakesItsAnswerALineAtATime) {
  DeviceOk({"ril", "init-fails"});
  OpenTerminal("\"$DEVICE\" --device \"$IMAGE\" run Tamrisk; echo \"exit status $?\"", 120, 30);

  ASSERT_TRUE(Shows("Tamrisk.exe draws no screen; actions are read from the terminal a line at a time"));
  EXPECT_TRUE(Shows("messagebox \"Error!\" \"RIL_Initialize failed.\" ok"));
  EXPECT_EQ(CountContaining(Lines(Screen()), "│"), 0u) << "no box drawn";
  Press({"answer ok", "Enter"});
  ASSERT_TRUE(Shows("exit status 0"));
  EXPECT_EQ(CountContaining(LogCalls(), "MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 1"), 1u);
}

}  // namespace

// Terminals the screen cannot be drawn on, where the person types the script's actions instead:
// one whose description is unknown, and one that cannot place its cursor.
TEST_F(ScreenTest, ATerminalThatCannotBeDrivenTakesActionsALineAtATime) {
  for (const char* type : {"no-such-terminal", "dumb"}) {
    SCOPED_TRACE(type);
    OpenTerminal(std::string("export TERM=") + type + "; \"$DEVICE\" --device \"$IMAGE\" run Settings; echo \"exit status $?\"",
                 120, 30);
    // The notice is the device's, as every line of the device command is.
    ASSERT_TRUE(Shows(std::string("tamrisk: the terminal \"") + type + "\" cannot be driven"));
    ASSERT_TRUE(Shows("actions are read from it a line at a time"));
    Press({"show", "Enter"});
    EXPECT_TRUE(Shows("1005 static \"12345\""));
    EXPECT_EQ(CountContaining(Lines(Screen()), "│"), 0u) << "no box drawn";
    Press({"close", "Enter"});
    EXPECT_TRUE(Shows("exit status 0"));
  }
}

// On the phone a second start brings the first dialog forward and ends; at a terminal, where the
// first dialog is another terminal's, a line says so.
TEST_F(ScreenTest, ASecondSettingsSaysThatTheFirstIsOpen) {
  OpenSettings();
  ASSERT_TRUE(Shows("12345"));
  OpenTerminal("\"$DEVICE\" --device \"$IMAGE\" run Settings; echo \"exit status $?\"", 160, 10);
  EXPECT_TRUE(Shows("tamrisk: Settings.exe is already running on this device (process "));
  EXPECT_TRUE(Shows("its window comes forward, and this run ends"));
  EXPECT_TRUE(Shows("exit status 0"));
}

// Long work tells a person at the terminal how far it got; off a terminal it says nothing
// (the device command's own tests hold it to that).
TEST_F(ScreenTest, BootEndsWithASummaryOnTheTerminal) {
  WriteFile(kShortcut, kShortcutText);
  StandClockAt("2026-12-22T10:00:00");
  OpenTerminal("\"$DEVICE\" --device \"$IMAGE\" boot; echo \"exit status $?\"", 80, 10);
  EXPECT_TRUE(ShowsRow({"boot: 1 pass to 2026-12-22T10:00:00 in ", " s"}));
  EXPECT_TRUE(Shows("exit status 0"));
}
