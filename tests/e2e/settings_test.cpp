// The settings program on a device image, driven by its owner's script: what the dialog shows,
// what reaches the list file, the Startup folder and the launch registrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "device/device.h"
#include "driven_image_test.h"

namespace {

using support::ContainsInOrder;
using support::CountContaining;
using support::kCellList;
using support::kNotEnabledNotice;
using support::kNotSavedNotice;
using support::kProgramFiles;
using support::kSavedNotice;
using support::kShortcut;
using support::kShortcutText;
using support::kSwitcher;
using support::Lines;
using support::NoLineContains;

constexpr const char* kDeleteQuestion = "messagebox \"Удаление\" \"Удалить эту запись?\" yes no";

class SettingsTest : public support::DrivenImageTest {
 protected:
  // The clock all but stands unless a test sets a speed: the times armed are exact, and only a
  // test that waits needs time to pass.
  void SetUp() override {
    DrivenImageTest::SetUp();
    StandClockAt("2026-12-22T10:00:00");
    DeviceOk({"cell", "12345"});
  }

  support::Outcome RunSettings(const std::string& script) { return Device({"run", "Settings"}, script); }

  // The dialog as the last `show` of the script printed it.
  static std::vector<std::string> LastScreen(const std::string& out) {
    std::vector<std::string> screen;
    for (const auto& line : Lines(out)) {
      if (line.rfind("dialog ", 0) == 0) screen.clear();
      screen.push_back(line);
    }
    return screen;
  }
  // The new list that a save wrote, as the log names it: beside the list, under its writer's
  // process ("\Program Files\Tamrisk\cells.cfg.4711.new"); "" when none was written.
  static std::string NewListWritten(const std::vector<std::string>& log) {
    const std::string opening = "Settings.exe _wfopen \"";
    const std::string list = "\\Program Files\\Tamrisk\\cells.cfg.";
    const std::string writing = ".new\" \"w\" -> ok";
    for (const auto& line : log) {
      if (line.rfind(opening + list, 0) == 0 && line.ends_with(writing)) {
        return line.substr(opening.size(), line.size() - opening.size() - writing.size() + 4);
      }
    }
    return {};
  }
  static std::string ScreenLine(const std::string& out, const std::string& prefix) {
    for (const auto& line : LastScreen(out)) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }
};

TEST_F(SettingsTest, OpensWithTheCurrentCellAndTheStoredList) {
  WriteFile(kCellList, "99\n100\n12\n 12\n");

  const support::Outcome run = RunSettings("show\n");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LastScreen(run.out), (std::vector<std::string>{
                                     "dialog \"Settings\"",
                                     "-1 static \"Текущая сота:\"",
                                     "1005 static \"12345\"",
                                     "1001 button \"Добавить\" focus",
                                     "1004 button \"Удалить\"",
                                     "-1 static \"Ранее добавленные соты:\"",
                                     "-1 static \"Tamrisk 1.0\\nКоманда Tamrisk\\ntamrisk.example.org\"",
                                     "-1 groupbox \"О программе\"",
                                     "1003 combobox selected=0 \" 12\" \"100\" \"12\" \"99\"",
                                     "1006 checkbox \"Включить\" unchecked",
                                     "menubar 103 \"Выход\" 104 \"Сохранить\"",
                                 }));
  // The first refresh comes before the list is read; without the shortcut every launch of the
  // switcher is cleared at once.
  EXPECT_TRUE(
      ContainsInOrder(LogCalls(), {
                                      "Settings.exe CreateEventW \"TamriskSettings\"",
                                      "Settings.exe RIL_Deinitialize",
                                      "Settings.exe _wfopen \"\\Program Files\\Tamrisk\\cells.cfg\" \"r\" -> ok",
                                      "Settings.exe _wfopen \"\\Windows\\StartUp\\Tamrisk.lnk\" \"r\" -> none",
                                      std::string("Settings.exe CeRunAppAtEvent ") + kSwitcher + " 0",
                                      std::string("Settings.exe CeRunAppAtTime ") + kSwitcher + " none",
                                      "Settings.exe exit 0",
                                  }));
}

