// coredll: named events are kernel objects of the device, shared by every program on one image;
// waits run on device time however the clock's speed changes meanwhile. Files that a program
// holds open are known to every program: none deletes or replaces them.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel/console.h"
#include "device_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr DWORD kReleased = WAIT_OBJECT_0;

class SharedEvents : public devicetest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::filesystem::copy_file(TAMRISK_KERNEL_PROGRAM, Host(kProgram));
  }
  void TearDown() override {
    Image().ConsoleOf()->EndPrograms();
    for (pid_t child : children_) ::waitpid(child, nullptr, 0);
    DeviceTest::TearDown();
  }

  // Starts the program of the image with the words of its command line.
  pid_t Start(const std::vector<std::string>& words) {
    const std::string program = Host(kProgram).string();
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    children_.push_back(child);
    return child;
  }
  // Its exit code once it has ended, waiting for that up to `patience`; -1 while it runs, or when
  // a signal ended it.
  static int ExitCode(pid_t child, std::chrono::milliseconds patience = 10s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (std::chrono::steady_clock::now() >= until) return -1;
      std::this_thread::sleep_for(5ms);
    }
  }
  device::NamedEvent Event(std::u16string_view name) {
    for (const auto& event : Image().ConsoleOf()->Events()) {
      if (event.name == name) return event;
    }
    return {};
  }
  // Waits until the named event has that many holders on the device.
  void AwaitHolders(std::u16string_view name, size_t holders) {
    for (int i = 0; i < 500 && Event(name).holders != holders; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Event(name).holders, holders);
  }
  // Waits until that many waits on the named event have begun.
  void AwaitWaiters(std::u16string_view name, size_t waiters) {
    for (int i = 0; i < 500 && Event(name).waiters != waiters; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Event(name).waiters, waiters);
  }

  static constexpr std::u16string_view kProgram = u"\\Program Files\\Tamrisk\\Events.exe";
  std::vector<pid_t> children_;
};

TEST_F(SharedEvents, ANameOpensTheEventOfAnotherProgram) {
  Start({"hold", "TamriskEvent"});
  AwaitHolders(u"TamriskEvent", 1);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Event(u"TamriskEvent").holders, 2u);
  HANDLE other = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent2");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "another name is another event";
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(Logged({"CreateEventW \"TamriskEvent\" -> exists", "CreateEventW \"TamriskEvent2\""}));
}

