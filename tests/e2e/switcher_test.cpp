// The switcher's pass on a device image: the owner's cells, the radio, the RIL's answers and
// the next launch, seen through the device's status and log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driven_image_test.h"

namespace {

using support::ContainsInOrder;
using support::CountContaining;
using support::kCellList;
using support::kSwitcher;
using support::Lines;
using support::NoLineContains;

// Seconds of the day of a device time, or of a log line that starts with one.
int SecondOfDay(const std::string& logLine) {
  return std::stoi(logLine.substr(11, 2)) * 3600 + std::stoi(logLine.substr(14, 2)) * 60 +
         std::stoi(logLine.substr(17, 2));
}

class SwitcherTest : public support::DrivenImageTest {
 protected:
  // The clock all but stands unless a test sets a speed, so that the times a pass arms are
  // exact however long the machine takes to start it.
  void SetUp() override {
    DrivenImageTest::SetUp();
    StandClockAt("2026-12-22T10:00:00");
  }
  support::Outcome RunSwitcher(const std::string& input = {}) { return Device({"run", "Tamrisk"}, input); }
  std::string Radio() { return support::Lines(DeviceOk({"radio"})).at(0); }
  // The radio of the log's one pass as `tamrisk passes` reads it: "on,off" for radio_before and
  // radio_after.
  std::string PassRadio() {
    const auto passes = Lines(DeviceOk({"passes", "--format", "csv"}));
    if (passes.size() != 2) return "not one pass: " + std::to_string(passes.size() - 1);
    std::istringstream line(passes[1]);
    std::vector<std::string> fields;
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    return fields.size() < 8 ? passes[1] : fields[6] + "," + fields[7];
  }
  // The first log line, time included, that holds the call.
  std::string LogLineOf(const std::string& call) {
    for (const auto& line : LogLines()) {
      if (line.find(call) != std::string::npos) return line;
    }
    ADD_FAILURE() << "no " << call << " in the log";
    return "0000-00-00T00:00:00";
  }
};

TEST_F(SwitcherTest, ListedCellTurnsTheRadioOffAndArmsTheNextPass) {
  WriteFile(kCellList, "356\n12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"radio", "on"});

  const support::Outcome pass = RunSwitcher();

  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "");
  EXPECT_EQ(Radio(), "off");
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T10:10:00");
  EXPECT_TRUE(
      ContainsInOrder(LogCalls(), {
                                      "Tamrisk.exe start",
                                      "Tamrisk.exe RIL_Initialize 1 -> 0",
                                      "Tamrisk.exe RIL_GetCellTowerInfo -> 1",
                                      "Tamrisk.exe RIL result ok 12",
                                      "Tamrisk.exe RIL_Deinitialize",
                                      "Tamrisk.exe _wfopen \"\\Program Files\\Tamrisk\\cells.cfg\" \"r\" -> ok",
                                      "Tamrisk.exe bthutil#2 BthGetMode -> 1",
                                      "Tamrisk.exe radio on -> off",
                                      "Tamrisk.exe bthutil#1 BthSetMode 0",
                                      std::string("Tamrisk.exe CeRunAppAtTime ") + kSwitcher + " 2026-12-22T10:10:00",
                                      "Tamrisk.exe exit 0",
                                  }));
}

// How the entries of the list meet the reported cell: each entry converts as the runtime's
// _wtol does, and the radio ends off exactly when one of them equals the cell.
TEST_F(SwitcherTest, EntriesMatchTheCellAsTheirNumbers) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: no list file
    const char* cell;
    bool listed;
  };
  const Case cases[] = {
      {"plain", "12\n", "12", true},
      {"leading zeros", "0012\n", "12", true},
      {"leading space", " 12\n", "12", true},
      {"digits then letters", "12abc\n", "12", true},
      {"letters only count as 0, which never reaches the comparison", "abc\n", "12", false},
      {"another cell", "356\n", "35", false},
      {"prefix of another cell", "35\n", "356", false},
      {"minus one", "-1\n", "-1", true},
      {"minus one is not one", "-1\n", "1", false},
      {"several matching entries act as one", "12\n012\n12\n", "12", true},
      {"CR LF line ends", "7\r\n12\r\n", "12", true},
      {"last line without a line end", "7\n12", "12", true},
      {"the match is not the first entry", "1\n2\n3\n12\n", "12", true},
      {"empty list", "", "12", false},
      {"no list file", nullptr, "12", false},
      {"largest cell", "2147483647\n", "2147483647", true},
      {"digits past the range saturate at its end", "99999999999\n", "2147483647", true},
      {"smallest cell", "-2147483648\n", "-2147483648", true},
      {"a line of 40 digits is two entries of 35 and 5", "0000000000000000000000000000000000012345\n", "12345", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HostFile(kCellList));
    if (c.list) WriteFile(kCellList, c.list);
    DeviceOk({"cell", c.cell});
    const std::string start = c.listed ? "on" : "off";
    DeviceOk({"radio", start});
    ASSERT_EQ(RunSwitcher().status, 0);
    EXPECT_EQ(Radio(), c.listed ? "off" : "on");
  }
}

