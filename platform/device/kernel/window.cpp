// Registered window messages, and top-level windows with the one mailbox through which other
// programs send each of them a message and wait for its answer.
#include "device/kernel/console.h"
#include "device/kernel/core.h"

namespace device {

using Held = ImageLock::Held;
using kernel::Area;
using kernel::WindowSlot;

namespace kernel {
namespace {

// Keeps windows and registered messages as slots in the area that Look returns, and works on them
// under a Held lock. A window is known by its id, and its slot is looked up again by that id,
// since a slot can be freed and given to another window. SendToWindow and ServeWindow are the two
// ends of one exchange: the mail goes from kMailEmpty to kMailSent to kMailAnswered, and the
// sender sets it back to kMailEmpty once it has read the result. Each end waits in Await for the
// other's step, so each step is followed by Notify.
WindowSlot* WindowOf(Core& core, Area& area, uint32_t id) {
  for (WindowSlot& w : area.windows) {
    if (core.InUse(w) && w.id == id) return &w;
  }
  return nullptr;
}

// The program that runs as the start of that number; nullopt for none, such as the device
// command, whose lines are no program's.
std::optional<LoggedProcess> ProgramNumbered(Core& core, Area& area, uint64_t number) {
  for (const ProcessSlot& p : area.processes) {
    if (core.InUse(p) && p.number == number) return LoggedProcess{ToUtf8(p.program.Get()), number};
  }
  return std::nullopt;
}

}  // namespace

// Clearing `used` is all that frees a slot. The id, owner and title stay behind until AddWindow
// fills it again, so a lookup has to test InUse before it compares them.
void Core::ReleaseWindowsOf(Held& held, const ProcessId& process) {
  for (WindowSlot& w : Look(held).windows) {
    if (InUse(w) && w.owner == process) w.used = 0;
  }
}

// An empty name marks a message slot as free. The slots are emptied together because
// RegisterMessage stops at the first free one: a gap in the middle would let a name further on be
// registered a second time under another number.
void Core::ForgetMessages(Held& held) {
  for (MessageSlot& m : Look(held).messages) m.name.length = 0;
}

uint32_t Core::FrontWindow(Held& held) {
  for (const WindowSlot& w : Look(held).windows) {
    if (InUse(w) && w.foreground) return w.id;
  }
  return 0;
}

void Core::GiveFrontTo(Held& held, uint32_t id) {
  // The flag is written in every slot, so the window that had the front loses it in the same pass.
  // An id that no window has leaves none in front, and FrontWindow then gives 0.
  for (WindowSlot& w : Look(held).windows) w.foreground = InUse(w) && w.id == id ? 1 : 0;
}

std::vector<KernelWindow> Core::ListWindows(Held& held) {
  Area& area = Look(held);
  Sweep(held);
  std::vector<KernelWindow> windows;
  for (const WindowSlot& w : area.windows) {
    if (!InUse(w)) continue;
    windows.push_back({w.id, w.owner, std::u16string(w.className.Get()), std::u16string(w.title.Get()),
                       w.foreground != 0, w.serves != 0});
  }
  return windows;
}

}  // namespace kernel

// ---- Registered messages -------------------------------------------------------------------

uint32_t Kernel::RegisterMessage(std::u16string_view name) {
  Held held(Lock());
  Area& area = core_.Look(held);
  for (int i = 0; i < kernel::kMessages; ++i) {
    kernel::MessageSlot& m = area.messages[i];
    // Slots fill from the front, so reaching a free one shows that the name is not registered yet.
    // The number is the slot's position: the third name gets kFirstMessage + 2. A full table gives
    // 0.
    if (!core_.InUse(m)) {
      if (!m.name.Set(name)) return 0;
      return kernel::kFirstMessage + static_cast<uint32_t>(i);
    }
    // A name is compared without regard to case, as the window manager compares its atoms.
    if (SameIgnoringCase(ToUtf8(m.name.Get()), ToUtf8(name))) return kernel::kFirstMessage + static_cast<uint32_t>(i);
  }
  return 0;
}

std::u16string Kernel::MessageName(uint32_t message) {
  if (message < kernel::kFirstMessage || message >= kernel::kFirstMessage + kernel::kMessages) return {};
  Held held(Lock());
  const kernel::MessageSlot& m = core_.Look(held).messages[message - kernel::kFirstMessage];
  return core_.InUse(m) ? std::u16string(m.name.Get()) : std::u16string();
}

// ---- Top-level windows ---------------------------------------------------------------------

uint32_t Kernel::AddWindow(std::u16string_view className, std::u16string_view title, bool servesMessages) {
  Held held(Lock());
  Area& area = core_.Look(held);
  // Checked before a slot is touched, which is why the results of the two Set calls below are not
  // looked at.
  if (className.size() > kernel::kClassNameUnits || title.size() > kernel::kTitleUnits) return 0;
  for (WindowSlot& w : area.windows) {
    if (core_.InUse(w)) continue;
    WindowSlot made{};
    made.className.Set(className);
    made.title.Set(title);
    made.used = 1;
    // The id comes from a counter and not from the slot's position, so a sender still holding the
    // id of a removed window does not reach the window that took over its slot.
    made.id = ++area.nextWindow;
    made.owner = SelfProcess();
    made.serves = servesMessages ? 1 : 0;
    kernel::Fill(w, made);
    Notify(held);
    return w.id;
  }
  return 0;
}

void Kernel::RemoveWindow(uint32_t id) {
  Held held(Lock());
  if (WindowSlot* window = kernel::WindowOf(core_, core_.Look(held), id)) window->used = 0;
  // Wakes a sender or server waiting on this window; their conditions also hold once the window is
  // gone.
  Notify(held);
}

bool Kernel::SetWindowTitle(uint32_t id, std::u16string_view title) {
  Held held(Lock());
  WindowSlot* window = kernel::WindowOf(core_, core_.Look(held), id);
  return window && window->title.Set(title);
}

void Kernel::BringToFront(uint32_t id) {
  Held held(Lock());
  if (core_.FrontWindow(held) == id) return;
  core_.GiveFrontTo(held, id);
  Notify(held);
}

uint32_t Kernel::FrontWindow() {
  Held held(Lock());
  return core_.FrontWindow(held);
}

bool Kernel::AwaitFrontOtherThan(uint32_t known, std::optional<DeviceTime> deadline) {
  Held held(Lock());
  return Await(held, deadline, [&] { return core_.FrontWindow(held) != known; });
}

std::vector<KernelWindow> Kernel::Windows() {
  Held held(Lock());
  return core_.ListWindows(held);
}

std::optional<intptr_t> Kernel::SendToWindow(uint32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Held held(Lock());
  // Looked up afresh at every look: the window may go with its program meanwhile.
  const auto window = [&] { return kernel::WindowOf(core_, core_.Look(held), id); };
  const auto mailIs = [&](kernel::MailState state) {
    const WindowSlot* w = window();
    // A missing window counts as a match, or a sender would wait without end for a mailbox that no
    // longer exists.
    return !w || w->mail.state == state;
  };
  // A window that does not serve is refused at once, because the waits below have no deadline.
  if (const WindowSlot* target = window(); !target || !target->serves) return std::nullopt;
  // Senders take turns at the window's one mailbox.
  Await(held, std::nullopt, [&] { return mailIs(kernel::kMailEmpty); });
  WindowSlot* target = window();
  if (!target) return std::nullopt;
  const uint64_t ticket = ++core_.Look(held).nextSerial;
  // The mail is whole before it is sent: a sender killed on the way leaves the mailbox empty.
  target->mail = kernel::Mailbox{kernel::kMailEmpty, message, wParam, lParam, 0, ticket, core_.NumberOwnStart(held)};
  kernel::Shared(target->mail.state).store(kernel::kMailSent, std::memory_order_release);
  Notify(held);
  Await(held, std::nullopt, [&] {
    const WindowSlot* w = window();
    // The ticket ties the answer to this very message, so an answer to another sender's mail does
    // not end the wait.
    return !w || (w->mail.state == kernel::kMailAnswered && w->mail.ticket == ticket);
  });
  if (!(target = window())) return std::nullopt;
  const auto answer = static_cast<intptr_t>(target->mail.result);
  // The sender empties the mailbox, not the server: the next sender may overwrite the mail from
  // here on, so the result must be read first.
  target->mail.state = kernel::kMailEmpty;
  Notify(held);
  return answer;
}

void Kernel::ServeWindow(uint32_t id, const std::function<intptr_t(uint32_t, uintptr_t, intptr_t)>& procedure,
                         const std::function<bool()>& stop) {
  Held held(Lock());
  const auto window = [&] { return kernel::WindowOf(core_, core_.Look(held), id); };
  for (;;) {
    Await(held, std::nullopt, [&] {
      const WindowSlot* w = window();
      return stop() || !w || w->mail.state == kernel::kMailSent;
    });
    WindowSlot* served = window();
    if (stop() || !served) return;
    const kernel::Mailbox request = served->mail;
    sender_ = kernel::ProgramNumbered(core_, core_.Look(held), request.sender);
    // The request was copied and the sender looked up under the lock. It is given up while the
    // procedure runs, so that the procedure can call the kernel itself.
    held.Release();
    const intptr_t answer = procedure(request.message, request.wParam, request.lParam);
    held.Take();
    sender_.reset();
    // The window may have been removed while the lock was free. Its sender then gets nullopt.
    if (!(served = window())) return;
    served->mail.result = answer;
    served->mail.state = kernel::kMailAnswered;
    Notify(held);
  }
}

std::vector<KernelWindow> Console::Windows() {
  Held held(Lock());
  core_.LookEverywhere(held);
  return core_.ListWindows(held);
}

}  // namespace device
