// Processes: the programs that run on the device, what each holds, and the sweep that finds the
// ones that ended without leaving and releases their holdings.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "device/kernel/console.h"
#include "device/kernel/core.h"

namespace device {
namespace {

using namespace std::chrono_literals;
using Held = ImageLock::Held;

// The process's start in clock ticks since the host booted, and whether it still runs, from
// /proc: a process that has ended but is not yet reaped counts as gone.
std::optional<uint64_t> StartOf(int32_t pid, bool& running) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const HostFile file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  char text[512];
  const ssize_t got = ::read(file.Fd(), text, sizeof text - 1);
  if (got <= 0) return std::nullopt;
  text[got] = 0;
  // The command's name stands in parentheses and may hold spaces: the fields follow the last ')'.
  const char* rest = std::strrchr(text, ')');
  if (!rest) return std::nullopt;
  char state = 0;
  unsigned long long start = 0;
  // Fields 3 (state) and 22 (start time).
  if (std::sscanf(rest + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &state,
                  &start) != 2) {
    return std::nullopt;
  }
  running = state != 'Z' && state != 'X';
  return start;
}

// The number that a launcher took for this start and handed over in kStartNumberVariable, when
// it is one the device gave and no program that runs has it; else 0. The variable goes either way:
// it was this start's alone, never one that this program starts.
uint64_t HandedStart(kernel::Core& core, kernel::Area& area) {
  const uint64_t number = HandedStartNumber();
  ::unsetenv(std::string(kStartNumberVariable).c_str());
  if (number == 0 || number > area.lastStart) return 0;
  for (const kernel::ProcessSlot& p : area.processes) {
    if (core.InUse(p) && p.number == number) return 0;
  }
  return number;
}

// The processes found running, each watched by a pidfd opened before the look at /proc, so that
// it names the process that the look found: a later look at one is a poll(2) of its pidfd, where
// a read of /proc costs ten times as much. One that has ended is let go as it is found so, and the
// oldest when there is no room for another.
class Watched {
 public:
  // Whether the process runs, when it is watched; nullopt when it is not.
  std::optional<bool> Runs(const ProcessId& process) {
    const std::lock_guard guard(mutex_);
    const auto found =
        std::find_if(watched_.begin(), watched_.end(), [&](const auto& w) { return w.first == process; });
    if (found == watched_.end()) return std::nullopt;
    pollfd ended{found->second.Fd(), POLLIN, 0};
    const int ready = ::poll(&ended, 1, 0);
    if (ready == 0) return true;
    watched_.erase(found);
    return ready > 0 ? std::optional(false) : std::nullopt;
  }

  void Watch(const ProcessId& process, HostFile pidfd) {
    const std::lock_guard guard(mutex_);
    if (watched_.size() == kRoom) watched_.pop_front();
    watched_.emplace_back(process, std::move(pidfd));
  }

 private:
  static constexpr size_t kRoom = 16;
  std::mutex mutex_;
  std::deque<std::pair<ProcessId, HostFile>> watched_;
};

// Never destroyed: a thread that runs as the program ends may still look.
Watched& Watching() {
  static Watched& watched = *new Watched;
  return watched;
}

std::atomic<pid_t> ownPid{0};

void TakeOwnPid() { ownPid.store(::getpid()); }

}  // namespace

namespace kernel {

pid_t OwnPid() {
  static const bool taken = [] {
    TakeOwnPid();
    ::pthread_atfork(nullptr, nullptr, TakeOwnPid);
    return true;
  }();
  (void)taken;
  return ownPid.load();
}

}  // namespace kernel

uint64_t HandedStartNumber() {
  const char* value = std::getenv(std::string(kStartNumberVariable).c_str());
  if (!value) return 0;
  const std::string_view text(value);
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

ProcessId SelfProcess() {
  static const ProcessId self = [] {
    bool running = false;
    const int32_t pid = kernel::OwnPid();
    return ProcessId{pid, StartOf(pid, running).value_or(0)};
  }();
  const pid_t pid = kernel::OwnPid();
  return self.pid == pid ? self : ProcessId{pid, 0};
}

// A process known by its pid alone is looked at in /proc each time: any process may have that pid.
bool ProcessRuns(const ProcessId& process) {
  if (process.pid <= 0) return false;
  if (process.start != 0) {
    if (const auto runs = Watching().Runs(process)) return *runs;
  }
  HostFile pidfd(process.start != 0 ? static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)) : -1);
  bool running = false;
  const auto start = StartOf(process.pid, running);
  const bool runs = start && running && (process.start == 0 || *start == process.start);
  if (runs && pidfd) Watching().Watch(process, std::move(pidfd));
  return runs;
}

