// Participants in the device's time, the waits on it, and the driven clock.
//
// While a driver holds the clock, it moves only when every participant that counts waits, and
// then to the earliest deadline among them. Every wait sleeps on the area's futex word in a
// participant slot of its own thread (or one it takes for the wait), marked asleep there, so
// that a change wakes exactly the sleepers and a killed sleeper's mark goes with its process. A
// wait that only the processes decide sleeps on the same word for their changes alone (a bit of
// the futex's wake set), so that a launcher is not woken by every step of the program it waits
// for.
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

#include "device/kernel/console.h"
#include "device/kernel/core.h"

namespace device {
namespace {

using namespace std::chrono_literals;
using Held = ImageLock::Held;

// How often a wait that nothing may end looks for programs that died without a word: a sender
// whose receiver was killed, a driven clock held by a participant that is gone.
constexpr auto kLivenessPoll = 50ms;
constexpr auto kLongestSleep = 1s;

thread_local Kernel::Participant* currentParticipant = nullptr;

// Whether the driver of the clock has gone, asked of the host at most once in kLivenessPoll for
// the driver last found running: every clock read, one for each log line, would otherwise be a
// kernel call of its own. A drive whose driver died meanwhile stands still, as it does while its
// driver is slow.
bool DriverGone(int32_t driver) {
  static std::atomic<int32_t> runningDriver{0};
  static std::atomic<int64_t> foundRunning{0};
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (driver == runningDriver.load() && now - foundRunning.load() < std::chrono::nanoseconds(kLivenessPoll).count()) {
    return false;
  }
  if (::kill(driver, 0) != 0 && errno == ESRCH) return true;
  runningDriver.store(driver);
  foundRunning.store(now);
  return false;
}

// The futex's wake sets: every change wakes the waits that any change decides; a change of the
// processes wakes those that they alone decide too.
constexpr uint32_t kAnyChangeWaits = 1;
constexpr uint32_t kProcessWaits = 2;
constexpr uint32_t kEveryWait = kAnyChangeWaits | kProcessWaits;

// Whether the sleep ran its time out.
bool FutexWait(uint32_t* word, uint32_t seen, std::chrono::nanoseconds timeout, uint32_t waits) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto end = std::chrono::seconds(until.tv_sec) + std::chrono::nanoseconds(until.tv_nsec) + timeout;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end);
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>((end - seconds).count());
  return ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, seen, &until, nullptr, waits) != 0 && errno == ETIMEDOUT;
}

}  // namespace

// ---- Tickets ---------------------------------------------------------------------------------

std::string ParticipantTicket::Text() const { return std::to_string(slot) + ":" + std::to_string(serial); }

std::optional<ParticipantTicket> ParticipantTicket::Parse(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ParticipantTicket ticket;
  const auto whole = [](std::string_view digits, auto& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  };
  if (!whole(text.substr(0, colon), ticket.slot) || !whole(text.substr(colon + 1), ticket.serial)) return std::nullopt;
  if (ticket.slot < 0 || ticket.slot >= kernel::kParticipants || ticket.serial == 0) return std::nullopt;
  return ticket;
}

// ---- Participants ----------------------------------------------------------------------------

Kernel::Participant::~Participant() { Release(); }

Kernel::Participant::Participant(Participant&& other) noexcept
    : core_(std::exchange(other.core_, nullptr)), slot_(other.slot_), serial_(other.serial_) {}

Kernel::Participant& Kernel::Participant::operator=(Participant&& other) noexcept {
  if (this != &other) {
    Release();
    core_ = std::exchange(other.core_, nullptr);
    slot_ = other.slot_;
    serial_ = other.serial_;
  }
  return *this;
}

void Kernel::Participant::Release() noexcept {
  if (core_) std::exchange(core_, nullptr)->ReleaseParticipant(slot_, serial_);
}

Kernel::Participant::Entered::Entered(Participant& participant) : previous_(currentParticipant) {
  currentParticipant = &participant;
}

Kernel::Participant::Entered::~Entered() { currentParticipant = previous_; }

Kernel::Participant Kernel::Join() {
  Held held(Lock());
  Participant joined = core_.Join(held, true);
  if (!joined.Valid()) Complain("the device has no room for another thread of work");
  return joined;
}

Kernel::~Kernel() {
  if (currentParticipant == &main_) currentParticipant = nullptr;
  main_ = Participant();
}

// ---- What both interfaces share --------------------------------------------------------------

ImageLock& Waits::Lock() const { return core_.Lock(); }

bool Waits::Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready) {
  return core_.Await(held, deadline, ready);
}

