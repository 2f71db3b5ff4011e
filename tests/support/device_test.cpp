#include "device_test.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "device/device.h"
#include "device/kernel/console.h"

namespace fs = std::filesystem;

namespace support {

fs::path DeviceCommand() { return TAMRISK_DEVICE_COMMAND; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void DeviceTest::SetUp() {
  std::random_device random;
  const fs::path base =
      fs::temp_directory_path() / ("tamrisk-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(base);
  image_ = base / "image";
  std::vector<std::string> init = {"init", image_.string()};
  for (const auto& option : InitOptions()) init.push_back(option);
  const Outcome made = RunProcess(DeviceCommand(), init);
  ASSERT_EQ(made.status, 0) << made.err;
}

void DeviceTest::TearDown() {
  // A test leaves no program running behind it: a stack's tray, a pass that waits for the owner.
  // (A test that left the kernel damaged has failed already; nothing is ended through it.)
  try {
    if (auto image = device::Image::Open(image_); image && image->ConsoleOf()) image->ConsoleOf()->EndPrograms();
  } catch (const device::DeviceDamaged& damage) {
    ADD_FAILURE() << damage.what();
  }
  std::error_code ignored;
  if (!HasFailure()) fs::remove_all(image_.parent_path(), ignored);
}

Outcome DeviceTest::Device(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> words{"--device", image_.string()};
  words.insert(words.end(), args.begin(), args.end());
  return RunProcess(DeviceCommand(), words, input);
}

std::string DeviceTest::DeviceOk(const std::vector<std::string>& args, const std::string& input) {
  const Outcome outcome = Device(args, input);
  std::string command;
  for (const auto& arg : args) command += " " + arg;
  EXPECT_EQ(outcome.status, 0) << "device" << command << ": " << outcome.err;
  return outcome.out;
}

std::unique_ptr<BackgroundProcess> DeviceTest::Beside(const std::vector<std::string>& args, const std::string& input,
                                                      BackgroundProcess::Group group) {
  std::vector<std::string> words{"--device", image_.string()};
  words.insert(words.end(), args.begin(), args.end());
  return std::make_unique<BackgroundProcess>(DeviceCommand(), words, input, group);
}

void DeviceTest::HandImageToOwner() {
  if (::geteuid() != 0) return;
  for (const auto& entry : fs::recursive_directory_iterator(image_)) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(image_, fs::perms::all, fs::perm_options::add);
  const fs::path owners = image_.parent_path() / "device";
  if (!fs::exists(owners)) fs::copy_file(DeviceCommand(), owners);
}

std::vector<std::string> DeviceTest::AsOwner(const std::vector<std::string>& args, int limit) const {
  std::vector<std::string> words = {"/usr/bin/timeout", std::to_string(limit)};
  if (::geteuid() == 0) {
    words.insert(words.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               (image_.parent_path() / "device").string()});
  } else {
    words.push_back(DeviceCommand().string());
  }
  words.insert(words.end(), {"--device", image_.string()});
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

Outcome DeviceTest::DeviceAsOwner(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> words = AsOwner(args);
  const std::string program = words.front();
  words.erase(words.begin());
  return RunProcess(program, words, input);
}

void DeviceTest::WaitForLog(const std::string& fragment, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (CountContaining(LogCalls(), fragment) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(CountContaining(LogCalls(), fragment), 0u) << "the log never showed " << fragment;
}

fs::path DeviceTest::HostFile(const std::string& devicePath) const {
  const auto image = device::Image::Open(image_);
  const auto host = image ? image->HostPath(device::ToUtf16(devicePath)) : std::nullopt;
  EXPECT_TRUE(host.has_value()) << "\"" << devicePath << "\" is refused";
  return host.value_or(image_.parent_path() / "refused");
}

void DeviceTest::WriteFile(const std::string& devicePath, const std::string& bytes) const {
  const fs::path path = HostFile(devicePath);
  fs::create_directories(path.parent_path());
  WriteHostFile(path, bytes);
}

std::string DeviceTest::ReadFile(const std::string& devicePath) const { return ReadHostFile(HostFile(devicePath)); }

bool DeviceTest::Exists(const std::string& devicePath) const { return fs::exists(HostFile(devicePath)); }

std::vector<std::string> DeviceTest::FolderFiles(const std::string& devicePath) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostFile(devicePath))) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> DeviceTest::LogLines() { return Lines(DeviceOk({"log"})); }

std::vector<std::string> DeviceTest::LogCalls() {
  std::vector<std::string> calls;
  for (const auto& line : LogLines()) {
    const size_t space = line.find(' ');
    calls.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return calls;
}

std::vector<std::string> DeviceTest::Status() { return Lines(DeviceOk({"status"})); }

std::string DeviceTest::StatusLine(const std::string& key) {
  for (const auto& line : Status()) {
    if (line.rfind(key + " ", 0) == 0 || line == key) return line;
  }
  return {};
}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "  " + line + "\n";
  return text;
}

}  // namespace

testing::AssertionResult NoLineContains(const std::vector<std::string>& actual, const std::string& fragment) {
  for (const auto& line : actual) {
    if (line.find(fragment) != std::string::npos) {
      return testing::AssertionFailure() << "unexpected \"" << fragment << "\" in:\n" << Joined(actual);
    }
  }
  return testing::AssertionSuccess();
}

size_t CountContaining(const std::vector<std::string>& actual, const std::string& fragment) {
  size_t count = 0;
  for (const auto& line : actual) count += line.find(fragment) != std::string::npos;
  return count;
}

}  // namespace support
