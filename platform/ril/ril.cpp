// ril: the radio interface layer, answering from the device's cell and RIL setting.
//
// Each request that is answered gets a thread of its own, which waits the device's RIL delay
// on device time, as a participant in it, and then calls the client's result callback. While a
// handle is open, a thread of its own tells the client's notification callback of every change
// of the serving cell, as a location update. RIL_Deinitialize ends every pending answer and
// notification and waits for a callback under way, so none comes after it returns.
#include <ril.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device.h"
#include "device/kernel.h"

namespace {

constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005);      // E_FAIL
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);  // E_INVALIDARG
constexpr DWORD kShortAnswerBytes = 20;                            // the record up to, not including, the cell identity

// Network notifications, of which this RIL sends the one a change of cell makes: a location
// update, with the new location. The class is the platform's; the code within it is this RIL's.
constexpr DWORD kNetworkClass = 0x00040000;
constexpr DWORD kLocationUpdate = kNetworkClass | 0x0100;

struct LocationInfo {
  DWORD cbSize;
  DWORD dwLocationAreaCode;
  DWORD dwCellID;
};

std::string HresultText(HRESULT result) {
  if (result >= 0) return std::to_string(result);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(result));
  return text;
}

void LogCellTowerRequest(HRESULT result) { device::Log("RIL_GetCellTowerInfo -> " + HresultText(result)); }

// What one request is answered with.
struct Answer {
  DWORD code = RIL_RESULT_OK;
  RILCELLTOWERINFO info{};
  DWORD size = 0;  // 0: no data
};

Answer AnswerFor(const device::State& state) {
  Answer answer;
  answer.info.cbSize = sizeof answer.info;
  answer.info.dwCellID = static_cast<DWORD>(state.cell);
  switch (state.ril) {
    case device::RilMode::Error:
      answer.code = RIL_RESULT_ERROR;
      break;
    case device::RilMode::Short:
      answer.size = kShortAnswerBytes;
      break;
    default:
      answer.size = sizeof answer.info;
  }
  return answer;
}

std::string AnswerLogLine(const Answer& answer) {
  if (answer.code != RIL_RESULT_OK) return "RIL result error";
  if (answer.size < sizeof answer.info) return "RIL result short " + std::to_string(answer.size) + " bytes";
  return "RIL result ok " + std::to_string(static_cast<int32_t>(answer.info.dwCellID));
}

