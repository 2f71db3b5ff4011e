// What each slot of the area can be, and the looks that find a damaged area: the header at every
// call and every look of a wait, every slot as a table is read, and the whole area at attach,
// at a sweep and whenever the device command asks.
#include <string>

#include "device/kernel/core.h"

namespace device::kernel {
namespace {

using Why = std::optional<std::string>;

std::string Named(std::string_view what, size_t index) { return std::string(what) + " " + std::to_string(index); }

bool Flag(uint32_t value) { return value <= 1; }

bool Named(const ProcessId& id) { return id.pid > 0; }

bool Counted(uint64_t serial, uint64_t counter) { return serial != 0 && serial <= counter; }

template <class Slot, size_t N>
Why InvalidTable(const Area& area, const Slot (&table)[N], std::string_view what) {
  for (size_t i = 0; i < N; ++i) {
    if (auto why = Invalid(area, table[i])) return Named(what, i) + " " + *why;
  }
  return std::nullopt;
}

}  // namespace

bool InCalendar(int64_t time) {
  static const int64_t kFirst = FromCivil({1601, 1, 1, 0, 0, 0, 0})->count();
  return time >= kFirst && time <= CalendarEnd().count();
}

Why Invalid(const Area& area, const ProcessSlot& p) {
  if (!Flag(p.used)) return "is neither free nor used";
  if (!p.used) return std::nullopt;
  if (!Named(p.id) || !Flag(p.waitingForOwner) || !p.program.Valid()) return "cannot be a process";
  if (!Counted(p.number, area.lastStart)) return "has a number not yet given";
  return std::nullopt;
}

Why Invalid(const Area& area, const ParticipantSlot& p) {
  if (!Flag(p.used)) return "is neither free nor used";
  if (!p.used) return std::nullopt;
  if (!Flag(p.counts) || !Flag(p.blocked) || !Flag(p.granted) || !Flag(p.asleep) || !Flag(p.byProcesses) ||
      p.handedTo < 0 || !Named(p.owner)) {
    return "cannot be a participant";
  }
  if (p.waitingEvent < -1 || p.waitingEvent >= kEvents) return "waits on event " + std::to_string(p.waitingEvent);
  if (!Counted(p.serial, area.nextSerial) || p.waitOrder > area.nextWaitOrder) return "has a number not yet given";
  if (p.deadline != kNoDeadline && !InCalendar(p.deadline)) return "waits until a time off the calendar";
  return std::nullopt;
}

Why Invalid(const Area& area, const EventSlot& e) {
  if (!Flag(e.used)) return "is neither free nor used";
  if (!e.used) return std::nullopt;
  if (!Flag(e.signalled) || !Flag(e.manualReset) || !Flag(e.named) || !e.name.Valid() ||
      (!e.named && e.name.length != 0)) {
    return "cannot be an event";
  }
  if (!Counted(e.serial, area.nextSerial)) return "has a number not yet given";
  return std::nullopt;
}

Why Invalid(const Area& area, const Hold& h) {
  if (!h.count) return std::nullopt;
  if (h.event < 0 || h.event >= kEvents) return "names event " + std::to_string(h.event);
  if (!Counted(h.serial, area.nextSerial) || !Named(h.id)) return "cannot be a hold";
  return std::nullopt;
}

Why Invalid(const Area&, const MessageSlot& m) {
  if (!m.name.Valid()) return "has a name longer than a name can be";
  return std::nullopt;
}

Why Invalid(const Area& area, const WindowSlot& w) {
  if (!Flag(w.used)) return "is neither free nor used";
  if (!w.used) return std::nullopt;
  if (!Flag(w.foreground) || !Flag(w.serves) || !Named(w.owner) || !w.className.Valid() || !w.title.Valid()) {
    return "cannot be a window";
  }
  if (w.id == 0 || w.id > area.nextWindow) return "has a number not yet given";
  // Mail under way names its sender's start.
  if (w.mail.state > kMailAnswered || w.mail.ticket > area.nextSerial || w.mail.sender > area.lastStart ||
      (w.mail.state != kMailEmpty && w.mail.sender == 0)) {
    return "has mail that cannot be";
  }
  return std::nullopt;
}

Why Invalid(const Area& area, const BoxSlot& b) {
  if (!Flag(b.used)) return "is neither free nor used";
  if (!b.used) return std::nullopt;
  if (!Flag(b.yesNo) || !Named(b.owner) || !b.program.Valid() || !b.caption.Valid() || !b.text.Valid()) {
    return "cannot be a box";
  }
  if (b.answer != 0 && b.answer != kOk && b.answer != kYes && b.answer != kNo) {
    return "has the answer " + std::to_string(b.answer);
  }
  if (!Counted(b.id, area.nextBox) || !Counted(b.number, area.lastStart) || b.behind > area.nextWindow) {
    return "has a number not yet given";
  }
  if (!InCalendar(b.shownAt)) return "came up at a time off the calendar";
  return std::nullopt;
}

Why Invalid(const Area& area, const OpenFileSlot& f) {
  if (!Flag(f.used)) return "is neither free nor used";
  if (!f.used) return std::nullopt;
  if (!Named(f.owner) || !Counted(f.serial, area.nextSerial)) return "cannot be an open file";
  return std::nullopt;
}

Why InvalidHeader(const Area& area) {
  if (area.magic != kMagic) return "its file holds no kernel of this platform";
  if (area.version != kVersion)
    return "laid out by another version of the platform (" + std::to_string(area.version) + ")";
  if (area.size != sizeof(Area)) return "its header gives the size " + std::to_string(area.size);
  if (area.layout == 0) return "its layout has no number";
  // A start numbered past the counter's end would be 0, which no line can name.
  if (area.lastStart == UINT64_MAX) return "its count of program starts has run out";
  if (!Flag(area.driven)) return "its clock is neither driven nor free";
  if (area.driven && (area.driverPid <= 0 || !InCalendar(area.drivenNow))) return "its driven clock cannot be";
  return std::nullopt;
}

Why InvalidArea(const Area& area) {
  if (auto why = InvalidHeader(area)) return why;
  if (auto why = InvalidTable(area, area.processes, "process")) return why;
  if (auto why = InvalidTable(area, area.participants, "participant")) return why;
  if (auto why = InvalidTable(area, area.events, "event")) return why;
  if (auto why = InvalidTable(area, area.holds, "hold")) return why;
  if (auto why = InvalidTable(area, area.messages, "message")) return why;
  if (auto why = InvalidTable(area, area.windows, "window")) return why;
  if (auto why = InvalidTable(area, area.boxes, "box")) return why;
  return InvalidTable(area, area.openFiles, "open file");
}

// ---- Looks ---------------------------------------------------------------------------------

Area& Core::Look(Held&) {
  if (damaged_.load()) Damaged({});
  // The header's own read may be the one that finds the file cut short.
  auto why = InvalidHeader(*area_);
  if (Faulted()) Damaged("its file was cut short while this program had it mapped");
  if (why) Damaged(*why);
  if (area_->layout != layout_) Damaged("laid out afresh while this program ran");
  return *area_;
}

Area& Core::LookAtFile(Held& held) {
  Look(held);
  CheckStanding();
  return *area_;
}

Area& Core::LookEverywhere(Held& held) {
  LookAtFile(held);
  if (auto why = InvalidArea(*area_)) Damaged(*why);
  return *area_;
}

Area& Core::Survey(Held& held) {
  LookEverywhere(held);
  Sweep(held);
  return *area_;
}

// The first damage found is the one every later call names.
void Core::Damaged(std::string_view why) {
  std::string reason;
  {
    const std::lock_guard guard(damageMutex_);
    if (damage_.empty()) damage_ = why;
    reason = damage_;
    damaged_ = true;
  }
  ThrowDamaged(folder_, reason);
}

}  // namespace device::kernel