void Waits::Notify(Held& held) { core_.Notify(held); }

void Waits::Wake() noexcept { core_.Wake(kernel::Change::OfProcesses); }

void Kernel::WakeThreads() noexcept { core_.Wake(kernel::Change::Any); }

uint64_t Waits::StateVersion() const { return kernel::Shared(core_.Unlooked().stateVersion).load(); }

// ---- Programs about to start, and the drive --------------------------------------------------

std::optional<ParticipantTicket> Console::SetAside(std::string& whyNot) {
  Held held(Lock());
  kernel::Area& area = core_.Look(held);
  core_.Sweep(held);  // room is made by programs that died
  if (std::none_of(std::begin(area.processes), std::end(area.processes),
                   [&](const kernel::ProcessSlot& p) { return !core_.InUse(p); })) {
    whyNot = "the device runs as many programs as it has room for (" + std::to_string(kernel::kProcesses) + ")";
    return std::nullopt;
  }
  Kernel::Participant participant = core_.Join(held, true);
  if (!participant.Valid()) {
    whyNot = "the device has no room for another thread of work (" + std::to_string(kernel::kParticipants) + ")";
    return std::nullopt;
  }
  return kernel::Core::HandOver(participant);
}

void Console::SetHandedTo(const ParticipantTicket& ticket, int32_t pid) {
  Held held(Lock());
  kernel::ParticipantSlot* p = core_.TicketSlot(held, ticket);
  // Not when the program took it over already.
  if (p && p->owner == SelfProcess()) p->handedTo = pid;
}

void Console::ReleaseTicket(const ParticipantTicket& ticket) { core_.ReleaseParticipant(ticket.slot, ticket.serial); }

bool Console::TicketOpen(const ParticipantTicket& ticket) {
  Held held(Lock());
  return core_.TicketSlot(held, ticket) != nullptr;
}

bool Console::AwaitProcesses(Held& held, const std::function<bool()>& ready) {
  return core_.Await(held, std::nullopt, ready, kernel::Change::OfProcesses);
}

void Console::Check() {
  Held held(Lock());
  core_.LookEverywhere(held);
}

void Console::CheckFile() {
  Held held(Lock());
  core_.LookAtFile(held);
}

Console::Drive::Drive(Console& console, const std::function<DeviceTime()>& now) : core_(console.core_) {
  HostFile turn = OpenOwnFile(core_.Folder(), "drive", O_RDWR | O_CREAT);
  if (!turn) {
    throw std::system_error(turn.Error(), std::generic_category(),
                            "cannot open " + (core_.Folder() / "drive").string());
  }
  while (::flock(turn.Fd(), LOCK_EX) != 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot take the device's clock");
  }
  Held held(core_.Lock());
  kernel::Area& area = core_.Look(held);
  core_.EndDeadDrive(held);
  participant_ = core_.Join(held, true);
  if (!participant_.Valid()) {
    throw std::runtime_error("the device has no room for another thread of work (" +
                             std::to_string(kernel::kParticipants) + "): its clock cannot be driven");
  }
  area.driver = SelfProcess();
  kernel::Shared(area.driverPid).store(kernel::OwnPid());
  // A reader that reads the state's clock while the drive takes it reads again, so that none
  // gives a time later than the one the drive starts from.
  kernel::Shared(area.driveTurn).fetch_add(1);
  kernel::Shared(area.drivenNow).store(now().count());
  kernel::Shared(area.driven).store(1);
  kernel::Shared(area.driveTurn).fetch_add(1);
  core_.Notify(held);
  entered_.emplace(participant_);
  turn_ = turn.Release();
}

Console::Drive::~Drive() {
  try {
    Held held(core_.Lock());
    // The look finds an area damaged, or laid out afresh, since the drive began.
    const kernel::Area& area = core_.Look(held);
    if (kernel::Shared(area.driven).load() && area.driver == SelfProcess()) core_.GiveBackClock(held);
  } catch (...) {
    // The clock of a damaged area is never taken: the state keeps the clock it had.
  }
  entered_.reset();
  participant_ = Kernel::Participant();
  ::close(turn_);
}

void Console::SetDrivenNow(DeviceTime time) {
  Held held(Lock());
  kernel::Area& area = core_.Look(held);
  if (!kernel::Shared(area.driven).load()) return;
  kernel::Shared(area.drivenNow).store(std::min(time, CalendarEnd()).count());
  Notify(held);
}

// ---- The kernel's own ----------------------------------------------------------------------