// ---- What the phone's libraries call ---------------------------------------------------------

void Kernel::EnterProcess(std::u16string_view program) {
  Held held(Lock());
  core_.Sweep(held);
  kernel::Area& area = core_.Look(held);
  const ProcessId self = SelfProcess();
  int slot = core_.ProcessSlotOf(held, self);
  const bool entered = slot >= 0;
  for (int i = 0; slot < 0 && i < kernel::kProcesses; ++i) {
    if (!core_.InUse(area.processes[i])) slot = i;
  }
  if (slot < 0) {
    throw std::runtime_error("the device runs as many programs as it has room for (" +
                             std::to_string(kernel::kProcesses) + ")");
  }
  const uint64_t number =
      core_.OwnStart() != 0 ? core_.OwnStart() : core_.NumberOwnStart(held, HandedStart(core_, area));
  kernel::ProcessSlot& process = area.processes[slot];
  kernel::ProcessSlot made{};
  made.used = 1;
  made.id = self;
  made.number = number;
  made.program.SetCut(program);
  kernel::Fill(process, made);
  if (!main_.Valid()) {
    try {
      main_ = TakeOverOrJoin();
    } catch (...) {
      if (!entered) process.used = 0;
      throw;
    }
  }
  kernel::CurrentParticipant() = &main_;
}

Kernel::Participant Kernel::TakeOverOrJoin() {
  Held held(Lock());
  if (const char* text = std::getenv("DEVICE_PARTICIPANT")) {
    const auto ticket = ParticipantTicket::Parse(text);
    if (kernel::ParticipantSlot* p = ticket ? core_.TicketSlot(held, *ticket) : nullptr) {
      p->owner = SelfProcess();
      p->handedTo = 0;
      ::unsetenv("DEVICE_PARTICIPANT");
      return core_.Adopt(ticket->slot, ticket->serial);
    }
  }
  Participant joined = core_.Join(held, true);
  if (!joined.Valid()) {
    throw std::runtime_error("the device has no room for another thread of work (" +
                             std::to_string(kernel::kParticipants) + ")");
  }
  return joined;
}

void Kernel::LeaveProcess() {
  if (kernel::CurrentParticipant() == &main_) kernel::CurrentParticipant() = nullptr;
  main_.core_ = nullptr;  // goes with the process's holdings
  // A damaged area holds nothing of this process's that anyone could take.
  if (core_.FoundDamaged()) return;
  try {
    Held held(Lock());
    core_.Look(held);
    core_.Release(held, SelfProcess());
  } catch (const DeviceDamaged&) {
  }
}

void Kernel::SetWaitingForOwner(bool waiting) {
  Held held(Lock());
  const int slot = core_.ProcessSlotOf(held, SelfProcess());
  if (slot < 0) return;
  core_.Look(held).processes[slot].waitingForOwner = waiting ? 1 : 0;
  core_.Notify(held, kernel::Change::OfProcesses);
}

uint64_t Waits::ProcessNumber() {
  if (const uint64_t number = core_.OwnStart()) return number;
  Held held(Lock());
  return core_.NumberOwnStart(held);
}

// ---- What the device command drives ----------------------------------------------------------

uint64_t Console::NumberStart() {
  Held held(Lock());
  return core_.NewStart(held);
}

std::vector<KernelProcess> Console::Processes() {
  Held held(Lock());
  kernel::Area& area = core_.Survey(held);
  std::vector<KernelProcess> processes;
  for (const kernel::ProcessSlot& p : area.processes) {
    if (core_.InUse(p)) processes.push_back({p.id, std::u16string(p.program.Get()), p.waitingForOwner != 0, p.number});
  }
  std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.id.pid < b.id.pid; });
  return processes;
}

void Console::EndPrograms(const std::function<bool(std::u16string_view program)>& which) {
  End([&](const KernelProcess& process) { return !which || which(process.program); }, !which);
}

void Console::EndProcesses(const std::function<bool(const KernelProcess& process)>& which) { End(which, false); }

void Console::End(const std::function<bool(const KernelProcess& process)>& which, bool all) {
  const ProcessId self = SelfProcess();
  std::vector<ProcessId> others;
  for (const KernelProcess& process : Processes()) {
    if (!(process.id == self) && which(process) && ProcessRuns(process.id)) {
      ::kill(process.id.pid, SIGKILL);
      others.push_back(process.id);
    }
  }
  // A killed process is gone once its parent, or the host's init, has reaped it.
  for (int i = 0; i < 1000; ++i) {
    if (std::none_of(others.begin(), others.end(), ProcessRuns)) break;
    std::this_thread::sleep_for(10ms);
  }
  Held held(Lock());
  core_.Look(held);
  for (const ProcessId& process : others) core_.Release(held, process);
  if (all) core_.ForgetMessages(held);
  Notify(held);
}

