// The words of a host program to start and of its environment, as execve(2) and posix_spawn(3)
// take them: the program's words, and the variables given first, then this process's own, so that
// a name given twice takes the value given (the host's reading keeps a name's first value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.h"

extern char** environ;

namespace device {

class ExecWords {
 public:
  // A start's number (kStartNumberVariable) is handed to the program it was taken for, among the
  // variables given, never passed on from this process's own environment to another.
  // This process's own variables are pointed to where they stand, not copied: the words serve
  // one start, made before the environment changes again.
  ExecWords(std::vector<std::string> words, const std::vector<std::string>& variables)
      : words_(std::move(words)), variables_(variables) {
    for (auto& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    for (auto& variable : variables_) envp_.push_back(variable.data());
    const std::string handedNumber = std::string(kStartNumberVariable) + "=";
    for (char** variable = environ; *variable; ++variable) {
      if (!std::string_view(*variable).starts_with(handedNumber)) envp_.push_back(*variable);
    }
    envp_.push_back(nullptr);
  }
  ExecWords(const ExecWords&) = delete;
  ExecWords& operator=(const ExecWords&) = delete;

  char* const* Argv() const { return argv_.data(); }
  char* const* Envp() const { return envp_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> variables_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace device
