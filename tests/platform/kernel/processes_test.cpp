// Processes: the programs that run on the device, as `status` lists them, what each holds, which
// goes with it when it is killed, and the room the device has for them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace {

using KernelProcesses = kerneltest::ProgramsTest;

TEST_F(KernelProcesses, TheDeviceListsItsProgramsByName) {
  const pid_t holder = Start({"hold", "Listed"});
  AwaitPrograms(2);
  const auto programs = Console().Processes();
  ASSERT_EQ(programs.size(), 2u);
  const auto other = programs[0].id == device::SelfProcess() ? programs[1] : programs[0];
  EXPECT_EQ(other.id.pid, holder);
  EXPECT_EQ(other.program, u"Events.exe");
  EXPECT_FALSE(other.waitsForOwner);
}

// A process is known by its pid and its start: one found running is found gone as soon as it has
// ended, before anyone reaps it, and the same pid with another start is another process.
TEST_F(KernelProcesses, AProcessFoundRunningIsFoundGoneOnceItEnds) {
  const pid_t child = Start({"hold", "Watched"});
  AwaitPrograms(2);
  device::ProcessId id{};
  for (const auto& program : Console().Processes()) {
    if (program.id.pid == child) id = program.id;
  }
  ASSERT_EQ(id.pid, child);
  EXPECT_TRUE(device::ProcessRuns(id));
  EXPECT_TRUE(device::ProcessRuns(id)) << "looked at again";
  EXPECT_FALSE(device::ProcessRuns({id.pid, id.start + 1})) << "another start";
  ::kill(child, SIGKILL);
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = !device::ProcessRuns(id);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(gone);
  siginfo_t ended{};
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_pid, child) << "found gone before it was reaped";
  EXPECT_EQ(ExitCode(child), -1);
}

// Everything a killed program held goes with it, whatever kind: no one else is kept out by it.
TEST_F(KernelProcesses, WhatAKilledProgramHeldGoesWithIt) {
  std::filesystem::copy_file(TAMRISK_TRAY_PROGRAM, Host(u"\\Windows\\WidcommTray.exe"));
  WriteHostFile(u"\\list", "1\n");
  struct Row {
    const char* what;
    std::vector<std::string> words;
    std::function<bool()> held;
  };
  const Row rows[] = {
      {.what = "an event", .words = {"hold", "Kept"}, .held = [&] { return Event(u"Kept").holders == 1; }},
      {.what = "an open file",
       .words = {"open", "\\list"},
       .held = [&] { return Image().KernelOf()->FileIsOpen(*device::Kernel::FileOf(Host(u"\\list"))); }},
      {.what = "a box that waits for the owner",
       .words = {"box", "Kept"},
       .held = [&] { return Console().Boxes().size() == 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const pid_t child = Start(row.words, {"DEVICE_USER=none"});
    for (int i = 0; i < 1000 && !row.held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(row.held());
    ::kill(child, SIGKILL);
    EXPECT_EQ(ExitCode(child), -1);
    EXPECT_FALSE(row.held());
    AwaitPrograms(1);
  }
}

// The device runs 64 programs at once: a 65th cannot start, in a line and with status 2, and a
// launcher sets nothing aside for one; a program that ends makes room.
TEST_F(KernelProcesses, OneProgramMoreThanTheDeviceRunsIsRefused) {
  std::vector<pid_t> programs;
  for (int i = 0; i < 63; ++i) programs.push_back(Start({"wait", "Stay", "-1"}));
  AwaitPrograms(64);
  const support::Outcome refused = Run({"set", "Crowd"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "platform: Events.exe cannot start: the device runs as many programs as it has room for (64)\n");
  std::string full;
  EXPECT_FALSE(Console().SetAside(full));
  EXPECT_EQ(full, "the device runs as many programs as it has room for (64)");
  EXPECT_EQ(Console().Processes().size(), 64u);
  ::kill(programs.back(), SIGKILL);
  EXPECT_EQ(ExitCode(programs.back()), -1);
  EXPECT_EQ(Run({"set", "Crowd"}).status, 0);
}

// A reset ends every program but the one that resets; ending by name ends only those.
TEST_F(KernelProcesses, EndingProgramsEndsThoseNamed) {
  const pid_t named = Start({"hold", "One"});
  AwaitPrograms(2);
  Console().EndPrograms([](std::u16string_view program) { return program == u"Other.exe"; });
  EXPECT_EQ(Console().Processes().size(), 2u) << "no program of that name runs";
  Console().EndPrograms([](std::u16string_view program) { return program == u"Events.exe"; });
  EXPECT_EQ(ExitCode(named), -1);
  const auto programs = Console().Processes();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].id, device::SelfProcess());
}

}  // namespace
