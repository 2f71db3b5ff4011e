// screen: the person at the terminal, through ncurses: the screen's modes, keys, mouse, colours
// and wide characters. Every press becomes an Action for the program's dialog or message box.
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

namespace display {
namespace {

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
// The one person that a program's terminal has; it lives as long as the program.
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

// Gives the terminal back as it was found, if the screen holds it, and does nothing otherwise:
// before the program ends, and from the signals that end it.
void ReleaseTerminal() {
  if (!screenUp) return;
  screenUp = 0;
  endwin();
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
void Paint(const Frame& frame, int top, int left) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns;) {
      const Look look = frame.At(row, column).look;
      const int start = column;
      std::wstring run;
      for (; column < kColumns && frame.At(row, column).look == look; ++column) {
        const Cell& cell = frame.At(row, column);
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

// How long to wait for a key before the host's next timer is due, in milliseconds.
int WaitMilliseconds(const Host& host) {
  const auto due = host.UntilNextTimer();
  return static_cast<int>(std::min(due.value_or(kLongestWait), kLongestWait).count());
}

Action Make(Action::Kind kind, int id = 0, int index = 0, bool tapped = false) {
  Action action;
  action.kind = kind;
  action.id = id;
  action.index = index;
  action.tapped = tapped;
  return action;
}

// The program moves its focus to the next control with a tab stop, or to the one before.
Action Tab(int step) { return Make(Action::Kind::Tab, 0, step); }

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

// The one function that decides whether the terminal is the screen: nullptr, after saying why,
// when it cannot be driven.
TerminalUser* Open(Host& host) {
  if (!UseUtf8()) host.Complain("the terminal's locale is not UTF-8, and C.UTF-8 is missing: text may show wrong");
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (!terminal || !CanPlaceCursor(terminal)) {
    const char* type = std::getenv("TERM");
    host.Complain(std::string("the terminal \"") + (type ? type : "") + "\" cannot be driven" +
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
  person.emplace(host, TerminalUser::ExtraKeys{NamedKey("kDN3"), NamedKey("kUP3")});
  return &*person;
}

}  // namespace

Action TerminalUser::NextAction() {
  for (;;) {
    host_.RunDueTimers();
    Draw();
    timeout(WaitMilliseconds(host_));
    wint_t input = 0;
    const int got = get_wch(&input);
    if (got == ERR) continue;
    if (auto action = OnKey({static_cast<int>(input), got == KEY_CODE_YES})) return *action;
  }
}

void TerminalUser::Draw() {
  if (!screenUp) return;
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
  const View view = host_.Current();
  if (view.dialog) Follow(*view.dialog);
  shown_ = Compose(view, pointing_);
  top_ = (rows - kRows) / 2;
  left_ = (columns - kColumns) / 2;
  if (rows >= kRows + 2 && columns >= kColumns + 2) PaintBezel(top_, left_);
  Paint(*shown_, top_, left_);
  refresh();
}

void TerminalUser::Release() { ReleaseTerminal(); }

void TerminalUser::Follow(const Dialog& dialog) {
  if (dialog_ != dialog.identity) {
    dialog_ = dialog.identity;
    pointing_ = {};
  }
  auto& dropDown = pointing_.dropDown;
  if (!dropDown) return;
  if (dropDown->list >= dialog.controls.size() || dialog.controls[dropDown->list].kind != Control::Kind::ComboBox) {
    dropDown.reset();
  } else if (const size_t count = dialog.controls[dropDown->list].itemCount; dropDown->highlight >= count) {
    dropDown->highlight = count == 0 ? 0 : count - 1;
  }
}

std::optional<Action> TerminalUser::OnKey(const Key& key) {
  if (key.function && key.code == KEY_MOUSE) {
    MEVENT event{};
    if (getmouse(&event) != OK || !(event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) return std::nullopt;
    return OnClick(event.y - top_, event.x - left_);
  }
  const View view = host_.Current();
  if (view.box) return OnBoxKey(*view.box, key);
  if (!view.dialog) return std::nullopt;
  // Draw follows the dialog only when the screen fits the terminal.
  Follow(*view.dialog);
  if (pointing_.dropDown) return OnListKey(*view.dialog, key);
  return OnDialogKey(*view.dialog, key);
}

// Enter takes the default button, the first; Esc the box's way out: no, Cancel, or OK.
std::optional<Action> TerminalUser::OnBoxKey(const MessageBox& box, const Key& key) {
  const bool question = box.buttons == MessageBox::Buttons::YesNo;
  const bool enter = IsEnter(key.code, key.function) || (!key.function && key.code == ' ');
  if (enter) return Answer(question ? Action::Reply::Yes : Action::Reply::Ok);
  if (key.function) return std::nullopt;
  if (key.code == kEscape) {
    if (question) return Answer(Action::Reply::No);
    return Answer(box.buttons == MessageBox::Buttons::OkCancel ? Action::Reply::Cancel : Action::Reply::Ok);
  }
  if (question && (key.code == 'y' || key.code == 'Y')) return Answer(Action::Reply::Yes);
  if (question && (key.code == 'n' || key.code == 'N')) return Answer(Action::Reply::No);
  return std::nullopt;
}

std::optional<Action> TerminalUser::OnListKey(const Dialog& dialog, const Key& key) {
  auto& dropDown = pointing_.dropDown;
  const Control& list = dialog.controls[dropDown->list];
  const long page = std::max(1, DropDownRows(list));
  if (IsEnter(key.code, key.function)) {
    const size_t picked = dropDown->highlight;
    dropDown.reset();
    if (picked >= list.itemCount) return std::nullopt;
    return Make(Action::Kind::Select, list.id, static_cast<int>(picked));
  }
  if (!key.function) {
    if (key.code == kEscape) dropDown.reset();
    if (key.code == '\t') {
      dropDown.reset();
      return Tab(1);
    }
    return std::nullopt;
  }
  switch (key.code) {
    case KEY_UP:
      MoveHighlight(dialog, -1);
      break;
    case KEY_DOWN:
      MoveHighlight(dialog, 1);
      break;
    case KEY_PPAGE:
      MoveHighlight(dialog, -page);
      break;
    case KEY_NPAGE:
      MoveHighlight(dialog, page);
      break;
    case KEY_HOME:
      dropDown->highlight = 0;
      break;
    case KEY_END:
      MoveHighlight(dialog, static_cast<long>(list.itemCount));
      break;
    case KEY_BTAB:
      dropDown.reset();
      return Tab(-1);
    default:
      if (key.code == KEY_F(4) || (keys_.altUp != 0 && key.code == keys_.altUp)) dropDown.reset();
      break;
  }
  return std::nullopt;
}

// The keys act on the control that has the program's focus.
std::optional<Action> TerminalUser::OnDialogKey(const Dialog& dialog, const Key& key) {
  const auto focus = dialog.focus;
  if (!key.function) {
    if (key.code == '\t') return Tab(1);
    if ((key.code == '\n' || key.code == '\r' || key.code == ' ') && focus) return Press(dialog, *focus, false);
    return std::nullopt;
  }
  if (key.code == KEY_BTAB) return Tab(-1);
  if (key.code == KEY_ENTER && focus) return Press(dialog, *focus, false);
  // The phone's two soft keys: the left one and the right one.
  if (key.code == KEY_F(1)) return SoftKeyAction(dialog, 0);
  if (key.code == KEY_F(2)) return SoftKeyAction(dialog, 1);
  if (!focus || dialog.controls[*focus].kind != Control::Kind::ComboBox) return std::nullopt;
  const Control& list = dialog.controls[*focus];
  if (key.code == KEY_F(4) || (keys_.altDown != 0 && key.code == keys_.altDown)) return Press(dialog, *focus, false);
  // Up and down on a closed list pick its neighbouring item, as the phone's list does.
  const auto selection = list.selection;
  const size_t count = list.itemCount;
  if (key.code == KEY_DOWN && count > 0 && (!selection || *selection + 1 < count)) {
    return Make(Action::Kind::Select, list.id, selection ? static_cast<int>(*selection + 1) : 0);
  }
  if (key.code == KEY_UP && selection && *selection > 0 && *selection < count) {
    return Make(Action::Kind::Select, list.id, static_cast<int>(*selection - 1));
  }
  return std::nullopt;
}

// A tap on a control presses it, and the program gives it the focus as it does.
std::optional<Action> TerminalUser::OnClick(int row, int column) {
  // A screen that was shown has followed the dialog.
  if (!shown_) return std::nullopt;
  const View view = host_.Current();
  const auto target = shown_->TargetAt(row, column);
  const bool listOpen = pointing_.dropDown.has_value();
  if (!view.box) pointing_.dropDown.reset();
  if (!target) return std::nullopt;
  if (target->kind == Target::Kind::BoxButton) return Answer(target->reply);
  if (target->kind == Target::Kind::Box) return std::nullopt;
  const auto& dialog = view.dialog;
  if (!dialog || target->control >= dialog->controls.size()) return std::nullopt;
  switch (target->kind) {
    case Target::Kind::ListItem:
      return Make(Action::Kind::Select, dialog->controls[target->control].id, static_cast<int>(target->index), true);
    case Target::Kind::SoftKey:
      return SoftKeyAction(*dialog, target->index);
    case Target::Kind::Control:
    case Target::Kind::BoxButton:
    case Target::Kind::Box:
      break;
  }
  // A tap on the closed box of the list that is open closes it.
  if (listOpen && dialog->controls[target->control].kind == Control::Kind::ComboBox) return std::nullopt;
  return Press(*dialog, target->control, true);
}

std::optional<Action> TerminalUser::Press(const Dialog& dialog, size_t place, bool tapped) {
  const Control& control = dialog.controls[place];
  switch (control.kind) {
    case Control::Kind::PushButton:
      return Make(Action::Kind::Click, control.id, 0, tapped);
    case Control::Kind::CheckBox:
      return Make(Action::Kind::Toggle, control.id, 0, tapped);
    case Control::Kind::ComboBox:
      // The list's selection is one of its items, so the highlight needs no bounding.
      pointing_.dropDown = DropDown{place, control.selection.value_or(0)};
      return std::nullopt;
    case Control::Kind::GroupBox:
    case Control::Kind::Static:
      return std::nullopt;
  }
  return std::nullopt;
}

void TerminalUser::MoveHighlight(const Dialog& dialog, long step) {
  auto& dropDown = *pointing_.dropDown;
  const long count = static_cast<long>(dialog.controls[dropDown.list].itemCount);
  if (count == 0) return;
  const long moved = std::clamp(static_cast<long>(dropDown.highlight) + step, 0L, count - 1);
  dropDown.highlight = static_cast<size_t>(moved);
}

std::optional<Action> TerminalUser::SoftKeyAction(const Dialog& dialog, size_t place) {
  if (place >= dialog.softKeys.size()) return std::nullopt;
  return Make(Action::Kind::Menu, dialog.softKeys[place].command);
}

}  // namespace display

display::Terminal* display::OpenTerminal(Host& host) { return Open(host); }