void Console::ForgetProcess(int32_t pid) {
  Held held(Lock());
  kernel::Area& area = core_.Look(held);
  for (kernel::ParticipantSlot& p : area.participants) {
    if (core_.InUse(p) && p.handedTo == pid) p.used = 0;  // set aside for it, never taken over
  }
  std::vector<ProcessId> owned;
  core_.VisitOwners(held, [&](const ProcessId& owner) {
    if (owner.pid == pid) owned.push_back(owner);
  });
  for (const ProcessId& process : owned) core_.Release(held, process);
  Notify(held);
  core_.MoveDrivenClock(held);
}

bool Console::WaitsForOwner(int32_t pid) {
  Held held(Lock());
  for (const kernel::ProcessSlot& p : core_.Look(held).processes) {
    if (core_.InUse(p) && p.id.pid == pid) return p.waitingForOwner != 0;
  }
  return false;
}

// ---- The kernel's own ----------------------------------------------------------------------

namespace kernel {

int Core::ProcessSlotOf(Held& held, const ProcessId& process) {
  Area& area = Look(held);
  for (int i = 0; i < kProcesses; ++i) {
    if (InUse(area.processes[i]) && area.processes[i].id == process) return i;
  }
  return -1;
}

// Every start of a program on the image gets a number, one more than the latest, which its log
// lines carry. The latest lives in the area, under the image's lock, so that numbering a start
// costs no write of the state; an area laid out afresh takes up from the highest number that the
// log names (mapping.cpp), so that no number is given twice to the lines of one log.
uint64_t Core::NewStart(Held& held) { return ++Look(held).lastStart; }

uint64_t Core::NumberOwnStart(Held& held, uint64_t handed) {
  if (ownStart_.load() == 0) ownStart_.store(handed != 0 ? handed : NewStart(held));
  return ownStart_.load();
}

void Core::Release(Held& held, const ProcessId& process) {
  Area& area = Look(held);
  for (ProcessSlot& p : area.processes) {
    if (InUse(p) && p.id == process) p.used = 0;
  }
  ReleaseParticipantsOf(held, process);
  ReleaseHoldsOf(held, process);
  ReleaseWindowsOf(held, process);
  ReleaseBoxesOf(held, process);
  ReleaseOpenFilesOf(held, process);
  if (Shared(area.driven).load() && area.driver == process) EndDeadDrive(held);
  Notify(held, Change::OfProcesses);
}

void Core::VisitOwners(Held& held, const std::function<void(const ProcessId&)>& visit) {
  Area& area = Look(held);
  const auto owners = [&](const auto& table, auto owner) {
    for (const auto& slot : table) {
      if (InUse(slot)) visit(owner(slot));
    }
  };
  owners(area.processes, [](const ProcessSlot& p) { return p.id; });
  owners(area.participants, [](const ParticipantSlot& p) { return p.owner; });
  owners(area.holds, [](const Hold& h) { return h.id; });
  owners(area.windows, [](const WindowSlot& w) { return w.owner; });
  owners(area.boxes, [](const BoxSlot& b) { return b.owner; });
  owners(area.openFiles, [](const OpenFileSlot& f) { return f.owner; });
}

void Core::Sweep(Held& held) {
  Area& area = Look(held);
  // Each process is looked at once, by its pid and start: a pid that a new process took over is
  // another process. The owners are few, and a list of them costs a sweep less than a map.
  std::vector<ProcessId> looked;
  std::vector<ProcessId> ended;
  VisitOwners(held, [&](const ProcessId& id) {
    if (std::find(looked.begin(), looked.end(), id) != looked.end()) return;
    looked.push_back(id);
    if (!(id == SelfProcess()) && !ProcessRuns(id)) ended.push_back(id);
  });
  for (const ProcessId& process : ended) Release(held, process);
  DropUnheldEvents(held);
  // A participant handed to a program that ended before it took it over goes too.
  for (ParticipantSlot& p : area.participants) {
    if (InUse(p) && p.handedTo != 0 && !ProcessRuns(ProcessId{p.handedTo, 0})) {
      p.used = 0;
      Notify(held, Change::OfProcesses);
    }
  }
  EndDeadDrive(held);
}

}  // namespace kernel
}  // namespace device
