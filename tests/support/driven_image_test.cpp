#include "driven_image_test.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "device/device.h"
#include "device/kernel/console.h"
#include "device/log.h"

namespace fs = std::filesystem;

namespace support {

fs::path DeviceCommand() { return TAMRISK_DEVICE_COMMAND; }

void DrivenImageTest::SetUp() {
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

void DrivenImageTest::TearDown() {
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

std::vector<std::string> DrivenImageTest::OnImage(const std::vector<std::string>& args) const {
  std::vector<std::string> words{"--device", image_.string()};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

Outcome DrivenImageTest::Device(const std::vector<std::string>& args, const std::string& input) {
  return RunProcess(DeviceCommand(), OnImage(args), input);
}

std::string DrivenImageTest::DeviceOk(const std::vector<std::string>& args, const std::string& input) {
  const Outcome outcome = Device(args, input);
  std::string command;
  for (const auto& arg : args) command += " " + arg;
  EXPECT_EQ(outcome.status, 0) << "device" << command << ": " << outcome.err;
  return outcome.out;
}

void DrivenImageTest::StandClockAt(const std::string& time) {
  // The speed first: set after the clock, it would anchor the clock where the old speed had run
  // it meanwhile, seconds on a loaded machine.
  DeviceOk({"speed", "1e-9"});
  DeviceOk({"clock", time});
}

std::unique_ptr<BackgroundProcess> DrivenImageTest::Beside(const std::vector<std::string>& args,
                                                           const std::string& input, BackgroundProcess::Group group) {
  return std::make_unique<BackgroundProcess>(DeviceCommand(), OnImage(args), input, group);
}

std::unique_ptr<Conversation> DrivenImageTest::Converse(const std::vector<std::string>& args) {
  return std::make_unique<Conversation>(DeviceCommand(), OnImage(args));
}

void DrivenImageTest::HandImageToOwner() {
  if (::geteuid() != 0) return;
  for (const auto& entry : fs::recursive_directory_iterator(image_)) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(image_, fs::perms::all, fs::perm_options::add);
  const fs::path owners = image_.parent_path() / "device";
  if (!fs::exists(owners)) fs::copy_file(DeviceCommand(), owners);
}

std::vector<std::string> DrivenImageTest::AsOwner(const std::vector<std::string>& args, int limit) const {
  std::vector<std::string> words = {"/usr/bin/timeout", std::to_string(limit)};
  if (::geteuid() == 0) {
    words.insert(words.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               (image_.parent_path() / "device").string()});
  } else {
    words.push_back(DeviceCommand().string());
  }
  const std::vector<std::string> onImage = OnImage(args);
  words.insert(words.end(), onImage.begin(), onImage.end());
  return words;
}

Outcome DrivenImageTest::DeviceAsOwner(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> words = AsOwner(args);
  const std::string program = words.front();
  words.erase(words.begin());
  return RunProcess(program, words, input);
}

void DrivenImageTest::AwaitNoProgramRunning() const {
  const std::string root = fs::canonical(image_).string() + "/";
  const auto running = [&] {
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
      std::ifstream stat(entry.path() / "stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      if (!error && exe.string().rfind(root, 0) == 0 && state != "Z") programs.push_back(exe.filename().string());
    }
    return programs;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!running().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& program : running()) ADD_FAILURE() << program << " still runs";
}

void DrivenImageTest::WaitForLog(const std::string& fragment, std::chrono::milliseconds patience) {
  WaitForLogAfter(0, fragment, patience);
}

void DrivenImageTest::WaitForLogAfter(size_t mark, const std::string& fragment, std::chrono::milliseconds patience) {
  const auto logged = [&] {
    const std::vector<std::string> calls = LogCalls();
    return CountContaining({calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end()},
                           fragment) != 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!logged() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(logged()) << "the log never showed " << fragment;
}

fs::path DrivenImageTest::HostFile(const std::string& devicePath) const {
  const auto image = device::Image::Open(image_);
  const auto host = image ? image->HostPath(device::ToUtf16(devicePath)) : std::nullopt;
  EXPECT_TRUE(host.has_value()) << "\"" << devicePath << "\" is refused";
  return host.value_or(image_.parent_path() / "refused");
}

void DrivenImageTest::WriteFile(const std::string& devicePath, const std::string& bytes) const {
  const fs::path path = HostFile(devicePath);
  fs::create_directories(path.parent_path());
  WriteHostFile(path, bytes);
}

std::string DrivenImageTest::ReadFile(const std::string& devicePath) const {
  return ReadHostFile(HostFile(devicePath));
}

bool DrivenImageTest::Exists(const std::string& devicePath) const { return fs::exists(HostFile(devicePath)); }

std::vector<std::string> DrivenImageTest::FolderFiles(const std::string& devicePath) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostFile(devicePath))) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<LoggedLine> DrivenImageTest::LogRecords() {
  std::vector<LoggedLine> records;
  for (const auto& line : Lines(DeviceOk({"log"}))) {
    const auto logged = device::ParseLogLine(line);
    EXPECT_TRUE(logged.has_value()) << "a line that names no process: " << line;
    if (logged) {
      records.push_back({device::FormatTime(logged->time), logged->process.program, logged->process.number,
                         std::string(logged->text)});
    }
  }
  return records;
}

namespace {

// A line's text with the number taken off the process it ends in, that of a launch ("-> NAME[N]")
// or of the line that another process writes for it ("for NAME[N]").
std::string WithoutEndingNumber(const std::string& text) {
  static const std::regex ending(R"(\[[0-9]+\]$)");
  return std::regex_replace(text, ending, "");
}

}  // namespace

std::vector<std::string> DrivenImageTest::LogLines() {
  std::vector<std::string> lines;
  for (const auto& record : LogRecords()) {
    lines.push_back(record.time + " " + record.program + " " + WithoutEndingNumber(record.text));
  }
  return lines;
}

std::vector<std::string> DrivenImageTest::LogCalls() {
  std::vector<std::string> calls;
  for (const auto& record : LogRecords()) calls.push_back(record.program + " " + WithoutEndingNumber(record.text));
  return calls;
}

std::vector<std::string> DrivenImageTest::PassLines() {
  std::vector<std::string> lines = Lines(DeviceOk({"passes"}));
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

std::vector<std::string> DrivenImageTest::Status() { return Lines(DeviceOk({"status"})); }

std::string DrivenImageTest::StatusLine(const std::string& key) {
  for (const auto& line : Status()) {
    if (line.rfind(key + " ", 0) == 0 || line == key) return line;
  }
  return {};
}

size_t CountContaining(const std::vector<std::string>& actual, const std::string& fragment) {
  size_t count = 0;
  for (const auto& line : actual) count += line.find(fragment) != std::string::npos;
  return count;
}

}  // namespace support
