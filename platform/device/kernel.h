// The phone's kernel objects that every program running on one device image shares: the
// processes that run, named events and the waits on them, registered window messages, top-level
// windows and the messages sent to them, message boxes that wait for the owner, the files that
// programs hold open, and the device's clock while a driver runs it from one wait to the next.
// They live in a file of the image that every process attached to the image maps, so that a name
// finds the same object in every program, as on the phone, while images side by side share
// nothing. Kernel objects end with the processes that hold them; a process that was killed is
// found out and its holdings released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "log.h"

namespace device {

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

// The image's one lock, which the state file and the kernel's objects share: held by one thread
// of one process at a time, taken again freely by the thread that holds it. A killed holder
// releases it.
class ImageLock {
 public:
  // The lock of the image whose platform folder is `stateFolder`, one per folder in a process;
  // on a read-only image that has no lock file, one that holds only this process's threads.
  // Throws when the lock file can be neither opened nor made.
  static std::shared_ptr<ImageLock> Of(const std::filesystem::path& stateFolder);
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  class Held {
   public:
    explicit Held(ImageLock& lock);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Lets go for a while (a wait), and takes the lock again.
    void Release();
    void Take();

   private:
    ImageLock& lock_;
    bool held_ = false;
  };

 private:
  explicit ImageLock(int fd);
  void Acquire();
  void Drop();
  struct Local;
  int fd_;
  std::unique_ptr<Local> local_;
};

struct KernelArea;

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

class Kernel {
 public:
  using Held = ImageLock::Held;

  // The kernel of the image whose platform folder is `stateFolder`, shared by every Image of that
  // folder in this process; nullptr when its file can be neither opened for writing nor made (a
  // read-only image). A file that is not a kernel of this platform is made afresh.
  static std::shared_ptr<Kernel> Open(const std::filesystem::path& stateFolder, std::shared_ptr<ImageLock> lock);
  // Where the kernel learns the state's clock when no driver holds it: set by the image, read
  // with the lock held.
  void OnClock(std::function<ClockSetting(Held&)> clock) { clock_ = std::move(clock); }
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  ImageLock& Lock() const { return *lock_; }

  // ---- The state file's change counter ---------------------------------------------------

  // Counts the writes of the state file, so that a reader knows whether its copy is current.
  uint64_t StateVersion() const;
  // Called with the lock held before each write of the state, so that a writer killed in the
  // middle leaves every copy to be read again rather than a counter that stands.
  void StateChanging(Held& held);

  // ---- Processes -------------------------------------------------------------------------

  // Enters this process as a program of the device under its file name, with the calling thread
  // as a participant in the device's time (below): the one that a driver set aside for it
  // (DEVICE_PARTICIPANT) or a new one; and with the number of its start (below): the one that its
  // launcher took for it (DEVICE_PROCESS) or a new one. A process entered before is renamed.
  void EnterProcess(std::u16string_view program);
  // Takes this process and everything it holds off the device: at its end.
  void LeaveProcess();
  // The programs running on the device, by their file names.
  std::vector<std::pair<ProcessId, std::u16string>> Processes();
  // Ends every program on the device that `which` names (all of them but this process, as the
  // phone's reset does, when it names none), and returns when they are gone and what they held is
  // released.
  void EndPrograms(const std::function<bool(std::u16string_view program)>& which = {});
  // Releases what a process of that id held, once it has ended: a driver that reaped its child.
  void ForgetProcess(int32_t pid);

  // Whether the process waits for the owner: at a message box that no user answers, or in a
  // dialog that no user drives. A launcher stops waiting for such a program.
  bool WaitsForOwner(int32_t pid);
  void SetWaitingForOwner(bool waiting);

  // ---- Program starts --------------------------------------------------------------------

  // The variable of a program's environment that hands it the number of its start.
  static constexpr std::string_view kStartNumberVariable = "DEVICE_PROCESS";
  // A number for a program start that no line of this image's log has named: for a launcher,
  // which names it in its launch line and hands it to the program in kStartNumberVariable.
  uint64_t NumberStart();
  // The number that this process's log lines carry: its start's, once it is entered as a
  // program, else one taken at its first call (the device command's own lines).
  uint64_t ProcessNumber();

