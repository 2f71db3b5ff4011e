// ril: requests for the serving cell, answered on a thread of the RIL's own in every way the
// device can be set to answer, and never after the handle is closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <ril.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "attached_program_test.h"

namespace {

using namespace std::chrono_literals;

// The programs read the cell identity at this offset, and only from data that reaches its end.
static_assert(offsetof(RILCELLTOWERINFO, dwCellID) == 20);
constexpr DWORD kCellIdentityEnd = 24;
constexpr DWORD kParam = 0x5A5A;

struct Result {
  DWORD code = 0;
  HRESULT command = 0;
  std::optional<std::vector<BYTE>> data;  // nullopt: no data pointer
  DWORD size = 0;
  DWORD param = 0;
  std::thread::id thread;
  device::DeviceTime at{};
};

// What the result callback has seen; the callback has no pointer of the test's to carry.
class Results {
 public:
  void Reset() {
    std::lock_guard lock(mutex_);
    results_.clear();
    holdFor_ = 0ms;
    entered_ = false;
  }
  // The next callback stays inside for this long in real time before it returns.
  void HoldNext(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    holdFor_ = duration;
  }
  void Record(Result result) {
    std::chrono::milliseconds hold;
    {
      std::lock_guard lock(mutex_);
      hold = std::exchange(holdFor_, 0ms);
      entered_ = true;
    }
    changed_.notify_all();
    std::this_thread::sleep_for(hold);
    {
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
  }
  // Waits until a callback has begun.
  bool WaitForEntry() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_; });
  }
  // Waits until count results have come; the results so far either way.
  std::vector<Result> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return results_.size() >= count; });
    return results_;
  }
  std::vector<Result> Now() {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
  std::chrono::milliseconds holdFor_{0};
  bool entered_ = false;
};

Results& Seen() {
  static Results results;
  return results;
}

void CALLBACK OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD dwParam) {
  Result result;
  result.code = dwCode;
  result.command = hrCmdID;
  if (lpData) {
    const auto* bytes = static_cast<const BYTE*>(lpData);
    result.data.emplace(bytes, bytes + cbData);
  }
  result.size = cbData;
  result.param = dwParam;
  result.thread = std::this_thread::get_id();
  result.at = device::Program::CurrentImage().Now();
  Seen().Record(std::move(result));
}

void CALLBACK OnNotify(DWORD, const void*, DWORD, DWORD) {}

// A notification as the callback saw it: its code, the cell of its location and its thread.
struct Notification {
  DWORD code = 0;
  DWORD size = 0;
  DWORD cell = 0;
  DWORD param = 0;
  std::thread::id thread;
};

class Notifications {
 public:
  void Record(Notification notification) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(notification);
    }
    changed_.notify_all();
  }
  std::vector<Notification> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
    return seen_;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Notification> seen_;
};

Notifications& Notified() {
  static Notifications notifications;
  return notifications;
}

// The location's record: its size, the location area, the cell identity, a word each.
void CALLBACK OnNotifyRecord(DWORD dwCode, const void* lpData, DWORD cbData, DWORD dwParam) {
  Notification notification{dwCode, cbData, 0, dwParam, std::this_thread::get_id()};
  if (lpData && cbData >= 12) std::memcpy(&notification.cell, static_cast<const BYTE*>(lpData) + 8, sizeof(DWORD));
  Notified().Record(notification);
}

class Ril : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    Seen().Reset();
    Notified().Reset();
    Image().Update([](device::State& s) { s.cell = 12345; });
  }
  void SetCell(int32_t cell) {
    Image().Update([&](device::State& s) { s.cell = cell; });
  }

  void SetRil(device::RilMode mode, std::chrono::milliseconds delay = 0ms, double speed = 1) {
    Image().Update([&](device::State& s) {
      s.ril = mode;
      s.rilDelay = delay;
      s.clock.speed = speed;
    });
  }

  HRESULT Open(HRIL* handle) { return RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, kParam, handle); }
};

DWORD CellIdentityOf(const std::vector<BYTE>& data) {
  DWORD cell = 0;
  std::memcpy(&cell, data.data() + offsetof(RILCELLTOWERINFO, dwCellID), sizeof cell);
  return cell;
}