TEST_F(SettingsTest, ListsWithoutEntriesOpenEmpty) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: no file
  };
  for (const Case& c : {Case{"no list file", nullptr}, Case{"blank lines only", "\n\r\n\n"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HostFile(kCellList));
    if (c.list) WriteFile(kCellList, c.list);
    const support::Outcome run = RunSettings("show\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ScreenLine(run.out, "1003"), "1003 combobox selected=none");
  }
}

// The owner's typical road: add the serving cell, enable, save; the switcher then keeps the
// radio off in that cell and turns it on elsewhere.
TEST_F(SettingsTest, SavedCellTurnsTheRadioOffOnTheNextPass) {
  DeviceOk({"radio", "on"});

  const support::Outcome run = RunSettings("click 1001\ntoggle 1006\nmenu 104\nanswer ok\n");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSavedNotice) + "\n");
  EXPECT_EQ(ReadFile(kCellList), "12345\r\n");
  // The first list has no file to replace; the log says so rather than showing a plain failure.
  const auto log = LogCalls();
  const std::string newList = NewListWritten(log);
  EXPECT_TRUE(
      ContainsInOrder(log, {"Settings.exe DeleteAndRenameFile \"\\Program Files\\Tamrisk\\cells.cfg\" \"" + newList +
                                "\" -> failed (no file to replace yet)",
                            "Settings.exe MoveFileW \"" + newList + "\" \"\\Program Files\\Tamrisk\\cells.cfg\""}));
  EXPECT_EQ(ReadFile(kShortcut), kShortcutText);
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T10:10:00");
  EXPECT_EQ(StatusLine("event"), std::string("event ") + kSwitcher + " wakeup");

  DeviceOk({"advance", "10m"});
  EXPECT_EQ(StatusLine("radio"), "radio off");
  DeviceOk({"cell", "777"});
  DeviceOk({"advance", "10m"});
  EXPECT_EQ(StatusLine("radio"), "radio on");
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T10:30:00");

  // The shortcut starts the switcher at boot, and the wake-up launch on every wake-up.
  DeviceOk({"log", "--clear"});
  DeviceOk({"boot"});
  DeviceOk({"wake"});
  EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe start"), 2u);
}

