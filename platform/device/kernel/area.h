// The layout of the device's kernel objects in the file of the image that every attached process
// maps: a header, then one table for each kind of object, each of the capacity named here.
//
// Every byte of the file is input, like any other file of the image: another program may have
// died half-way through a change, and anything on the host may have written it. So a slot is
// used only once it is seen to be what a slot of its kind can be (Valid, below), every index is
// checked before it is used, and the whole area is looked over at attach. A full table is its
// call's documented failure, never an exception that ends a program and never a silent success.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/kernel/kernel.h"

namespace device::kernel {

// "TKRN", and the layout's version: a file of another layout is damage, never guessed at, except
// that one of an older version is laid out afresh at attach while no process is attached to it.
inline constexpr uint32_t kMagic = 0x4e524b54;
inline constexpr uint32_t kVersion = 7;

// ---- Capacities --------------------------------------------------------------------------

inline constexpr int kProcesses = 64;
// A program's main thread, its RIL's answering thread, a thread's wait without a part in the
// device's time, a drive, and the part a launcher sets aside for a program about to start.
inline constexpr int kParticipants = 256;
inline constexpr int kEvents = 64;
// A process's hold on an event: one for each pair of a process and an event it has open.
inline constexpr int kHolds = 256;
inline constexpr int kMessages = 64;
inline constexpr int kWindows = 32;
inline constexpr int kBoxes = 16;
inline constexpr int kOpenFiles = 128;

// The longest texts, in UTF-16 units. Names longer than a slot holds are refused; texts that are
// only shown (a program's name, a box's caption and text) are shown cut.
inline constexpr size_t kProgramUnits = 64;
inline constexpr size_t kEventNameUnits = 260;
inline constexpr size_t kMessageNameUnits = 260;
inline constexpr size_t kClassNameUnits = 64;
inline constexpr size_t kTitleUnits = 128;
inline constexpr size_t kCaptionUnits = 128;
inline constexpr size_t kBoxTextUnits = 512;

// The first registered message number, as the phone numbers them.
inline constexpr uint32_t kFirstMessage = 0xC000;
// A box's answers, as the phone numbers them; 0 while the box is up.
inline constexpr int32_t kOk = 1;
inline constexpr int32_t kYes = 6;
inline constexpr int32_t kNo = 7;
// A participant that waits for nothing but the device's change.
inline constexpr int64_t kNoDeadline = INT64_MAX;

// ---- Slots -------------------------------------------------------------------------------

template <size_t N>
struct Text {
  uint16_t length;
  char16_t units[N];

