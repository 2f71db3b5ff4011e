// What a running program has loaded: nothing but itself, linked whole, so that a pass of the
// switcher, or a dialog driven by a script, maps no terminal library and relocates none.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/device.h"
#include "driven_image_test.h"

namespace {

using support::CountContaining;

// The files that the process has mapped, as the host lists them.
std::string MappedFiles(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

using LoadingTest = support::DrivenImageTest;

TEST_F(LoadingTest, ProgramsWithoutAPersonAtTheTerminalLoadNoTerminalLibrary) {
#ifdef TAMRISK_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime is a shared library: its builds link the programs as usual";
#endif
  const struct {
    const char* what;
    const char* ril;
    const char* program;
    const char* input;
    const char* busy;  // what the log shows once the program waits where it is looked at
  } runs[] = {
      {"a pass waiting for the RIL's answer", "silent", "Tamrisk.exe", "", "RIL_GetCellTowerInfo"},
      // The user was chosen at the first action; the save notice then waits out an hour.
      {"a dialog driven by a script", "answer", "Settings.exe", "menu 104\nwait 1h\n",
       ".new\" \"w\" -> ok"},  // the new list, named after its writer's process
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    DeviceOk({"log", "--clear"});
    DeviceOk({"ril", run.ril});
    support::BackgroundProcess program(HostFile(std::string("\\Program Files\\Tamrisk\\") + run.program), {},
                                       run.input);
    // Past the point the program is shown at.
    ASSERT_NO_FATAL_FAILURE(WaitForLog(run.busy, std::chrono::seconds(30)));
    const std::string mapped = MappedFiles(program.Pid());
    EXPECT_NE(mapped.find(run.program), std::string::npos) << "the maps are the program's own:\n" << mapped;
    EXPECT_EQ(mapped.find("ncurses"), std::string::npos) << mapped;
    EXPECT_EQ(mapped.find("tinfo"), std::string::npos) << mapped;
    EXPECT_EQ(mapped.find(".so"), std::string::npos) << "no shared library at all:\n" << mapped;
  }
}

}  // namespace
