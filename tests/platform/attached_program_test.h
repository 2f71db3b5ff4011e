// A fresh device image for each test, with the test's process attached to it as a program of
// that image, so that every platform call acts on the test's own phone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace devicetest {

inline constexpr std::u16string_view kSwitcherPath = u"\\Program Files\\Tamrisk\\Tamrisk.exe";

// 2026-12-22T10:00:00, the clock every image starts with.
device::DeviceTime StartTime();

// A device path of exactly the length given whose file name is `name`, for the limits of MAX_PATH.
std::u16string PathOfLength(size_t length, std::u16string_view name);

class AttachedProgramTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const device::Image& Image() const { return *image_; }

  // Attaches the process again, as the program at another device path of the same image.
  void AttachAs(std::u16string devicePath);

  // The host file behind a device path that the image must accept.
  std::filesystem::path Host(std::u16string_view devicePath) const;
  void WriteHostFile(std::u16string_view devicePath, std::string_view bytes) const;
  // nullopt when the file does not exist.
  std::optional<std::string> ReadHostFile(std::u16string_view devicePath) const;

  // The log's lines with the time and the program's name taken off: "RIL_Initialize 1 -> 0".
  std::vector<std::string> LogCalls() const;
  // Passes when the log holds the lines in this order, other lines between them allowed.
  testing::AssertionResult Logged(const std::vector<std::string>& expected) const;

 private:
  std::filesystem::path dir_;
  std::optional<device::Image> image_;
};

}  // namespace devicetest