// Adding looks for the current cell's whole text: a listed entry that merely begins with it is
// another cell.
TEST_F(SettingsTest, AddPutsTheCurrentCellInTheListOnce) {
  struct Case {
    const char* name;
    const char* list;
    const char* cell;
    const char* expected;
  };
  const Case cases[] = {
      {"a longer entry begins with the cell", "356\n", "35", "1003 combobox selected=0 \"35\" \"356\""},
      {"the cell begins with an entry", "35\n", "356", "1003 combobox selected=1 \"35\" \"356\""},
      {"the cell is listed", "100\n35\n", "35", "1003 combobox selected=1 \"100\" \"35\""},
      {"the cell takes its sorted place", "100\n99\n", "12", "1003 combobox selected=1 \"100\" \"12\" \"99\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kCellList, c.list);
    DeviceOk({"cell", c.cell});
    const support::Outcome run = RunSettings("click 1001\nshow\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ScreenLine(run.out, "1003"), c.expected);
  }
}

// The mark of a request that got no answer is shown, and is no cell to add.
TEST_F(SettingsTest, UnansweredQueryShowsMinusOneWhichIsNotAdded) {
  DeviceOk({"speed", "1000"});
  DeviceOk({"ril", "silent"});
  WriteFile(kCellList, "7\n");
  const support::Outcome run = RunSettings("click 1001\nshow\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ScreenLine(run.out, "1005"), "1005 static \"-1\"");
  EXPECT_EQ(ScreenLine(run.out, "1003"), "1003 combobox selected=0 \"7\"") << "nothing added, nothing selected anew";
  EXPECT_EQ(ReadFile(kCellList), "7\r\n");
}

// A RIL that cannot be opened, one still waiting for its radio and one that refuses the request
// leave the display as it was at every refresh; every handle given is released.
TEST_F(SettingsTest, FailedQueriesLeaveNothingToAdd) {
  for (const char* mode : {"init-fails", "not-ready", "refuses"}) {
    SCOPED_TRACE(mode);
    DeviceOk({"log", "--clear"});
    DeviceOk({"ril", mode});
    DeviceOk({"speed", "1000"});
    const support::Outcome run = RunSettings("wait 30s\nclick 1001\nshow\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ScreenLine(run.out, "1005"), "1005 static \"\"") << "nothing is reported";
    EXPECT_EQ(ScreenLine(run.out, "1003"), "1003 combobox selected=none");
    EXPECT_TRUE(NoLineContains(Lines(run.out), "messagebox"));
    const auto log = LogCalls();
    const auto given = static_cast<size_t>(std::count(log.begin(), log.end(), "Settings.exe RIL_Initialize 1 -> 0") +
                                           std::count(log.begin(), log.end(), "Settings.exe RIL_Initialize 1 -> 1"));
    EXPECT_EQ(CountContaining(log, "RIL_Deinitialize"), given);
    EXPECT_EQ(given > 0, std::string(mode) != "init-fails") << "a handle at every refresh, or none";
    EXPECT_EQ(CountContaining(log, "RIL_GetCellTowerInfo"), std::string(mode) == "refuses" ? given : 0u);
  }
}

// The shell's set-up of the dialog failing ends the dialog at once with -1, the program's exit
// code: nothing of the set-up after it is done, so the launches stay as they were.
TEST_F(SettingsTest, AShellThatFailsEndsTheDialogAtOnce) {
  WriteFile(kShortcut, kShortcutText);
  ASSERT_EQ(RunSettings("").status, 0) << "a start that arms the launches";
  struct Case {
    const char* mode;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"menubar-fails", {"Settings.exe SHCreateMenuBar 102 -> failed", "Settings.exe exit -1"}},
      {"init-dialog-fails",
       {"Settings.exe SHCreateMenuBar 102", "Settings.exe SHInitDialog 0x1 0xc -> failed", "Settings.exe exit -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DeviceOk({"log", "--clear"});
    DeviceOk({"shell", c.mode});
    const support::Outcome run = RunSettings("show\n");
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(ScreenLine(run.out, "dialog"), "") << "the dialog never came up";
    const auto log = LogCalls();
    EXPECT_TRUE(ContainsInOrder(log, c.logged));
    for (const char* call : {"SetWindowTextW", "SetTimer", "RIL_Initialize", "_wfopen", "CeRunApp"}) {
      EXPECT_TRUE(NoLineContains(log, call)) << call;
    }
    EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T10:10:00");
    EXPECT_EQ(StatusLine("event"), std::string("event ") + kSwitcher + " wakeup");
  }
}

TEST_F(SettingsTest, DeleteAsksFirst) {
  struct Case {
    const char* name;
    const char* list;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"confirmed, the first item is selected after", "1\n2\n3\n", "select 1003 2\nclick 1004\nanswer yes\nshow\n",
       "1003 combobox selected=0 \"1\" \"2\""},
      {"declined", "1\n2\n3\n", "select 1003 1\nclick 1004\nanswer no\nshow\n",
       "1003 combobox selected=1 \"1\" \"2\" \"3\""},
      {"the input ends: a question is answered no", "1\n", "click 1004\n", nullptr},
      {"the last item", "1\n", "click 1004\nanswer yes\nshow\n", "1003 combobox selected=none"},
      {"nothing to delete", "", "click 1004\nanswer yes\nshow\n", "1003 combobox selected=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, c.list);
    const support::Outcome run = RunSettings(c.script);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), kDeleteQuestion);
    if (c.expected) {
      EXPECT_EQ(ScreenLine(run.out, "1003"), c.expected);
    }
    EXPECT_EQ(CountContaining(LogCalls(), "MessageBoxW Dialog \"Удалить эту запись?\" \"Удаление\" 0x24"), 1u);
  }
}

// Each of the dialog's boxes is owned by the dialog: the dialog takes no action while the box is
// up, and the log names the owner's class. After the box, as on every activation, the dialog
// gives itself the focus, which passes to the control the dialog kept from its start,
// "Добавить", however the owner reached the command: the tapped list and button hold it no more.
TEST_F(SettingsTest, TheDialogOwnsItsBoxesAndTakesTheFocusBackAfterThem) {
  struct Case {
    const char* name;
    const char* script;  // up to the box
    const char* answer;
    const char* logged;
  };
  const Case cases[] = {
      {"the delete question", "select 1003 0\nclick 1004\n", "answer no\n",
       "MessageBoxW Dialog \"Удалить эту запись?\" \"Удаление\" 0x24 -> 7"},
      {"the save notice", "select 1003 0\nmenu 104\n", "answer ok\n",
       "MessageBoxW Dialog \"Настройки сохранены!\" \"Сообщение\" 0x40 -> 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, "12\n");
    const support::Outcome answered = RunSettings(std::string(c.script) + c.answer + "show\n");
    ASSERT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(ScreenLine(answered.out, "1001"), "1001 button \"Добавить\" focus");
    EXPECT_EQ(ScreenLine(answered.out, "1003"), "1003 combobox selected=0 \"12\"");
    EXPECT_EQ(CountContaining(LogCalls(), c.logged), 1u);

    const support::Outcome refused = RunSettings(std::string(c.script) + "click 1001\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(":3: a message box is waiting for an answer"), std::string::npos) << refused.err;
  }
}

TEST_F(SettingsTest, SaveWritesTheListInItsSortedOrder) {
  WriteFile(kCellList, "99\n7\n100\n7\n");
  const support::Outcome run = RunSettings("menu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(kCellList), "100\r\n7\r\n7\r\n99\r\n");
  EXPECT_EQ(FolderFiles("\\Program Files\\Tamrisk"), kProgramFiles) << "no new list is left beside it";
  // A list that is there is replaced in one step, which the log shows as no failure at all.
  const auto log = LogCalls();
  const auto replaced = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Settings.exe DeleteAndRenameFile \"\\Program Files\\Tamrisk\\cells.cfg\" ", 0) == 0;
  });
  ASSERT_NE(replaced, log.end());
  EXPECT_EQ(replaced->find("failed"), std::string::npos) << *replaced;
}

TEST_F(SettingsTest, LeavingWithoutSavingChangesNothing) {
  for (const char* leave : {"menu 103\n", "close\n", ""}) {
    SCOPED_TRACE(leave);
    WriteFile(kCellList, "1\n");
    const support::Outcome run = RunSettings(std::string("click 1001\ntoggle 1006\n") + leave);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(kCellList), "1\n");
    EXPECT_FALSE(Exists(kShortcut));
  }
}

