// Message boxes that wait for the owner: put up by a program that no user drives, shown by
// `status`, and answered through the device, the one in front first.
#include <algorithm>

#include "device/kernel/console.h"
#include "device/kernel/core.h"

namespace device {

using Held = ImageLock::Held;
using kernel::Area;
using kernel::BoxSlot;

namespace {

BoxSlot* BoxOf(kernel::Core& core, Area& area, const Kernel::BoxRef& box) {
  if (box.slot < 0 || box.slot >= kernel::kBoxes) return nullptr;
  BoxSlot& b = area.boxes[box.slot];
  return core.InUse(b) && b.id == box.id ? &b : nullptr;
}

// The box as the device command shows and answers it.
OwnerBox Shown(const BoxSlot& b) {
  return {b.id,
          b.owner,
          b.number,
          std::u16string(b.program.Get()),
          std::u16string(b.caption.Get()),
          std::u16string(b.text.Get()),
          b.yesNo != 0,
          DeviceTime(b.shownAt)};
}

void MarkWaitingForOwner(kernel::Core& core, Held& held, bool waiting) {
  const int process = core.ProcessSlotOf(held, SelfProcess());
  if (process >= 0) core.Look(held).processes[process].waitingForOwner = waiting ? 1 : 0;
}

}  // namespace

void kernel::Core::ReleaseBoxesOf(Held& held, const ProcessId& process) {
  for (BoxSlot& b : Look(held).boxes) {
    if (InUse(b) && b.owner == process) TakeDownBox(held, b);
  }
}

// The boxes stand in front of the window they came up over until a window is brought in front of
// them; the last to go gives the front back to that window, if it still stands.
void kernel::Core::TakeDownBox(Held& held, BoxSlot& box) {
  box.used = 0;
  for (const BoxSlot& b : Look(held).boxes) {
    if (InUse(b)) return;
  }
  if (FrontWindow(held) == 0) GiveFrontTo(held, box.behind);
}

namespace {

// The window that comes in front again once the boxes are down: the one in front now, or the one
// that the boxes up already came over.
uint32_t WindowBehindBoxes(kernel::Core& core, Held& held) {
  if (const uint32_t front = core.FrontWindow(held)) return front;
  for (const BoxSlot& b : core.Look(held).boxes) {
    if (core.InUse(b)) return b.behind;
  }
  return 0;
}

}  // namespace

std::optional<Kernel::BoxRef> Kernel::PutUpBox(const OwnerBox& box) {
  Held held(Lock());
  const auto free = [&]() -> int {
    Area& area = core_.Look(held);
    for (int i = 0; i < kernel::kBoxes; ++i) {
      if (!core_.InUse(area.boxes[i])) return i;
    }
    return -1;
  };
  int slot = free();
  if (slot < 0) {
    core_.Sweep(held);  // room is made by programs that died at their boxes
    slot = free();
  }
  if (slot < 0) return std::nullopt;
  Area& area = core_.Look(held);
  BoxSlot b{};
  b.used = 1;
  b.yesNo = box.yesNo ? 1 : 0;
  b.id = ++area.nextBox;
  b.owner = SelfProcess();
  b.number = core_.NumberOwnStart(held);
  b.shownAt = core_.NowWith(held).count();
  b.program.SetCut(box.program);
  b.caption.SetCut(box.caption);
  b.text.SetCut(box.text);
  b.behind = WindowBehindBoxes(core_, held);
  kernel::Fill(area.boxes[slot], b);
  // The box comes up in front of every window.
  core_.GiveFrontTo(held, 0);
  MarkWaitingForOwner(core_, held, true);
  Notify(held);
  return BoxRef{slot, b.id};
}

int Kernel::AwaitAnswer(const BoxRef& box, const std::function<std::optional<DeviceTime>()>& nextDue,
                        const std::function<void()>& between) {
  Held held(Lock());
  const auto mine = [&] { return BoxOf(core_, core_.Look(held), box); };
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
    answer = up ? up->answer : kernel::kOk;
  }
  if (BoxSlot* b = mine()) core_.TakeDownBox(held, *b);
  MarkWaitingForOwner(core_, held, false);
  Notify(held);
  return answer;
}

std::vector<OwnerBox> Console::Boxes() {
  Held held(Lock());
  Area& area = core_.Survey(held);
  std::vector<OwnerBox> boxes;
  for (const BoxSlot& b : area.boxes) {
    if (core_.InUse(b)) boxes.push_back(Shown(b));
  }
  std::sort(boxes.begin(), boxes.end(), [](const OwnerBox& a, const OwnerBox& b) { return a.id < b.id; });
  return boxes;
}

Console::FrontBoxAnswer Console::AnswerFrontBox(int answer) {
  Held held(Lock());
  Area& area = core_.Look(held);
  core_.Sweep(held);
  BoxSlot* front = nullptr;
  for (BoxSlot& b : area.boxes) {
    if (core_.InUse(b) && b.answer == 0 && (!front || b.id > front->id)) front = &b;
  }
  if (!front) return {};
  if (front->yesNo ? answer != kernel::kYes && answer != kernel::kNo : answer != kernel::kOk) {
    return {std::nullopt, Shown(*front)};
  }
  front->answer = answer;
  Notify(held);
  return {Shown(*front), std::nullopt};
}

}  // namespace device