class Client {
 public:
  Client(RILRESULTCALLBACK result, RILNOTIFYCALLBACK notify, DWORD classes, DWORD param)
      : result_(result), notify_(notify), param_(param) {
    if (notify_ && (classes & kNetworkClass) != 0) {
      // The state's version first: a change made while the cell is read shows as a newer one.
      const uint64_t version = device::Program::CurrentKernel().StateVersion();
      const int32_t cell = device::Program::CurrentImage().Read().cell;
      notifications_ = std::thread([this, cell, version] { WatchCell(cell, version); });
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { Close(); }

  // Makes a request; its result is logged before any answer is delivered, except that an early
  // answer is delivered first, before the request returns.
  HRESULT Request() {
    const device::Image& image = device::Program::CurrentImage();
    const device::State state = image.Read();
    if (state.ril == device::RilMode::Refuses) {
      LogCellTowerRequest(kFailed);
      return kFailed;
    }
    const HRESULT command = nextCommand_++;
    if (state.ril == device::RilMode::Silent) {
      LogCellTowerRequest(command);
      return command;
    }
    const Answer answer = AnswerFor(state);
    const bool early = state.ril == device::RilMode::Early;
    const device::DeviceTime due = image.Now() + (early ? std::chrono::milliseconds(0) : state.rilDelay);
    // The answer's thread takes part in the device's time from now, so that a driven clock
    // waits for it.
    device::Kernel::Participant participant = device::Program::CurrentKernel().Join();
    std::unique_lock lock(mutex_);
    if (!early) LogCellTowerRequest(command);
    answers_.emplace_back([this, command, answer, due, participant = std::move(participant)]() mutable {
      const device::Kernel::Participant::Entered entered(participant);
      Deliver(command, answer, due);
    });
    if (early) {
      delivered_.wait(lock, [&] { return deliveredCount_ == answers_.size(); });
      LogCellTowerRequest(command);
    }
    return command;
  }

  void Close() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      threads.swap(answers_);
      if (notifications_.joinable()) threads.push_back(std::move(notifications_));
    }
    if (!threads.empty()) {
      device::Kernel& kernel = device::Program::CurrentKernel();
      device::Kernel::Held held(kernel.Lock());
      kernel.Notify(held);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  // Waits the RIL's delay on device time, then answers unless the client closed meanwhile.
  void Deliver(HRESULT command, Answer answer, device::DeviceTime due) {
    device::Guarded("the RIL's answer", 0, [&] {
      // An answer already due, as one without a delay is, goes at once.
      if (device::Program::CurrentImage().Now() >= due) return 0;
      device::Kernel& kernel = device::Program::CurrentKernel();
      device::Kernel::Held held(kernel.Lock());
      kernel.Await(held, due, [&] { return closing_.load(); });
      return 0;
    });
    std::unique_lock lock(mutex_);
    // The callback runs while the client is held, so that closing waits for it to return.
    if (!closing_) {
      device::Log(AnswerLogLine(answer));
      result_(answer.code, command, answer.size ? &answer.info : nullptr, answer.size, param_);
    }
    ++deliveredCount_;
    delivered_.notify_all();
  }

  // Tells the client of each new serving cell until it closes. The thread takes no part in the
  // device's time: a driven clock does not wait for a notification that may never come.
  void WatchCell(int32_t cell, uint64_t version) {
    device::Guarded("the RIL's notifications", 0, [&] {
      const device::Image& image = device::Program::CurrentImage();
      device::Kernel& kernel = device::Program::CurrentKernel();
      for (;;) {
        int32_t now = cell;
        {
          device::Kernel::Held held(kernel.Lock());
          kernel.Await(held, std::nullopt, [&] {
            if (closing_) return true;
            if (kernel.StateVersion() == version) return false;
            version = kernel.StateVersion();
            now = image.Read().cell;
            return now != cell;
          });
        }
        std::lock_guard lock(mutex_);
        if (closing_) return 0;
        cell = now;
        LocationInfo location{sizeof(LocationInfo), 0, static_cast<DWORD>(cell)};
        device::Log("RIL notify location update " + std::to_string(cell));
        notify_(kLocationUpdate, &location, sizeof location, param_);
      }
    });
  }

  RILRESULTCALLBACK result_;
  RILNOTIFYCALLBACK notify_;
  DWORD param_;
  HRESULT nextCommand_ = 1;
  std::mutex mutex_;
  std::condition_variable delivered_;
  std::atomic<bool> closing_ = false;
  size_t deliveredCount_ = 0;
  std::vector<std::thread> answers_;
  std::thread notifications_;
};

class Clients {
 public:
  HRIL Add(std::unique_ptr<Client> client) {
    std::lock_guard lock(mutex_);
    HRIL handle = client.get();
    clients_.emplace(handle, std::move(client));
    return handle;
  }
  Client* Find(HRIL handle) {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(handle);
    return found == clients_.end() ? nullptr : found->second.get();
  }
  std::unique_ptr<Client> Remove(HRIL handle) {
    std::lock_guard lock(mutex_);
    auto node = clients_.extract(handle);
    return node ? std::move(node.mapped()) : nullptr;
  }

 private:
  std::mutex mutex_;
  std::map<HRIL, std::unique_ptr<Client>> clients_;
};

Clients& AllClients() {
  static Clients clients;
  return clients;
}

}  // namespace

HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil) {
  return device::Guarded("RIL_Initialize", kFailed, [&]() -> HRESULT {
    HRESULT result = kInvalidArg;
    if (pfnResult && lphRil) {
      result = device::Program::CurrentImage().Read().ril == device::RilMode::InitFails ? kFailed : 0;
    }
    if (result == 0) {
      *lphRil = AllClients().Add(std::make_unique<Client>(pfnResult, pfnNotify, dwNotificationClasses, dwParam));
    }
    device::Log("RIL_Initialize " + std::to_string(dwIndex) + " -> " + HresultText(result));
    return result;
  });
}

HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil) {
  return device::Guarded("RIL_GetCellTowerInfo", kFailed, [&]() -> HRESULT {
    Client* client = AllClients().Find(hRil);
    if (!client) {
      LogCellTowerRequest(kInvalidArg);
      return kInvalidArg;
    }
    return client->Request();
  });
}

HRESULT WINAPI RIL_Deinitialize(HRIL hRil) {
  return device::Guarded("RIL_Deinitialize", kFailed, [&]() -> HRESULT {
    std::unique_ptr<Client> client = AllClients().Remove(hRil);
    if (client) client->Close();
    device::Log(client ? "RIL_Deinitialize" : "RIL_Deinitialize -> " + HresultText(kInvalidArg));
    return client ? 0 : kInvalidArg;
  });
}
