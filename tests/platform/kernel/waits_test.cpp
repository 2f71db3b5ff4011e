// Participants in the device's time and the waits on it: a drive holds the clock and gives it
// back, a launcher sets a participant aside for a program it starts, and a wait never outlives
// the kernel's objects it waits on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel/area.h"
#include "kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

class KernelWaits : public kerneltest::ProgramsTest {
 protected:
  void TearDown() override {
    // A test that damaged the kernel leaves no program behind it that could be ended through it.
    try {
      ProgramsTest::TearDown();
    } catch (const device::DeviceDamaged&) {
      AttachedProgramTest::TearDown();
    }
  }
  // Zeros over the kernel's first bytes, as a host program might write them.
  void ZeroTheMagic() const {
    const int fd = ::open((Image().Root() / ".device" / "kernel").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint32_t zero = 0;
    ASSERT_EQ(::pwrite(fd, &zero, sizeof zero, 0), static_cast<ssize_t>(sizeof zero));
    ::close(fd);
  }
};

// A drive gives the clock back to the state where it left it, so that the device's time never
// goes back for a program that reads it as the drive ends (a wait that the drive ended, say).
TEST_F(KernelWaits, TheClockNeverGoesBackAsADriveEnds) {
  device::Console& console = Console();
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

// A drive that ends on an area found damaged leaves the state's clock as it stood: the driven
// time of an area that cannot be trusted is never written into the state.
TEST_F(KernelWaits, ADriveOnADamagedAreaLeavesTheStatesClock) {
  const device::DeviceTime before = Image().Read().clock.base;
  {
    const device::Console::Drive drive(Console(), [&] { return Image().Read().clock.Now(); });
    Console().SetDrivenNow(Image().Now() + std::chrono::hours(24 * 30));
    ZeroTheMagic();
  }
  EXPECT_EQ(Image().Read().clock.base, before);
  EXPECT_THROW(Console().Check(), device::DeviceDamaged);
}

// Bytes written over a driven clock are never read as the time: the first read of the clock,
// without the lock as every log line's, finds the area damaged instead of a time off the calendar.
TEST_F(KernelWaits, AClockWrittenOverIsNeverRead) {
  const device::Console::Drive drive(Console(), [&] { return Image().Read().clock.Now(); });
  const int fd = ::open((Image().Root() / ".device" / "kernel").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const int64_t before = INT64_MIN / 2;  // long before the calendar begins
  ASSERT_EQ(::pwrite(fd, &before, sizeof before, offsetof(device::kernel::Area, drivenNow)),
            static_cast<ssize_t>(sizeof before));
  ::close(fd);
  try {
    ADD_FAILURE() << "the clock read " << device::FormatTime(Image().Now());
  } catch (const device::DeviceDamaged& damage) {
    EXPECT_NE(std::string(damage.what()).find("(its driven clock cannot be)"), std::string::npos) << damage.what();
  }
}

// A wait that finds the kernel's objects damaged gives up, and its program ends as on a damaged
// state: with status 2, never waiting for ever.
TEST_F(KernelWaits, AWaitOnADamagedAreaEndsItsProgram) {
  const pid_t waiter = Start({"wait", "Forever", "-1"});
  AwaitWaiters(u"Forever", 1);
  ZeroTheMagic();
  EXPECT_EQ(ExitCode(waiter, 5s), 2);
}

// A killed program that slept in a wait leaves no waiter, nor anything else, behind.
TEST_F(KernelWaits, AKilledSleeperLeavesNothing) {
  const pid_t waiter = Start({"wait", "Nap", "-1"});
  AwaitWaiters(u"Nap", 1);
  AwaitPrograms(2);
  ::kill(waiter, SIGKILL);
  EXPECT_EQ(ExitCode(waiter), -1);
  AwaitPrograms(1);
  EXPECT_EQ(Event(u"Nap").holders, 0u);
}

// A program takes over the participant set aside for it only when its environment names it
// exactly, "SLOT:SERIAL"; any other text is no ticket, and the program takes a part of its own.
TEST_F(KernelWaits, OnlyAWholeTicketIsTakenOver) {
  struct Row {
    const char* name;
    std::string (*text)(const device::ParticipantTicket&);
    bool takenOver;
  };
  const Row rows[] = {
      {.name = "the ticket", .text = [](const auto& t) { return t.Text(); }, .takenOver = true},
      {.name = "words after it", .text = [](const auto& t) { return t.Text() + "x"; }, .takenOver = false},
      {.name = "a third number", .text = [](const auto& t) { return t.Text() + ":1"; }, .takenOver = false},
      {.name = "a sign", .text = [](const auto& t) { return "+" + t.Text(); }, .takenOver = false},
      {.name = "another serial",
       .text = [](const auto& t) { return std::to_string(t.slot) + ":" + std::to_string(t.serial + 1); },
       .takenOver = false},
      {.name = "a slot past the table",
       .text = [](const auto& t) { return "256:" + std::to_string(t.serial); },
       .takenOver = false},
      {.name = "no serial", .text = [](const auto& t) { return std::to_string(t.slot) + ":"; }, .takenOver = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string full;
    const auto ticket = Console().SetAside(full);
    ASSERT_TRUE(ticket) << full;
    const pid_t child = Start({"set", "Ticket"}, {"DEVICE_PARTICIPANT=" + row.text(*ticket)});
    EXPECT_EQ(ExitCode(child), 0);
    // A participant taken over ends with its program; one that was not stays set aside.
    EXPECT_EQ(Console().TicketOpen(*ticket), !row.takenOver);
    Console().ReleaseTicket(*ticket);
  }
}

// The device has room for 256 participants: once they are all taken, a launcher sets none aside
// and says why, and a program started then ends in a line with status 2; one given back makes room.
// A wait that only the processes decide, as a launcher's for the program it started, sleeps through
// every other change: it looks again when the program leaves the device, not at each of the many
// changes that come while the program runs, nor at a program's wake of its own threads.
TEST_F(KernelWaits, AWaitThatTheProcessesDecideSleepsThroughOtherChanges) {
  std::string full;
  const auto ticket = Console().SetAside(full);
  ASSERT_TRUE(ticket) << full;
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::thread others([&] {
    while (!done) {
      if (changes % 2 == 0) {
        device::Console::Held held(Console().Lock());
        Console().Notify(held);
      } else {
        Image().KernelOf()->WakeThreads();
      }
      ++changes;
      std::this_thread::sleep_for(1ms);
    }
  });
  const pid_t child = Start({"wait", "Nap", "300"}, {"DEVICE_PARTICIPANT=" + ticket->Text()});
  int looks = 0;
  {
    device::Console::Held held(Console().Lock());
    Console().AwaitProcesses(held, [&] {
      ++looks;
      return !Console().TicketOpen(*ticket);
    });
  }
  done = true;
  others.join();
  EXPECT_EQ(ExitCode(child), 1) << "its wait ran out, and it left";
  EXPECT_GT(changes, 50);
  EXPECT_LT(looks, 5) << changes << " other changes came meanwhile";
}

// A change wakes the waits that it decides as soon as its maker lets the image's lock go, however
// deep it held it: not at the wait's own look a second later.
TEST_F(KernelWaits, AChangeWakesItsWaitersAsTheLockIsLetGo) {
  for (const int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    std::atomic<bool> changed{false};
    std::atomic<bool> waiting{false};
    std::chrono::steady_clock::time_point woke;
    std::thread waiter([&] {
      device::Console::Held held(Console().Lock());
      waiting = true;
      Console().Await(held, std::nullopt, [&] { return changed.load(); });
      woke = std::chrono::steady_clock::now();
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);  // asleep by now
    const auto made = std::chrono::steady_clock::now();
    {
      std::vector<std::unique_ptr<device::Console::Held>> holds;
      for (int i = 0; i < depth; ++i) holds.push_back(std::make_unique<device::Console::Held>(Console().Lock()));
      changed = true;
      Console().Notify(*holds.back());
    }
    waiter.join();
    EXPECT_LT(woke - made, 500ms);
  }
}

TEST_F(KernelWaits, OneParticipantMoreThanTheDeviceHoldsIsRefused) {
  std::vector<device::ParticipantTicket> tickets;
  std::string full;
  while (auto ticket = Console().SetAside(full)) tickets.push_back(*ticket);
  EXPECT_EQ(tickets.size(), 255u) << "the test's own thread takes the 256th";
  EXPECT_EQ(full, "the device has no room for another thread of work (256)");
  const support::Outcome refused = Run({"set", "Crowd"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "platform: Events.exe cannot start: the device has no room for another thread of work (256)\n");
  Console().ReleaseTicket(tickets.back());
  EXPECT_EQ(Run({"set", "Crowd"}).status, 0);
}

}  // namespace
