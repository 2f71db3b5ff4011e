// A fresh device image per test, driven through the device command as its owner would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "notices.h"
#include "process.h"
#include "read_back.h"

namespace support {

// A line of the log, read as the device's readers read it.
struct LoggedLine {
  std::string time;
  std::string program;
  uint64_t process = 0;  // the number of the start
  std::string text;
};

// Where the installed programs keep what they share, as device paths.
inline const std::string kCellList =
    device::ToUtf8(device::kProgramFolder) + "\\" + device::ToUtf8(device::kCellListName);
inline constexpr const char* kShortcut = "\\Windows\\StartUp\\Tamrisk.lnk";
// What the Startup shortcut holds: the length of the quoted switcher path, then the path.
inline constexpr const char* kShortcutText = "36#\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";
// What the program folder holds once a list is saved, and nothing beside.
inline const std::vector<std::string> kProgramFiles = {"Settings.exe", "Tamrisk.exe",
                                                       device::ToUtf8(device::kCellListName)};
// The program folder of programs installed on the storage card (`tamrisk init --on-card`).
inline constexpr const char* kCardProgramFolder = "\\Storage Card\\Program Files\\Tamrisk";
// The switcher's path as the log and the status show it.
inline constexpr const char* kSwitcher = "\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";

// The built device command.
std::filesystem::path DeviceCommand();

class DrivenImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What `tamrisk init` is given besides the image's folder.
  virtual std::vector<std::string> InitOptions() const { return {}; }

  // Runs `tamrisk --device IMAGE args...`.
  Outcome Device(const std::vector<std::string>& args, const std::string& input = {});
  // The same, failing the test unless it exits 0; gives what it printed.
  std::string DeviceOk(const std::vector<std::string>& args, const std::string& input = {});
  // Sets the device's clock to the time, where it all but stands from then on.
  void StandClockAt(const std::string& time);
  // The device command with these words, left running beside the test.
  std::unique_ptr<BackgroundProcess> Beside(const std::vector<std::string>& args, const std::string& input = {},
                                            BackgroundProcess::Group group = BackgroundProcess::Group::OfTheTest);
  // The device command with these words, its input given by the test as it goes.
  std::unique_ptr<Conversation> Converse(const std::vector<std::string>& args);
  // Hands the image to an owner without the rights of the host's administrator, for whom the
  // permissions that a test takes away then hold. As root, that owner is nobody, who is given
  // every file of the image, as an owner has it, and a copy of the device command that it can
  // reach wherever the build lies (a clone under /root is closed to it).
  void HandImageToOwner();
  // The words that run `tamrisk --device IMAGE args...` as that owner, ended after `limit`
  // seconds with status 124 if it hangs, so that a test fails rather than waits.
  std::vector<std::string> AsOwner(const std::vector<std::string>& args, int limit = 60) const;
  // Runs them.
  Outcome DeviceAsOwner(const std::vector<std::string>& args, const std::string& input = {});
  // Until every program that a command left running on the device has ended: every host process
  // whose executable lies in the image, whether or not it has entered the device yet. Fails the
  // test for each that runs on past the patience.
  void AwaitNoProgramRunning() const;
  // Waits until a program running beside the test has logged a line with the fragment; fails the
  // test when none has within the patience.
  void WaitForLog(const std::string& fragment, std::chrono::milliseconds patience = std::chrono::seconds(30));
  // The same, looking only past the log's first `mark` lines (LogCalls().size() taken before the
  // program started): an earlier run on the image that logged the same call is no sign of it.
  void WaitForLogAfter(size_t mark, const std::string& fragment,
                       std::chrono::milliseconds patience = std::chrono::seconds(30));

  const std::filesystem::path& Image() const { return image_; }
  // The host file of a device path such as "\\Program Files\\Tamrisk\\cells.cfg", which the image
  // must accept.
  std::filesystem::path HostFile(const std::string& devicePath) const;
  void WriteFile(const std::string& devicePath, const std::string& bytes) const;
  std::string ReadFile(const std::string& devicePath) const;
  bool Exists(const std::string& devicePath) const;
  // The names in a folder of the device, in name order.
  std::vector<std::string> FolderFiles(const std::string& devicePath) const;

  // The device's log, a line each, as a test reads it when the starts do not matter: each
  // process named by its program alone ("Tamrisk.exe RIL_Initialize 1 -> 0", "device launch
  // "\Program Files\Tamrisk\Tamrisk.exe" run -> Tamrisk.exe"), with the device time cut off the
  // front.
  std::vector<std::string> LogCalls();
  // The same with the times: "2026-12-22T10:00:00 Tamrisk.exe start".
  std::vector<std::string> LogLines();
  // The log's lines as they stand, each process with the number of its start.
  std::vector<LoggedLine> LogRecords();
  std::vector<std::string> Status();
  // The lines of `passes`, a pass each, without the header above them.
  std::vector<std::string> PassLines();
  // The `status` line that starts with the key ("radio", "timed", ...), or "" when none does.
  std::string StatusLine(const std::string& key);

 private:
  // The device command's words that act on this image.
  std::vector<std::string> OnImage(const std::vector<std::string>& args) const;

  std::filesystem::path image_;
};

// How many lines of `actual` contain `fragment`.
size_t CountContaining(const std::vector<std::string>& actual, const std::string& fragment);

}  // namespace support
