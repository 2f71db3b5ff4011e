// Events: named and unnamed events, auto-reset and manual-reset, each held by the processes that
// have it open, and the waits on them in the order they began.
//
// A process's holds on events sit in one table for every event, so that a look for the holds of
// programs that died reads a few pages, not every event.
#include <algorithm>

#include "device/kernel/console.h"
#include "device/kernel/core.h"

namespace device {

using Held = ImageLock::Held;
using kernel::Area;
using kernel::EventSlot;
using kernel::Hold;

namespace kernel {
namespace {

// The event that a reference names, while it is still the one the reference was given for.
EventSlot* EventOf(Core& core, Area& area, const Kernel::EventRef& event) {
  if (event.slot < 0 || event.slot >= kEvents) return nullptr;
  EventSlot& e = area.events[event.slot];
  return core.InUse(e) && e.serial == event.serial ? &e : nullptr;
}

Hold* HoldOf(Core& core, Area& area, int event, uint64_t serial, const ProcessId& process) {
  for (Hold& h : area.holds) {
    if (core.InUse(h) && h.event == event && h.serial == serial && h.id == process) return &h;
  }
  return nullptr;
}

bool AddHold(Core& core, Area& area, int event, uint64_t serial, const ProcessId& process) {
  if (Hold* held = HoldOf(core, area, event, serial, process)) {
    ++held->count;
    return true;
  }
  for (Hold& h : area.holds) {
    if (!core.InUse(h)) {
      Fill(h, Hold{1, event, serial, process});
      return true;
    }
  }
  return false;
}

size_t Holders(Core& core, Area& area, int event, uint64_t serial) {
  return static_cast<size_t>(std::count_if(std::begin(area.holds), std::end(area.holds), [&](const Hold& h) {
    return core.InUse(h) && h.event == event && h.serial == serial;
  }));
}

}  // namespace

void Core::ReleaseHoldsOf(Held& held, const ProcessId& process) {
  Area& area = Look(held);
  for (Hold& h : area.holds) {
    if (!InUse(h) || !(h.id == process)) continue;
    const int32_t event = h.event;
    const uint64_t serial = h.serial;
    h.count = 0;
    if (event < 0 || event >= kEvents) continue;  // read again: another writer may have been at it
    EventSlot& e = area.events[event];
    if (InUse(e) && e.serial == serial && Holders(*this, area, event, serial) == 0) e.used = 0;
  }
}

void Core::DropUnheldEvents(Held& held) {
  Area& area = Look(held);
  for (int i = 0; i < kEvents; ++i) {
    EventSlot& e = area.events[i];
    if (InUse(e) && Holders(*this, area, i, e.serial) == 0) e.used = 0;
  }
}

}  // namespace kernel

std::optional<Kernel::EventRef> Kernel::OpenEvent(std::optional<std::u16string_view> name, EventKind kind,
                                                  bool& existed) {
  Held held(Lock());
  Area& area = core_.Look(held);
  existed = false;
  if (name && name->size() > kernel::kEventNameUnits) return std::nullopt;
  const ProcessId self = SelfProcess();
  if (name) {
    for (int i = 0; i < kernel::kEvents; ++i) {
      EventSlot& e = area.events[i];
      if (!core_.InUse(e) || !e.named || e.name.Get() != *name) continue;
      // The holds of programs that died go first: an event that only they held is gone.
      core_.Sweep(held);
      if (!e.used) break;
      if (!kernel::AddHold(core_, area, i, e.serial, self)) return std::nullopt;
      existed = true;
      return EventRef{i, e.serial};
    }
  }
  for (int i = 0; i < kernel::kEvents; ++i) {
    EventSlot& e = area.events[i];
    if (core_.InUse(e)) continue;
    EventSlot made{};
    made.used = 1;
    made.signalled = kind.signalled ? 1 : 0;
    made.manualReset = kind.manualReset ? 1 : 0;
    made.named = name ? 1 : 0;
    made.serial = ++area.nextSerial;
    made.name.Set(name.value_or(std::u16string_view()));
    kernel::Fill(e, made);
    if (!kernel::AddHold(core_, area, i, e.serial, self)) {
      e.used = 0;
      return std::nullopt;
    }
    return EventRef{i, e.serial};
  }
  return std::nullopt;
}

bool Kernel::CloseEvent(const EventRef& event) {
  Held held(Lock());
  Area& area = core_.Look(held);
  EventSlot* e = kernel::EventOf(core_, area, event);
  Hold* hold = e ? kernel::HoldOf(core_, area, event.slot, event.serial, SelfProcess()) : nullptr;
  if (!hold) return false;
  --hold->count;
  if (kernel::Holders(core_, area, event.slot, event.serial) == 0) e->used = 0;
  return true;
}

namespace kernel {
namespace {

// Releases the waits that a set releases: the first one of an auto-reset event's, every one of
// a manual-reset event's. Answers whether it released any.
bool ReleaseWaiters(Core& core, Area& area, int event, bool every) {
  ParticipantSlot* first = nullptr;
  bool released = false;
  for (ParticipantSlot& p : area.participants) {
    if (!core.InUse(p) || p.waitingEvent != event || p.granted) continue;
    if (every) {
      p.granted = 1;
      p.waitingEvent = -1;
      released = true;
    } else if (!first || p.waitOrder < first->waitOrder) {
      first = &p;
    }
  }
  if (first) {
    first->granted = 1;
    first->waitingEvent = -1;
    released = true;
  }
  return released;
}

}  // namespace
}  // namespace kernel

bool Kernel::SetEvent(const EventRef& event) {
  Held held(Lock());
  Area& area = core_.Look(held);
  EventSlot* e = kernel::EventOf(core_, area, event);
  if (!e) return false;
  const bool released = kernel::ReleaseWaiters(core_, area, event.slot, e->manualReset != 0);
  if (e->manualReset || !released) e->signalled = 1;
  Notify(held);
  return true;
}

bool Kernel::PulseEvent(const EventRef& event) {
  Held held(Lock());
  Area& area = core_.Look(held);
  EventSlot* e = kernel::EventOf(core_, area, event);
  if (!e) return false;
  kernel::ReleaseWaiters(core_, area, event.slot, e->manualReset != 0);
  e->signalled = 0;
  Notify(held);
  return true;
}

bool Kernel::ResetEvent(const EventRef& event) {
  Held held(Lock());
  EventSlot* e = kernel::EventOf(core_, core_.Look(held), event);
  if (!e) return false;
  e->signalled = 0;
  return true;
}

std::optional<bool> Kernel::WaitForEvent(const EventRef& event, std::optional<DeviceTime> deadline) {
  Held held(Lock());
  Area& area = core_.Look(held);
  const auto gone = [&] { return kernel::EventOf(core_, core_.Look(held), event) == nullptr; };
  if (gone()) return std::nullopt;
  EventSlot& e = area.events[event.slot];
  if (e.signalled) {
    if (!e.manualReset) e.signalled = 0;
    return true;
  }
  // The wait takes its place in the event's queue in the thread's participant, or in a slot of
  // its own for a thread that takes no part in the device's time.
  Participant plain;
  std::optional<Participant::Entered> entered;
  if (!core_.OwnParticipant()) {
    plain = core_.Join(held, false);
    if (!plain.Valid()) {
      Complain("the device has no room for another wait");
      return std::nullopt;
    }
    entered.emplace(plain);
  }
  const Participant& self = *core_.OwnParticipant();
  const ParticipantTicket own{self.slot_, self.serial_};
  const auto mine = [&] { return core_.TicketSlot(held, own); };
  mine()->granted = 0;
  mine()->waitingEvent = event.slot;
  mine()->waitOrder = ++area.nextWaitOrder;
  Await(held, deadline, [&] { return !mine() || mine()->granted || gone(); });
  kernel::ParticipantSlot* waiter = mine();
  const bool released = waiter && waiter->granted;
  if (waiter) {
    waiter->granted = 0;
    waiter->waitingEvent = -1;
  }
  if (gone() && !released) return std::nullopt;
  return released;
}

std::vector<NamedEvent> Console::Events() {
  Held held(Lock());
  Area& area = core_.Survey(held);
  std::vector<NamedEvent> events;
  for (int i = 0; i < kernel::kEvents; ++i) {
    const EventSlot& e = area.events[i];
    if (!core_.InUse(e) || !e.named) continue;
    const auto waiters = std::count_if(std::begin(area.participants), std::end(area.participants),
                                       [&](const kernel::ParticipantSlot& p) {
                                         return core_.InUse(p) && p.waitingEvent == i && !p.granted;
                                       });
    events.push_back({std::u16string(e.name.Get()), kernel::Holders(core_, area, i, e.serial),
                      static_cast<size_t>(waiters)});
  }
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return events;
}

}  // namespace device
