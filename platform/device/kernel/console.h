// The device's console: what the device command drives of the kernel's objects (kernel.h). It
// holds the clock for a drive, sets aside the part of a program it is about to launch, ends
// programs, answers the boxes that wait for the owner, and lists what runs for `status`. And it
// lays the objects out afresh, once nothing runs, when they are damaged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel/kernel.h"

namespace device {

struct KernelProcess {
  ProcessId id;
  std::u16string program;  // its file name
  bool waitsForOwner = false;
  uint64_t number = 0;  // of its start, as its log lines name it
};

struct NamedEvent {
  std::u16string name;
  size_t holders = 0;  // the processes that hold it
  size_t waiters = 0;  // the waits on it that have begun
};

class Console : public Waits {
 public:
  explicit Console(kernel::Core& core) : Waits(core) {}

  // Looks over every table of the area and the file that holds it: throws DeviceDamaged when
  // they are damaged (replaced, cut short, no longer writable, a slot that cannot be).
  void Check();
  // Looks at the area's header and the file that holds it only, as every program does at each
  // call: throws DeviceDamaged when they are damaged.
  void CheckFile();

  // ---- Processes (process.cpp) -------------------------------------------------------------

  // The programs running on the device, in the order of their process ids.
  std::vector<KernelProcess> Processes();
  // Ends every program on the device that `which` names (all of them but this process, as the
  // phone's reset does, when it names none), and returns when they are gone and what they held is
  // released.
  void EndPrograms(const std::function<bool(std::u16string_view program)>& which = {});
  // The same for the processes that `which` names, by any of what the kernel knows of them.
  void EndProcesses(const std::function<bool(const KernelProcess& process)>& which);
  // Releases what a process of that id held, once it has ended: a driver that reaped its child.
  void ForgetProcess(int32_t pid);
  bool WaitsForOwner(int32_t pid);
  // A number for a program start that no line of this image's log has named: for a launcher,
  // which names it in its launch line and hands it to the program in kStartNumberVariable.
  uint64_t NumberStart();

  // ---- Programs about to start (wait.cpp) ------------------------------------------------

  // Sets aside a running participant for a program about to start, which takes it over with the
  // ticket's text in DEVICE_PARTICIPANT; from then on the program ends it, or the launcher ends it
  // when the program did not start (ReleaseTicket), or the kernel when the process it was handed
  // to is gone. nullopt, with the reason, when the device has no room for another program.
  std::optional<ParticipantTicket> SetAside(std::string& whyNot);
  // Names the process that a handed-over participant is for, once it has started.
  void SetHandedTo(const ParticipantTicket& ticket, int32_t pid);
  void ReleaseTicket(const ParticipantTicket& ticket);
  // Whether the handed-over participant still runs or waits: the program has not yet left.
  bool TicketOpen(const ParticipantTicket& ticket);
  // Waits as Await does, with no deadline, for a `ready` that only the processes decide: a
  // program's leaving or its end (which a signal tells, through Wake), its wait for the owner.
  // No other change wakes it, and a driven clock moves meanwhile without waiting for its look.
  bool AwaitProcesses(Held& held, const std::function<bool()>& ready);

  // ---- The driven clock (wait.cpp) -------------------------------------------------------

  // While a driver holds the clock, it moves only when every participant (a program's thread,
  // a pending RIL answer, the driver itself) waits, and then to the earliest deadline among them:
  // host time never moves it. One drive at a time: a second driver waits for the first to end.
  class Drive {
   public:
    // Takes the clock at `now()`, the state's clock as it stands once this drive's turn has come.
    Drive(Console& console, const std::function<DeviceTime()>& now);
    // Gives the clock back where the drive left it, through the image's anchor; a drive that ends
    // on a damaged area, or on one laid out afresh, leaves the state's clock as it was.
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

   private:
    kernel::Core& core_;
    int turn_ = -1;
    // The driver's own thread takes part: the clock moves while the driver waits, not while it works.
    Kernel::Participant participant_;
    std::optional<Kernel::Participant::Entered> entered_;
  };
  // Sets a driven clock, as the owner sets the clock while a driver holds it; nothing otherwise.
  void SetDrivenNow(DeviceTime time);

  // ---- Objects (event.cpp, window.cpp, box.cpp) ------------------------------------------

  // The named events that programs hold, in the order of their names.
  std::vector<NamedEvent> Events();
  // The windows of programs that run.
  std::vector<KernelWindow> Windows();
  // The boxes that are up, the one in front last.
  std::vector<OwnerBox> Boxes();
  // What an answer found, in one look at the boxes: the box in front that took it; or, when none
  // did, the one in front that has no such button; neither when no box waits for its answer.
  struct FrontBoxAnswer {
    std::optional<OwnerBox> answered;
    std::optional<OwnerBox> lacksButton;
    explicit operator bool() const { return answered.has_value(); }
  };
  // Answers the box in front (the latest one up that no answer has reached yet).
  FrontBoxAnswer AnswerFrontBox(int answer);

 private:
  // Ends the processes named, and with all of them gone the messages that they left.
  void End(const std::function<bool(const KernelProcess& process)>& which, bool all);
};

// A process that holds an image's kernel objects open.
struct AttachedProcess {
  int32_t pid = 0;
  std::string name;  // its executable's file name, as the host knows it
};

// Lays the kernel objects of the image whose platform folder is `stateFolder` out afresh, empty,
// once no process is attached to them, whatever the file holds (it may be damaged, of another
// layout, a folder or a link); the state, the log and the rest of the image stay as they are.
// When processes are attached, nothing changes and they are returned. Throws when the host
// refuses the new file (no room, a read-only image).
std::vector<AttachedProcess> LayOutAfresh(const std::filesystem::path& stateFolder);

}  // namespace device
