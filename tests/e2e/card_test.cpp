// Programs installed on the storage card, whose file system replaces no file in one step: the
// owner's list beside them is saved and read there, and the ten-minute cycle runs the card's
// switcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driven_image_test.h"

namespace {

using support::CountContaining;
using support::kCardProgramFolder;
using support::kNotSavedNotice;
using support::kProgramFiles;
using support::kSavedNotice;
using support::Lines;

constexpr const char* kCardList = "\\Storage Card\\Program Files\\Tamrisk\\cells.cfg";
constexpr const char* kCardSwitcher = "\"\\Storage Card\\Program Files\\Tamrisk\\Tamrisk.exe\"";
const std::vector<std::string> kPrograms = {"Settings.exe", "Tamrisk.exe"};

class CardTest : public support::DrivenImageTest {
 protected:
  std::vector<std::string> InitOptions() const override { return {"--on-card"}; }
  void SetUp() override {
    DrivenImageTest::SetUp();
    StandClockAt("2026-12-22T10:00:00");
  }
  // Adds the serving cell and saves, answering the notice.
  support::Outcome AddAndSave(const std::string& cell, const std::string& more = "") {
    DeviceOk({"cell", cell});
    return Device({"run", "Settings"}, "click 1001\n" + more + "menu 104\nanswer ok\n");
  }
};

// Every save replaces the list, not only the first, and leaves nothing beside it.
TEST_F(CardTest, EverySaveReplacesTheList) {
  ASSERT_EQ(FolderFiles(kCardProgramFolder), kPrograms);
  EXPECT_TRUE(FolderFiles("\\Program Files\\Tamrisk").empty()) << "nothing is installed in the object store";
  struct Step {
    const char* cell;
    const char* list;  // in the combo box's order, as a save writes it
  };
  for (const Step& step : {Step{"12", "12\r\n"}, Step{"7", "12\r\n7\r\n"}, Step{"99", "12\r\n7\r\n99\r\n"}}) {
    SCOPED_TRACE(step.cell);
    const support::Outcome run = AddAndSave(step.cell);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kSavedNotice) + "\n");
    EXPECT_EQ(ReadFile(kCardList), step.list);
    EXPECT_EQ(FolderFiles(kCardProgramFolder), kProgramFiles);
  }
  // The card's file system refuses the object store's replace in one step; the old list is set
  // aside, the new one takes its name, and the old one goes.
  const auto log = LogCalls();
  const std::string list = std::string("\"") + kCardList + "\"";
  const std::string old = std::string("\"") + kCardList + ".old\"";
  EXPECT_EQ(CountContaining(log, "(the storage card replaces no file in one step)"), 3u);
  EXPECT_EQ(CountContaining(log, "Settings.exe MoveFileW " + list + " " + old), 2u);
  EXPECT_EQ(CountContaining(log, "Settings.exe DeleteFileW " + old), 2u);
}

// Enabled from the card, the cycle runs the card's switcher, which reads the card's list.
TEST_F(CardTest, TheCycleRunsTheCardsSwitcher) {
  DeviceOk({"radio", "on"});
  ASSERT_EQ(AddAndSave("12").status, 0);
  const support::Outcome enabled = AddAndSave("12345", "toggle 1006\n");
  ASSERT_EQ(enabled.status, 0) << enabled.err;
  EXPECT_EQ(enabled.out, std::string(kSavedNotice) + "\n");
  EXPECT_EQ(StatusLine("timed"), std::string("timed ") + kCardSwitcher + " 2026-12-22T10:10:00");
  EXPECT_EQ(StatusLine("event"), std::string("event ") + kCardSwitcher + " wakeup");
  EXPECT_EQ(StatusLine("startup"), std::string("startup \"Tamrisk.lnk\" \"\\\"\\Storage Card\\Program "
                                               "Files\\Tamrisk\\Tamrisk.exe\\\"\""));

  DeviceOk({"advance", "10m"});
  EXPECT_EQ(StatusLine("radio"), "radio off") << "the serving cell is on the card's list";
  DeviceOk({"cell", "5"});
  DeviceOk({"advance", "10m"});
  EXPECT_EQ(StatusLine("radio"), "radio on");
}

// A save that cannot set the old list aside keeps it byte for byte and says so.
TEST_F(CardTest, ASaveThatCannotSetTheOldListAsideKeepsIt) {
  WriteFile(kCardList, "7\n12\n");
  std::filesystem::create_directory(HostFile(std::string(kCardList) + ".old"));

  const support::Outcome run = AddAndSave("99");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountContaining(Lines(run.out), kNotSavedNotice), 1u) << run.out;
  EXPECT_EQ(ReadFile(kCardList), "7\n12\n");
  EXPECT_EQ(FolderFiles(kCardProgramFolder),
            (std::vector<std::string>{"Settings.exe", "Tamrisk.exe", "cells.cfg", "cells.cfg.old"}))
      << "no new list is left beside it";
}

// The phone promises no code for these calls' failures: with every failure answering one other
// code, the card's saves still replace the list, a stale old list is still cleared out of their
// way, and a list set aside by a save cut short is still read.
TEST_F(CardTest, TheCardsSavesRestOnNoFailuresCode) {
  DeviceOk({"errors", "other"});
  const std::string old = std::string(kCardList) + ".old";
  WriteFile(kCardList, "7\n");
  WriteFile(old, "stale\n");
  support::Outcome run = AddAndSave("12");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSavedNotice) + "\n");
  EXPECT_EQ(ReadFile(kCardList), "12\r\n7\r\n");
  EXPECT_EQ(FolderFiles(kCardProgramFolder), kProgramFiles);

  std::filesystem::rename(HostFile(kCardList), HostFile(old));
  DeviceOk({"radio", "on"});
  ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
  EXPECT_EQ(StatusLine("radio"), "radio off") << "the switcher read the old list";
  run = AddAndSave("99");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(kCardList), "12\r\n7\r\n99\r\n");
}

// A save cut short after it set the old list aside leaves no list at the list's name: both
// programs read the old list, whole, until the next save puts a list in place.
TEST_F(CardTest, AListSetAsideByASaveCutShortIsStillTheList) {
  WriteFile(std::string(kCardList) + ".old", "7\n12\n");
  DeviceOk({"cell", "12"});
  DeviceOk({"radio", "on"});

  ASSERT_EQ(Device({"run", "Tamrisk"}).status, 0);
  EXPECT_EQ(StatusLine("radio"), "radio off") << "the switcher read the old list";
  const support::Outcome shown = Device({"run", "Settings"}, "show\n");
  EXPECT_EQ(CountContaining(Lines(shown.out), "1003 combobox selected=0 \"12\" \"7\""), 1u) << shown.out;

  ASSERT_EQ(AddAndSave("99").status, 0);
  EXPECT_EQ(ReadFile(kCardList), "12\r\n7\r\n99\r\n");
}

}  // namespace