namespace kernel {

Kernel::Participant*& CurrentParticipant() { return currentParticipant; }

ParticipantTicket Core::HandOver(Kernel::Participant& participant) {
  const ParticipantTicket ticket{participant.slot_, participant.serial_};
  participant.core_ = nullptr;
  return ticket;
}

int Core::FreeParticipant(Held& held) {
  Area& area = Look(held);
  for (int i = 0; i < kParticipants; ++i) {
    if (!InUse(area.participants[i])) return i;
  }
  return -1;
}

void Core::StartParticipant(Held& held, int slot, bool counts) {
  Area& area = Look(held);
  ParticipantSlot p{};
  p.used = 1;
  p.counts = counts ? 1 : 0;
  p.owner = SelfProcess();
  p.waitingEvent = -1;
  p.serial = ++area.nextSerial;
  p.deadline = kNoDeadline;
  Fill(area.participants[slot], p);
}

Kernel::Participant Core::Join(Held& held, bool counts) {
  const int slot = FreeParticipant(held);
  if (slot < 0) return {};
  StartParticipant(held, slot, counts);
  return Adopt(slot, area_->participants[slot].serial);
}

// Called from destructors: a damaged area, or a lock that cannot be had, leaves the slot to go
// with its process.
void Core::ReleaseParticipant(int slot, uint64_t serial) noexcept {
  if (slot < 0 || slot >= kParticipants || damaged_.load()) return;
  try {
    Held held(Lock());
    ParticipantSlot& p = Look(held).participants[slot];
    if (InUse(p) && p.serial == serial) {
      p.used = 0;
      // One that goes no longer holds a driven clock: it may move now.
      Notify(held);
      MoveDrivenClock(held);
    }
  } catch (...) {
  }
}

void Core::ReleaseParticipantsOf(Held& held, const ProcessId& process) {
  for (ParticipantSlot& p : Look(held).participants) {
    if (InUse(p) && p.owner == process) p.used = 0;
  }
}

ParticipantSlot* Core::TicketSlot(Held& held, const ParticipantTicket& ticket) {
  if (ticket.slot < 0 || ticket.slot >= kParticipants) return nullptr;
  ParticipantSlot& p = Look(held).participants[ticket.slot];
  return InUse(p) && p.serial == ticket.serial ? &p : nullptr;
}

Kernel::Participant* Core::OwnParticipant() const {
  return currentParticipant && currentParticipant->core_ == this ? currentParticipant : nullptr;
}

void Core::Notify(Held& held, Change change) {
  Area& area = Look(held);
  Shared(area.generation).fetch_add(1);
  // Every waiter that the change may decide looks again before the clock of a driven device may
  // move; one that only the processes decide goes on waiting through any other change.
  bool sleeping = false;
  for (ParticipantSlot& p : area.participants) {
    if (!InUse(p) || (p.byProcesses && change != Change::OfProcesses)) continue;
    p.blocked = 0;
    sleeping |= p.asleep != 0;
  }
  if (sleeping)
    ImageLock::WakeOnRelease(&area.generation, change == Change::OfProcesses ? kEveryWait : kAnyChangeWaits);
}

// Safe in a signal handler: two atomic steps, whatever the area holds.
void Core::Wake(Change change) noexcept {
  Shared(area_->generation).fetch_add(1);
  ImageLock::WakeNow(&area_->generation, change == Change::OfProcesses ? kEveryWait : kAnyChangeWaits);
}

bool Core::MoveDrivenClock(Held& held) {
  Area& area = Look(held);
  if (!Shared(area.driven).load()) return false;
  int64_t earliest = kNoDeadline;
  for (const ParticipantSlot& p : area.participants) {
    if (!InUse(p) || !p.counts) continue;
    if (!p.blocked) return false;  // one still works
    earliest = std::min(earliest, p.deadline);
  }
  if (earliest == kNoDeadline) return false;
  auto now = Shared(area.drivenNow);
  now.store(std::max(now.load(), earliest));
  Notify(held);
  return true;
}

DeviceTime Core::NowWith(Held& held) {
  Area& area = Look(held);
  if (Shared(area.driven).load()) {
    EndDeadDrive(held);
    if (Shared(area.driven).load()) return DeviceTime(Shared(area.drivenNow).load());
  }
  return clock(held).Now();
}

DeviceTime Core::Now(const std::function<DeviceTime()>& stateNow) {
  for (;;) {
    const uint32_t turn = Shared(area_->driveTurn).load();
    if (turn % 2 != 0) {
      // A drive takes the clock, with the lock held; one that died doing so left the turn odd.
      Held held(Lock());
      Look(held);
      if (Shared(area_->driveTurn).load() == turn) Shared(area_->driveTurn).fetch_add(1);
      continue;
    }
    if (auto driven = DrivenNow()) return *driven;
    const DeviceTime now = stateNow();
    if (Shared(area_->driveTurn).load() == turn) return now;
  }
}

// Read without the lock, as every log line and clock read asks for it; anything out of the
// ordinary is looked at again with the lock held, which finds a damaged area.
std::optional<DeviceTime> Core::DrivenNow() {
  Area& area = *area_;
  const auto looked = [&]() -> std::optional<DeviceTime> {
    Held held(Lock());
    Look(held);
    EndDeadDrive(held);
    if (!Shared(area.driven).load()) return std::nullopt;
    return DeviceTime(Shared(area.drivenNow).load());
  };
  if (damaged_.load() || Faulted() || area.magic != kMagic || area.layout != layout_) return looked();
  const uint32_t driven = Shared(area.driven).load();
  if (driven == 0) return std::nullopt;
  const int32_t driver = Shared(area.driverPid).load();
  const int64_t now = Shared(area.drivenNow).load();
  // A time off the calendar is never given: bytes written over the clock are found at the look.
  if (driven != 1 || !InCalendar(now) || driver <= 0 || (driver != OwnPid() && DriverGone(driver))) {
    return looked();
  }
  return DeviceTime(now);
}

void Core::EndDeadDrive(Held& held) {
  Area& area = Look(held);
  if (!Shared(area.driven).load() || area.driver == SelfProcess() || ProcessRuns(area.driver)) return;
  GiveBackClock(held);
}

// The state takes the time first and the drive lets the clock go after, so that a program reading
// the clock in between finds the driven time, never the state's older one. The time is one that
// the look found on the calendar.
void Core::GiveBackClock(Held& held) {
  Area& area = Look(held);
  if (anchor) anchor(held, DeviceTime(Shared(area.drivenNow).load()));
  Shared(area.driven).store(0);
  Notify(held);
}

bool Core::Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready, Change decides) {
  // A thread that takes no part in the device's time waits in a slot of its own, which counts for
  // nothing but its wake-ups; with no room for one, it looks again at every poll.
  Kernel::Participant plain;
  std::optional<Kernel::Participant::Entered> entered;
  if (!OwnParticipant()) {
    plain = Join(held, false);
    if (plain.Valid()) entered.emplace(plain);
  }
  const Kernel::Participant* self = OwnParticipant();
  const ParticipantTicket own = self ? ParticipantTicket{self->slot_, self->serial_} : ParticipantTicket{};
  const auto done = [&](ParticipantSlot* mine, bool result) {
    if (mine) mine->blocked = mine->byProcesses = 0;
    return result;
  };
  for (;;) {
    Area& area = Look(held);
    ParticipantSlot* mine = self ? TicketSlot(held, own) : nullptr;
    // Read before the look, so that a change made after it, even by a signal, ends the sleep.
    const uint32_t seen = Shared(area.generation).load();
    if (ready()) return done(mine, true);
    const DeviceTime now = NowWith(held);
    if (deadline && now >= *deadline) return done(mine, false);
    if (mine) {
      mine->blocked = 1;
      mine->byProcesses = decides == Change::OfProcesses ? 1 : 0;
      mine->deadline = deadline ? deadline->count() : kNoDeadline;
    }
    if (MoveDrivenClock(held)) continue;
    std::chrono::nanoseconds sleep = kLongestSleep;
    if (Shared(area.driven).load() || !mine) {
      sleep = kLivenessPoll;
    } else if (deadline) {
      sleep = std::min<std::chrono::nanoseconds>(sleep, clock(held).RealDuration(*deadline - now));
    }
    if (mine) mine->asleep = 1;
    // Without a slot to mark, a wait hears of every change.
    const bool byProcesses = mine && mine->byProcesses;
    held.Release();
    const bool timedOut = FutexWait(&area.generation, seen, std::max<std::chrono::nanoseconds>(sleep, 1us),
                                    byProcesses ? kProcessWaits : kEveryWait);
    held.Take();
    Look(held);
    if ((mine = self ? TicketSlot(held, own) : nullptr)) mine->asleep = 0;
    // Slept out, with no change that it hears of: look for the dead, and at the file. The
    // generation tells for a wait that hears of every change; other changes move it meanwhile.
    if (byProcesses ? timedOut : Shared(area.generation).load() == seen) {
      Sweep(held);
      CheckStanding();
    }
  }
}

}  // namespace kernel
}  // namespace device