  // ---- The device's time -----------------------------------------------------------------

  // The device's clock while a driver holds it, else nullopt (the clock of the state runs).
  // Finding the driver gone ends its drive. Every drive's end, its driver done or gone, first has
  // `anchor`, set by the image, write the time the drive stands at into the state, with the lock
  // held, and only then lets the clock go.
  std::optional<DeviceTime> DrivenNow();
  void OnDriveEnded(std::function<void(Held&, DeviceTime)> anchor) { anchor_ = std::move(anchor); }
  // Sets a driven clock, as the owner sets the clock while a driver holds it; nothing otherwise.
  void SetDrivenNow(DeviceTime time);

  // A participant in the device's time: a thread whose work the clock of a driven device waits
  // for. Made running; a thread takes part through the one it has entered.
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

    // Hands it to a program about to start, which takes it over with the ticket's text in
    // DEVICE_PARTICIPANT; from then on the program ends it, or the launcher ends it when the program
    // did not start (ReleaseTicket), or the kernel when the process it was handed to is gone.
    struct Ticket {
      int slot = -1;
      uint64_t serial = 0;
      std::string Text() const;
    };
    Ticket HandOver();
    bool Valid() const { return kernel_ != nullptr; }

   private:
    friend class Kernel;
    Participant(Kernel* kernel, int slot, uint64_t serial) : kernel_(kernel), slot_(slot), serial_(serial) {}
    void Release();
    Kernel* kernel_ = nullptr;
    int slot_ = -1;
    uint64_t serial_ = 0;
  };
  // A new participant, running, owned by this process.
  Participant Join();
  // Names the process that a handed-over participant is for, once it has started.
  void SetHandedTo(const Participant::Ticket& ticket, int32_t pid);
  void ReleaseTicket(const Participant::Ticket& ticket);
  // Whether the handed-over participant still runs or waits: the program has not yet left.
  bool TicketOpen(const Participant::Ticket& ticket);

  // While a driver holds the clock, it moves only when every participant (a program's thread,
  // a pending RIL answer, the driver itself) waits, and then to the earliest deadline among them:
  // host time never moves it. One drive at a time: a second driver waits for the first to end.
  class Drive {
   public:
    // Takes the clock at `now()`, the state's clock as it stands once this drive's turn has come.
    Drive(Kernel& kernel, const std::function<DeviceTime()>& now);
    // Gives the clock back where the drive left it, through the image's anchor.
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

   private:
    Kernel& kernel_;
    int turn_ = -1;
    // The driver's own thread takes part: the clock moves while the driver waits, not while it works.
    Participant participant_;
    std::optional<Participant::Entered> entered_;
  };

  // Waits until `ready` holds (true) or the device's clock reaches the deadline (false). `ready`
  // runs with the lock held, at the start and after every change the kernel hears of (Notify);
  // it must not block. The calling thread's participant counts as waiting meanwhile, and a
  // driven clock moves once every participant waits.
  // The lock is held on entry and on return; the wait lets it go while it sleeps.
  bool Await(Held& held, std::optional<DeviceTime> deadline, const std::function<bool()>& ready);
  // Tells every wait of the device that something changed that may decide it.
  void Notify(Held& held);
  // Wakes the waits of the device to look again, without the lock: safe in a signal handler, for a
  // change that the kernel cannot see (a child that ended, an interrupt).
  void Wake() noexcept;

  // ---- Events ----------------------------------------------------------------------------

