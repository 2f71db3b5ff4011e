// Open files: a file that a program on the device holds open is known to every program, and none
// deletes or replaces it; the device holds as many open files as its table has room for.
#include <gtest/gtest.h>

#include <signal.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

// A file that another program holds open is neither deleted nor replaced, until that program is
// gone, killed or not.
using FilesOpenElsewhere = kerneltest::ProgramsTest;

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

// The device keeps 128 files open at once: one more is _wfopen's documented failure, said in the
// log, and one closed makes room again.
TEST_F(FilesOpenElsewhere, OneFileMoreThanTheDeviceKeepsOpenIsRefused) {
  WriteHostFile(u"\\list", "1\n");
  std::vector<CEFILE*> open;
  for (int i = 0; i < 128; ++i) {
    open.push_back(cecrt::_wfopen(u"\\list", u"r"));
    ASSERT_NE(open.back(), nullptr) << i;
  }
  SetLastError(0);
  EXPECT_EQ(cecrt::_wfopen(u"\\list", u"r"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_EQ(LogCalls().back(), "_wfopen \"\\list\" \"r\" -> none");
  EXPECT_EQ(cecrt::fclose(open.back()), 0);
  CEFILE* again = cecrt::_wfopen(u"\\list", u"r");
  EXPECT_NE(again, nullptr);
  open.back() = again;
  for (CEFILE* file : open) cecrt::fclose(file);
}

}  // namespace