TEST_F(SharedEvents, ASetInOneProgramReleasesAWaitInAnother) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"TamriskEvent");
  const pid_t setter = Start({"set", "TamriskEvent"});
  EXPECT_EQ(WaitForSingleObject(event, 60'000), kReleased);
  EXPECT_EQ(ExitCode(setter), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the wait took the signal";
  EXPECT_TRUE(CloseHandle(event));
}

// Each set releases one wait, the one that began first, and stays reset.
TEST_F(SharedEvents, AnAutoResetEventReleasesOneWaitAtATime) {
  Image().Update([](device::State& s) { s.clock.speed = 1e-9; });  // no wait times out
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Queue");
  const pid_t first = Start({"wait", "Queue", "60000"});
  AwaitWaiters(u"Queue", 1);
  const pid_t second = Start({"wait", "Queue", "60000"});
  AwaitWaiters(u"Queue", 2);
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(ExitCode(second, 100ms), -1) << "one set, one wait released";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the set was taken";
  EXPECT_TRUE(EventModify(event, EVENT_SET));
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_TRUE(CloseHandle(event));
}

// What a killed program held goes with it: an event that only it held is gone, signal and all.
TEST_F(SharedEvents, AKilledProgramsEventsGoWithIt) {
  const pid_t holder = Start({"hold", "Orphan"});
  AwaitHolders(u"Orphan", 1);
  const pid_t setter = Start({"set", "Orphan"});
  EXPECT_EQ(ExitCode(setter), 0);
  ::kill(holder, SIGKILL);
  EXPECT_EQ(ExitCode(holder), -1);
  HANDLE again = CreateEventW(nullptr, FALSE, FALSE, u"Orphan");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new event";
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "without the old signal";
  EXPECT_TRUE(CloseHandle(again));
}

// A wait is a span of device time: when the clock runs faster meanwhile, it ends sooner in real
// time.
TEST_F(SharedEvents, AWaitFollowsTheClocksSpeedAsItChanges) {
  Image().Update([](device::State& s) { s.clock.speed = 0.001; });
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto wait = std::async(std::launch::async, [event] { return WaitForSingleObject(event, 60'000); });
  std::this_thread::sleep_for(100ms);
  Image().Update([](device::State& s) {
    s.clock.base = s.clock.Now();
    s.clock.since = std::chrono::system_clock::now();
    s.clock.speed = 1e6;
  });
  ASSERT_EQ(wait.wait_for(10s), std::future_status::ready) << "at the first speed it would take 16 hours";
  EXPECT_EQ(wait.get(), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(CloseHandle(event));
}

// A drive gives the clock back to the state where it left it, so that the device's time never
// goes back for a program that reads it as the drive ends (a wait that the drive ended, say).
TEST_F(SharedEvents, TheClockNeverGoesBackAsADriveEnds) {
  device::Console& console = *Image().ConsoleOf();
  std::atomic<bool> done{false};
  std::atomic<int> wentBack{0};
  std::thread reader([&] {
    for (device::DeviceTime last = Image().Now(); !done;) {
      const device::DeviceTime now = Image().Now();
      if (now < last) ++wentBack;
      last = std::max(last, now);
    }
  });
  for (int round = 0; round < 300; ++round) {
    const device::Console::Drive drive(console, [&] { return Image().Read().clock.Now(); });
    console.SetDrivenNow(Image().Now() + std::chrono::hours(1));
  }
  done = true;
  reader.join();
  EXPECT_EQ(wentBack, 0);
}

// A file that another program holds open is neither deleted nor replaced, until that program is
// gone, killed or not.
using FilesOpenElsewhere = SharedEvents;

TEST_F(FilesOpenElsewhere, StayUntilTheProgramIsGone) {
  // The program's words part at spaces: the files lie in a folder whose path has none.
  constexpr std::u16string_view kList = u"\\Lists\\cells.cfg";
  constexpr std::u16string_view kNewList = u"\\Lists\\cells.cfg.new";
  std::filesystem::create_directories(Host(u"\\Lists"));
  WriteHostFile(kList, "1\n");
  WriteHostFile(kNewList, "2\n");
  const pid_t holder = Start({"open", "\\Lists\\cells.cfg"});
  const auto held = [&] { return Image().KernelOf()->FileIsOpen(*device::Kernel::FileOf(Host(kList))); };
  for (int i = 0; i < 500 && !held(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(held());

  SetLastError(0);
  EXPECT_FALSE(DeleteFileW(std::u16string(kList).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  SetLastError(0);
  EXPECT_FALSE(DeleteAndRenameFile(std::u16string(kList).c_str(), std::u16string(kNewList).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadHostFile(kList), "1\n");
  EXPECT_EQ(ReadHostFile(kNewList), "2\n");

  ::kill(holder, SIGKILL);
  EXPECT_EQ(ExitCode(holder), -1);
  EXPECT_TRUE(DeleteAndRenameFile(std::u16string(kList).c_str(), std::u16string(kNewList).c_str()));
  EXPECT_EQ(ReadHostFile(kList), "2\n");
  EXPECT_TRUE(Logged({"DeleteFileW \"\\Lists\\cells.cfg\" -> failed (the file is open)",
                      "DeleteAndRenameFile \"\\Lists\\cells.cfg\" \"\\Lists\\cells.cfg.new\" -> failed (the file is open)",
                      "DeleteAndRenameFile \"\\Lists\\cells.cfg\" \"\\Lists\\cells.cfg.new\""}));
}

}  // namespace