TEST_F(SettingsTest, CheckBoxDecidesTheShortcutAndTheLaunches) {
  // Enabling with the shortcut already there leaves it untouched and re-arms the launches.
  WriteFile(kShortcut, kShortcutText);
  const auto before = std::filesystem::last_write_time(HostFile(kShortcut));
  support::Outcome run = RunSettings("show\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ScreenLine(run.out, "1006"), "1006 checkbox \"Включить\" checked");
  EXPECT_EQ(std::filesystem::last_write_time(HostFile(kShortcut)), before);
  EXPECT_EQ(CountContaining(LogCalls(), "SHCreateShortcut"), 0u);
  EXPECT_EQ(CountContaining(LogCalls(), std::string("CeRunAppAtEvent ") + kSwitcher + " 11"), 2u)
      << "armed on opening and again on saving";
  EXPECT_EQ(StatusLine("event"), std::string("event ") + kSwitcher + " wakeup");

  // Disabling deletes the shortcut and removes both launches.
  run = RunSettings("toggle 1006\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Exists(kShortcut));
  EXPECT_EQ(StatusLine("timed"), "");
  EXPECT_EQ(StatusLine("event"), "");
  EXPECT_EQ(StatusLine("startup"), "");
}

// A save whose list cannot be written keeps the old list whole, still brings the shortcut and
// the launches in line, and says that the list was not saved. So does a save that did not start
// from the stored list, which was there but could not be read: the dialog does not hold it.
TEST_F(SettingsTest, FailedSaveKeepsTheOldListAndSaysSo) {
  struct Case {
    const char* name;
    std::string list;  // the stored list's bytes; none: a folder stands in its place
  };
  const Case cases[] = {
      // A desktop editor's "Unicode": no list that the phone writes.
      {"the list is there but cannot be read", std::string("\xFF\xFE"
                                                           "1\0\n\0"
                                                           "2\0\n\0",
                                                           10)},
      {"the old list cannot be replaced", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(HostFile(kCellList));
    std::filesystem::remove_all(HostFile(kShortcut));
    if (c.list.empty()) {
      std::filesystem::create_directories(HostFile(kCellList));
    } else {
      WriteFile(kCellList, c.list);
    }

    const support::Outcome run = RunSettings("show\nclick 1001\ntoggle 1006\nmenu 104\nanswer ok\n");

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ScreenLine(run.out, "1003"), "1003 combobox selected=none") << "nothing of it was read";
    EXPECT_EQ(Lines(run.out).back(), kNotSavedNotice);
    if (c.list.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(HostFile(kCellList)));
    } else {
      EXPECT_EQ(ReadFile(kCellList), c.list) << "kept byte for byte";
    }
    EXPECT_EQ(ReadFile(kShortcut), kShortcutText);
    EXPECT_EQ(StatusLine("event"), std::string("event ") + kSwitcher + " wakeup");
    EXPECT_TRUE(NoLineContains(LogCalls(), "Настройки сохранены!"));
  }
}

