// The device's kernel objects, in a file of the image that every process attached to it maps.
//
// Every table is read and changed with the image's lock held. A change that a wait may depend on
// bumps the area's generation and wakes the waits sleeping on it (a futex on the shared word), and
// every waiter looks again; so no wake-up is lost between a waiter's look and its sleep.
#include "kernel.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "device.h"
#include "log.h"

namespace device {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMagic = 0x4e524b54;  // "TKRN"
constexpr uint32_t kVersion = 3;

constexpr int kProcesses = 64;
constexpr int kParticipants = 128;
constexpr int kEvents = 64;
constexpr int kHolds = 256;
constexpr int kMessages = 64;
constexpr int kWindows = 32;
constexpr int kBoxes = 16;
constexpr int kOpenFiles = 128;
constexpr uint32_t kFirstMessage = 0xC000;
// A box's answers, as the phone numbers them.
constexpr int kOk = 1;
constexpr int kYes = 6;
constexpr int kNo = 7;

constexpr int64_t kNoDeadline = INT64_MAX;
// How often a wait that nothing may end looks for programs that died without a word: a sender
// whose receiver was killed, a driven clock held by a participant that is gone.
constexpr auto kLivenessPoll = 50ms;
constexpr auto kLongestSleep = 1s;

template <size_t N>
struct Text {
  uint16_t length;
  char16_t units[N];

  bool Set(std::u16string_view text) {
    if (text.size() > N) return false;
    length = static_cast<uint16_t>(text.size());
    std::copy(text.begin(), text.end(), units);
    return true;
  }
  std::u16string_view Get() const { return {units, std::min<size_t>(length, N)}; }
};

struct ProcessSlot {
  uint32_t used;
  uint32_t waitingForOwner;
  ProcessId id;
  uint64_t number;  // of its start, as its log lines name it
  Text<64> program;
};

struct ParticipantSlot {
  uint32_t used;
  uint32_t counts;   // a thread whose work the driven clock waits for; else a plain waiter
  uint32_t blocked;  // waits, until the deadline
  uint32_t granted;  // the event it waits on released it
  ProcessId owner;
  int32_t handedTo;  // a program about to start that takes it over, or 0
  int32_t waitingEvent;
  uint64_t serial;
  uint64_t waitOrder;
  int64_t deadline;
};

struct EventSlot {
  uint32_t used;
  uint32_t signalled;
  uint64_t serial;
  Text<260> name;
};

// A process's hold on an event: one table for every event, so that a look for the holds of
// programs that died reads a few pages, not every event.
struct Hold {
  uint32_t count;
  int32_t event;
  uint64_t serial;  // the event's
  ProcessId id;
};

struct MessageSlot {
  Text<260> name;
};

struct OpenFileSlot {
  uint32_t used;
  uint64_t serial;
  ProcessId owner;
  uint64_t device;
  uint64_t node;
};

enum MailState : uint32_t { kMailEmpty = 0, kMailSent = 1, kMailAnswered = 2 };

struct Mailbox {
  uint32_t state;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  int64_t result;
  uint64_t ticket;
  uint64_t sender;  // the number of the sending start
};

struct WindowSlot {
  uint32_t used;
  uint32_t id;
  uint32_t foreground;
  uint32_t serves;
  ProcessId owner;
  Text<64> className;
  Text<128> title;
  Mailbox mail;
};

struct BoxSlot {
  uint32_t used;
  uint32_t yesNo;
  int32_t answer;
  uint64_t id;
  ProcessId owner;
  uint64_t number;  // of the owner's start
  int64_t shownAt;
  Text<64> program;
  Text<128> caption;
  Text<512> text;
};

}  // namespace

struct KernelArea {
  uint32_t magic;
  uint32_t version;
  uint64_t size;
  uint32_t generation;  // the futex word
  uint32_t sleepers;
  uint64_t stateVersion;
  uint32_t driven;
  int32_t driverPid;
  int64_t drivenNow;
  ProcessId driver;
  uint64_t nextSerial;
  uint64_t nextWaitOrder;
  uint64_t nextBox;
  uint32_t nextWindow;
  uint64_t lastStart;  // the number of the latest program start
  ProcessSlot processes[kProcesses];
  ParticipantSlot participants[kParticipants];
  EventSlot events[kEvents];
  Hold holds[kHolds];
  MessageSlot messages[kMessages];
  WindowSlot windows[kWindows];
  BoxSlot boxes[kBoxes];
  OpenFileSlot openFiles[kOpenFiles];
};

