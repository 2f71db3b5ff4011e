#include "kernel_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kerneltest {

using namespace std::chrono_literals;

void ProgramsTest::SetUp() {
  AttachedProgramTest::SetUp();
  std::filesystem::copy_file(TAMRISK_KERNEL_PROGRAM, Host(kProgram));
}

void ProgramsTest::TearDown() {
  Console().EndPrograms();
  for (pid_t child : children_) ::waitpid(child, nullptr, 0);
  AttachedProgramTest::TearDown();
}

pid_t ProgramsTest::Start(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
  const std::string program = Host(kProgram).string();
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  EXPECT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  children_.push_back(child);
  return child;
}

support::Outcome ProgramsTest::Run(const std::vector<std::string>& words) {
  return support::RunProcess(Host(kProgram), words);
}

int ProgramsTest::ExitCode(pid_t child, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(5ms);
  }
}

device::NamedEvent ProgramsTest::Event(std::u16string_view name) const {
  for (const auto& event : Console().Events()) {
    if (event.name == name) return event;
  }
  return {std::u16string(name), 0, 0};
}

void ProgramsTest::AwaitHolders(std::u16string_view name, size_t holders) const {
  for (int i = 0; i < 1000 && Event(name).holders != holders; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(Event(name).holders, holders);
}

void ProgramsTest::AwaitWaiters(std::u16string_view name, size_t waiters) const {
  for (int i = 0; i < 1000 && Event(name).waiters != waiters; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(Event(name).waiters, waiters);
}

void ProgramsTest::AwaitPrograms(size_t programs) const {
  for (int i = 0; i < 1000 && Console().Processes().size() != programs; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(Console().Processes().size(), programs);
}

}  // namespace kerneltest
