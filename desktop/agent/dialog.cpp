// The program's dialog under Wine, driven by the device's user.
#include "dialog.h"

#include <algorithm>
#include <utility>

#include "device.h"

namespace agent {

// Only a command that some button of the menu bar carries reaches the program. With no bar, or no
// button of that id, the answer is NoCommand and the program is not asked.
WineDialog::Outcome WineDialog::Command(int id) {
  const bool offered = bar_ && std::any_of(bar_->begin(), bar_->end(),
                                           [&](const aygshell::BarButton& button) { return button.command == id; });
  return offered ? Act(channel::Act::Command, id) : Outcome::NoCommand;
}

// One round trip to the program: the act and its operands go out in this fixed order, and the
// program's verdict becomes the Outcome. No answer at all means that the program has gone, which
// is thrown rather than returned.
WineDialog::Outcome WineDialog::Act(channel::Act act, int id, int index, bool tapped) {
  channel::Writer question;
  question.U32(static_cast<uint32_t>(act)).I32(id).I32(index).Flag(tapped);
  const auto answer = program_.Call(channel::Kind::Perform, question);
  if (!answer) throw ProgramGone();
  channel::Reader reader(*answer);
  const auto done = static_cast<channel::Done>(reader.U32());
  switch (done) {
    case channel::Done::Done:
      return Outcome::Done;
    // An act that ends the dialog is still a success to the caller; ended_ alone keeps the
    // difference.
    case channel::Done::Ended:
      ended_ = true;
      return Outcome::Done;
    case channel::Done::NoControl:
      return Outcome::NoControl;
    case channel::Done::GroupBox:
      return Outcome::GroupBox;
    case channel::Done::NotCheckBox:
      return Outcome::NotCheckBox;
    case channel::Done::NoItem:
      return Outcome::NoItem;
  }
  // Reached only by a verdict that matches no case above.
  throw BadQuestion(channel::Kind::Perform);
}

std::vector<std::string> WineDialog::ShowLines() const {
  const auto answer = program_.Call(channel::Kind::ShowDialog, {});
  if (!answer) throw ProgramGone();
  channel::Reader reader(*answer);
  std::vector<std::string> lines;
  // Without a dialog to show the list stays empty, without even the bar's line.
  if (!reader.Flag()) return lines;
  // Read in its own statement because the title comes before the focus flag, and C++ leaves the
  // order of a call's arguments open.
  const std::u16string title = reader.Text();
  lines.push_back(coredll::FocusMarked(coredll::DialogLine(title), reader.Flag()));
  const uint32_t count = reader.U32();
  for (uint32_t i = 0; i < count && reader.Good(); ++i) {
    // Every field is read whatever the kind, so that the next control starts at the right place; a
    // push button's checked flag is read and then ignored.
    const auto kind = static_cast<channel::Control>(reader.U32());
    const auto id = static_cast<WORD>(reader.U32());
    const std::u16string text = reader.Text();
    const bool checked = reader.Flag();
    // Each item takes four bytes at least: a count past what a frame holds is no count.
    const uint32_t itemCount = reader.U32();
    if (itemCount > channel::kLongestFrame / 4) throw BadQuestion(channel::Kind::ShowDialog);
    std::vector<std::u16string> items(itemCount);
    for (auto& item : items) item = reader.Text();
    const int32_t selection = reader.I32();
    const bool focus = reader.Flag();
    switch (kind) {
      case channel::Control::PushButton:
        lines.push_back(coredll::ButtonLine(coredll::ButtonType::Push, id, text, false));
        break;
      case channel::Control::CheckBox:
        lines.push_back(coredll::ButtonLine(coredll::ButtonType::AutoCheckBox, id, text, checked));
        break;
      case channel::Control::GroupBox:
        lines.push_back(coredll::ButtonLine(coredll::ButtonType::GroupBox, id, text, false));
        break;
      case channel::Control::ComboBox:
        // A negative selection means none: -1 gives nullopt, while 0 gives the first item.
        lines.push_back(coredll::ComboBoxLine(
            id, selection >= 0 ? std::optional<size_t>(static_cast<size_t>(selection)) : std::nullopt, items.size(),
            [&](size_t index) -> std::u16string_view { return items[index]; }));
        break;
      case channel::Control::Static:
      case channel::Control::Other:
        lines.push_back(coredll::StaticLine(id, text));
        break;
    }
    lines.back() = coredll::FocusMarked(std::move(lines.back()), focus);
  }
  // The loop also stops early on an answer that can't be read, so the lines gathered count only
  // once this passes.
  if (!reader.Ok()) throw BadQuestion(channel::Kind::ShowDialog);
  if (bar_) lines.push_back(aygshell::MenuBarLine(*bar_));
  return lines;
}

}  // namespace agent
