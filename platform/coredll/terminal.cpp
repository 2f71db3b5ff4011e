// coredll: the person at the terminal, through ncurses: the screen's modes, keys, mouse, colours
// and wide characters. Every press becomes an Action for the dialog manager or the message box.
#include "terminal.h"

#include <langinfo.h>
#include <ncurses.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coredll.h"
#include "cursors.h"
#include "handles.h"

namespace coredll {
namespace {

using screen::kColumns;
using screen::kRows;
using screen::Look;

constexpr int kEscape = 27;
constexpr short kBarColours = 1;
// Esc alone is a key of its own here; a terminal sends the rest of a sequence faster than this.
constexpr int kEscapeDelayMs = 25;
// The longest wait for a key: the device's clock may be set or sped up by another command.
constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set while the screen holds the terminal; the signal handlers read it.
volatile std::sig_atomic_t screenUp = 0;
bool colours = false;
std::optional<TerminalUser> person;

bool LocaleIsUtf8() { return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0; }

// Only the character type is taken from the environment: the platform formats and parses its
// numbers in the C locale whatever the terminal's language.
bool UseUtf8() {
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return true;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return LocaleIsUtf8();
}

// ncurses' own handlers do the same: endwin from the handler, as the terminal must come back
// before the program goes. SA_RESETHAND has made the signal's action the default again.
void EndBySignal(int signal) {
  ReleaseTerminal();
  std::raise(signal);
}

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is the sign bit of the int
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

// A key that the terminal's description names, such as kDN3 for Alt and the down arrow; 0 for
// one that it does not describe.
int NamedKey(const char* capability) {
  const char* sequence = tigetstr(capability);
  // tigetstr answers (char*)-1 for a capability that is not a string.
  if (sequence == nullptr || reinterpret_cast<std::intptr_t>(sequence) == -1) return 0;
  return std::max(0, key_defined(sequence));
}

void StartColours() {
  if (!has_colors() || start_color() == ERR) return;
  use_default_colors();
  colours = init_pair(kBarColours, COLOR_WHITE, COLOR_BLUE) != ERR;
}

void SetLook(Look look) {
  switch (look) {
    case Look::Plain:
      attr_set(A_NORMAL, 0, nullptr);
      return;
    case Look::Bar:
      if (colours) {
        attr_set(A_BOLD, kBarColours, nullptr);
      } else {
        attr_set(A_REVERSE, 0, nullptr);
      }
      return;
    case Look::Focus:
      attr_set(A_REVERSE, 0, nullptr);
      return;
    case Look::Emphasis:
      attr_set(A_BOLD, 0, nullptr);
      return;
  }
}

void WriteAt(int row, int column, const std::wstring& text) { mvaddwstr(row, column, text.c_str()); }

// Each row goes out in runs of one look; the right half of a wide character is its own.
void Paint(const screen::Frame& frame, int top, int left) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns;) {
      const Look look = frame.At(row, column).look;
      const int start = column;
      std::wstring run;
      for (; column < kColumns && frame.At(row, column).look == look; ++column) {
        const screen::Cell& cell = frame.At(row, column);
        if (!cell.covered) run += static_cast<wchar_t>(cell.character);
      }
      SetLook(look);
      WriteAt(top + row, left + start, run);
    }
  }
  SetLook(Look::Plain);
}

// The phone's edge, where the terminal has room around the screen.
void PaintBezel(int top, int left) {
  const std::wstring rule(static_cast<size_t>(kColumns), L'─');
  WriteAt(top - 1, left - 1, L"┌" + rule + L"┐");
  for (int row = 0; row < kRows; ++row) {
    WriteAt(top + row, left - 1, L"│");
    WriteAt(top + row, left + kColumns, L"│");
  }
  WriteAt(top + kRows, left - 1, L"└" + rule + L"┘");
}

