// ril: the radio interface layer, answering from the device's cell and RIL setting.
//
// A client's answers come on a thread of the RIL's, which waits the device's RIL delay on device
// time, as a participant in it, and then calls the client's result callback; the same thread
// tells the client's notification callback of every change of the serving cell, as a location
// update, while the handle is open. RIL_Deinitialize ends every pending answer and notification
// and waits for a callback under way, so none comes after it returns.
#include <ril.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "device/device.h"
#include "device/kernel/kernel.h"
#include "device/log.h"

namespace {

constexpr HRESULT kNotReady = S_FALSE;                             // the radio is not there yet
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

void LogCellTowerRequest(HRESULT result) {
  device::Log(std::string(device::logged::kRilGetCellTowerInfo) + std::string(device::logged::kArrow) +
              HresultText(result));
}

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
    case device::RilMode::NotReady:  // a driver that waits for its radio has no cell to tell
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
  const std::string result = std::string(device::logged::kRilResult) + " ";
  if (answer.code != RIL_RESULT_OK) return result + std::string(device::logged::kRilResultError);
  if (answer.size < sizeof answer.info) {
    return result + std::string(device::logged::kRilResultShort) + " " + std::to_string(answer.size) + " bytes";
  }
  return result + std::string(device::logged::kRilResultOk) + " " +
         std::to_string(static_cast<int32_t>(answer.info.dwCellID));
}