// A shortcut that cannot be made is no enabled autorun: the owner is told, and the launches stay
// as the dialog's start left them, cleared, as the next start would leave them again.
TEST_F(SettingsTest, EnablingThatFailedIsNotReportedSaved) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const std::filesystem::path startup = HostFile("\\Windows\\StartUp");
  const Case cases[] = {
      {"no Startup folder", [&] { std::filesystem::remove_all(startup); }},
      {"a folder takes the shortcut's name", [&] { std::filesystem::create_directories(HostFile(kShortcut)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(startup);
    std::filesystem::create_directories(startup);
    c.prepare();
    const support::Outcome run = RunSettings("toggle 1006\nmenu 104\nanswer ok\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kNotEnabledNotice) + "\n");
    EXPECT_EQ(StatusLine("timed"), "");
    EXPECT_EQ(StatusLine("event"), "");
    ASSERT_TRUE(Exists(kCellList)) << "the list was saved";
    EXPECT_EQ(ReadFile(kCellList), "");
    EXPECT_TRUE(NoLineContains(LogCalls(), "Настройки сохранены!"));
    // The shell names no folder that is not there: no shortcut is made in the root instead,
    // where no boot would read it.
    EXPECT_FALSE(Exists("\\Tamrisk.lnk"));
  }
  // Where the folder is there, the folder in the shortcut's place is what a boot passes over: it
  // is cleared first, which fails, and no shortcut is written over it.
  EXPECT_EQ(CountContaining(LogCalls(), "DeleteFileW \"\\Windows\\StartUp\\Tamrisk.lnk\" -> failed"), 1u)
      << "tried only where the folder is there";
  EXPECT_TRUE(NoLineContains(LogCalls(), "SHCreateShortcut"));
  EXPECT_EQ(CountContaining(LogCalls(), "SHGetSpecialFolderPath 7 0 -> failed"), 1u);
}

// Without a Startup folder there is no shortcut to delete: disabling is saved as asked, and a
// file that happens to stand at the shortcut's name in the root is nobody's shortcut.
TEST_F(SettingsTest, DisablingWithoutAStartupFolderIsSaved) {
  std::filesystem::remove_all(HostFile("\\Windows\\StartUp"));
  WriteFile("\\Tamrisk.lnk", kShortcutText);
  const support::Outcome run = RunSettings("show\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ScreenLine(run.out, "1006"), "1006 checkbox \"Включить\" unchecked");
  EXPECT_EQ(Lines(run.out).back(), kSavedNotice);
  EXPECT_EQ(ReadFile("\\Tamrisk.lnk"), kShortcutText);
  const auto log = LogCalls();
  EXPECT_TRUE(ContainsInOrder(log, {"Settings.exe SHGetSpecialFolderPath 7 0 -> failed"}));
  EXPECT_TRUE(NoLineContains(log, "Tamrisk.lnk"));
  EXPECT_FALSE(std::filesystem::exists(HostFile("\\Windows\\StartUp"))) << "the shell made no folder";
}

// The phone promises no code for a failed open or delete: with every such failure answering one
// other code, a missing list is still no list that cannot be read, and a shortcut that is not
// there is still gone.
TEST_F(SettingsTest, NoDecisionRestsOnAFailuresCode) {
  DeviceOk({"errors", "other"});
  support::Outcome run = RunSettings("click 1001\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSavedNotice) + "\n") << "the first list saved, and no shortcut to delete";
  EXPECT_EQ(ReadFile(kCellList), "12345\r\n");
  EXPECT_TRUE(
      ContainsInOrder(LogCalls(), {"Settings.exe DeleteFileW \"\\Windows\\StartUp\\Tamrisk.lnk\" -> failed",
                                   "Settings.exe GetFileAttributesW \"\\Windows\\StartUp\\Tamrisk.lnk\" -> failed"}));

  // A list that is there and cannot be read is still kept.
  const std::string unreadable(
      "\xFF\xFE"
      "1\0\n\0",
      6);
  WriteFile(kCellList, unreadable);
  run = RunSettings("click 1001\nmenu 104\nanswer ok\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kNotSavedNotice) + "\n");
  EXPECT_EQ(ReadFile(kCellList), unreadable);
}

// What stands at the shortcut's name and is not the switcher's shortcut, as a boot reads it, is no
// automatic run: the dialog opens with "Включить" unticked, and a save with it ticked puts the
// whole shortcut in its place, which `status` and a boot take.
TEST_F(SettingsTest, AShortcutThatABootWouldPassOverIsNotEnabled) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {.name = "an empty file", .text = ""},
      {.name = "a shortcut cut short", .text = std::string(kShortcutText).substr(0, 20)},
      {.name = "a count that is not the target's length", .text = std::string("35") + (kShortcutText + 2)},
      {.name = "a shortcut to another program", .text = "10#\"\\Other.exe\""},
      {.name = "a second line after the shortcut", .text = std::string(kShortcutText) + "\n36#x\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(kShortcut, row.text);
    const support::Outcome opened = RunSettings("show\n");
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(ScreenLine(opened.out, "1006 "), "1006 checkbox \"Включить\" unchecked");

    const support::Outcome saved = RunSettings("toggle 1006\nmenu 104\nanswer ok\n");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, std::string(kSavedNotice) + "\n");
    EXPECT_EQ(ReadFile(kShortcut), kShortcutText);
    EXPECT_EQ(StatusLine("startup"), "startup \"Tamrisk.lnk\" " + device::LogQuote(std::string(kShortcutText).substr(3)));
  }
  // The switcher's own shortcut, with the line end a text editor leaves, is the automatic runs.
  WriteFile(kShortcut, std::string(kShortcutText) + "\r\n");
  EXPECT_EQ(ScreenLine(RunSettings("show\n").out, "1006 "), "1006 checkbox \"Включить\" checked");
}

// As desktop editors save a list, with a byte-order mark: its first entry reads as it stands,
// in the dialog and in the switcher's pass.
TEST_F(SettingsTest, AListWithAByteOrderMarkReadsAsItsEntries) {
  WriteFile(kCellList,
            "\xEF\xBB\xBF"
            "12345\n7\n");
  const support::Outcome run = RunSettings("show\nclick 1001\nshow\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ScreenLine(run.out, "1003"), "1003 combobox selected=0 \"12345\" \"7\"") << "listed already";
  DeviceOk({"radio", "on"});
  DeviceOk({"run", "Tamrisk"});
  EXPECT_EQ(StatusLine("radio"), "radio off");
}

// The dialog's hour passes on the clock that advance drives, which moves only while every program
// waits: each refresh comes on its beat however slow the machine, and none is lost to one before
// it that still ran.
TEST_F(SettingsTest, RefreshesEveryTenSecondsWithoutGatheringHandles) {
  const auto dialog = Beside({"run", "Settings"}, "wait 1h\n");
  WaitForLog("Settings.exe SetTimer");  // the dialog takes part in the device's time
  DeviceOk({"advance", "1h"});
  ASSERT_EQ(dialog->Wait(), 0);
  const auto log = LogCalls();
  // One refresh at the set-up, then one every ten seconds until the hour's end, which ends the
  // wait before the refresh due then.
  EXPECT_EQ(CountContaining(log, "RIL_Initialize"), 360u);
  EXPECT_TRUE(NoLineContains(log, "left open"));
}

// The cell changes once the first refresh has shown the old one; the refreshes of the minute
// that follows find the new one.
TEST_F(SettingsTest, ShowsTheCellThatARefreshFinds) {
  const auto settings = Converse({"run", "Settings"});
  WaitForLog("Settings.exe RIL_Deinitialize");
  DeviceOk({"cell", "777"});
  DeviceOk({"speed", "100"});
  const support::Outcome run = settings->Finish("wait 60s\nshow\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ScreenLine(run.out, "1005"), "1005 static \"777\"");
}

// The first instance's dialog stays up, waiting for its owner's next action, while the second
// starts.
TEST_F(SettingsTest, SecondStartBringsTheFirstForward) {
  const auto first = Converse({"run", "Settings"});
  // The first instance's dialog exists once its set-up has cleared the launches.
  WaitForLog("CeRunAppAtTime");
  const support::Outcome second = RunSettings("show\n");
  EXPECT_EQ(first->Finish().status, 0);

  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "") << "the second instance opens no dialog";
  EXPECT_EQ(second.err, "") << "off a terminal, the second start says nothing";
  EXPECT_TRUE(
      ContainsInOrder(LogCalls(), {"Settings.exe CreateEventW \"TamriskSettings\" -> exists",
                                   "Settings.exe FindWindowW \"Dialog\" \"Settings\" -> found",
                                   "Settings.exe SetForegroundWindow \"Dialog\" \"Settings\"", "Settings.exe exit 0"}));
}

// The device's front is device-wide. A box of a pass that the device launched comes up in front
// of the dialog, which goes inactive and loses the focus; once the box is answered, or a second
// start brings the dialog forward over it, the dialog is active again and gives itself the focus,
// which it passes on to the control it keeps.
TEST_F(SettingsTest, AnotherProgramsBoxTakesTheActivationUntilTheDialogComesForwardAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> bringsBack;  // the device command that brings the dialog forward
    bool boxStaysUp;
  };
  const Case cases[] = {
      {"the box answered", {"answer", "ok"}, false},
      {"a second start", {"run", "Settings"}, true},
  };
  ASSERT_EQ(RunSettings("toggle 1006\nmenu 104\nanswer ok\n").status, 0) << "the pass runs at every wake-up";
  DeviceOk({"ril", "init-fails"});  // a pass puts up its error box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOk({"log", "--clear"});
    support::Outcome dialog;
    std::thread running([&] { dialog = RunSettings("show\nwait 1m\nshow\nwait 1m\nshow\n"); });
    WaitForLog("Settings.exe CeRunAppAtTime");  // the dialog is up
    DeviceOk({"wake"});
    DeviceOk({"advance", "90s"});  // the second `show` comes at one minute, with the box up
    DeviceOk(c.bringsBack);
    DeviceOk({"advance", "1m"});
    running.join();
    ASSERT_EQ(dialog.status, 0) << dialog.err;
    EXPECT_EQ(CountContaining(LogCalls(), "Tamrisk.exe box up \"Error!\""), 1u);
    EXPECT_EQ(StatusLine("box") != "", c.boxStaysUp);

    std::vector<std::vector<std::string>> screens;
    for (const auto& line : Lines(dialog.out)) {
      if (line.rfind("dialog ", 0) == 0) screens.emplace_back();
      if (!screens.empty()) screens.back().push_back(line);
    }
    ASSERT_EQ(screens.size(), 3u) << dialog.out;
    const auto focused = [](const std::vector<std::string>& screen) {
      std::vector<std::string> marked;
      std::copy_if(screen.begin(), screen.end(), std::back_inserter(marked),
                   [](const std::string& line) { return line.ends_with(" focus"); });
      return marked;
    };
    const std::vector<std::string> onAdd{"1001 button \"Добавить\" focus"};
    EXPECT_EQ(focused(screens[0]), onAdd) << "before the box";
    EXPECT_EQ(focused(screens[1]), std::vector<std::string>{}) << "while the box is in front";
    EXPECT_EQ(focused(screens[2]), onAdd) << "in front again";
    if (c.boxStaysUp) DeviceOk({"answer", "ok"});
  }
}