TEST_F(SwitcherTest, RadioAlreadyAsWantedIsOnlyAsked) {
  struct Case {
    const char* stack;
    const char* list;
    const char* radio;
    const char* command;  // the switching command that must not be sent
  };
  const Case cases[] = {
      {"bthutil", "12\n", "off", "bthutil#1 BthSetMode"},
      {"bthutil", "7\n", "on", "bthutil#1 BthSetMode"},
      {"widcomm", "12\n", "off", "WIDCOMM_WM_BTRADIO_OFF"},
      {"widcomm", "7\n", "on", "WIDCOMM_WM_BTRADIO_ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stack) + " with the radio " + c.radio);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, c.list);
    DeviceOk({"cell", "12"});
    DeviceOk({"stack", c.stack});
    DeviceOk({"radio", c.radio});
    ASSERT_EQ(RunSwitcher().status, 0);
    const auto log = LogCalls();
    EXPECT_EQ(Radio(), c.radio);
    EXPECT_EQ(CountContaining(log, "bthutil#2") + CountContaining(log, "GETSTACKSTATUS"), 1u);
    EXPECT_TRUE(NoLineContains(log, c.command));
  }
}

// The radio is on unless the library's mode is 0, or unless the tray's status is 4: a
// discoverable radio, and a tray that answers another status than 1, are radios that are on.
// `tamrisk passes` reads them so too.
TEST_F(SwitcherTest, EveryModeButOffIsOn) {
  struct Case {
    const char* name;
    std::vector<std::string> stack;
    const char* radio;
    const char* list;
    const char* radioAfter;
    const char* command;  // the switching command sent; nullptr: none
    const char* passes;   // the pass's radio_before,radio_after as `tamrisk passes` gives them
  };
  const Case cases[] = {
      {"discoverable in a cell not listed",
       {"stack", "bthutil"},
       "discoverable",
       "7\n",
       "discoverable",
       nullptr,
       "on,on"},
      {"discoverable in a listed cell",
       {"stack", "bthutil"},
       "discoverable",
       "12\n",
       "off",
       "Tamrisk.exe bthutil#1 BthSetMode 0",
       "on,off"},
      {"a tray's status 0 in a cell not listed",
       {"stack", "widcomm", "--status", "0"},
       "on",
       "7\n",
       "on",
       nullptr,
       "on,on"},
      {"a tray's status 0 in a listed cell",
       {"stack", "widcomm", "--status", "0"},
       "on",
       "12\n",
       "off",
       "Tamrisk.exe SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_OFF\" -> 1",
       "on,off"},
      {"a tray's status 2, discoverable, in a listed cell",
       {"stack", "widcomm", "--status", "2"},
       "discoverable",
       "12\n",
       "off",
       "Tamrisk.exe SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_OFF\" -> 1",
       "on,off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, c.list);
    DeviceOk({"cell", "12"});
    DeviceOk(c.stack);
    DeviceOk({"radio", c.radio});
    ASSERT_EQ(RunSwitcher().status, 0);
    EXPECT_EQ(Radio(), c.radioAfter);
    const auto log = LogCalls();
    EXPECT_EQ(CountContaining(log, "BthSetMode") + CountContaining(log, "WIDCOMM_WM_BTRADIO_"), c.command ? 1u : 0u);
    if (c.command) {
      EXPECT_TRUE(ContainsInOrder(log, {c.command}));
      EXPECT_EQ(CountContaining(log, "radio " + std::string(c.radio) + " -> off"), 1u) << "the change, from its mode";
    }
    EXPECT_EQ(PassRadio(), c.passes);
  }
}

// The utility library's command that times out is not examined, as none of its results is: the
// radio stays as it was and the pass goes on to arm its next launch.
TEST_F(SwitcherTest, ASwitchThatTimesOutGoesUnnoticed) {
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"stack", "bthutil-set-times-out"});
  DeviceOk({"radio", "on"});
  const support::Outcome pass = RunSwitcher();
  ASSERT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "");
  EXPECT_EQ(Radio(), "on");
  const auto log = LogCalls();
  EXPECT_TRUE(ContainsInOrder(
      log, {"Tamrisk.exe bthutil#1 BthSetMode 0 -> 1460",
            std::string("Tamrisk.exe CeRunAppAtTime ") + kSwitcher + " 2026-12-22T10:10:00", "Tamrisk.exe exit 0"}));
  EXPECT_TRUE(NoLineContains(log, "radio on -> off"));
  EXPECT_TRUE(NoLineContains(log, "MessageBoxW"));
  EXPECT_EQ(PassRadio(), "on,on") << "no change";
}

