#include "attached_program_test.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "device/log.h"
#include "read_back.h"

namespace devicetest {

device::DeviceTime StartTime() { return *device::ParseTime("2026-12-22T10:00:00"); }

std::u16string PathOfLength(size_t length, std::u16string_view name) {
  return u"\\" + std::u16string(length - 2 - name.size(), u'd') + u"\\" + std::u16string(name);
}

void AttachedProgramTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tamrisk-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  ASSERT_TRUE(device::Image::Create(dir_, StartTime()));
  image_ = device::Image::Open(dir_);
  ASSERT_TRUE(image_.has_value());
  device::Program::AttachTo(*image_, std::u16string(kSwitcherPath));
}

void AttachedProgramTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void AttachedProgramTest::AttachAs(std::u16string devicePath) {
  device::Program::AttachTo(*image_, std::move(devicePath));
}

std::filesystem::path AttachedProgramTest::Host(std::u16string_view devicePath) const {
  auto host = image_->HostPath(devicePath);
  EXPECT_TRUE(host.has_value()) << device::Quote(devicePath) << " is refused";
  return host.value_or(dir_ / "refused");
}

void AttachedProgramTest::WriteHostFile(std::u16string_view devicePath, std::string_view bytes) const {
  std::ofstream out(Host(devicePath), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

std::optional<std::string> AttachedProgramTest::ReadHostFile(std::u16string_view devicePath) const {
  std::ifstream in(Host(devicePath), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> AttachedProgramTest::LogCalls() const {
  std::ifstream in(image_->LogPath());
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    const auto logged = device::ParseLogLine(line);
    EXPECT_TRUE(logged.has_value()) << "a line that names no process: " << line;
    if (logged) calls.emplace_back(logged->text);
  }
  return calls;
}

testing::AssertionResult AttachedProgramTest::Logged(const std::vector<std::string>& expected) const {
  return support::ContainsInOrder(LogCalls(), expected);
}

}  // namespace devicetest