// Two starts at the same moment: neither has a window yet when the other looks, and still only
// one dialog is up at a time. A check by the window alone let two up at once in a few rounds of
// sixty. A slow start may come after the other dialog has closed, and then opens its own: each
// dialog stays a minute, so a second one is fine only a minute or more after the first.
TEST_F(SettingsTest, TwoStartsAtOnceOpenOneDialog) {
  DeviceOk({"speed", "1000"});
  for (int round = 0; round < 60; ++round) {
    DeviceOk({"log", "--clear"});
    support::Outcome runs[2];
    std::thread other([&] { runs[1] = RunSettings("show\nwait 60s\n"); });
    runs[0] = RunSettings("show\nwait 60s\n");
    other.join();
    for (const auto& run : runs) EXPECT_EQ(run.status, 0) << run.err;

    // The device times, to the second, at which the dialogs came up.
    std::vector<std::chrono::seconds> opened;
    for (const auto& line : LogLines()) {
      if (line.find(" Settings.exe SHInitDialog ") == std::string::npos) continue;
      opened.push_back(std::chrono::floor<std::chrono::seconds>(device::ParseTime(line.substr(0, 19)).value()));
    }
    ASSERT_FALSE(opened.empty()) << "round " << round;
    if (opened.size() == 2) {
      EXPECT_GE(opened[1] - opened[0], std::chrono::seconds(60)) << "round " << round;
    }
  }
}

