// Runs a host program to its end with the given input, and collects what it printed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace support {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  // Whether a signal ended it, for a test to which a status of 128 + N means an exit of its own.
  bool signalled = false;
  std::string out;
  std::string err;
};

Outcome RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::string& input = {});

// A program whose input the test gives as it goes: it stays open until Finish, so that a program
// that reads its user a line at a time waits at its next action for as long as the test needs,
// however slow the machine. What it prints meanwhile waits in the pipe (a pipe's worth at most)
// and is collected at Finish. It is killed and reaped when this goes unfinished.
class Conversation {
 public:
  Conversation(const std::filesystem::path& program, const std::vector<std::string>& args);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  int Pid() const { return pid_; }
  // Gives the program more of its input; it must fit the pipe.
  void Say(const std::string& input);
  // Gives the rest of the input, ends it, and waits for the program's end.
  Outcome Finish(const std::string& input = {});

 private:
  struct Pipes;
  std::unique_ptr<Pipes> pipes_;
  int pid_ = -1;
  bool reaped_ = false;
};

// A program started in the background with the given input and its output discarded, for a
// test that acts on it while it runs. It is killed and reaped when this goes, if still running.
class BackgroundProcess {
 public:
  // A process group of its own makes it the foreground job of a terminal: KillGroup then signals
  // it and whatever it started in its group, as Ctrl-C at the terminal does.
  enum class Group { OfTheTest, OfItsOwn };
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::string& input = {}, Group group = Group::OfTheTest);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  int Pid() const { return pid_; }
  void Kill(int signal) const;
  void KillGroup(int signal) const;
  // The exit status, or 128 + the signal that ended it.
  int Wait();

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace support
