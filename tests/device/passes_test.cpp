// The switcher's passes read back from the log by `tamrisk passes`, and the launch lines that
// tell why each run began. The logs here are small fixtures written as the platform writes
// them, with the forms of lines that other parts of the platform may use beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device.h"
#include "driven_image_test.h"

namespace {

using support::Lines;

// Puts written logs into a device image, runs the device command's `passes` on them and compares
// its CSV, text and JSON output with exact expected strings; a last test runs the real commands
// and checks the launch lines they log. In the log tests the path is short: lines are joined,
// written to the image's log, read back by the command and compared row by row. The tests share a
// few blocks of log lines whose order matters, since some tests cut them by index. The cell list
// written before a test settles which cells count as listed.
constexpr const char* kCsvHeader =
    "time,trigger,shortcut,cell,no_cell,listed,radio_before,radio_after,boxes,box_waited_s,next,end";

// Log lines of one pass at 10:00, the process Tamrisk.exe[2] that device[1] launched, that get
// the cell and find the radio on, before its radio's lines; and those that end it.
std::vector<std::string> LaunchAndCell(int cell) {
  // The order is relied on elsewhere: index 0 is the launch, index 1 the start, and the rest is
  // what the pass did. The Startup shortcut case replaces index 0 with a launch of its own, and
  // the test with a previous log cuts the block after index 1. A line put in front of these two
  // would break both.
  return {
      "2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[2]",
      "2026-12-22T10:00:00 Tamrisk.exe[2] start",
      "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0",
      "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 1",
      "2026-12-22T10:00:00 Tamrisk.exe[2] RIL result ok " + std::to_string(cell),
      "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize",
      "2026-12-22T10:00:00 Tamrisk.exe[2] _wfopen \"\\Program Files\\Tamrisk\\cells.cfg\" \"r\" -> ok",
  };
}
// Cell 12 is in the list that SetUp writes, so passes built on this block show "yes" under listed.
// The log itself never says so: it gives the number and that cells.cfg was opened.
const std::vector<std::string> kListed = LaunchAndCell(12);
// Cell 7 is left out of the list, so the same lines with another number show "no" under listed.
const std::vector<std::string> kNotListed = LaunchAndCell(7);
// These two lines fill the last two columns: next is the time armed, 10:10:00, and end is the time
// of the exit line, 10:00:00. Cases that need another end, or none, write their own lines instead.
const std::vector<std::string> kArmAndExit = {
    "2026-12-22T10:00:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" 2026-12-22T10:10:00",
    "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0",
};

// Lets a case mix the shared blocks with lines of its own. The parts are kept in the order given,
// which matters because a pass is read from the sequence of its lines; an empty part adds nothing.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// Each test here writes the log straight into the image and then runs the command on it, so no
// switcher has to run and every time and process number in the output can be known beforehand.
class PassesTest : public support::DrivenImageTest {
 protected:
  // The owner lists 12 and -5, and no 7.
  void SetUp() override {
    // The base prepares the image that the helpers below write into, so it goes before the list is
    // written.
    DrivenImageTest::SetUp();
    // The negative number is there for the test of the formats, where cell -5 must be read with
    // its sign and found in the list. Changing this list changes the listed column of the expected
    // rows.
    WriteFile(support::kCellList, "12\n-5\n");
  }
  // Must leave exactly these lines in the log, with nothing of an earlier call, since the table
  // test writes one case after another into the same image.
  void WriteLog(const std::vector<std::string>& lines) {
    std::string text;
    // Each line gets its newline, the last one too, so a line "cut short" in a case is short in
    // its text but still ended. No lines at all give an empty file.
    for (const auto& line : lines) text += line + "\n";
    support::WriteHostFile(Image() / ".device" / "log", text);
  }
  // The CSV rows without the header, which must be there.
  std::vector<std::string> CsvRows() {
    auto rows = Lines(DeviceOk({"passes", "--format", "csv"}));
    // A plain EXPECT, because the fatal ASSERT forms of GoogleTest can be used only in functions
    // that return void. The test therefore runs on after a failure here.
    EXPECT_FALSE(rows.empty());
    // Without this check, output with no lines would make front() and erase() undefined behaviour
    // instead of a failed test.
    if (!rows.empty()) {
      EXPECT_EQ(rows.front(), kCsvHeader);
      // What is left matches a case's rows directly. For an empty log the command still prints the
      // header, so the result is then an empty vector.
      rows.erase(rows.begin());
    }
    return rows;
  }
};

// The rows pin down how a pass is put together. Its time is that of its start line, not of its
// launch: launched at 23:55 and started at 00:05, it is listed at 00:05. Its trigger comes from
// the launch line that names the same process number, and is "unknown" where there is none. Rows
// stand in the order of the starts, so a pass that ended at 10:07 comes before one that started
// later and ended at 10:04.
TEST_F(PassesTest, EachPassIsReadFromItsLines) {
  struct Case {
    const char* name;
    // Lines without their newlines, in the order in which they stand in the log. Process numbers
    // tie them together, so a case with two passes needs a different number for each.
    std::vector<std::string> log;
    // The expected CSV rows, one for each pass and without the header. A row has twelve fields,
    // and what is not known stays an empty field, so the commas must be counted when one is
    // edited.
    std::vector<std::string> rows;
  };
  // The radio's state before is the answer to the question, 1 for on and 0 or "failed" for off
  // with the first stack; the state after changes only by a "radio" line for that pass. So
  // BthSetMode 0 without such a line gives on,on. A request for the cell that was accepted becomes
  // "no answer" once RIL_Deinitialize follows without a result; if the log ends first, the field
  // stays empty. A box waits from "box up" to its answer, 10:00:30 to 10:02:30 being 120, or to a
  // boot, 10:00:00 to 10:03:20 being 200.
  const Case cases[] = {
      {"switched off in a listed cell",
       Joined({kListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1",
                "2026-12-22T10:00:00 Tamrisk.exe[2] radio on -> off",
                "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#1 BthSetMode 0"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,12,,yes,on,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      // The command is what the pass asked; the device's line, which is not there, what it did.
      {"a command that changed nothing",
       Joined({kListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1",
                "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#1 BthSetMode 0"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,12,,yes,on,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"already off in a listed cell: only asked",
       Joined({kListed, {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 0"}, kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,12,,yes,off,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"already on in a cell not listed",
       Joined({kNotListed, {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1"}, kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,7,,no,on,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"a mode that could not be read counts as off",
       Joined({kNotListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> failed",
                "2026-12-22T10:00:00 Tamrisk.exe[2] radio off -> on",
                "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#1 BthSetMode 1"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,7,,no,off,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      // 4 is the stack's status of a radio that is off; the tray's line is for the pass.
      {"the other stack switching on",
       Joined({kNotListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 4",
                "2026-12-22T10:00:00 WidcommTray.exe[9] radio off -> on for Tamrisk.exe[2]",
                "2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_ON\" -> 1"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,7,,no,off,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"the other stack switching off",
       Joined({kListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 1",
                "2026-12-22T10:00:00 WidcommTray.exe[9] radio on -> off for Tamrisk.exe[2]",
                "2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_OFF\" -> 1"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,12,,yes,on,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"the other stack refusing to switch",
       Joined({kNotListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 4",
                "2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_BTRADIO_ON\" -> 0"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,7,,no,off,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"a change for another pass",
       Joined({kNotListed,
               {"2026-12-22T10:00:00 Tamrisk.exe[2] SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 4",
                "2026-12-22T10:00:00 WidcommTray.exe[9] radio off -> on for Tamrisk.exe[3]",
                "2026-12-22T10:00:00 Tamrisk.exe[3] radio on -> off"},
               kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,7,,no,off,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      // The box waited from its coming up to the owner's answer; the next launch counts from then.
      {"not initialised, its box answered by the owner two minutes after it came up",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" wakeup -> Tamrisk.exe[2]",
        "2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0x80004005",
        "2026-12-22T10:00:30 Tamrisk.exe[2] box up \"Error!\" \"RIL_Initialize failed.\" ok",
        "2026-12-22T10:02:30 device[3] box answered ok by device answer for Tamrisk.exe[2]",
        "2026-12-22T10:02:30 Tamrisk.exe[2] MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 1",
        "2026-12-22T10:02:30 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:12:30",
        "2026-12-22T10:02:30 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,wakeup,,,not initialised,,,,RIL_Initialize failed.,120,2026-12-22T10:12:30,"
        "2026-12-22T10:02:30"}},
      {"a box that the program's script answered",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" run -> Tamrisk.exe[2]",
        "2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0x80004005",
        "2026-12-22T10:00:30 Tamrisk.exe[2] box up \"Error!\" \"RIL_Initialize failed.\" ok",
        "2026-12-22T10:02:30 Tamrisk.exe[2] box answered ok by script",
        "2026-12-22T10:02:30 Tamrisk.exe[2] MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 1",
        "2026-12-22T10:02:30 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,run,,,not initialised,,,,RIL_Initialize failed.,120,,2026-12-22T10:02:30"}},
      // Up when the log ends: the pass has not ended, and no wait is known yet; an answer for
      // another process is not its.
      {"a box still up when the log ends",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 0x80004005",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize",
        "2026-12-22T10:00:00 Tamrisk.exe[2] box up \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok",
        "2026-12-22T10:01:00 device[3] box answered ok by device answer for Settings.exe[4]"},
       {"2026-12-22T10:00:00,unknown,,,refused,,,,RIL_GetCellTowerInfo failed.,,,"}},
      {"refused",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 0x80004005",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize", "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,refused,,,,,,,2026-12-22T10:00:00"}},
      {"no answer within the minute",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 1",
        "2026-12-22T10:01:00 Tamrisk.exe[2] RIL_Deinitialize", "2026-12-22T10:01:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,no answer,,,,,,,2026-12-22T10:01:00"}},
      {"an error result",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL result error",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize", "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,error result,,,,,,,2026-12-22T10:00:00"}},
      {"a short answer",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL result short 20 bytes",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize", "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,short answer,,,,,,,2026-12-22T10:00:00"}},
      {"cell 0 and a launch cleared",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL result ok 0",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize",
        "2026-12-22T10:00:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" none",
        "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,cell 0,,,,,,none,2026-12-22T10:00:00"}},
      {"a launch that could not be armed",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start",
        "2026-12-22T10:00:00 Tamrisk.exe[2] CeRunAppAtTime \"\" 2026-12-22T10:10:00 -> failed",
        "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,,,,,,,failed,2026-12-22T10:00:00"}},
      {"from a Startup shortcut, then by hand",
       Joined({{"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" startup "
                "\"Tamrisk.lnk\" -> Tamrisk.exe[2]"},
               std::vector<std::string>(kNotListed.begin() + 1, kNotListed.end()),
               {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1"},
               kArmAndExit,
               {"2026-12-22T10:05:00 device[3] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" run -> Tamrisk.exe[4]",
                "2026-12-22T10:05:00 Tamrisk.exe[4] start", "2026-12-22T10:05:00 Tamrisk.exe[4] exit 0"}}),
       {"2026-12-22T10:00:00,startup,Tamrisk.lnk,7,,no,on,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00",
        "2026-12-22T10:05:00,run,,,,,,,,,,2026-12-22T10:05:00"}},
      // A launch names the start it makes: a switcher started by hand meanwhile is not it, and
      // another program's launch is no pass's.
      {"another start's launch",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Settings.exe\" run -> Settings.exe[2]",
        "2026-12-22T10:00:00 Settings.exe[2] start", "2026-12-22T10:00:00 Settings.exe[2] bthutil#1 BthSetMode 0",
        "2026-12-22T10:00:00 Settings.exe[2] exit 0",
        "2026-12-22T10:01:00 device[3] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[5]",
        "2026-12-22T10:01:00 Tamrisk.exe[4] start", "2026-12-22T10:01:00 Tamrisk.exe[4] exit 0"},
       {"2026-12-22T10:01:00,unknown,,,,,,,,,,2026-12-22T10:01:00"}},
      {"lines it does not know, cut short, of a pass before the log began, or naming no start",
       Joined(
           {{"2026-12-22T09:59:00 Tamrisk.exe[1] bthutil#1 BthSetMode 1", "2026-12-22T09:59:00 Tamrisk.exe[1] exit 0",
             "garbage", "2026-12-22T10:0", "", "2026-12-22T10:00:00 device[1]",
             "2026-12-22T10:00:00 device[1] launch \"unended", "2026-12-22T10:00:00 Tamrisk.exe[2]",
             "2026-12-22T10:00:00 Tamrisk.exe start", "2026-12-22T10:00:00 Tamrisk.exe[0] start",
             "2026-12-22T10:00:00 Tamrisk.exe[x] start"},
            kListed,
            {"2026-12-22T10:00:00 Tamrisk.exe[2] CreateEventW \"TamriskEvent\" -> 0x4",
             "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1",
             "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#1", "2026-12-22T10:00:00 Tamrisk.exe[2] MessageBoxW",
             "2026-12-22T10:00:00 Tamrisk.exe[2] radio on ->", "2026-12-22T10:00:00 Tamrisk.exe[2] box up \"Error!\"",
             "2026-12-22T10:00:00 Tamrisk.exe[2] radio on -> off",
             "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#1 BthSetMode 0"},
            kArmAndExit}),
       {"2026-12-22T10:00:00,timed,,12,,yes,on,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      // Each line goes to the start that it names, however the lines of two passes fall among
      // each other.
      {"two passes at once",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[2]",
        "2026-12-22T10:00:00 Tamrisk.exe[2] start",
        "2026-12-22T10:00:00 device[3] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" run -> Tamrisk.exe[4]",
        "2026-12-22T10:00:00 Tamrisk.exe[4] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL result ok 12",
        "2026-12-22T10:00:00 Tamrisk.exe[4] RIL_GetCellTowerInfo -> 1",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize",
        "2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1",
        "2026-12-22T10:00:00 Tamrisk.exe[2] radio on -> off", "2026-12-22T10:00:00 Tamrisk.exe[4] RIL_Deinitialize",
        "2026-12-22T10:00:00 Tamrisk.exe[4] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:10:00",
        "2026-12-22T10:00:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:10:00",
        "2026-12-22T10:00:00 Tamrisk.exe[4] exit 0", "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,timed,,12,,yes,on,off,,,2026-12-22T10:10:00,2026-12-22T10:00:00",
        "2026-12-22T10:00:00,run,,,no answer,,,,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      // The first pass's box is answered after the second pass, which came and went, has ended.
      {"a pass that comes and goes while another waits on its box",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[2]",
        "2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 0x80004005",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Deinitialize",
        "2026-12-22T10:00:00 Tamrisk.exe[2] box up \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok",
        "2026-12-22T10:04:00 device[3] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" wakeup -> Tamrisk.exe[4]",
        "2026-12-22T10:04:00 Tamrisk.exe[4] start", "2026-12-22T10:04:00 Tamrisk.exe[4] RIL result ok 7",
        "2026-12-22T10:04:00 Tamrisk.exe[4] bthutil#2 BthGetMode -> 0",
        "2026-12-22T10:04:00 Tamrisk.exe[4] radio off -> on",
        "2026-12-22T10:04:00 Tamrisk.exe[4] bthutil#1 BthSetMode 1",
        "2026-12-22T10:04:00 Tamrisk.exe[4] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:14:00",
        "2026-12-22T10:04:00 Tamrisk.exe[4] exit 0",
        "2026-12-22T10:07:00 device[5] box answered ok by device answer for Tamrisk.exe[2]",
        "2026-12-22T10:07:00 Tamrisk.exe[2] MessageBoxW none \"RIL_GetCellTowerInfo failed.\" \"Error!\" 0x40010 -> 1",
        "2026-12-22T10:07:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:17:00",
        "2026-12-22T10:07:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,timed,,,refused,,,,RIL_GetCellTowerInfo failed.,420,2026-12-22T10:17:00,"
        "2026-12-22T10:07:00",
        "2026-12-22T10:04:00,wakeup,,7,,no,off,on,,,2026-12-22T10:14:00,2026-12-22T10:04:00"}},
      // Every program ends at a boot: both passes under way, the first one's box unanswered.
      {"a boot with two passes under way",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start",
        "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 0x80004005",
        "2026-12-22T10:00:00 Tamrisk.exe[2] box up \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok",
        "2026-12-22T10:03:00 Tamrisk.exe[3] start", "2026-12-22T10:03:00 Tamrisk.exe[3] RIL_GetCellTowerInfo -> 1",
        "2026-12-22T10:03:20 device[4] boot", "2026-12-22T10:03:20 Tamrisk.exe[5] start",
        "2026-12-22T10:03:20 Tamrisk.exe[5] exit 0"},
       {"2026-12-22T10:00:00,unknown,,,refused,,,,RIL_GetCellTowerInfo failed.,200,,2026-12-22T10:03:20",
        "2026-12-22T10:03:00,unknown,,,,,,,,,,2026-12-22T10:03:20",
        "2026-12-22T10:03:20,unknown,,,,,,,,,,2026-12-22T10:03:20"}},
      // A box that the device had no room for never came up, and the device wrote no line of it:
      // the pass showed none, and went on.
      {"a box that could not come up",
       {"2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" wakeup -> Tamrisk.exe[2]",
        "2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0x80004005",
        "2026-12-22T10:00:00 Tamrisk.exe[2] MessageBoxW none \"RIL_Initialize failed.\" \"Error!\" 0x40010 -> 0 (no room "
        "for another box)",
        "2026-12-22T10:00:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "2026-12-22T10:10:00",
        "2026-12-22T10:00:00 Tamrisk.exe[2] exit 0"},
       {"2026-12-22T10:00:00,wakeup,,,not initialised,,,,,,2026-12-22T10:10:00,2026-12-22T10:00:00"}},
      {"a pass still running when the log ends",
       {"2026-12-22T10:00:00 Tamrisk.exe[2] start", "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_GetCellTowerInfo -> 1"},
       {"2026-12-22T10:00:00,unknown,,,,,,,,,,"}},
      {"an empty log", {}, {}},
      // From the year 10000 a time has five digits of year, in the lines and in what they arm.
      {"a pass after the year 9999",
       {"9999-12-31T23:55:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[2]",
        "10000-01-01T00:05:00 Tamrisk.exe[2] start",
        "10000-01-01T00:05:00 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" "
        "10000-01-01T00:15:00",
        "10000-01-01T00:05:00 Tamrisk.exe[2] exit 0"},
       {"10000-01-01T00:05:00,timed,,,,,,,,,10000-01-01T00:15:00,10000-01-01T00:05:00"}},
  };
  // The cases run one after another in a single test and share its image and cell list; only the
  // log differs between them.
  for (const Case& c : cases) {
    // A failure below is reported at the same place for each case, so the name is what tells them
    // apart.
    SCOPED_TRACE(c.name);
    WriteLog(c.log);
    // The whole vectors are compared, so a missing pass, an extra one or a wrong order fails as
    // well as a wrong field. A failed case does not stop those after it.
    EXPECT_EQ(CsvRows(), c.rows);
  }
}

// Text for people, a line each; CSV and JSON quote what the box said, and leave out the wait of
// a box that is still up. A boot ends the pass under way, its box unanswered.
TEST_F(PassesTest, FormatsShowTheSamePass) {
  // One log with four passes, each there for something the formats must show differently: a box
  // answered after 90 seconds whose text holds quotes and a comma; a negative cell with the radio
  // switched off and no next launch armed; a box cut off by a boot; and a box still up where the
  // log ends.
  WriteLog({
      "2026-12-22T10:00:00 device[1] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" startup \"Tamrisk.lnk\" -> "
      "Tamrisk.exe[2]",
      "2026-12-22T10:00:00 Tamrisk.exe[2] start",
      "2026-12-22T10:00:00 Tamrisk.exe[2] RIL_Initialize 1 -> 0x80004005",
      "2026-12-22T10:00:00 Tamrisk.exe[2] box up \"Error!\" \"Say \\\"no\\\", then\" ok",
      "2026-12-22T10:01:30 device[3] box answered ok by device answer for Tamrisk.exe[2]",
      "2026-12-22T10:01:30 Tamrisk.exe[2] MessageBoxW none \"Say \\\"no\\\", then\" \"Error!\" 0x40010 -> 1",
      "2026-12-22T10:01:30 Tamrisk.exe[2] CeRunAppAtTime \"\\Program Files\\Tamrisk\\Tamrisk.exe\" 2026-12-22T10:11:30",
      "2026-12-22T10:01:30 Tamrisk.exe[2] exit 0",
      "2026-12-22T10:11:30 device[4] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[5]",
      "2026-12-22T10:11:30 Tamrisk.exe[5] start",
      "2026-12-22T10:11:30 Tamrisk.exe[5] RIL result ok -5",
      "2026-12-22T10:11:30 Tamrisk.exe[5] bthutil#2 BthGetMode -> 1",
      "2026-12-22T10:11:30 Tamrisk.exe[5] radio on -> off",
      "2026-12-22T10:11:30 Tamrisk.exe[5] bthutil#1 BthSetMode 0",
      "2026-12-22T10:11:30 Tamrisk.exe[5] exit 0",
      "2026-12-22T10:21:30 device[4] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[6]",
      "2026-12-22T10:21:30 Tamrisk.exe[6] start",
      "2026-12-22T10:21:30 Tamrisk.exe[6] RIL_GetCellTowerInfo -> 0x80004005",
      "2026-12-22T10:21:30 Tamrisk.exe[6] box up \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok",
      "2026-12-22T10:25:00 device[7] boot",
      "2026-12-22T10:25:00 device[7] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" startup \"Tamrisk.lnk\" -> "
      "Tamrisk.exe[8]",
      "2026-12-22T10:25:00 Tamrisk.exe[8] start",
      "2026-12-22T10:25:00 Tamrisk.exe[8] RIL_GetCellTowerInfo -> 0x80004005",
      "2026-12-22T10:25:00 Tamrisk.exe[8] box up \"Error!\" \"RIL_GetCellTowerInfo failed.\" ok",
  });
  // Without --format the output is text. A box's wait is written in minutes and seconds, 10:21:30
  // to 10:25:00 being 3m 30s, and the quotes inside its text stay escaped with backslashes as they
  // are in the log. A pass that ended by its own exit says nothing of its end; the others close
  // with "ended by a boot" or "running". The spaces that line up the columns are part of the
  // comparison.
  EXPECT_EQ(DeviceOk({"passes"}),
            "time                 trigger  cell                         radio            next, then its boxes, its "
            "shortcut and how it ended\n"
            "2026-12-22T10:00:00  startup  no cell: not initialised     radio -          next 2026-12-22T10:11:30"
            "  box \"Say \\\"no\\\", then\" waited 1m 30s  from \"Tamrisk.lnk\"\n"
            "2026-12-22T10:11:30  timed    cell -5 listed               radio on -> off  next -\n"
            "2026-12-22T10:21:30  timed    no cell: refused             radio -          next -"
            "  box \"RIL_GetCellTowerInfo failed.\" waited 3m 30s unanswered  ended by a boot\n"
            "2026-12-22T10:25:00  startup  no cell: refused             radio -          next -"
            "  box \"RIL_GetCellTowerInfo failed.\" waiting  from \"Tamrisk.lnk\"  running\n");
  // The box text with quotes and a comma is put in quotes and its inner quotes are doubled, while
  // the plain text of the other boxes is left bare. The same waits are whole seconds here, 90 and
  // 210. A boot's time stands in the end column like that of an exit, so this format does not tell
  // the two apart. The last row closes with three commas because the wait, the next launch and the
  // end are all empty.
  EXPECT_EQ(CsvRows(), (std::vector<std::string>{
                           "2026-12-22T10:00:00,startup,Tamrisk.lnk,,not initialised,,,,\"Say \"\"no\"\", then\",90,"
                           "2026-12-22T10:11:30,2026-12-22T10:01:30",
                           "2026-12-22T10:11:30,timed,,-5,,yes,on,off,,,,2026-12-22T10:11:30",
                           "2026-12-22T10:21:30,timed,,,refused,,,,RIL_GetCellTowerInfo failed.,210,,"
                           "2026-12-22T10:25:00",
                           "2026-12-22T10:25:00,startup,Tamrisk.lnk,,refused,,,,RIL_GetCellTowerInfo failed.,,,",
                       }));
  // Here the cell is a number, listed is true or false, and what is not known is null rather than
  // an empty string. Boxes are an array, empty for a pass that showed none. The box cut off by the
  // boot has a null "answered" but a wait of 210, while the one still up has null for both; that
  // difference is how a reader tells them apart.
  EXPECT_EQ(
      DeviceOk({"passes", "--format", "json"}),
      "[\n"
      "  {\"time\": \"2026-12-22T10:00:00\", \"trigger\": \"startup\", \"shortcut\": \"Tamrisk.lnk\", \"cell\": null, "
      "\"no_cell\": \"not initialised\", \"listed\": null, \"radio_before\": null, \"radio_after\": null, "
      "\"boxes\": [{\"text\": \"Say \\\"no\\\", then\", \"shown\": \"2026-12-22T10:00:00\", "
      "\"answered\": \"2026-12-22T10:01:30\", \"waited_s\": 90}], "
      "\"next\": \"2026-12-22T10:11:30\", \"end\": \"2026-12-22T10:01:30\"},\n"
      "  {\"time\": \"2026-12-22T10:11:30\", \"trigger\": \"timed\", \"shortcut\": null, \"cell\": -5, "
      "\"no_cell\": null, \"listed\": true, \"radio_before\": \"on\", \"radio_after\": \"off\", \"boxes\": [], "
      "\"next\": null, \"end\": \"2026-12-22T10:11:30\"},\n"
      "  {\"time\": \"2026-12-22T10:21:30\", \"trigger\": \"timed\", \"shortcut\": null, \"cell\": null, "
      "\"no_cell\": \"refused\", \"listed\": null, \"radio_before\": null, \"radio_after\": null, "
      "\"boxes\": [{\"text\": \"RIL_GetCellTowerInfo failed.\", \"shown\": \"2026-12-22T10:21:30\", "
      "\"answered\": null, \"waited_s\": 210}], \"next\": null, \"end\": \"2026-12-22T10:25:00\"},\n"
      "  {\"time\": \"2026-12-22T10:25:00\", \"trigger\": \"startup\", \"shortcut\": \"Tamrisk.lnk\", \"cell\": null, "
      "\"no_cell\": \"refused\", \"listed\": null, \"radio_before\": null, \"radio_after\": null, "
      "\"boxes\": [{\"text\": \"RIL_GetCellTowerInfo failed.\", \"shown\": \"2026-12-22T10:25:00\", "
      "\"answered\": null, \"waited_s\": null}], \"next\": null, \"end\": null}\n"
      "]\n");
  // With no passes the formats differ: JSON is still a valid, empty array, and text prints nothing
  // at all, not even its heading.
  WriteLog({});
  EXPECT_EQ(DeviceOk({"passes", "--format", "json"}), "[]\n");
  EXPECT_EQ(DeviceOk({"passes"}), "");
}

// Once the log has been rotated, its passes are those of the previous file and then the current
// one: a pass that began in the previous file is read whole.
TEST_F(PassesTest, PassesRunOnFromThePreviousLog) {
  // The file ends between the start of Tamrisk.exe[2] and the first thing that it did. The earlier
  // pass, number 1, lies wholly in this file and shows that finished passes there are listed too.
  support::WriteHostFile(device::PreviousLogPath(device::Image::Open(Image()).value()),
                         "2026-12-22T09:50:00 Tamrisk.exe[1] start\n"
                         "2026-12-22T09:50:00 Tamrisk.exe[1] exit 0\n" +
                             kNotListed[0] + "\n" + kNotListed[1] + "\n");
  // The current log takes up from index 2, so no line is in both files. Read alone it would give
  // no row, because lines of a process whose start is not in the log are passed over, as the
  // table's case of a pass before the log began shows.
  WriteLog(Joined({std::vector<std::string>(kNotListed.begin() + 2, kNotListed.end()),
                   {"2026-12-22T10:00:00 Tamrisk.exe[2] bthutil#2 BthGetMode -> 1"},
                   kArmAndExit}));
  // The second row joins both files: its time and "timed" come from the previous one, and its
  // cell, radio, next launch and end from the current one. The first row's trigger is "unknown"
  // because no launch line was written for it.
  EXPECT_EQ(CsvRows(), (std::vector<std::string>{
                           "2026-12-22T09:50:00,unknown,,,,,,,,,,2026-12-22T09:50:00",
                           "2026-12-22T10:00:00,timed,,7,,no,on,on,,,2026-12-22T10:10:00,2026-12-22T10:00:00",
                       }));
}

// No log is written here, so the refusal has to come from the option's value alone.
TEST_F(PassesTest, UnknownFormatIsRefused) {
  // Runs the command through the helper that hands back its status and both outputs, since here a
  // failure is the expected result.
  const support::Outcome passes = Device({"passes", "--format", "xml"});
  EXPECT_EQ(passes.status, 2);
  // Nothing may reach standard output, so that a script reading it does not take part of a refused
  // request for data.
  EXPECT_EQ(passes.out, "");
  // Only the number of lines is checked, not the wording; the message itself is printed if the
  // check fails.
  EXPECT_EQ(Lines(passes.err).size(), 1u) << passes.err;
}

// Every launch the device makes is logged as the device command's own line before the program
// starts, with what started it and the number that it gives the start; and a boot before it ends
// the programs that run. Each command is numbered before the starts it makes, and no number is
// given twice, the log cleared or not.
TEST_F(PassesTest, EachLaunchIsLoggedWithItsTriggerAndStart) {
  // With the clock set by the test, the times in the expected lines are exact; they move on only
  // by the ten minutes advanced below.
  StandClockAt("2026-12-22T10:00:00");
  const auto programs = HostFile("\\Program Files\\Tamrisk");
  // copy_file makes no folders and throws if the target is there already, so the program folder
  // must exist in the image and hold no A.exe yet.
  std::filesystem::copy_file(TEST_PROGRAM, programs / "A.exe");
  const auto image = device::Image::Open(Image()).value();
  // The timed launch and the wakeup entry are put into the state directly, so no program has to
  // register them first. The time is five minutes after the clock's and falls inside the ten
  // minutes advanced later.
  image.Update([](device::State& state) {
    state.timed.push_back({u"\\Program Files\\Tamrisk\\A.exe", *device::ParseTime("2026-12-22T10:05:00")});
    state.wakeup.push_back(u"\\Program Files\\Tamrisk\\A.exe");
  });
  // In a Windows CE shortcut the number before the # is the length of the command after it: 28
  // characters of path and 2 quotes make 30. If the path changes, so must the number. The quotes
  // in the file's own name are there to check that the log escapes them.
  WriteFile("\\Windows\\StartUp\\A \"one\".lnk", "30#\"\\Program Files\\Tamrisk\\A.exe\"");
  // This run is there only to use up numbers before the log is cleared: the command takes 1 and
  // its start takes 2.
  DeviceOk({"run", "\\Program Files\\Tamrisk\\A.exe"});
  DeviceOk({"log", "--clear"});

  // From here on each command brings about one launch by a different trigger: run, timed, wakeup
  // and startup, in that order.
  DeviceOk({"run", "\\Program Files\\Tamrisk\\A.exe"});
  // The launch due at 10:05 must be logged at its own time, not at 10:10 when the advance ends.
  DeviceOk({"advance", "10m"});
  DeviceOk({"wake"});
  // Comes last because it logs two lines under one number, the boot itself and then the launch
  // from the Startup folder.
  DeviceOk({"boot"});

  // Numbering goes on at 3 although the log was cleared, and commands and starts draw from the
  // same count: 3 runs 4, 5 runs 6, 7 runs 8, and the boot, 9, runs 10. The whole log is compared,
  // so any further line would fail the test.
  EXPECT_EQ(Lines(DeviceOk({"log"})),
            (std::vector<std::string>{
                "2026-12-22T10:00:00 device[3] launch \"\\Program Files\\Tamrisk\\A.exe\" run -> A.exe[4]",
                "2026-12-22T10:05:00 device[5] launch \"\\Program Files\\Tamrisk\\A.exe\" timed -> A.exe[6]",
                "2026-12-22T10:10:00 device[7] launch \"\\Program Files\\Tamrisk\\A.exe\" wakeup -> A.exe[8]",
                "2026-12-22T10:10:00 device[9] boot",
                "2026-12-22T10:10:00 device[9] launch \"\\Program Files\\Tamrisk\\A.exe\" startup "
                "\"A \\\"one\\\".lnk\" -> A.exe[10]",
            }));
}

}  // namespace