TEST_F(Ril, EveryWayOfAnswering) {
  enum class Expect { InitFails, Refused, NoAnswer, Cell, Error, Short };
  struct Case {
    device::RilMode mode;
    Expect expect;
    bool early;             // the answer has come when the request returns
    HRESULT opened = S_OK;  // what RIL_Initialize answers with its handle
  };
  const Case cases[] = {
      {device::RilMode::Answer, Expect::Cell, false},
      {device::RilMode::InitFails, Expect::InitFails, false},
      {device::RilMode::Refuses, Expect::Refused, false},
      {device::RilMode::Silent, Expect::NoAnswer, false},
      {device::RilMode::Error, Expect::Error, false},
      {device::RilMode::Short, Expect::Short, false},
      {device::RilMode::Early, Expect::Cell, true},
      // A driver still waiting for its radio gives a handle, and no cell to the requests made of it.
      {device::RilMode::NotReady, Expect::Error, false, S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(device::RilModeName(c.mode)));
    Seen().Reset();
    SetRil(c.mode);
    HRIL ril = nullptr;
    const HRESULT opened = Open(&ril);
    if (c.expect == Expect::InitFails) {
      EXPECT_NE(opened, 0);
      EXPECT_EQ(ril, nullptr) << "no handle from a failed initialisation";
      continue;
    }
    ASSERT_EQ(opened, c.opened);
    ASSERT_NE(ril, nullptr);

    const HRESULT command = RIL_GetCellTowerInfo(ril);
    const size_t answeredOnReturn = Seen().Now().size();
    if (c.expect == Expect::Refused) {
      EXPECT_LT(command, 0);
    } else {
      EXPECT_GT(command, 0);
    }
    if (c.early) {
      EXPECT_EQ(answeredOnReturn, 1u);
    }

    if (c.expect == Expect::Refused || c.expect == Expect::NoAnswer) {
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(Seen().Now().empty());
    } else {
      const auto results = Seen().WaitFor(1);
      ASSERT_EQ(results.size(), 1u);
      const Result& result = results[0];
      EXPECT_EQ(result.command, command);
      EXPECT_EQ(result.param, kParam);
      EXPECT_NE(result.thread, std::this_thread::get_id()) << "answers come on the RIL's thread";
      switch (c.expect) {
        case Expect::Cell:
          EXPECT_EQ(result.code, static_cast<DWORD>(RIL_RESULT_OK));
          ASSERT_TRUE(result.data.has_value());
          ASSERT_GE(result.size, kCellIdentityEnd);
          EXPECT_EQ(CellIdentityOf(*result.data), 12345u);
          break;
        case Expect::Error:
          EXPECT_EQ(result.code, static_cast<DWORD>(RIL_RESULT_ERROR));
          EXPECT_FALSE(result.data.has_value());
          EXPECT_EQ(result.size, 0u);
          break;
        case Expect::Short:
          EXPECT_EQ(result.code, static_cast<DWORD>(RIL_RESULT_OK));
          EXPECT_LT(result.size, kCellIdentityEnd);
          break;
        default:
          ADD_FAILURE() << "no answer expected";
      }
    }
    EXPECT_EQ(RIL_Deinitialize(ril), 0);
  }
  EXPECT_TRUE(Logged({"RIL_Initialize 1 -> 0", "RIL_Deinitialize"}));
  EXPECT_TRUE(Logged({"RIL_Initialize 1 -> 1", "RIL_GetCellTowerInfo -> 1", "RIL result error", "RIL_Deinitialize"}));
}

// The identity is the device's cell as a signed 32-bit number would be stored in the word.
TEST_F(Ril, NegativeCellsArriveAsTheirBits) {
  Image().Update([](device::State& s) { s.cell = -1; });
  HRIL ril = nullptr;
  ASSERT_EQ(Open(&ril), 0);
  ASSERT_GT(RIL_GetCellTowerInfo(ril), 0);
  const auto results = Seen().WaitFor(1);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].data.has_value());
  EXPECT_EQ(CellIdentityOf(*results[0].data), 0xFFFFFFFFu);
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
}