namespace {

Hold* HoldOf(KernelArea& area, int event, uint64_t serial, const ProcessId& process) {
  for (Hold& h : area.holds) {
    if (h.count && h.event == event && h.serial == serial && h.id == process) return &h;
  }
  return nullptr;
}

bool AddHold(KernelArea& area, int event, uint64_t serial, const ProcessId& process) {
  if (Hold* held = HoldOf(area, event, serial, process)) {
    ++held->count;
    return true;
  }
  for (Hold& h : area.holds) {
    if (!h.count) {
      h = Hold{1, event, serial, process};
      return true;
    }
  }
  return false;
}

bool Unheld(const KernelArea& area, int event, uint64_t serial) {
  return std::none_of(std::begin(area.holds), std::end(area.holds),
                      [&](const Hold& h) { return h.count && h.event == event && h.serial == serial; });
}

template <class T>
std::atomic_ref<T> Shared(T& field) {
  return std::atomic_ref<T>(field);
}

void FutexWake(uint32_t* word) { ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

void FutexWait(uint32_t* word, uint32_t seen, std::chrono::nanoseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(seconds.count());
  relative.tv_nsec = static_cast<long>((timeout - seconds).count());
  ::syscall(SYS_futex, word, FUTEX_WAIT, seen, &relative, nullptr, 0);
}

// The process's start in clock ticks since the host booted, and whether it still runs, from
// /proc: a process that has ended but is not yet reaped counts as gone.
std::optional<uint64_t> StartOf(int32_t pid, bool& running) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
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

thread_local Kernel::Participant* currentParticipant = nullptr;

}  // namespace

ProcessId SelfProcess() {
  static const ProcessId self = [] {
    bool running = false;
    const int32_t pid = ::getpid();
    return ProcessId{pid, StartOf(pid, running).value_or(0)};
  }();
  return self.pid == ::getpid() ? self : ProcessId{::getpid(), 0};
}

bool ProcessRuns(const ProcessId& process) {
  if (process.pid <= 0) return false;
  bool running = false;
  const auto start = StartOf(process.pid, running);
  return start && running && (process.start == 0 || *start == process.start);
}

// ---- The lock ------------------------------------------------------------------------------

struct ImageLock::Local {
  std::recursive_mutex mutex;
  int depth = 0;
};

ImageLock::ImageLock(int fd) : fd_(fd), local_(std::make_unique<Local>()) {}

std::shared_ptr<ImageLock> ImageLock::Of(const fs::path& stateFolder) {
  HostFile file = OpenOwnFile(stateFolder, "lock", O_RDWR | O_CREAT);
  // A read-only image is still read under its lock, which needs no writing. Where even the lock
  // file cannot be made, no one can write the state either: each write replaces it in one step,
  // so a reader alone sees it whole without the host's lock.
  if (!file && (file.Error() == EACCES || file.Error() == EROFS)) {
    file = OpenOwnFile(stateFolder, "lock", O_RDONLY);
    if (!file && file.Error() == ENOENT) return std::shared_ptr<ImageLock>(new ImageLock(-1));
  }
  if (!file) {
    throw std::system_error(file.Error(), std::generic_category(), "cannot open " + (stateFolder / "lock").string());
  }
  return std::shared_ptr<ImageLock>(new ImageLock(file.Release()));
}

ImageLock::~ImageLock() {
  if (fd_ >= 0) ::close(fd_);
}

void ImageLock::Acquire() {
  local_->mutex.lock();
  if (local_->depth++ > 0 || fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    --local_->depth;
    local_->mutex.unlock();
    throw std::system_error(error, std::generic_category(), "cannot lock the device image");
  }
}

void ImageLock::Drop() {
  if (--local_->depth == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
  local_->mutex.unlock();
}

ImageLock::Held::Held(ImageLock& lock) : lock_(lock) { Take(); }

ImageLock::Held::~Held() {
  if (held_) Release();
}

void ImageLock::Held::Release() {
  lock_.Drop();
  held_ = false;
}

void ImageLock::Held::Take() {
  lock_.Acquire();
  held_ = true;
}

// ---- Opening -------------------------------------------------------------------------------

Kernel::Kernel(int fd, KernelArea* area, std::shared_ptr<ImageLock> lock, fs::path folder)
    : fd_(fd), area_(area), lock_(std::move(lock)), folder_(std::move(folder)) {}

Kernel::~Kernel() {
  if (currentParticipant == &main_) currentParticipant = nullptr;
  device::Guarded("the device's end", 0, [&] {
    main_ = Participant();
    return 0;
  });
  ::munmap(area_, sizeof(KernelArea));
  ::close(fd_);
}

std::shared_ptr<Kernel> Kernel::Open(const fs::path& stateFolder, std::shared_ptr<ImageLock> lock) {
  Held held(*lock);
  const int fd = OpenOwnFile(stateFolder, "kernel", O_RDWR | O_CREAT).Release();
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      (static_cast<size_t>(info.st_size) != sizeof(KernelArea) && ::ftruncate(fd, sizeof(KernelArea)) != 0)) {
    ::close(fd);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, sizeof(KernelArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  auto* area = static_cast<KernelArea*>(mapped);
  // A kernel of another layout, or bytes that are none, are no objects anyone holds: the
  // device starts afresh, as after a reset.
  if (area->magic != kMagic || area->version != kVersion || area->size != sizeof(KernelArea)) {
    std::memset(static_cast<void*>(area), 0, sizeof(KernelArea));
    area->version = kVersion;
    area->size = sizeof(KernelArea);
    area->lastStart = LastLoggedStart(stateFolder);
    area->magic = kMagic;
  }
  return std::shared_ptr<Kernel>(new Kernel(fd, area, std::move(lock), stateFolder));
}

// ---- The state's change counter ------------------------------------------------------------

uint64_t Kernel::StateVersion() const { return Shared(area_->stateVersion).load(); }

void Kernel::StateChanging(Held&) { Shared(area_->stateVersion).fetch_add(1); }

// ---- Participants and waits ----------------------------------------------------------------

Kernel::Participant::~Participant() { Release(); }

Kernel::Participant::Participant(Participant&& other) noexcept
    : kernel_(std::exchange(other.kernel_, nullptr)), slot_(other.slot_), serial_(other.serial_) {}

Kernel::Participant& Kernel::Participant::operator=(Participant&& other) noexcept {
  if (this != &other) {
    Release();
    kernel_ = std::exchange(other.kernel_, nullptr);
    slot_ = other.slot_;
    serial_ = other.serial_;
  }
  return *this;
}

void Kernel::Participant::Release() {
  if (kernel_) std::exchange(kernel_, nullptr)->ReleaseParticipant(slot_, serial_);
}

std::string Kernel::Participant::Ticket::Text() const { return std::to_string(slot) + ":" + std::to_string(serial); }

Kernel::Participant::Ticket Kernel::Participant::HandOver() {
  const Ticket ticket{slot_, serial_};
  kernel_ = nullptr;
  return ticket;
}

namespace {

ParticipantSlot* SlotOf(KernelArea& area, const Kernel::Participant::Ticket& ticket) {
  if (ticket.slot < 0 || ticket.slot >= kParticipants) return nullptr;
  ParticipantSlot& p = area.participants[ticket.slot];
  return p.used && p.serial == ticket.serial ? &p : nullptr;
}

}  // namespace

void Kernel::SetHandedTo(const Participant::Ticket& ticket, int32_t pid) {
  Held held(Lock());
  ParticipantSlot* p = SlotOf(*area_, ticket);
  // Not when the program took it over already.
  if (p && p->owner == SelfProcess()) p->handedTo = pid;
}

void Kernel::ReleaseTicket(const Participant::Ticket& ticket) { ReleaseParticipant(ticket.slot, ticket.serial); }

bool Kernel::TicketOpen(const Participant::Ticket& ticket) {
  Held held(Lock());
  return SlotOf(*area_, ticket) != nullptr;
}

Kernel::Participant::Entered::Entered(Participant& participant) : previous_(currentParticipant) {
  currentParticipant = &participant;
}

Kernel::Participant::Entered::~Entered() { currentParticipant = previous_; }

namespace {

int FreeParticipant(KernelArea& area) {
  for (int i = 0; i < kParticipants; ++i) {
    if (!area.participants[i].used) return i;
  }
  return -1;
}

void StartParticipant(KernelArea& area, int slot, bool counts) {
  ParticipantSlot& p = area.participants[slot];
  p = ParticipantSlot{};
  p.used = 1;
  p.counts = counts ? 1 : 0;
  p.owner = SelfProcess();
  p.waitingEvent = -1;
  p.serial = ++area.nextSerial;
  p.deadline = kNoDeadline;
}

}  // namespace

Kernel::Participant Kernel::Join() {
  Held held(Lock());
  const int slot = FreeParticipant(*area_);
  if (slot < 0) {
    Complain("the device has no room for another thread of work");
    return {};
  }
  StartParticipant(*area_, slot, true);
  return Participant(this, slot, area_->participants[slot].serial);
}

void Kernel::ReleaseParticipant(int slot, uint64_t serial) {
  Held held(Lock());
  ParticipantSlot& p = area_->participants[slot];
  if (p.used && p.serial == serial) {
    p.used = 0;
    // One that goes no longer holds a driven clock: it may move now.
    Notify(held);
    MoveDrivenClock(held);
  }
}

int Kernel::Runnable() const {
  int runnable = 0;
  for (const ParticipantSlot& p : area_->participants) {
    if (p.used && p.counts && !p.blocked) ++runnable;
  }
  return runnable;
}

void Kernel::SetBlocked(int slot, std::optional<DeviceTime> deadline) {
  ParticipantSlot& p = area_->participants[slot];
  p.blocked = 1;
  p.deadline = deadline ? deadline->count() : kNoDeadline;
}

void Kernel::SetRunning(int slot) { area_->participants[slot].blocked = 0; }

void Kernel::Notify(Held&) {
  Shared(area_->generation).fetch_add(1);
  // Every waiter looks again before the clock of a driven device may move.
  for (ParticipantSlot& p : area_->participants) p.blocked = 0;
  if (Shared(area_->sleepers).load() > 0) FutexWake(&area_->generation);
}

void Kernel::Wake() noexcept {
  Shared(area_->generation).fetch_add(1);
  FutexWake(&area_->generation);
}

// Moves a driven clock to the earliest deadline once nothing runs; the waits due then end.
bool Kernel::MoveDrivenClock(Held& held) {
  if (!Shared(area_->driven).load() || Runnable() > 0) return false;
  int64_t earliest = kNoDeadline;
  for (const ParticipantSlot& p : area_->participants) {
    if (p.used && p.counts && p.blocked) earliest = std::min(earliest, p.deadline);
  }
  if (earliest == kNoDeadline) return false;
  auto now = Shared(area_->drivenNow);
  now.store(std::max(now.load(), earliest));
  Notify(held);
  return true;
}

DeviceTime Kernel::NowWith(Held& held) {
  if (Shared(area_->driven).load()) {
    EndDeadDrive(held);
    if (Shared(area_->driven).load()) return DeviceTime(Shared(area_->drivenNow).load());
  }
  return clock_(held).Now();
}

Kernel::Participant* Kernel::OwnParticipant() const {
  return currentParticipant && currentParticipant->kernel_ == this ? currentParticipant : nullptr;
}

bool Kernel::Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready) {
  Participant* self = OwnParticipant();
  const int slot = self ? self->slot_ : -1;
  for (;;) {
    // Read before the look, so that a change made after it, even by a signal, ends the sleep.
    const uint32_t seen = Shared(area_->generation).load();
    if (ready()) {
      if (slot >= 0) SetRunning(slot);
      return true;
    }
    const DeviceTime now = NowWith(held);
    if (deadline && now >= *deadline) {
      if (slot >= 0) SetRunning(slot);
      return false;
    }
    if (slot >= 0) SetBlocked(slot, deadline);
    if (MoveDrivenClock(held)) continue;
    std::chrono::nanoseconds sleep = kLongestSleep;
    if (Shared(area_->driven).load()) {
      sleep = kLivenessPoll;
    } else if (deadline) {
      sleep = std::min<std::chrono::nanoseconds>(sleep, clock_(held).RealDuration(*deadline - now));
    }
    Shared(area_->sleepers).fetch_add(1);
    held.Release();
    FutexWait(&area_->generation, seen, std::max<std::chrono::nanoseconds>(sleep, 1us));
    held.Take();
    Shared(area_->sleepers).fetch_sub(1);
    if (Shared(area_->generation).load() == seen) Sweep(held);  // slept out: look for the dead
  }
}

// ---- Processes -----------------------------------------------------------------------------

int Kernel::ProcessSlotOf(const ProcessId& process) const {
  for (int i = 0; i < kProcesses; ++i) {
    if (area_->processes[i].used && area_->processes[i].id == process) return i;
  }
  return -1;
}

// ---- Program starts --------------------------------------------------------------------------
//
// Every start of a program on the image gets a number, one more than the latest, which its log
// lines carry. The latest lives in the area, under the image's lock, so that numbering a start
// costs no write of the state; an area laid out afresh takes up from the highest number that the
// log names, so that no number is given twice to the lines of one log.

uint64_t Kernel::NumberStart() {
  Held held(Lock());
  return ++area_->lastStart;
}

uint64_t Kernel::ProcessNumber() {
  if (const uint64_t number = number_.load()) return number;
  Held held(Lock());
  if (number_.load() == 0) number_.store(++area_->lastStart);
  return number_.load();
}

// The number that a launcher took for this start and handed over in DEVICE_PROCESS, when it is
// one the device gave and no process runs under; else a number of its own.
uint64_t Kernel::TakeHandedNumber(Held&) {
  uint64_t number = 0;
  const std::string variable(kStartNumberVariable);
  if (const char* handed = std::getenv(variable.c_str())) {
    const std::string_view text(handed);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const bool taken = std::any_of(std::begin(area_->processes), std::end(area_->processes),
                                   [&](const ProcessSlot& p) { return p.used && p.number == number; });
    if (error != std::errc() || end != text.data() + text.size() || number == 0 || number > area_->lastStart || taken) {
      number = 0;
    }
    ::unsetenv(variable.c_str());
  }
  return number != 0 ? number : ++area_->lastStart;
}

void Kernel::EnterProcess(std::u16string_view program) {
  Held held(Lock());
  Sweep(held);
  const ProcessId self = SelfProcess();
  int slot = ProcessSlotOf(self);
  for (int i = 0; slot < 0 && i < kProcesses; ++i) {
    if (!area_->processes[i].used) slot = i;
  }
  if (slot < 0) throw std::runtime_error("the device runs as many programs as it has room for");
  if (number_.load() == 0) number_.store(TakeHandedNumber(held));
  ProcessSlot& process = area_->processes[slot];
  process.used = 1;
  process.id = self;
  process.number = number_.load();
  process.waitingForOwner = 0;
  process.program.Set(program.substr(0, 64));

  if (!main_.Valid()) main_ = TakeOverOrJoin();
  currentParticipant = &main_;
}

Kernel::Participant Kernel::TakeOverOrJoin() {
  // The ticket of a participant that a driver set aside for this program: "slot:serial".
  if (const char* ticket = std::getenv("DEVICE_PARTICIPANT")) {
    int slot = -1;
    unsigned long long serial = 0;
    if (std::sscanf(ticket, "%d:%llu", &slot, &serial) == 2 && slot >= 0 && slot < kParticipants) {
      ParticipantSlot& p = area_->participants[slot];
      if (p.used && p.serial == serial) {
        p.owner = SelfProcess();
        p.handedTo = 0;
        ::unsetenv("DEVICE_PARTICIPANT");
        return Participant(this, slot, serial);
      }
    }
  }
  const int slot = FreeParticipant(*area_);
  if (slot < 0) throw std::runtime_error("the device has no room for another program");
  StartParticipant(*area_, slot, true);
  return Participant(this, slot, area_->participants[slot].serial);
}

void Kernel::LeaveProcess() {
  if (currentParticipant == &main_) currentParticipant = nullptr;
  main_.kernel_ = nullptr;
  Held held(Lock());
  Release(held, SelfProcess());
}

std::vector<std::pair<ProcessId, std::u16string>> Kernel::Processes() {
  Held held(Lock());
  Sweep(held);
  std::vector<std::pair<ProcessId, std::u16string>> processes;
  for (const ProcessSlot& p : area_->processes) {
    if (p.used) processes.emplace_back(p.id, std::u16string(p.program.Get()));
  }
  return processes;
}

void Kernel::EndPrograms(const std::function<bool(std::u16string_view program)>& which) {
  const ProcessId self = SelfProcess();
  std::vector<ProcessId> others;
  for (const auto& [process, name] : Processes()) {
    if (!(process == self) && (!which || which(name)) && ProcessRuns(process)) {
      ::kill(process.pid, SIGKILL);
      others.push_back(process);
    }
  }
  // A killed process is gone once its parent, or the host's init, has reaped it.
  for (int i = 0; i < 1000; ++i) {
    if (std::none_of(others.begin(), others.end(), ProcessRuns)) break;
    std::this_thread::sleep_for(10ms);
  }
  Held held(Lock());
  for (const ProcessId& process : others) Release(held, process);
  // After a reset, registered names start afresh with the programs that register them again.
  if (!which) {
    for (MessageSlot& m : area_->messages) m.name.length = 0;
  }
  Notify(held);
}

void Kernel::ForgetProcess(int32_t pid) {
  Held held(Lock());
  for (ParticipantSlot& p : area_->participants) {
    if (p.used && p.handedTo == pid) p.used = 0;  // set aside for it, never taken over
  }
  std::vector<ProcessId> owned;
  for (const ProcessSlot& p : area_->processes) {
    if (p.used && p.id.pid == pid) owned.push_back(p.id);
  }
  for (const ParticipantSlot& p : area_->participants) {
    if (p.used && p.owner.pid == pid) owned.push_back(p.owner);
  }
  for (const ProcessId& process : owned) Release(held, process);
  Notify(held);
  MoveDrivenClock(held);
}

bool Kernel::WaitsForOwner(int32_t pid) {
  Held held(Lock());
  for (const ProcessSlot& p : area_->processes) {
    if (p.used && p.id.pid == pid) return p.waitingForOwner != 0;
  }
  return false;
}

void Kernel::SetWaitingForOwner(bool waiting) {
  Held held(Lock());
  const int slot = ProcessSlotOf(SelfProcess());
  if (slot < 0) return;
  area_->processes[slot].waitingForOwner = waiting ? 1 : 0;
  Notify(held);
}

// Everything the process held goes with it.
void Kernel::Release(Held& held, const ProcessId& process) {
  for (ProcessSlot& p : area_->processes) {
    if (p.used && p.id == process) p.used = 0;
  }
  for (ParticipantSlot& p : area_->participants) {
    if (p.used && p.owner == process) p.used = 0;
  }
  for (Hold& h : area_->holds) {
    if (!h.count || !(h.id == process)) continue;
    h.count = 0;
    if (Unheld(*area_, h.event, h.serial)) area_->events[h.event].used = 0;
  }
  for (WindowSlot& w : area_->windows) {
    if (w.used && w.owner == process) w.used = 0;
  }
  for (BoxSlot& b : area_->boxes) {
    if (b.used && b.owner == process) b.used = 0;
  }
  for (OpenFileSlot& f : area_->openFiles) {
    if (f.used && f.owner == process) f.used = 0;
  }
  if (Shared(area_->driven).load() && area_->driver == process) EndDeadDrive(held);
  Notify(held);
}

// Finds the processes that ended without leaving (killed, or their host restarted) and releases
// what they held.
void Kernel::Sweep(Held& held) {
  // Each process is looked at once, by its pid and start: a pid that a new process took over is
  // another process.
  std::map<std::pair<int32_t, uint64_t>, bool> runs;
  std::vector<ProcessId> ended;
  const auto check = [&](const ProcessId& id) {
    auto [known, added] = runs.try_emplace({id.pid, id.start}, false);
    if (!added) return;
    known->second = id == SelfProcess() || ProcessRuns(id);
    if (!known->second) ended.push_back(id);
  };
  for (const ProcessSlot& p : area_->processes) {
    if (p.used) check(p.id);
  }
  for (const ParticipantSlot& p : area_->participants) {
    if (p.used) check(p.owner);
  }
  for (const Hold& h : area_->holds) {
    if (h.count) check(h.id);
  }
  for (const WindowSlot& w : area_->windows) {
    if (w.used) check(w.owner);
  }
  for (const BoxSlot& b : area_->boxes) {
    if (b.used) check(b.owner);
  }
  for (const OpenFileSlot& f : area_->openFiles) {
    if (f.used) check(f.owner);
  }
  for (const ProcessId& process : ended) Release(held, process);
  // An event that nobody holds is one whose maker was killed between making it and holding it.
  for (int i = 0; i < kEvents; ++i) {
    EventSlot& e = area_->events[i];
    if (e.used && Unheld(*area_, i, e.serial)) e.used = 0;
  }
  // A participant handed to a program that ended before it took it over goes too.
  for (ParticipantSlot& p : area_->participants) {
    if (p.used && p.handedTo != 0 && !ProcessRuns(ProcessId{p.handedTo, 0})) {
      p.used = 0;
      Notify(held);
    }
  }
  EndDeadDrive(held);
}

// ---- The driven clock ----------------------------------------------------------------------

std::optional<DeviceTime> Kernel::DrivenNow() {
  if (!Shared(area_->driven).load()) return std::nullopt;
  const int32_t driver = Shared(area_->driverPid).load();
  if (driver != ::getpid() && ::kill(driver, 0) != 0 && errno == ESRCH) {
    Held held(Lock());
    EndDeadDrive(held);
    if (!Shared(area_->driven).load()) return std::nullopt;
  }
  return DeviceTime(Shared(area_->drivenNow).load());
}

void Kernel::SetDrivenNow(DeviceTime time) {
  Held held(Lock());
  if (!Shared(area_->driven).load()) return;
  Shared(area_->drivenNow).store(time.count());
  Notify(held);
}

void Kernel::EndDeadDrive(Held& held) {
  if (!Shared(area_->driven).load() || area_->driver == SelfProcess() || ProcessRuns(area_->driver)) return;
  GiveBackClock(held);
}

// The state takes the time first and the drive lets the clock go after, so that a program reading
// the clock in between finds the driven time, never the state's older one.
void Kernel::GiveBackClock(Held& held) {
  if (anchor_) anchor_(held, DeviceTime(Shared(area_->drivenNow).load()));
  Shared(area_->driven).store(0);
  Notify(held);
}

Kernel::Drive::Drive(Kernel& kernel, const std::function<DeviceTime()>& now) : kernel_(kernel) {
  HostFile turn = OpenOwnFile(kernel.folder_, "drive", O_RDWR | O_CREAT);
  if (!turn) {
    throw std::system_error(turn.Error(), std::generic_category(),
                            "cannot open " + (kernel.folder_ / "drive").string());
  }
  turn_ = turn.Release();
  while (::flock(turn_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      ::close(turn_);
      throw std::system_error(error, std::generic_category(), "cannot take the device's clock");
    }
  }
  Held held(kernel.Lock());
  kernel.EndDeadDrive(held);
  kernel.area_->driver = SelfProcess();
  Shared(kernel.area_->driverPid).store(::getpid());
  Shared(kernel.area_->drivenNow).store(now().count());
  Shared(kernel.area_->driven).store(1);
  kernel.Notify(held);
  participant_ = kernel.Join();
  entered_.emplace(participant_);
}

Kernel::Drive::~Drive() {
  {
    Held held(kernel_.Lock());
    kernel_.GiveBackClock(held);
  }
  entered_.reset();
  participant_ = Participant();
  ::close(turn_);
}

// ---- Events --------------------------------------------------------------------------------

std::optional<Kernel::EventRef> Kernel::OpenEvent(std::u16string_view name, bool signalled, bool& existed) {
  Held held(Lock());
  existed = false;
  if (name.size() > 260) return std::nullopt;
  const ProcessId self = SelfProcess();
  if (!name.empty()) {
    for (int i = 0; i < kEvents; ++i) {
      EventSlot& e = area_->events[i];
      if (!e.used || e.name.Get() != name) continue;
      // The holds of programs that died go first: an event that only they held is gone.
      Sweep(held);
      if (!e.used) break;
      if (!AddHold(*area_, i, e.serial, self)) return std::nullopt;
      existed = true;
      return EventRef{i, e.serial};
    }
  }
  for (int i = 0; i < kEvents; ++i) {
    EventSlot& e = area_->events[i];
    if (e.used) continue;
    e = EventSlot{};
    e.used = 1;
    e.signalled = signalled ? 1 : 0;
    e.serial = ++area_->nextSerial;
    e.name.Set(name);
    if (!AddHold(*area_, i, e.serial, self)) {
      e.used = 0;
      return std::nullopt;
    }
    return EventRef{i, e.serial};
  }
  return std::nullopt;
}

namespace {

// The event that a reference names, while it is still the one the reference was given for.
EventSlot* EventOf(KernelArea& area, const Kernel::EventRef& event) {
  if (event.slot < 0 || event.slot >= kEvents) return nullptr;
  EventSlot& e = area.events[event.slot];
  return e.used && e.serial == event.serial ? &e : nullptr;
}

}  // namespace

bool Kernel::CloseEvent(const EventRef& event) {
  Held held(Lock());
  EventSlot* e = EventOf(*area_, event);
  Hold* hold = e ? HoldOf(*area_, event.slot, event.serial, SelfProcess()) : nullptr;
  if (!hold) return false;
  --hold->count;
  if (Unheld(*area_, event.slot, event.serial)) e->used = 0;
  return true;
}

bool Kernel::SetEvent(const EventRef& event) {
  Held held(Lock());
  EventSlot* e = EventOf(*area_, event);
  if (!e) return false;
  ParticipantSlot* first = nullptr;
  for (ParticipantSlot& p : area_->participants) {
    if (p.used && p.waitingEvent == event.slot && !p.granted && (!first || p.waitOrder < first->waitOrder)) first = &p;
  }
  if (first) {
    first->granted = 1;
    first->waitingEvent = -1;
  } else {
    e->signalled = 1;
  }
  Notify(held);
  return true;
}

bool Kernel::ResetEvent(const EventRef& event) {
  Held held(Lock());
  EventSlot* e = EventOf(*area_, event);
  if (!e) return false;
  e->signalled = 0;
  return true;
}

std::optional<bool> Kernel::WaitForEvent(const EventRef& event, std::optional<DeviceTime> deadline) {
  Held held(Lock());
  const auto gone = [&] { return EventOf(*area_, event) == nullptr; };
  if (gone()) return std::nullopt;
  EventSlot& e = area_->events[event.slot];
  if (e.signalled) {
    e.signalled = 0;
    return true;
  }
  // The wait takes its place in the event's queue in the thread's participant, or in a slot of
  // its own for a thread that takes no part in the device's time.
  Participant* self = OwnParticipant();
  int slot = self ? self->slot_ : FreeParticipant(*area_);
  if (slot < 0) {
    Complain("the device has no room for another wait");
    return std::nullopt;
  }
  if (!self) StartParticipant(*area_, slot, false);
  ParticipantSlot& waiter = area_->participants[slot];
  const uint64_t serial = waiter.serial;
  waiter.granted = 0;
  waiter.waitingEvent = event.slot;
  waiter.waitOrder = ++area_->nextWaitOrder;
  Await(held, deadline, [&] { return waiter.granted || gone() || !waiter.used; });
  const bool released = waiter.used && waiter.serial == serial && waiter.granted;
  if (waiter.used && waiter.serial == serial) {
    waiter.granted = 0;
    waiter.waitingEvent = -1;
    if (!self) waiter.used = 0;
  }
  if (gone() && !released) return std::nullopt;
  return released;
}

size_t Kernel::EventHolders(std::u16string_view name) {
  Held held(Lock());
  Sweep(held);
  for (int i = 0; i < kEvents; ++i) {
    const EventSlot& e = area_->events[i];
    if (!e.used || e.name.Get() != name) continue;
    return static_cast<size_t>(std::count_if(std::begin(area_->holds), std::end(area_->holds), [&](const Hold& h) {
      return h.count && h.event == i && h.serial == e.serial;
    }));
  }
  return 0;
}

size_t Kernel::EventWaiters(std::u16string_view name) {
  Held held(Lock());
  for (int i = 0; i < kEvents; ++i) {
    const EventSlot& e = area_->events[i];
    if (!e.used || e.name.Get() != name) continue;
    return static_cast<size_t>(std::count_if(std::begin(area_->participants), std::end(area_->participants),
                                             [&](const ParticipantSlot& p) { return p.used && p.waitingEvent == i; }));
  }
  return 0;
}

// ---- Open files ----------------------------------------------------------------------------

namespace {

Kernel::FileId FileFrom(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<Kernel::FileId> Kernel::FileOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileFrom(info);
}

std::optional<Kernel::FileId> Kernel::FileOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileFrom(info);
}

std::optional<Kernel::OpenRef> Kernel::OpenFile(const FileId& file) {
  Held held(Lock());
  const auto take = [&]() -> std::optional<OpenRef> {
    for (int i = 0; i < kOpenFiles; ++i) {
      OpenFileSlot& f = area_->openFiles[i];
      if (f.used) continue;
      f = OpenFileSlot{1, ++area_->nextSerial, SelfProcess(), file.device, file.node};
      return OpenRef{i, f.serial};
    }
    return std::nullopt;
  };
  auto open = take();
  if (!open) {
    Sweep(held);  // room is made by programs that died with files open
    open = take();
  }
  return open;
}

void Kernel::CloseFile(const OpenRef& open) {
  if (open.slot < 0 || open.slot >= kOpenFiles) return;
  Held held(Lock());
  OpenFileSlot& f = area_->openFiles[open.slot];
  if (f.used && f.serial == open.serial) f.used = 0;
}

bool Kernel::FileIsOpen(const FileId& file) {
  Held held(Lock());
  const auto openHere = [&] {
    return std::any_of(std::begin(area_->openFiles), std::end(area_->openFiles),
                       [&](const OpenFileSlot& f) { return f.used && f.device == file.device && f.node == file.node; });
  };
  // A file that only programs that died held is closed.
  if (!openHere()) return false;
  Sweep(held);
  return openHere();
}

// ---- Registered messages -------------------------------------------------------------------

uint32_t Kernel::RegisterMessage(std::u16string_view name) {
  Held held(Lock());
  for (int i = 0; i < kMessages; ++i) {
    MessageSlot& m = area_->messages[i];
    if (m.name.length == 0) {
      if (!m.name.Set(name)) return 0;
      return kFirstMessage + static_cast<uint32_t>(i);
    }
    if (m.name.Get() == name) return kFirstMessage + static_cast<uint32_t>(i);
  }
  return 0;
}

std::u16string Kernel::MessageName(uint32_t message) {
  if (message < kFirstMessage || message >= kFirstMessage + kMessages) return {};
  Held held(Lock());
  return std::u16string(area_->messages[message - kFirstMessage].name.Get());
}

// ---- Top-level windows ---------------------------------------------------------------------

uint32_t Kernel::AddWindow(std::u16string_view className, std::u16string_view title, bool servesMessages) {
  Held held(Lock());
  for (WindowSlot& w : area_->windows) {
    if (w.used) continue;
    w = WindowSlot{};
    if (!w.className.Set(className) || !w.title.Set(title)) return 0;
    w.used = 1;
    w.id = ++area_->nextWindow;
    w.owner = SelfProcess();
    w.serves = servesMessages ? 1 : 0;
    Notify(held);
    return w.id;
  }
  return 0;
}

namespace {

WindowSlot* WindowOf(KernelArea& area, uint32_t id) {
  for (WindowSlot& w : area.windows) {
    if (w.used && w.id == id) return &w;
  }
  return nullptr;
}

}  // namespace

void Kernel::RemoveWindow(uint32_t id) {
  Held held(Lock());
  if (WindowSlot* window = WindowOf(*area_, id)) window->used = 0;
  Notify(held);
}

bool Kernel::SetWindowTitle(uint32_t id, std::u16string_view title) {
  Held held(Lock());
  WindowSlot* window = WindowOf(*area_, id);
  return window && window->title.Set(title);
}

void Kernel::BringToFront(uint32_t id) {
  Held held(Lock());
  for (WindowSlot& w : area_->windows) w.foreground = w.used && w.id == id ? 1 : 0;
}

std::vector<KernelWindow> Kernel::Windows() {
  Held held(Lock());
  Sweep(held);
  std::vector<KernelWindow> windows;
  for (const WindowSlot& w : area_->windows) {
    if (!w.used) continue;
    windows.push_back({w.id, w.owner, std::u16string(w.className.Get()), std::u16string(w.title.Get()),
                       w.foreground != 0, w.serves != 0});
  }
  return windows;
}

std::optional<intptr_t> Kernel::SendToWindow(uint32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Held held(Lock());
  const WindowSlot* target = WindowOf(*area_, id);
  if (!target || !target->serves) return std::nullopt;
  // Senders take turns at the window's one mailbox.
  Await(held, std::nullopt, [&] {
    const WindowSlot* window = WindowOf(*area_, id);
    return !window || window->mail.state == kMailEmpty;
  });
  WindowSlot* window = WindowOf(*area_, id);
  if (!window) return std::nullopt;
  const uint64_t ticket = ++area_->nextSerial;
  window->mail = Mailbox{kMailSent, message, wParam, lParam, 0, ticket, ProcessNumber()};
  Notify(held);
  Await(held, std::nullopt, [&] {
    const WindowSlot* answered = WindowOf(*area_, id);
    return !answered || (answered->mail.state == kMailAnswered && answered->mail.ticket == ticket);
  });
  window = WindowOf(*area_, id);
  if (!window) return std::nullopt;
  const intptr_t answer = static_cast<intptr_t>(window->mail.result);
  window->mail.state = kMailEmpty;
  Notify(held);
  return answer;
}

void Kernel::ServeWindow(uint32_t id, const std::function<intptr_t(uint32_t, uintptr_t, intptr_t)>& procedure,
                         const std::function<bool()>& stop) {
  Held held(Lock());
  for (;;) {
    Await(held, std::nullopt, [&] {
      const WindowSlot* window = WindowOf(*area_, id);
      return stop() || !window || window->mail.state == kMailSent;
    });
    WindowSlot* window = WindowOf(*area_, id);
    if (stop() || !window) return;
    const Mailbox request = window->mail;
    sender_ = ProcessNamed(request.sender);
    held.Release();
    const intptr_t answer = procedure(request.message, request.wParam, request.lParam);
    held.Take();
    sender_.reset();
    window = WindowOf(*area_, id);
    if (!window) return;
    window->mail.result = answer;
    window->mail.state = kMailAnswered;
    Notify(held);
  }
}

std::optional<LoggedProcess> Kernel::ProcessNamed(uint64_t number) const {
  for (const ProcessSlot& p : area_->processes) {
    if (p.used && p.number == number && number != 0) return LoggedProcess{ToUtf8(p.program.Get()), number};
  }
  return std::nullopt;
}

// ---- Message boxes -------------------------------------------------------------------------

int Kernel::WaitForOwnerAnswer(const OwnerBox& box, const std::function<std::optional<DeviceTime>()>& nextDue,
                               const std::function<void()>& between) {
  Held held(Lock());
  BoxSlot* slot = nullptr;
  for (BoxSlot& b : area_->boxes) {
    if (!b.used) {
      slot = &b;
      break;
    }
  }
  if (!slot) throw std::runtime_error("the device has no room for another message box");
  *slot = BoxSlot{};
  slot->used = 1;
  slot->yesNo = box.yesNo ? 1 : 0;
  slot->id = ++area_->nextBox;
  slot->owner = SelfProcess();
  slot->number = ProcessNumber();
  slot->shownAt = NowWith(held).count();
  // Texts longer than a slot holds are shown cut; the program is answered all the same.
  slot->program.Set(box.program.substr(0, 64));
  slot->caption.Set(std::u16string_view(box.caption).substr(0, 128));
  slot->text.Set(std::u16string_view(box.text).substr(0, 512));
  const uint64_t id = slot->id;
  const int process = ProcessSlotOf(SelfProcess());
  if (process >= 0) area_->processes[process].waitingForOwner = 1;
  Notify(held);

  const auto mine = [&]() -> BoxSlot* {
    for (BoxSlot& b : area_->boxes) {
      if (b.used && b.id == id) return &b;
    }
    return nullptr;
  };
  int answer = 0;
  while (answer == 0) {
    const bool decided = Await(held, nextDue(), [&] {
      const BoxSlot* up = mine();
      return !up || up->answer != 0;
    });
    if (!decided) {
      held.Release();
      between();
      held.Take();
      continue;
    }
    // A box taken down without an answer (the device was reset) is no answer: the program is
    // about to end.
    const BoxSlot* up = mine();
    answer = up ? up->answer : kOk;
  }
  if (BoxSlot* b = mine()) b->used = 0;
  if (process >= 0) area_->processes[process].waitingForOwner = 0;
  Notify(held);
  return answer;
}

namespace {

OwnerBox BoxOf(const BoxSlot& b) {
  return {b.id,
          b.owner,
          b.number,
          std::u16string(b.program.Get()),
          std::u16string(b.caption.Get()),
          std::u16string(b.text.Get()),
          b.yesNo != 0,
          DeviceTime(b.shownAt)};
}

}  // namespace

std::vector<OwnerBox> Kernel::Boxes() {
  Held held(Lock());
  Sweep(held);
  std::vector<OwnerBox> boxes;
  for (const BoxSlot& b : area_->boxes) {
    if (!b.used) continue;
    boxes.push_back(BoxOf(b));
  }
  std::sort(boxes.begin(), boxes.end(), [](const OwnerBox& a, const OwnerBox& b) { return a.id < b.id; });
  return boxes;
}

std::optional<OwnerBox> Kernel::AnswerFrontBox(int answer) {
  Held held(Lock());
  Sweep(held);
  BoxSlot* front = nullptr;
  for (BoxSlot& b : area_->boxes) {
    if (b.used && b.answer == 0 && (!front || b.id > front->id)) front = &b;
  }
  if (!front) return std::nullopt;
  if (front->yesNo ? answer != kYes && answer != kNo : answer != kOk) return std::nullopt;
  front->answer = answer;
  Notify(held);
  return BoxOf(*front);
}

}  // namespace device
