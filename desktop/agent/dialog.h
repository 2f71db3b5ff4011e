// The program's dialog under Wine as its user drives it: each action done by the program on
// Wine's windows, and `show` from what Wine's windows hold.
#pragma once

#include <vector>

#include "aygshell/menubar.h"
#include "channel/wire.h"
#include "coredll/driven_dialog.h"

namespace agent {

class WineDialog final : public coredll::UserDialog {
 public:
  // The dialog of the program at the other end of `program`, with its menu bar, which the device
  // keeps (nullptr: it has none).
  WineDialog(channel::Link& program, const std::vector<aygshell::BarButton>* bar) : program_(program), bar_(bar) {}

  // Wine's window manager brings the dialog forward as the action reaches it.
  Outcome Approach() override { return Outcome::Done; }
  Outcome Click(int id, bool tapped) override { return Act(channel::Act::Click, id, 0, tapped); }
  Outcome Toggle(int id, bool tapped) override { return Act(channel::Act::Toggle, id, 0, tapped); }
  Outcome Select(int id, int index, bool tapped) override { return Act(channel::Act::Select, id, index, tapped); }
  Outcome Command(int id) override;
  // No key reaches the dialog here: a script has none, and a person at the display presses them
  // on Wine's own windows.
  void Tab(int) override {}
  void Close() override { Act(channel::Act::Close); }
  void End() override { Act(channel::Act::End); }
  bool Ended() const override { return ended_; }
  std::vector<std::string> ShowLines() const override;

 private:
  Outcome Act(channel::Act act, int id = 0, int index = 0, bool tapped = false);

  channel::Link& program_;
  const std::vector<aygshell::BarButton>* bar_;
  bool ended_ = false;
};

}  // namespace agent