TEST_F(Ril, EachRequestIsAnsweredWithItsCommand) {
  HRIL ril = nullptr;
  ASSERT_EQ(Open(&ril), 0);
  const HRESULT first = RIL_GetCellTowerInfo(ril);
  const HRESULT second = RIL_GetCellTowerInfo(ril);
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  const auto results = Seen().WaitFor(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NE(results[0].command, results[1].command);
  for (const auto& result : results) EXPECT_TRUE(result.command == first || result.command == second);
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
}

TEST_F(Ril, TheDelayPassesOnDeviceTime) {
  // A second of real time, so that a loaded machine has nine more to deliver the answer in.
  SetRil(device::RilMode::Answer, 20s, 20);
  HRIL ril = nullptr;
  ASSERT_EQ(Open(&ril), 0);
  const auto requested = Image().Now();
  ASSERT_GT(RIL_GetCellTowerInfo(ril), 0);
  EXPECT_TRUE(Seen().Now().empty()) << "not answered at once";
  const auto results = Seen().WaitFor(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_GE(results[0].at - requested, 20s);
  // Twenty seconds of real time would be four hundred on the device.
  EXPECT_LT(results[0].at - requested, 200s);
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
}

TEST_F(Ril, NoAnswerComesAfterDeinitialize) {
  SetRil(device::RilMode::Answer, 60s, 100);  // 0.6 s in real time
  HRIL ril = nullptr;
  ASSERT_EQ(Open(&ril), 0);
  ASSERT_GT(RIL_GetCellTowerInfo(ril), 0);
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
  std::this_thread::sleep_for(900ms);
  EXPECT_TRUE(Seen().Now().empty());
}

TEST_F(Ril, DeinitializeWaitsForACallbackUnderWay) {
  Seen().HoldNext(200ms);
  HRIL ril = nullptr;
  ASSERT_EQ(Open(&ril), 0);
  ASSERT_GT(RIL_GetCellTowerInfo(ril), 0);
  ASSERT_TRUE(Seen().WaitForEntry());
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
  EXPECT_EQ(Seen().Now().size(), 1u) << "the callback had returned";
}

// While a handle is open, every change of the serving cell reaches the notification callback as a
// network notification, on a thread of the RIL's; a change of anything else, a client that asked
// for no network notifications and a closed handle hear nothing.
TEST_F(Ril, ChangesOfCellAreNotifiedWhileAHandleIsOpen) {
  constexpr DWORD kClassMask = 0x00FF0000;
  constexpr DWORD kNetworkClass = 0x00040000;
  HRIL ril = nullptr;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotifyRecord, RIL_NCLASS_ALL, kParam, &ril), 0);
  HRIL deaf = nullptr;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotifyRecord, ~kNetworkClass, kParam, &deaf), 0);
  HRIL none = nullptr;
  ASSERT_EQ(RIL_Initialize(1, OnResult, nullptr, RIL_NCLASS_ALL, kParam, &none), 0);

  SetCell(777);
  auto seen = Notified().WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code & kClassMask, kNetworkClass);
  EXPECT_EQ(seen[0].size, 12u);
  EXPECT_EQ(seen[0].cell, 777u);
  EXPECT_EQ(seen[0].param, kParam);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());

  Image().Update([](device::State& s) { s.radio = device::RadioMode::Off; });
  SetCell(777);
  SetCell(-1);
  seen = Notified().WaitFor(2);
  ASSERT_EQ(seen.size(), 2u) << "the cell that stayed was not told again";
  EXPECT_EQ(seen[1].cell, 0xFFFFFFFFu);

  EXPECT_EQ(RIL_Deinitialize(ril), 0);
  EXPECT_EQ(RIL_Deinitialize(deaf), 0);
  EXPECT_EQ(RIL_Deinitialize(none), 0);
  SetCell(5);
  EXPECT_EQ(Notified().WaitFor(3, 200ms).size(), 2u);
  EXPECT_TRUE(Logged({"RIL notify location update 777", "RIL notify location update -1"}));
}

TEST_F(Ril, HandlesThatNameNoClientAreRefused) {
  HRIL ril = nullptr;
  EXPECT_NE(RIL_Initialize(1, nullptr, OnNotify, RIL_NCLASS_ALL, 0, &ril), 0);
  EXPECT_EQ(ril, nullptr);
  EXPECT_NE(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, 0, nullptr), 0);
  EXPECT_LT(RIL_GetCellTowerInfo(nullptr), 0);
  EXPECT_NE(RIL_Deinitialize(nullptr), 0);
  ASSERT_EQ(Open(&ril), 0);
  EXPECT_EQ(RIL_Deinitialize(ril), 0);
  EXPECT_LT(RIL_GetCellTowerInfo(ril), 0) << "closed";
  EXPECT_NE(RIL_Deinitialize(ril), 0) << "closed already";
}

}  // namespace