// One centred line where it fits; else its two halves, each cut to the terminal's width.
void PaintTooSmall(int rows, int columns) {
  const std::wstring first = L"The terminal is too small:";
  const std::wstring second = std::to_wstring(kColumns) + L" x " + std::to_wstring(kRows) + L" needed";
  std::vector<std::wstring> lines{first + L" " + second};
  if (static_cast<int>(lines.front().size()) > columns) lines = {first, second};
  const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size());
    mvaddnwstr(top + static_cast<int>(i), std::max(0, (columns - width) / 2), lines[i].c_str(), columns);
  }
}

// How long to wait for a key before the next timer is due, in host milliseconds.
int WaitMilliseconds() {
  const auto due = NextTimerDue();
  if (!due) return static_cast<int>(kLongestWait.count());
  const device::DeviceTime now = device::Program::CurrentImage().Now();
  if (*due <= now) return 0;
  const auto real = std::chrono::ceil<std::chrono::milliseconds>(RealDurationOf(*due - now));
  return static_cast<int>(std::min<std::chrono::milliseconds>(real, kLongestWait).count());
}

Action Make(Action::Kind kind, int id = 0, int index = 0) {
  Action action;
  action.kind = kind;
  action.id = id;
  action.index = index;
  return action;
}

Action Answer(Action::Reply reply) {
  Action action = Make(Action::Kind::Answer);
  action.reply = reply;
  return action;
}

// A terminal that the screen can be drawn on places its cursor anywhere; one that cannot (TERM=dumb,
// a printing terminal) would show the screen as one long line. Such a terminal is given up here,
// before anything is drawn, and the screen made current when it can be driven.
bool CanPlaceCursor(SCREEN* terminal) {
  set_term(terminal);
  const char* place = tigetstr("cup");
  if (place != nullptr && place != reinterpret_cast<char*>(-1)) return true;
  endwin();
  delscreen(terminal);
  return false;
}

bool IsEnter(int code, bool function) { return function ? code == KEY_ENTER : code == '\n' || code == '\r'; }

}  // namespace

TerminalUser* TerminalUser::Open() {
  if (!UseUtf8()) device::Complain("the terminal's locale is not UTF-8, and C.UTF-8 is missing: text may show wrong");
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (!terminal || !CanPlaceCursor(terminal)) {
    const char* type = std::getenv("TERM");
    device::Complain(std::string("the terminal \"") + (type ? type : "") + "\" cannot be driven" +
                     (terminal ? " (it cannot place its cursor)" : "") + "; actions are read from it a line at a time");
    return nullptr;
  }
  screenUp = 1;
  CatchEndingSignals();
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  set_escdelay(kEscapeDelayMs);
  mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
  mouseinterval(0);
  StartColours();
  person.emplace(ExtraKeys{NamedKey("kDN3"), NamedKey("kUP3")});
  WatchCursor([] {
    if (screenUp) person->Draw();
  });
  return &*person;
}

Action TerminalUser::NextAction() {
  for (;;) {
    RunDueTimers();
    Draw();
    timeout(WaitMilliseconds());
    wint_t input = 0;
    const int got = get_wch(&input);
    if (got == ERR) continue;
    if (auto action = OnKey({static_cast<int>(input), got == KEY_CODE_YES})) return *action;
  }
}

void TerminalUser::Draw() {
  erase();
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  if (rows < kRows || columns < kColumns) {
    shown_.reset();
    PaintTooSmall(rows, columns);
    refresh();
    return;
  }
  screen::View view;
  if (const Window* dialog = ActiveDialog()) {
    Follow(*dialog);
    view.dialog = dialog;
    view.focus = focus_;
    view.dropDown = dropDown_;
  }
  view.box = OpenMessageBox();
  view.waiting = WaitCursorShown();
  shown_ = screen::Compose(view);
  top_ = (rows - kRows) / 2;
  left_ = (columns - kColumns) / 2;
  if (rows >= kRows + 2 && columns >= kColumns + 2) PaintBezel(top_, left_);
  Paint(*shown_, top_, left_);
  refresh();
}