  struct EventRef {
    int slot = -1;
    uint64_t serial = 0;
  };
  // The named event, or a new unnamed one (empty name), held by this process once more;
  // `existed` tells which. nullopt when the kernel has no room or the name is too long.
  std::optional<EventRef> OpenEvent(std::u16string_view name, bool signalled, bool& existed);
  // Drops this process's hold; the event ends with its last hold. False when it was gone.
  bool CloseEvent(const EventRef& event);
  // Sets the event: the waiter that came first is released and the event stays reset; with no
  // waiter it stays set until a wait takes it.
  bool SetEvent(const EventRef& event);
  bool ResetEvent(const EventRef& event);
  // True when the event released this wait, false on time-out; nullopt when the event is gone.
  std::optional<bool> WaitForEvent(const EventRef& event, std::optional<DeviceTime> deadline);
  // How many processes hold the named event, and how many waits on it have begun.
  size_t EventHolders(std::u16string_view name);
  size_t EventWaiters(std::u16string_view name);

  // ---- Open files ------------------------------------------------------------------------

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

  // ---- Registered messages ---------------------------------------------------------------

  // The device-wide number for the name, from 0xC000 up; 0 when the kernel has no room.
  uint32_t RegisterMessage(std::u16string_view name);
  // The name of a registered number; empty when none.
  std::u16string MessageName(uint32_t message);

  // ---- Top-level windows -----------------------------------------------------------------

  // Enters a top-level window of this process; 0 when there is no room or a text is too long.
  uint32_t AddWindow(std::u16string_view className, std::u16string_view title, bool servesMessages);
  void RemoveWindow(uint32_t id);
  bool SetWindowTitle(uint32_t id, std::u16string_view title);
  void BringToFront(uint32_t id);
  // The windows of programs that run.
  std::vector<KernelWindow> Windows();
  // Sends a message to a window of another program that serves messages, and waits for its
  // answer; nullopt when the window is gone or serves none.
  std::optional<intptr_t> SendToWindow(uint32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Answers the messages sent to this process's window with `procedure`, until `stop` holds
  // (read after every change the kernel hears of).
  void ServeWindow(uint32_t id, const std::function<intptr_t(uint32_t, uintptr_t, intptr_t)>& procedure,
                   const std::function<bool()>& stop);
  // The program whose message the procedure of ServeWindow answers, while it does.
  const std::optional<LoggedProcess>& MessageSender() const { return sender_; }

  // ---- Message boxes that wait for the owner ---------------------------------------------

  // Puts the box up and waits for the owner's answer (IDOK, IDYES or IDNO), which it returns once
  // the box is down again. Meanwhile the program's timers run: `between` runs whenever `nextDue`
  // comes.
  int WaitForOwnerAnswer(const OwnerBox& box, const std::function<std::optional<DeviceTime>()>& nextDue,
                         const std::function<void()>& between);
  // The boxes that are up, the one in front last.
  std::vector<OwnerBox> Boxes();
  // Answers the box in front and gives it; nullopt when none is up or it has no such button.
  std::optional<OwnerBox> AnswerFrontBox(int answer);

 private:
  Kernel(int fd, KernelArea* area, std::shared_ptr<ImageLock> lock, std::filesystem::path folder);
  Participant TakeOverOrJoin();
  DeviceTime NowWith(Held& held);
  void Sweep(Held& held);
  void Release(Held& held, const ProcessId& process);
  bool MoveDrivenClock(Held& held);
  void EndDeadDrive(Held& held);
  void GiveBackClock(Held& held);
  // The calling thread's participant in this kernel's time, or nullptr.
  Participant* OwnParticipant() const;
  int Runnable() const;
  void SetBlocked(int slot, std::optional<DeviceTime> deadline);
  void SetRunning(int slot);
  int ProcessSlotOf(const ProcessId& process) const;
  uint64_t TakeHandedNumber(Held& held);
  std::optional<LoggedProcess> ProcessNamed(uint64_t number) const;
  void ReleaseParticipant(int slot, uint64_t serial);

  int fd_;
  KernelArea* area_;
  std::shared_ptr<ImageLock> lock_;
  std::filesystem::path folder_;
  std::function<void(Held&, DeviceTime)> anchor_;
  std::function<ClockSetting(Held&)> clock_;
  Participant main_;                     // this process's main thread, once it is entered as a program
  std::atomic<uint64_t> number_{0};      // this process's start, as its log lines name it
  std::optional<LoggedProcess> sender_;  // whose message the window's procedure answers
};

}  // namespace device
