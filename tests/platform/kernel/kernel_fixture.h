// Programs side by side on one image, for the tests of the kernel's objects: the test's process
// is one program of a fresh image (devicetest::AttachedProgramTest), and these start others, each the
// kernel's test program (test_program.cpp) doing what its words say.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "attached_program_test.h"
#include "device/kernel/console.h"
#include "process.h"

namespace kerneltest {

class ProgramsTest : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program with the words of its command line, beside the test.
  pid_t Start(const std::vector<std::string>& words, const std::vector<std::string>& environment = {});
  // Runs it to its end.
  support::Outcome Run(const std::vector<std::string>& words);
  // Its exit code once it has ended, waiting for that up to `patience`; -1 while it runs, or when
  // a signal ended it.
  static int ExitCode(pid_t child, std::chrono::milliseconds patience = std::chrono::seconds(10));

  device::Console& Console() const { return *Image().ConsoleOf(); }
  // The named event as `status` shows it; no holders when there is none.
  device::NamedEvent Event(std::u16string_view name) const;
  // Waits until the named event has that many holders, or that many waits on it have begun.
  void AwaitHolders(std::u16string_view name, size_t holders) const;
  void AwaitWaiters(std::u16string_view name, size_t waiters) const;
  // Waits until that many programs run on the device, this one among them.
  void AwaitPrograms(size_t programs) const;

  static constexpr std::u16string_view kProgram = u"\\Program Files\\Tamrisk\\Events.exe";

 private:
  std::vector<pid_t> children_;
};

}  // namespace kerneltest