void TerminalUser::Follow(const Window& dialog) {
  const auto stops = screen::TabStops(dialog);
  if (dialog_ != &dialog) {
    dialog_ = &dialog;
    focus_ = nullptr;
    dropDown_.reset();
  }
  if (std::find(stops.begin(), stops.end(), focus_) == stops.end()) focus_ = stops.empty() ? nullptr : stops.front();
  if (dropDown_) {
    const bool present = std::any_of(dialog.Children().begin(), dialog.Children().end(),
                                     [&](const auto& child) { return child.get() == dropDown_->list; });
    if (!present) {
      dropDown_.reset();
    } else if (const size_t count = dropDown_->list->Items().size(); dropDown_->highlight >= count) {
      dropDown_->highlight = count == 0 ? 0 : count - 1;
    }
  }
}

std::optional<Action> TerminalUser::OnKey(const Key& key) {
  if (key.function && key.code == KEY_MOUSE) {
    MEVENT event{};
    if (getmouse(&event) != OK || !(event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) return std::nullopt;
    return OnClick(event.y - top_, event.x - left_);
  }
  if (const MessageBox* box = OpenMessageBox()) return OnBoxKey(*box, key);
  const Window* dialog = ActiveDialog();
  if (!dialog) return std::nullopt;
  // Draw follows the dialog only when the screen fits the terminal.
  Follow(*dialog);
  if (dropDown_) return OnListKey(key);
  return OnDialogKey(*dialog, key);
}

// Enter takes the default button, the first; Esc the box's way out: no, or OK.
std::optional<Action> TerminalUser::OnBoxKey(const MessageBox& box, const Key& key) {
  const bool question = box.buttons == MB_YESNO;
  const bool enter = IsEnter(key.code, key.function) || (!key.function && key.code == ' ');
  if (enter) return Answer(question ? Action::Reply::Yes : Action::Reply::Ok);
  if (key.function) return std::nullopt;
  if (key.code == kEscape) return Answer(question ? Action::Reply::No : Action::Reply::Ok);
  if (question && (key.code == 'y' || key.code == 'Y')) return Answer(Action::Reply::Yes);
  if (question && (key.code == 'n' || key.code == 'N')) return Answer(Action::Reply::No);
  return std::nullopt;
}

std::optional<Action> TerminalUser::OnListKey(const Key& key) {
  const ComboBox& list = *dropDown_->list;
  const long page = std::max(1, screen::DropDownRows(list));
  if (IsEnter(key.code, key.function)) {
    const size_t picked = dropDown_->highlight;
    dropDown_.reset();
    if (picked >= list.Items().size()) return std::nullopt;
    return Make(Action::Kind::Select, list.Id(), static_cast<int>(picked));
  }
  if (!key.function) {
    if (key.code == kEscape) dropDown_.reset();
    if (key.code == '\t') {
      dropDown_.reset();
      MoveFocus(*dialog_, 1);
    }
    return std::nullopt;
  }
  switch (key.code) {
    case KEY_UP:
      MoveHighlight(-1);
      break;
    case KEY_DOWN:
      MoveHighlight(1);
      break;
    case KEY_PPAGE:
      MoveHighlight(-page);
      break;
    case KEY_NPAGE:
      MoveHighlight(page);
      break;
    case KEY_HOME:
      dropDown_->highlight = 0;
      break;
    case KEY_END:
      MoveHighlight(static_cast<long>(list.Items().size()));
      break;
    case KEY_BTAB:
      dropDown_.reset();
      MoveFocus(*dialog_, -1);
      break;
    default:
      if (key.code == KEY_F(4) || (keys_.altUp != 0 && key.code == keys_.altUp)) dropDown_.reset();
      break;
  }
  return std::nullopt;
}

std::optional<Action> TerminalUser::OnDialogKey(const Window& dialog, const Key& key) {
  if (!key.function) {
    if (key.code == '\t') MoveFocus(dialog, 1);
    if ((key.code == '\n' || key.code == '\r' || key.code == ' ') && focus_) return Press(*focus_);
    return std::nullopt;
  }
  if (key.code == KEY_BTAB) MoveFocus(dialog, -1);
  if (key.code == KEY_ENTER && focus_) return Press(*focus_);
  // The phone's two soft keys: the left one and the right one.
  if (key.code == KEY_F(1)) return SoftKey(dialog, 0);
  if (key.code == KEY_F(2)) return SoftKey(dialog, 1);
  const auto* list = dynamic_cast<const ComboBox*>(focus_);
  if (!list) return std::nullopt;
  if (key.code == KEY_F(4) || (keys_.altDown != 0 && key.code == keys_.altDown)) return Press(*list);
  // Up and down on a closed list pick its neighbouring item, as the phone's list does.
  const auto selection = list->Selection();
  const size_t count = list->Items().size();
  if (key.code == KEY_DOWN && count > 0 && (!selection || *selection + 1 < count)) {
    return Make(Action::Kind::Select, list->Id(), selection ? static_cast<int>(*selection + 1) : 0);
  }
  if (key.code == KEY_UP && selection && *selection > 0 && *selection < count) {
    return Make(Action::Kind::Select, list->Id(), static_cast<int>(*selection - 1));
  }
  return std::nullopt;
}

// A tap on a control takes the focus to it, where it can go, and presses it.
std::optional<Action> TerminalUser::OnClick(int row, int column) {
  const Window* dialog = ActiveDialog();
  // A screen that was shown has followed the dialog.
  if (!shown_) return std::nullopt;
  const auto target = shown_->TargetAt(row, column);
  const bool listOpen = dropDown_.has_value();
  if (!OpenMessageBox()) dropDown_.reset();
  if (!target) return std::nullopt;
  switch (target->kind) {
    case screen::Target::Kind::BoxButton:
      return Answer(target->reply);
    case screen::Target::Kind::ListItem:
      return Make(Action::Kind::Select, target->control->Id(), static_cast<int>(target->index));
    case screen::Target::Kind::SoftKey:
      return dialog ? SoftKey(*dialog, target->index) : std::nullopt;
    case screen::Target::Kind::Control:
      break;
  }
  if (!dialog) return std::nullopt;
  const auto stops = screen::TabStops(*dialog);
  if (std::find(stops.begin(), stops.end(), target->control) != stops.end()) focus_ = target->control;
  // A tap on the closed box of the list that is open closes it.
  if (listOpen && dynamic_cast<const ComboBox*>(target->control)) return std::nullopt;
  return Press(*target->control);
}

std::optional<Action> TerminalUser::Press(const Window& control) {
  if (const auto* button = dynamic_cast<const Button*>(&control)) {
    switch (button->ButtonKind()) {
      case Button::Kind::Push:
        return Make(Action::Kind::Click, control.Id());
      case Button::Kind::AutoCheckBox:
        return Make(Action::Kind::Toggle, control.Id());
      case Button::Kind::GroupBox:
        return std::nullopt;
    }
  }
  // The list's selection is one of its items, so the highlight needs no bounding.
  if (const auto* list = dynamic_cast<const ComboBox*>(&control)) {
    dropDown_ = screen::DropDown{list, list->Selection().value_or(0)};
  }
  return std::nullopt;
}

void TerminalUser::MoveFocus(const Window& dialog, int step) {
  const auto stops = screen::TabStops(dialog);
  if (stops.empty()) return;
  const auto at = std::find(stops.begin(), stops.end(), focus_);
  const long count = static_cast<long>(stops.size());
  const long from = at == stops.end() ? 0 : at - stops.begin();
  focus_ = stops[static_cast<size_t>(((from + step) % count + count) % count)];
}

void TerminalUser::MoveHighlight(long step) {
  const long count = static_cast<long>(dropDown_->list->Items().size());
  if (count == 0) return;
  const long moved = std::clamp(static_cast<long>(dropDown_->highlight) + step, 0L, count - 1);
  dropDown_->highlight = static_cast<size_t>(moved);
}

std::optional<Action> TerminalUser::SoftKey(const Window& dialog, size_t place) const {
  const auto commands = dialog.Commands();
  if (place >= commands.size()) return std::nullopt;
  return Make(Action::Kind::Menu, commands[place].id);
}

void ReleaseTerminal() {
  if (!screenUp) return;
  screenUp = 0;
  endwin();
}

}  // namespace coredll
