// What the kernel's rooms share, private to the kernel's folder: the mapped area, how it is
// looked at, and the helpers that one kind of object needs of another (a process's end releases
// what it held of every kind).
//
// Every table is read and changed with the image's lock held. A change that a wait may depend on
// bumps the area's generation and wakes the waits sleeping on it (a futex on the shared word),
// and every waiter looks again; so no wake-up is lost between a waiter's look and its sleep. A
// wait that only the processes decide (a launcher's for the program it started) sleeps through
// every other change, which then neither wakes it nor stops the driven clock for its look.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/kernel/area.h"
#include "device/kernel/kernel.h"

namespace device::kernel {

template <class T>
std::atomic_ref<T> Shared(T& field) {
  return std::atomic_ref<T>(field);
}

// Whether a slot of the table is in use.
inline bool Used(const ProcessSlot& slot) { return slot.used != 0; }
inline bool Used(const ParticipantSlot& slot) { return slot.used != 0; }
inline bool Used(const EventSlot& slot) { return slot.used != 0; }
inline bool Used(const Hold& slot) { return slot.count != 0; }
inline bool Used(const MessageSlot& slot) { return slot.name.length != 0; }
inline bool Used(const WindowSlot& slot) { return slot.used != 0; }
inline bool Used(const BoxSlot& slot) { return slot.used != 0; }
inline bool Used(const OpenFileSlot& slot) { return slot.used != 0; }

// Puts a slot made whole into its place in a table, its mark of use written last: a process
// killed on the way, whose lock goes with it, leaves the slot free, never half made.
template <class Slot>
void Fill(Slot& place, Slot made) {
  const uint32_t used = std::exchange(made.used, 0);
  place = made;
  Shared(place.used).store(used, std::memory_order_release);
}
inline void Fill(Hold& place, Hold made) {
  const uint32_t count = std::exchange(made.count, 0);
  place = made;
  Shared(place.count).store(count, std::memory_order_release);
}

// The changes that decide a wait: any change, or only those of the processes (a program's
// leaving or its end, its wait for the owner), which every wait hears of.
enum class Change { Any, OfProcesses };

class Core {
 public:
  using Held = ImageLock::Held;

  // Maps the kernel of the image whose platform folder is `stateFolder`, laying it out first
  // when the image has none yet, and holds it open as an attached process until it goes.
  // nullptr on a read-only image. Throws DeviceDamaged when the file is damaged, and what the
  // host said when it cannot be laid out.
  static std::unique_ptr<Core> Attach(const std::filesystem::path& stateFolder, std::shared_ptr<ImageLock> lock);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  ImageLock& Lock() const { return *lock_; }
  const std::filesystem::path& Folder() const { return folder_; }

  // Where the kernel learns the state's clock when no driver holds it, read with the lock held;
  // and how a drive's end, its driver done or gone, writes the time it stands at into the
  // state, with the lock held, before the clock is let go. Both set by the image.
  std::function<ClockSetting(Held&)> clock;
  std::function<void(Held&, DeviceTime)> anchor;

  // ---- Looks (area.cpp) --------------------------------------------------------------------

  // The area, once its header is seen to be whole: every call and every look of a wait starts
  // here. Throws DeviceDamaged when it is not, and ever after in this process.
  Area& Look(Held& held);
  // The same, and the file that holds the area: still the one mapped here, and writable.
  Area& LookAtFile(Held& held);
  // The same for every slot of every table too.
  Area& LookEverywhere(Held& held);
  // The device command's look before it lists what runs: everywhere, and the dead swept.
  Area& Survey(Held& held);
  // The slot, once it is seen to be what a slot of its kind can be; whether it is in use. A free
  // slot is what a free slot can be whatever its other bytes hold, so only one in use is looked
  // at: a table's scan costs a compare for each of its free slots.
  template <class Slot>
  bool InUse(const Slot& slot) {
    if (!Used(slot)) return false;
    if (auto why = Invalid(*area_, slot)) Damaged(*why);
    return true;
  }
  // Ends the call: the area is damaged, and stays so for this process.
  [[noreturn]] void Damaged(std::string_view why);
  bool FoundDamaged() const { return damaged_.load(); }
  // The area without a look, for the fields that are read without the lock.
  Area& Unlooked() const { return *area_; }

  // ---- Waits and the driven clock (wait.cpp) -----------------------------------------------

  bool Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready,
             Change decides = Change::Any);
  void Notify(Held& held, Change change = Change::Any);
  void Wake(Change change) noexcept;
  // The device's time: the driven clock while a driver holds it, else the state's.
  DeviceTime NowWith(Held& held);
  // The same without the lock, the state's clock read by `stateNow`: never older than what a read
  // before it gave, though a drive may take the clock meanwhile.
  DeviceTime Now(const std::function<DeviceTime()>& stateNow);
  std::optional<DeviceTime> DrivenNow();
  // Moves a driven clock to the earliest deadline once nothing runs; the waits due then end.
  bool MoveDrivenClock(Held& held);
  void EndDeadDrive(Held& held);
  // The state takes the driven time first and the drive lets the clock go after.
  void GiveBackClock(Held& held);

