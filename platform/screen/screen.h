// The phone's screen as the host shows it, to a person at a terminal: a library of its own, whose
// code a program runs only when its user is that person. The program hands it a plain view of
// what is up and takes back the person's actions, the same actions that a script gives; the
// screen knows nothing of how the program keeps its windows, nor of the phone's interface: the
// view is in the screen's own words. Its namespace is `display`, as ncurses, which draws it, has
// taken the name `screen`.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace display {

// ---- What is up -------------------------------------------------------------------------------

// A control's place in its dialog, in dialog units.
struct Placement {
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
};

struct Control {
  enum class Kind { Static, PushButton, CheckBox, GroupBox, ComboBox };
  Kind kind = Kind::Static;
  int id = 0;
  bool visible = false;
  bool disabled = false;
  enum class Align { Left, Center, Right };
  Align align = Align::Left;  // where a static's text stands in its lines
  Placement placement;
  std::u16string text;
  bool checked = false;  // a check box's
  // A combo box's items in list order, read one at a time where the screen shows them: a list
  // may hold a million. `item` answers for an index below `itemCount` while the view stands.
  size_t itemCount = 0;
  std::function<std::u16string_view(size_t)> item;
  std::optional<size_t> selection;
};

// A button of the menu bar, which the screen shows as a soft key.
struct SoftKey {
  int command = 0;
  std::u16string text;
};

struct Dialog {
  const void* identity = nullptr;  // the same for as long as this dialog is up, and only for it
  std::u16string title;
  std::vector<Control> controls;  // in template order, which is also the tab order
  std::vector<SoftKey> softKeys;  // left to right
  std::optional<size_t> focus;    // the control with the keyboard focus, by its place
};

struct MessageBox {
  std::u16string text;
  std::u16string caption;
  enum class Buttons { Ok, OkCancel, YesNo };
  Buttons buttons = Buttons::Ok;
  enum class Icon { None, Error, Question, Warning, Information };
  Icon icon = Icon::None;
  // A box with an owner takes every tap and key; one without leaves the dialog's controls to
  // taps around it.
  bool owned = true;
};

struct View {
  std::optional<Dialog> dialog;
  std::optional<MessageBox> box;  // drawn over the dialog
  bool waiting = false;           // the program shows the wait cursor
};

// ---- What the person does ---------------------------------------------------------------------

struct Action {
  // Tab moves the program's focus to the next control with a tab stop, or the one before.
  enum class Kind { Click, Menu, Toggle, Select, Answer, Tab };
  Kind kind = Kind::Click;
  int id = 0;     // a control's identifier, or a soft key's command
  int index = 0;  // the item that Select picks; 1 or -1 for Tab
  enum class Reply { Yes, No, Ok, Cancel } reply = Reply::Ok;
  // A tap on the control, which takes the focus to it; else a key on the control with the focus.
  bool tapped = false;
};

// ---- The program and its terminal -------------------------------------------------------------

// What the screen asks of the program it draws for, always on the program's thread.
class Host {
 public:
  virtual View Current() const = 0;
  // Runs the program's timers that have come due; they may change what is up.
  virtual void RunDueTimers() = 0;
  // How long, in host time, until the next timer comes due; nullopt while none is set.
  virtual std::optional<std::chrono::milliseconds> UntilNextTimer() const = 0;
  // A message that the screen cannot go on as asked, for the program's standard error.
  virtual void Complain(std::string_view text) const = 0;

 protected:
  ~Host() = default;
};

class Terminal {
 public:
  // The person's next action. Until one comes, the host's timers run as they come due, and
  // the screen shows what they change. A person's input never ends.
  virtual Action NextAction() = 0;
  // Draws the screen as the host's view stands now; nothing once the terminal is given back.
  virtual void Draw() = 0;
  // Gives the terminal back as it was found, once; the signals that end the program do it too.
  virtual void Release() = 0;

 protected:
  ~Terminal() = default;
};

// Takes over the terminal on standard input and output for the host, which outlives it; the
// library's one entry. nullptr, after a complaint to the host, when the terminal cannot be
// driven; the program then reads actions a line at a time.
Terminal* OpenTerminal(Host& host);

}  // namespace display
