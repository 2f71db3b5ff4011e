// The phone's kernel objects that every program running on one device image shares: the
// processes that run, named events and the waits on them, registered window messages, top-level
// windows and the messages sent to them, message boxes that wait for the owner, the files that
// programs hold open, and the device's clock while a driver runs it from one wait to the next.
// They live in a file of the image that every process attached to the image maps (area.h), so
// that a name finds the same object in every program, as on the phone, while images side by side
// share nothing. Kernel objects end with the processes that hold them; a process that was killed
// is found out and its holdings released.
//
// Two interfaces reach them: Kernel, here, is what the phone's libraries call; Console
// (console.h) is what the device command drives. Both wait on device time through Waits. A
// damaged area ends every call with DeviceDamaged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "device/kernel/lock.h"
#include "device/log.h"

namespace device {

namespace kernel {
class Core;
}

// A process on the host: its id and its start time, which tells a process from a later one that
// was given the same id.
struct ProcessId {
  int32_t pid = 0;
  uint64_t start = 0;
  bool operator==(const ProcessId&) const = default;
};

// This process.
ProcessId SelfProcess();
// Whether the process still runs; one that has ended, reaped or not, does not.
bool ProcessRuns(const ProcessId& process);

// A message box that waits for the device's owner.
struct OwnerBox {
  uint64_t id = 0;
  ProcessId owner;
  uint64_t number = 0;     // of the owner's start, as its log lines name it
  std::u16string program;  // the file name of the program that shows it
  std::u16string caption;
  std::u16string text;
  bool yesNo = false;  // yes and no buttons, else one OK button
  DeviceTime shownAt{};
};

struct KernelWindow {
  uint32_t id = 0;
  ProcessId owner;
  std::u16string className;
  std::u16string title;
  bool foreground = false;
  bool servesMessages = false;  // its program answers messages that other programs send it
};

// The part in the device's time that a launcher sets aside for a program about to start, as it
// is handed over in the program's environment (DEVICE_PARTICIPANT).
struct ParticipantTicket {
  int slot = -1;
  uint64_t serial = 0;
  std::string Text() const;
  // The ticket that a text names: "SLOT:SERIAL" in decimal, nothing else; nullopt otherwise.
  static std::optional<ParticipantTicket> Parse(std::string_view text);
};

// The variable of a program's environment that hands it the number of its start, which its
// launcher took for it (Console::NumberStart).
inline constexpr std::string_view kStartNumberVariable = "DEVICE_PROCESS";
// The number that kStartNumberVariable hands this process, as its text reads, whatever the kernel
// would make of it; 0 for none, or for a text that is no number.
uint64_t HandedStartNumber();

// What both interfaces share: the image's lock, the waits on device time, and the number of this
// process's start.
class Waits {
 public:
  using Held = ImageLock::Held;

  ImageLock& Lock() const;

  // Waits until `ready` holds (true) or the device's clock reaches the deadline (false). `ready`
  // runs with the lock held, at the start and after every change the kernel hears of (Notify);
  // it must not block. The calling thread's participant counts as waiting meanwhile, and a
  // driven clock moves once every participant waits. The lock is held on entry and on return;
  // the wait lets it go while it sleeps. Every look finds a damaged area: the wait gives up.
  bool Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready);
  // Tells every wait of the device that something changed that may decide it.
  void Notify(Held& held);
  // Wakes every wait of the device to look again, without the lock: safe in a signal handler, for
  // a change that the kernel cannot see (a child that ended, an interrupt).
  void Wake() noexcept;

  // Counts the writes of the state file, so that a reader knows whether its copy is current.
  uint64_t StateVersion() const;

  // The number that this process's log lines carry (process.cpp): its start's, once it is entered
  // as a program, else one taken at its first call (the device command's own lines).
  uint64_t ProcessNumber();

 protected:
  explicit Waits(kernel::Core& core) : core_(core) {}
  kernel::Core& core_;
};

class Kernel : public Waits {
 public:
  explicit Kernel(kernel::Core& core) : Waits(core) {}
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // ---- Processes (process.cpp) -------------------------------------------------------------

  // Enters this process as a program of the device under its file name, with the calling thread
  // as a participant in the device's time (below): the one that a launcher set aside for it
  // (DEVICE_PARTICIPANT) or a new one; and with the number of its start: the one that its
  // launcher took for it (kStartNumberVariable), when the device gave it and no program that
  // runs has it, or a new one. A process entered before is renamed. Throws when the device has
  // no room for another program.
  void EnterProcess(std::u16string_view program);
  // Takes this process and everything it holds off the device: at its end.
  void LeaveProcess();
  // Whether the process waits for the owner: at a message box that no user answers, or in a
  // dialog that no user drives. A launcher stops waiting for such a program.
  void SetWaitingForOwner(bool waiting);

  // ---- Participants in the device's time (wait.cpp) --------------------------------------

  // Wakes, as Wake does, the waits that any change decides, for a change within this program that
  // the kernel cannot see (a request handed to another of its threads); a launcher's wait for the
  // program, which only the processes decide, sleeps on.
  void WakeThreads() noexcept;

  // A thread whose work the clock of a driven device waits for. Made running; a thread takes
  // part through the one it has entered.
  class Participant {
   public:
    Participant() = default;
    ~Participant();
    Participant(Participant&& other) noexcept;
    Participant& operator=(Participant&& other) noexcept;

    // Makes this the calling thread's participant for as long as the guard lives.
    class Entered {
     public:
      explicit Entered(Participant& participant);
      ~Entered();
      Entered(const Entered&) = delete;
      Entered& operator=(const Entered&) = delete;

     private:
      Participant* previous_;
    };

    bool Valid() const { return core_ != nullptr; }