TEST_F(SettingsTest, BadScriptLinesAreNamedAndEndTheProgram) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"show\nfrobnicate\n", "<stdin>:2: unknown action \"frobnicate\""},
      {"click abc\n", "<stdin>:1: click expects a control identifier"},
      {"# a comment\n\nwait 10x\n", "<stdin>:3: wait expects a duration such as 10s or 250ms"},
      {"click 4242\n", "<stdin>:1: the dialog has no button 4242"},
      {"toggle 1001\n", "<stdin>:1: the control is no check box"},
      {"select 1003 5\n", "<stdin>:1: the combo box has no item 5"},
      {"answer yes\n", "<stdin>:1: no message box is open"},
      {"menu 104\nanswer yes\n", "<stdin>:2: the message box has no such button"},
      {"menu 104\nclick 1001\n", "<stdin>:2: a message box is waiting for an answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const support::Outcome run = RunSettings(c.script);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string(c.error) + "\n");
  }
  // A script read from a file is named by the file, as a compiler names its source.
  const std::string file = (Image().parent_path() / "story.txt").string();
  support::WriteHostFile(file, "show\nfrobnicate\n");
  const support::Outcome run = Device({"run", "--input", file, "Settings"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, file + ":2: unknown action \"frobnicate\"\n");
}

}  // namespace