TEST_F(SwitcherTest, WidcommStackIsPreferredWhileItRuns) {
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"stack", "widcomm"});
  DeviceOk({"radio", "on"});
  ASSERT_EQ(RunSwitcher().status, 0);
  EXPECT_EQ(Radio(), "off");
  const auto log = LogCalls();
  EXPECT_TRUE(ContainsInOrder(log, {
                                       "Tamrisk.exe FindWindowW \"WCE_BTTRAY\" none -> found",
                                       "Tamrisk.exe SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 1",
                                       "Tamrisk.exe FindWindowW \"WCE_BTTRAY\" none -> found",
                                       "WidcommTray.exe radio on -> off for Tamrisk.exe",
                                       "Tamrisk.exe SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_OFF\" -> 1",
                                   }));
  EXPECT_TRUE(NoLineContains(log, "bthutil"));

  // Once the stack has stopped, the next pass falls back on the utility library.
  DeviceOk({"stack", "bthutil"});
  DeviceOk({"cell", "7"});
  ASSERT_EQ(RunSwitcher().status, 0);
  EXPECT_EQ(Radio(), "on");
  EXPECT_EQ(CountContaining(LogCalls(), "bthutil#1 BthSetMode 1"), 1u);
}

// A stack whose tray refuses its commands (answers 0) leaves the radio as it was; the pass asks
// nothing more of it, falls back on nothing and shows nothing, and goes on to arm its next launch.
TEST_F(SwitcherTest, ARefusingTrayChangesNothingButTheRadio) {
  struct Case {
    const char* list;
    const char* radio;
    const char* command;
  };
  const Case cases[] = {
      {"12\n", "on", "WIDCOMM_WM_BTRADIO_OFF"},
      {"7\n", "off", "WIDCOMM_WM_BTRADIO_ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, c.list);
    DeviceOk({"cell", "12"});
    DeviceOk({"stack", "widcomm-refuses"});
    DeviceOk({"radio", c.radio});
    const support::Outcome pass = RunSwitcher();
    ASSERT_EQ(pass.status, 0) << pass.err;
    EXPECT_EQ(pass.out, "");
    EXPECT_EQ(Radio(), c.radio);
    const auto log = LogCalls();
    EXPECT_TRUE(ContainsInOrder(log, {
                                         "Tamrisk.exe SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> " +
                                             std::string(std::string(c.radio) == "on" ? "1" : "4"),
                                         "Tamrisk.exe SendMessageW WCE_BTTRAY \"" + std::string(c.command) + "\" -> 0",
                                         std::string("Tamrisk.exe CeRunAppAtTime ") + kSwitcher + " 2026-12-22T10:10:00",
                                         "Tamrisk.exe exit 0",
                                     }));
    EXPECT_EQ(CountContaining(log, "SendMessageW"), 2u) << "one question, one command";
    EXPECT_TRUE(NoLineContains(log, "radio on -> off"));
    EXPECT_TRUE(NoLineContains(log, "radio off -> on"));
    EXPECT_TRUE(NoLineContains(log, "bthutil"));
    EXPECT_TRUE(NoLineContains(log, "MessageBoxW"));
  }
}

TEST_F(SwitcherTest, NoCellLeavesTheListAndTheRadioAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> ril;
    const char* cell;
  };
  const Case cases[] = {
      {"cell identity 0 reported", {"ril", "answer"}, "0"},
      {"no answer within a minute", {"ril", "silent"}, "12"},
      {"an error result", {"ril", "error"}, "12"},
      {"an answer too short to hold the cell identity", {"ril", "short"}, "12"},
  };
  DeviceOk({"speed", "100000"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOk({"log", "--clear"});
    WriteFile(kCellList, "12\n0\n");
    DeviceOk(c.ril);
    DeviceOk({"cell", c.cell});
    DeviceOk({"radio", "on"});
    const support::Outcome pass = RunSwitcher();
    ASSERT_EQ(pass.status, 0) << pass.err;
    EXPECT_EQ(pass.out, "") << "no box for a query that completed";
    const auto log = LogCalls();
    EXPECT_TRUE(NoLineContains(log, "_wfopen"));
    EXPECT_TRUE(NoLineContains(log, "bthutil"));
    EXPECT_TRUE(NoLineContains(log, "MessageBoxW"));
    EXPECT_TRUE(ContainsInOrder(log, {"Tamrisk.exe RIL_Deinitialize", "Tamrisk.exe exit 0"}));
    EXPECT_EQ(CountContaining(log, "CeRunAppAtTime"), 1u);
    EXPECT_EQ(Radio(), "on");
  }
}

TEST_F(SwitcherTest, UnansweredQueryWaitsAMinuteOfDeviceTime) {
  DeviceOk({"speed", "1000"});
  DeviceOk({"ril", "silent"});
  DeviceOk({"cell", "12"});
  ASSERT_EQ(RunSwitcher().status, 0);
  // The next launch is armed ten minutes after the wait has ended, a minute into the pass. The
  // commands before the pass take device time too at this speed, so the pass's own start counts.
  const std::string timed = StatusLine("timed");
  ASSERT_FALSE(timed.empty());
  EXPECT_GE(SecondOfDay(timed.substr(timed.size() - 19)) - SecondOfDay(LogLineOf("Tamrisk.exe start")), 11 * 60);
}

TEST_F(SwitcherTest, RilFailuresAreShownAndThePassGoesOn) {
  struct Case {
    const char* mode;
    const char* box;
    bool requested;
    const char* input;
    const char* answerer;  // as the box's answer names it
    // The stack's tray is another program's window that the switcher finds, and no owner of its
    // box: the box has none.
    const char* stack;
    bool released;  // a handle was given, and is released
  };
  const Case cases[] = {
      {"init-fails", "messagebox \"Error!\" \"RIL_Initialize failed.\" ok", false, "answer ok\n", "script", "bthutil",
       false},
      // A driver still waiting for its radio gives a handle: the pass shows the same box and
      // releases the handle.
      {"not-ready", "messagebox \"Error!\" \"RIL_Initialize failed.\" ok", false, "answer ok\n", "script", "widcomm",
       true},
      {"refuses", "messagebox \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok", true, "", "end of input", "widcomm",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DeviceOk({"log", "--clear"});
    DeviceOk({"stack", c.stack});
    DeviceOk({"ril", c.mode});
    DeviceOk({"cell", "12"});
    DeviceOk({"radio", "on"});
    WriteFile(kCellList, "12\n");
    const support::Outcome pass = RunSwitcher(c.input);
    ASSERT_EQ(pass.status, 0) << pass.err;
    EXPECT_EQ(pass.out, std::string(c.box) + "\n");
    const auto log = LogCalls();
    const std::string text = c.requested ? "RIL_GetCellTowerInfo failed." : "RIL_Initialize failed.";
    // The next launch is armed only once the box has been dismissed.
    EXPECT_TRUE(ContainsInOrder(
        log, {"Tamrisk.exe box up \"Error!\" \"" + text + "\" ok",
              "Tamrisk.exe box answered ok by " + std::string(c.answerer),
              "Tamrisk.exe MessageBoxW none \"" + text + "\" \"Error!\" 0x40010 -> 1",
              std::string("Tamrisk.exe CeRunAppAtTime ") + kSwitcher + " 2026-12-22T10:10:00", "Tamrisk.exe exit 0"}));
    EXPECT_EQ(CountContaining(log, "RIL_GetCellTowerInfo ->"), c.requested ? 1u : 0u);
    EXPECT_EQ(CountContaining(log, "RIL_Deinitialize"), c.released ? 1u : 0u);
    if (c.released) {
      EXPECT_TRUE(
          ContainsInOrder(log, {"Tamrisk.exe RIL_Deinitialize", "Tamrisk.exe box up \"Error!\" \"" + text + "\" ok"}))
          << "released within the query, before the box";
    }
    EXPECT_TRUE(NoLineContains(log, "_wfopen"));
    EXPECT_EQ(Radio(), "on");
  }
}

// The pass that the first one arms runs on the clock that advance drives, which moves only while
// every program waits: a wait that the early answer ended takes no device time, one that missed
// it its minute.
TEST_F(SwitcherTest, EarlyAnswerIsNotLost) {
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  ASSERT_EQ(RunSwitcher().status, 0);
  DeviceOk({"radio", "on"});
  DeviceOk({"ril", "early"});
  DeviceOk({"log", "--clear"});
  DeviceOk({"advance", "10m"});
  EXPECT_EQ(Radio(), "off");
  EXPECT_TRUE(ContainsInOrder(LogCalls(), {"Tamrisk.exe RIL result ok 12", "Tamrisk.exe RIL_GetCellTowerInfo -> 1"}));
  EXPECT_EQ(LogLineOf("RIL_Deinitialize").substr(0, 19), "2026-12-22T10:10:00") << "the answer ended the wait at once";
}

TEST_F(SwitcherTest, NextPassCarriesIntoTheNextMonth) {
  DeviceOk({"clock", "2026-01-31T23:55:00"});
  ASSERT_EQ(RunSwitcher().status, 0);
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-02-01T00:05:00");
}

TEST_F(SwitcherTest, EachPassReArmsTheTenMinuteCycle) {
  WriteFile(kCellList, "12\n");
  DeviceOk({"cell", "12"});
  ASSERT_EQ(RunSwitcher().status, 0);
  DeviceOk({"log", "--clear"});

  DeviceOk({"advance", "35m"});

  EXPECT_EQ(StatusLine("clock"), "clock 2026-12-22T10:35:00");
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kSwitcher + " 2026-12-22T10:40:00");
  const auto log = LogLines();
  EXPECT_TRUE(ContainsInOrder(
      log, {"2026-12-22T10:10:00 Tamrisk.exe start",
            "2026-12-22T10:10:00 Tamrisk.exe CeRunAppAtTime " + std::string(kSwitcher) + " 2026-12-22T10:20:00",
            "2026-12-22T10:20:00 Tamrisk.exe start", "2026-12-22T10:30:00 Tamrisk.exe start",
            "2026-12-22T10:30:00 Tamrisk.exe CeRunAppAtTime " + std::string(kSwitcher) + " 2026-12-22T10:40:00"}));
  EXPECT_EQ(CountContaining(log, "Tamrisk.exe start"), 3u);
}

// A program installed so deep that its paths do not fit in MAX_PATH behaves as on a missing
// file: no list is read, no launch is armed under a cut-short name, and nothing stray is made.
TEST_F(SwitcherTest, PathsThatDoNotFitNameNoFile) {
  std::string folder = "\\Deep";
  while (folder.size() < 250) folder += "\\abcdefghij";
  const std::string program = folder + "\\Tamrisk.exe";
  ASSERT_GE(program.size(), 260u);
  std::filesystem::create_directories(HostFile(folder));
  std::filesystem::copy_file(HostFile("\\Program Files\\Tamrisk\\Tamrisk.exe"), HostFile(program));
  WriteFile(folder + "\\cells.cfg", "12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"radio", "on"});

  ASSERT_EQ(Device({"run", program}).status, 0);

  const auto log = LogCalls();
  EXPECT_TRUE(ContainsInOrder(log, {"Tamrisk.exe _wfopen \"\" \"r\" -> none", "Tamrisk.exe bthutil#2 BthGetMode -> 1"}));
  EXPECT_TRUE(ContainsInOrder(log, {"Tamrisk.exe CeRunAppAtTime \"\" 2026-12-22T10:10:00 -> failed"}));
  EXPECT_EQ(Radio(), "on");
  EXPECT_EQ(StatusLine("timed"), "");
}

}  // namespace
