// The image's lock: one thread of one process holds it at a time, the holding thread takes it
// again freely, and a killed holder lets it go.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "device/kernel/lock.h"
#include "device_fixture.h"

namespace {

using namespace std::chrono_literals;

class KernelLock : public devicetest::DeviceTest {
 protected:
  std::filesystem::path Folder() const { return Image().Root() / ".device"; }
};

TEST_F(KernelLock, OneThreadHoldsItAtATime) {
  const auto lock = device::ImageLock::Of(Folder());
  std::atomic<bool> taken{false};
  std::future<void> other;
  {
    const device::ImageLock::Held held(*lock);
    const device::ImageLock::Held again(*lock);  // the holding thread takes it again
    other = std::async(std::launch::async, [&] {
      const device::ImageLock::Held waits(*lock);
      taken = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(taken) << "taken while held";
  }
  other.get();
  EXPECT_TRUE(taken);
}

TEST_F(KernelLock, AKilledHolderLetsItGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const auto lock = device::ImageLock::Of(Folder());
    const device::ImageLock::Held held(*lock);
    if (::write(ready[1], "1", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto lock = device::ImageLock::Of(Folder());
  auto taken = std::async(std::launch::async, [&] { const device::ImageLock::Held held(*lock); });
  EXPECT_EQ(taken.wait_for(100ms), std::future_status::timeout) << "taken while another process held it";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(taken.wait_for(10s), std::future_status::ready);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
