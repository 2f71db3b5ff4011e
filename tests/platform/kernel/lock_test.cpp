// The image's lock: one thread of one process holds it at a time, the holding thread takes it
// again freely, and a killed holder lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "attached_program_test.h"
#include "device/kernel/lock.h"
#include "holder.h"

namespace {

using namespace std::chrono_literals;

class KernelLock : public devicetest::AttachedProgramTest {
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
  kerneltest::Holder holder([&] {
    // Kept by the child for as long as it lives.
    static const auto lock = device::ImageLock::Of(Folder());
    static const device::ImageLock::Held held(*lock);
  });
  ASSERT_GT(holder.Pid(), 0);
  const auto lock = device::ImageLock::Of(Folder());
  auto taken = std::async(std::launch::async, [&] { const device::ImageLock::Held held(*lock); });
  EXPECT_EQ(taken.wait_for(100ms), std::future_status::timeout) << "taken while another process held it";
  holder.Kill();
  EXPECT_EQ(taken.wait_for(10s), std::future_status::ready);
}

}  // namespace