// A client of the RIL. One thread of the RIL's serves it: it delivers each answer once the RIL's
// delay has passed on device time, and, when the client asked for network notifications, tells it
// of every change of the serving cell while the handle is open. While an answer is pending the
// thread takes part in the device's time, so that a driven clock waits for the answer; while it
// only watches the cell it does not, since a notification may never come.
class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(RILRESULTCALLBACK result, RILNOTIFYCALLBACK notify, DWORD classes, DWORD param)
      : result_(result), notify_(notify), param_(param), watching_(notify && (classes & kNetworkClass) != 0) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A client that asked for network notifications is watched from its opening.
  void Open() {
    std::lock_guard lock(mutex_);
    if (watching_) Start();
  }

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
    const bool early = state.ril == device::RilMode::Early;
    const device::DeviceTime due = image.Now() + (early ? std::chrono::milliseconds(0) : state.rilDelay);
    device::Kernel& kernel = device::Program::CurrentKernel();
    // The serving thread takes part in the device's time from now, before the request returns.
    auto participant = std::make_unique<device::Kernel::Participant>(kernel.Join());
    std::unique_lock lock(mutex_);
    if (!early) LogCellTowerRequest(command);
    pending_.push_back({command, AnswerFor(state), due});
    ++requests_;
    if (!serving_) serving_ = std::move(participant);
    const size_t answered = deliveredCount_ + pending_.size();
    Start();
    lock.unlock();
    // The serving thread looks again; it is not a wait that the device's clock depends on yet.
    kernel.WakeThreads();
    if (early) {
      lock.lock();
      delivered_.wait(lock, [&] { return deliveredCount_ == answered; });
      LogCellTowerRequest(command);
    }
    return command;
  }

  // No callback comes after this returns: one under way holds the client until it has returned.
  // The serving thread ends on its own; the closing does not wait for it.
  void Close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (!started_) return;
    device::Program::CurrentKernel().WakeThreads();
  }

 private:
  struct Pending {
    HRESULT command;
    Answer answer;
    device::DeviceTime due;
  };

  // Starts the serving thread once, with the cell as it stands now: a change from here on is told.
  // The state's version is read first, so that a change made while the cell is read shows as a
  // newer one.
  // The thread holds the client and the image it serves, both of which may go before it ends.
  void Start() {
    if (std::exchange(started_, true)) return;
    const device::Image image = device::Program::CurrentImage();
    const uint64_t version = device::Program::CurrentKernel().StateVersion();
    const int32_t cell = watching_ ? image.Read().cell : 0;
    std::thread([self = shared_from_this(), image, version, cell] {
      self->Serve(image, version, cell);
      self->EndServing();
    }).detach();
  }

  void EndServing() {
    std::unique_ptr<device::Kernel::Participant> serving;
    std::lock_guard lock(mutex_);
    serving = std::move(serving_);
  }

  void Serve(const device::Image& image, uint64_t version, int32_t cell) {
    device::Guarded("the RIL", 0, [&] {
      device::Kernel& kernel = *image.KernelOf();
      for (;;) {
        std::optional<device::DeviceTime> due;
        device::Kernel::Participant* serving = nullptr;
        // The requests known are counted with the pending answers they made, under the client's
        // lock: one made after this look, counted later, would make no change that the wait sees,
        // and its answer would wait for a clock that stands for it.
        size_t known = 0;
        {
          std::lock_guard lock(mutex_);
          if (closing_) return 0;
          for (const Pending& pending : pending_) due = due ? std::min(*due, pending.due) : pending.due;
          serving = serving_.get();
          known = requests_.load();
        }
        int32_t now = cell;
        bool moved = false;
        if (!due || image.Now() < *due) {
          std::optional<device::Kernel::Participant::Entered> entered;
          if (serving) entered.emplace(*serving);
          device::Kernel::Held held(kernel.Lock());
          kernel.Await(held, due, [&] {
            if (closing_ || requests_.load() != known) return true;
            if (!watching_ || kernel.StateVersion() == version) return false;
            version = kernel.StateVersion();
            now = image.Read().cell;
            moved = now != cell;
            return moved;
          });
        }
        if (moved) {
          cell = now;
          Tell(cell);
        }
        DeliverDue(image.Now());
      }
    });
  }

  // The callbacks run while the client is held, so that closing waits for one under way.
  void Tell(int32_t cell) {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    LocationInfo location{sizeof(LocationInfo), 0, static_cast<DWORD>(cell)};
    device::Log(std::string(device::logged::kRilLocationUpdate) + " " + std::to_string(cell));
    notify_(kLocationUpdate, &location, sizeof location, param_);
  }

  // Delivers every answer due by `now`, in the order they are due; the thread's part in the
  // device's time ends with the last pending answer.
  void DeliverDue(device::DeviceTime now) {
    std::unique_ptr<device::Kernel::Participant> done;
    {
      std::lock_guard lock(mutex_);
      for (;;) {
        const auto next = std::min_element(pending_.begin(), pending_.end(),
                                           [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (closing_ || next == pending_.end() || next->due > now) break;
        const Pending answer = *next;
        pending_.erase(next);
        device::Log(AnswerLogLine(answer.answer));
        result_(answer.answer.code, answer.command, answer.answer.size ? &answer.answer.info : nullptr,
                answer.answer.size, param_);
        ++deliveredCount_;
      }
      delivered_.notify_all();
      if (pending_.empty()) done = std::move(serving_);
    }
  }

  RILRESULTCALLBACK result_;
  RILNOTIFYCALLBACK notify_;
  DWORD param_;
  const bool watching_;
  HRESULT nextCommand_ = 1;
  std::mutex mutex_;
  std::condition_variable delivered_;
  std::atomic<bool> closing_ = false;
  // Counts the answered requests made, so that the serving thread sees a new one without the
  // client's mutex, which a callback holds while it takes the device's lock.
  std::atomic<size_t> requests_ = 0;
  size_t deliveredCount_ = 0;
  std::vector<Pending> pending_;
  std::unique_ptr<device::Kernel::Participant> serving_;  // while answers are pending
  bool started_ = false;
};

class Clients {
 public:
  HRIL Add(std::shared_ptr<Client> client) {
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
  std::shared_ptr<Client> Remove(HRIL handle) {
    std::lock_guard lock(mutex_);
    auto node = clients_.extract(handle);
    return node ? std::move(node.mapped()) : nullptr;
  }

 private:
  std::mutex mutex_;
  std::map<HRIL, std::shared_ptr<Client>> clients_;
};

Clients& AllClients() {
  static Clients clients;
  return clients;
}

}  // namespace

// A driver still waiting for its radio answers S_FALSE, and a handle all the same, which its
// client releases as any other; a failure gives none.
HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil) {
  return device::Guarded("RIL_Initialize", kFailed, [&]() -> HRESULT {
    HRESULT result = kInvalidArg;
    if (pfnResult && lphRil) {
      const device::RilMode mode = device::Program::CurrentImage().Read().ril;
      result = mode == device::RilMode::InitFails ? kFailed : mode == device::RilMode::NotReady ? kNotReady : 0;
    }
    if (result >= 0) {
      auto client = std::make_shared<Client>(pfnResult, pfnNotify, dwNotificationClasses, dwParam);
      client->Open();
      *lphRil = AllClients().Add(std::move(client));
    }
    device::Log(std::string(device::logged::kRilInitialize) + " " + std::to_string(dwIndex) +
                std::string(device::logged::kArrow) + HresultText(result));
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
    std::shared_ptr<Client> client = AllClients().Remove(hRil);
    if (client) client->Close();
    const std::string line(device::logged::kRilDeinitialize);
    device::Log(client ? line : line + std::string(device::logged::kArrow) + HresultText(kInvalidArg));
    return client ? 0 : kInvalidArg;
  });
}
