// A process of the test's own, forked to take something (the image's lock, the kernel's objects)
// and hold it until it is killed: what a program killed while it holds it leaves behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kerneltest {

class Holder {
 public:
  // Returns once the child has taken what `take` takes, which it holds for as long as it lives.
  explicit Holder(const std::function<void()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      take();
      if (::write(ready[1], "1", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    char byte = 0;
    if (pid_ < 0 || ::read(ready[0], &byte, 1) != 1) Kill();
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~Holder() { Kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // 0 once it is gone.
  pid_t Pid() const { return pid_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace kerneltest