   private:
    friend class Kernel;
    friend class kernel::Core;
    Participant(kernel::Core* core, int slot, uint64_t serial) : core_(core), slot_(slot), serial_(serial) {}
    void Release() noexcept;
    kernel::Core* core_ = nullptr;
    int slot_ = -1;
    uint64_t serial_ = 0;
  };
  // A new participant, running, owned by this process; an invalid one, said on standard error,
  // when the device has no room for another.
  Participant Join();

  // ---- Events (event.cpp) ----------------------------------------------------------------

  struct EventRef {
    int slot = -1;
    uint64_t serial = 0;
  };
  // What an event is made as: reset by the wait it releases (auto-reset) or only by a reset
  // (manual-reset), and set or not at first. An event that is there already keeps its own.
  struct EventKind {
    bool manualReset = false;
    bool signalled = false;
  };
  // The named event (an empty name is a name too), or a new unnamed one (no name), held by this
  // process once more; `existed` tells which. nullopt when the kernel has no room or the name is
  // too long.
  std::optional<EventRef> OpenEvent(std::optional<std::u16string_view> name, EventKind kind, bool& existed);
  // Drops this process's hold; the event ends with its last hold. False when it was gone.
  bool CloseEvent(const EventRef& event);
  // Sets the event. An auto-reset event releases the waiter that came first and stays reset, or
  // with no waiter stays set until a wait takes it; a manual-reset event releases every waiter
  // and stays set until it is reset.
  bool SetEvent(const EventRef& event);
  bool ResetEvent(const EventRef& event);
  // Releases what a set would release, and leaves the event reset: with no waiter, nothing.
  bool PulseEvent(const EventRef& event);
  // True when the event released this wait, false on time-out; nullopt when the event is gone
  // or the device has no room for the wait.
  std::optional<bool> WaitForEvent(const EventRef& event, std::optional<DeviceTime> deadline);

  // ---- Open files (file.cpp) -------------------------------------------------------------

  // A file of the host, as the kernel tells one from another: by its file system and its node,
  // whatever path names it.
  struct FileId {
    uint64_t device = 0;
    uint64_t node = 0;
    bool operator==(const FileId&) const = default;
  };
  // The file that a path names, or that a descriptor has open; nullopt when there is none.
  static std::optional<FileId> FileOf(const std::filesystem::path& path);
  static std::optional<FileId> FileOf(int fd);
  struct OpenRef {
    int slot = -1;
    uint64_t serial = 0;
  };
  // Records that this process holds the file open, until CloseFile or the process's end; nullopt
  // when the kernel has no room for another open file. Take the lock around the open and this,
  // so that no program sees the file other than open or closed.
  std::optional<OpenRef> OpenFile(const FileId& file);
  void CloseFile(const OpenRef& open);
  // Whether any program on the device holds the file open. Take the lock around this and the
  // change that depends on it (a deletion), so that no program opens the file in between.
  bool FileIsOpen(const FileId& file);

  // ---- Registered messages and top-level windows (window.cpp) ----------------------------

  // The device-wide number for the name, in any case of it, from 0xC000 up; 0 when the kernel
  // has no room.
  uint32_t RegisterMessage(std::u16string_view name);
  // The name of a registered number; empty when none.
  std::u16string MessageName(uint32_t message);

  // Enters a top-level window of this process; 0 when there is no room or a text is too long.
  uint32_t AddWindow(std::u16string_view className, std::u16string_view title, bool servesMessages);
  void RemoveWindow(uint32_t id);
  bool SetWindowTitle(uint32_t id, std::u16string_view title);
  // Brings the window in front of the device, before every other window and every box; only a
  // change wakes the waits.
  void BringToFront(uint32_t id);
  // The window in front of the device; 0 while a box of a program that no user drives is in front
  // of every window (it comes up there, and the last to go gives the front back to the window it
  // came up over), or nothing is.
  uint32_t FrontWindow();
  // Waits until another window than `known` (or none) is in front (true), or the device's clock
  // reaches the deadline (false).
  bool AwaitFrontOtherThan(uint32_t known, std::optional<DeviceTime> deadline);
  // The windows of programs that run.
  std::vector<KernelWindow> Windows();
  // Sends a message to a window of another program that serves messages, and waits for its
  // answer; nullopt when the window is gone or serves none.
  std::optional<intptr_t> SendToWindow(uint32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Answers the messages sent to this process's window with `procedure`, until `stop` holds
  // (read after every change the kernel hears of).
  void ServeWindow(uint32_t id, const std::function<intptr_t(uint32_t, uintptr_t, intptr_t)>& procedure,
                   const std::function<bool()>& stop);
  // The program whose message the procedure of ServeWindow answers, while it does; nullopt for a
  // sender that runs no program (the device command).
  const std::optional<LoggedProcess>& MessageSender() const { return sender_; }

  // ---- Message boxes that wait for the owner (box.cpp) -----------------------------------

  struct BoxRef {
    int slot = -1;
    uint64_t id = 0;
  };
  // Puts the box up for the owner (texts longer than a slot holds are shown cut); nullopt when
  // the device has no room for another box.
  std::optional<BoxRef> PutUpBox(const OwnerBox& box);
  // Waits for the owner's answer to the box (IDOK, IDYES or IDNO), which it returns once the box
  // is down again. Meanwhile the program's timers run: `between` runs whenever `nextDue` comes.
  int AwaitAnswer(const BoxRef& box, const std::function<std::optional<DeviceTime>()>& nextDue,
                  const std::function<void()>& between);

 private:
  Participant TakeOverOrJoin();
  Participant main_;                     // this process's main thread, once it is entered as a program
  std::optional<LoggedProcess> sender_;  // whose message the window's procedure answers
};

}  // namespace device