  // False, with the text unchanged, when it is longer than the slot holds. The length is written
  // after the units: a registered name, whose length marks its slot used, is whole once it shows.
  bool Set(std::u16string_view text) {
    if (text.size() > N) return false;
    std::copy(text.begin(), text.end(), units);
    std::atomic_ref<uint16_t>(length).store(static_cast<uint16_t>(text.size()), std::memory_order_release);
    return true;
  }
  // As much as is shown: a text cut to the slot.
  void SetCut(std::u16string_view text) { Set(text.substr(0, N)); }
  std::u16string_view Get() const { return {units, std::min<size_t>(length, N)}; }
  bool Valid() const { return length <= N; }
};

struct ProcessSlot {
  uint32_t used;
  uint32_t waitingForOwner;  // at a message box that no user answers, or in a dialog no user drives
  ProcessId id;
  uint64_t number;  // of its start, as its log lines name it
  Text<kProgramUnits> program;
};

struct ParticipantSlot {
  uint32_t used;
  uint32_t counts;       // a thread whose work the driven clock waits for; else a plain waiter
  uint32_t blocked;      // waits, until the deadline
  uint32_t granted;      // the event it waits on released it
  uint32_t asleep;       // its thread sleeps on the area's futex word: a change must wake it
  uint32_t byProcesses;  // its wait is one that only processes decide: no other change wakes it
  int32_t handedTo;      // a program about to start that takes it over, or 0
  int32_t waitingEvent;  // the event slot it waits on, or -1
  ProcessId owner;
  uint64_t serial;
  uint64_t waitOrder;
  int64_t deadline;  // device time, or kNoDeadline
};

struct EventSlot {
  uint32_t used;
  uint32_t signalled;
  uint32_t manualReset;  // reset only by a reset, not by the wait it releases
  uint32_t named;        // found by its name, which may be empty
  uint64_t serial;
  Text<kEventNameUnits> name;
};

struct Hold {
  uint32_t count;  // the handles the process has open on the event; 0: a free slot
  int32_t event;
  uint64_t serial;  // the event's
  ProcessId id;
};

struct MessageSlot {
  Text<kMessageNameUnits> name;  // empty: a free number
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
  uint32_t serves;  // its program answers the messages that other programs send it
  ProcessId owner;
  Text<kClassNameUnits> className;
  Text<kTitleUnits> title;
  Mailbox mail;
};

struct BoxSlot {
  uint32_t used;
  uint32_t yesNo;
  int32_t answer;
  uint32_t behind;  // the window that comes in front again once the boxes are down, or 0
  uint64_t id;
  ProcessId owner;
  uint64_t number;  // of the owner's start
  int64_t shownAt;
  Text<kProgramUnits> program;
  Text<kCaptionUnits> caption;
  Text<kBoxTextUnits> text;
};

struct OpenFileSlot {
  uint32_t used;
  uint64_t serial;
  ProcessId owner;
  uint64_t device;
  uint64_t node;
};

// ---- The area ----------------------------------------------------------------------------

struct Area {
  // The header: what the file is.
  uint32_t magic;
  uint32_t version;
  uint64_t size;
  uint64_t layout;  // tells one laying out of the file from the next: a drive never outlives its own

  // Waits.
  uint32_t generation;  // the futex word, bumped by every change a wait may depend on
  uint32_t driveTurn;   // odd while a drive takes the clock: a reader of the clock waits for it
  uint32_t driven;
  int32_t driverPid;
  int64_t drivenNow;
  ProcessId driver;

  // The state file's change counter.
  uint64_t stateVersion;

  // Counters that name objects: every serial, order and id in the tables is at most its counter.
  uint64_t nextSerial;
  uint64_t nextWaitOrder;
  uint64_t nextBox;
  uint32_t nextWindow;
  // The number of the latest program start, which a layout takes up from the log's highest, so
  // that no number is given twice to the lines of one log.
  uint64_t lastStart;

  ProcessSlot processes[kProcesses];
  ParticipantSlot participants[kParticipants];
  EventSlot events[kEvents];
  Hold holds[kHolds];
  MessageSlot messages[kMessages];
  WindowSlot windows[kWindows];
  BoxSlot boxes[kBoxes];
  OpenFileSlot openFiles[kOpenFiles];
};

// ---- What a slot can be ------------------------------------------------------------------
// Each names what is wrong with a slot in use, or nullopt for one that can be. A free slot is
// always valid: what it held before is never read.

std::optional<std::string> Invalid(const Area& area, const ProcessSlot& slot);
std::optional<std::string> Invalid(const Area& area, const ParticipantSlot& slot);
std::optional<std::string> Invalid(const Area& area, const EventSlot& slot);
std::optional<std::string> Invalid(const Area& area, const Hold& slot);
std::optional<std::string> Invalid(const Area& area, const MessageSlot& slot);
std::optional<std::string> Invalid(const Area& area, const WindowSlot& slot);
std::optional<std::string> Invalid(const Area& area, const BoxSlot& slot);
std::optional<std::string> Invalid(const Area& area, const OpenFileSlot& slot);

// A device time that the phone's calendar holds.
bool InCalendar(int64_t time);

// What is wrong with the header and the clock fields, or nullopt. Both read with the lock held.
std::optional<std::string> InvalidHeader(const Area& area);
// The same for the whole area: the header and every slot of every table.
std::optional<std::string> InvalidArea(const Area& area);

}  // namespace device::kernel