  Kernel::Participant Join(Held& held, bool counts);
  // A participant of this process that the kernel hands out, at its slot.
  Kernel::Participant Adopt(int slot, uint64_t serial) { return Kernel::Participant(this, slot, serial); }
  // Gives the participant up to the program that the ticket goes to: it is not released here.
  static ParticipantTicket HandOver(Kernel::Participant& participant);
  int FreeParticipant(Held& held);
  void StartParticipant(Held& held, int slot, bool counts);
  void ReleaseParticipant(int slot, uint64_t serial) noexcept;
  // The calling thread's participant in this kernel's time, or nullptr.
  Kernel::Participant* OwnParticipant() const;
  // The participant that a ticket names, while it is the one the ticket was given for.
  ParticipantSlot* TicketSlot(Held& held, const ParticipantTicket& ticket);
  void ReleaseParticipantsOf(Held& held, const ProcessId& process);

  // ---- Processes and the sweep (process.cpp) -----------------------------------------------

  // Finds the processes that ended without leaving (killed, or their host restarted) and
  // releases what they held; every table is looked over on the way.
  void Sweep(Held& held);
  // Everything the process held goes with it.
  void Release(Held& held, const ProcessId& process);
  int ProcessSlotOf(Held& held, const ProcessId& process);
  // The number of this process's start, once it has one; 0 before.
  uint64_t OwnStart() const { return ownStart_.load(); }
  // Numbers this process's start, once: with `handed` where that is not 0, else with a new
  // number; and gives the number it has.
  uint64_t NumberOwnStart(Held& held, uint64_t handed = 0);
  // One more than the latest number of a start.
  uint64_t NewStart(Held& held);

  // ---- What each kind releases at a process's end, and whom it names for the sweep -------

  void ReleaseHoldsOf(Held& held, const ProcessId& process);  // event.cpp
  // Events that nobody holds: their maker was killed between making and holding them.
  void DropUnheldEvents(Held& held);
  void ReleaseWindowsOf(Held& held, const ProcessId& process);  // window.cpp
  // Registered names start afresh after a reset, with the programs that register them again.
  void ForgetMessages(Held& held);
  void ReleaseBoxesOf(Held& held, const ProcessId& process);      // box.cpp
  void ReleaseOpenFilesOf(Held& held, const ProcessId& process);  // file.cpp
  // Every process that holds an object of any kind.
  void VisitOwners(Held& held, const std::function<void(const ProcessId&)>& visit);

  // ---- The device's front (window.cpp) ---------------------------------------------------

  // The window in front of the device; 0 while a box of a program that no user drives is in
  // front of every window, or nothing is.
  uint32_t FrontWindow(Held& held);
  // Brings the window in front of every other and every box; 0 for none.
  void GiveFrontTo(Held& held, uint32_t id);
  // Takes the box down: the last box to go gives the front back to the window it came up over.
  void TakeDownBox(Held& held, BoxSlot& box);  // box.cpp

  // ---- Listings that both interfaces give (window.cpp) -------------------------------------

  std::vector<KernelWindow> ListWindows(Held& held);

 private:
  Core(int fd, Area* area, int attached, int mapping, std::shared_ptr<ImageLock> lock, std::filesystem::path folder);
  // Whether the file at the kernel's path is still the one mapped here, and may be written.
  void CheckStanding();
  // Whether the file was cut short under the mapping (the fault handler put zeros in its place).
  bool Faulted() const;

  int fd_;
  Area* area_;
  int attached_;  // holds the shared lock that tells a layout that this process is attached
  int mapping_;   // this area's place among the mappings that the fault handler knows
  uint64_t layout_;
  std::shared_ptr<ImageLock> lock_;
  std::filesystem::path folder_;
  std::atomic<uint64_t> ownStart_{0};  // this process's start, as its log lines name it
  std::atomic<bool> damaged_{false};
  std::mutex damageMutex_;
  std::string damage_;
};

// The calling thread's participant: the one it has entered, or none.
Kernel::Participant*& CurrentParticipant();

// This process's pid, kept rather than asked of the host at each of the many calls that name the
// process (process.cpp), and taken afresh in a child of fork(2).
pid_t OwnPid();

// The one line that names a damaged kernel, and the way back.
[[noreturn]] void ThrowDamaged(const std::filesystem::path& stateFolder, std::string_view why);

// How many bytes a kernel file holds.
inline constexpr size_t kAreaBytes = sizeof(Area);

}  // namespace device::kernel
