// screen: the phone's screen composed as character cells from the view of what is up.
#include "frame.h"

#include <algorithm>
#include <cwchar>

namespace display {
namespace {

// A dialog unit is a quarter of the font's average character width across and an eighth of its
// height down, so one character cell is 4 by 8 units.
constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
constexpr char32_t kReplacement = U'\uFFFD';

// The wait cursor, where the phone shows its wait indicator: at the right of the title bar.
constexpr std::u32string_view kWaitMarker = U"Подождите…";

// Rounds towards minus infinity, where plain division would round towards zero and shift spans
// that start left of or above the origin: -1 by 4 gives -1, and so does -4. The divisor must be
// positive.
int FloorDiv(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

// The cells along one axis that a span of dialog units covers by at least half.
std::pair<int, int> Cover(int start, int extent, int unit) {
  // With 4 units to a cell, a span from 3 of extent 10 gives first = 4 / 4 = 1 and end = 15 / 4 =
  // 3, so cells 1 and 2: it has a single unit of cell 0 and of cell 3, less than half.
  const int half = unit / 2;
  const int first = FloorDiv(start + half - 1, unit);
  const int end = FloorDiv(start + extent + half, unit);
  // A span too thin to cover half a cell still gets one, so that a small control does not vanish.
  return {first, std::max(1, end - first)};
}

// The C library's answer, which depends on the locale in force: 2 for a wide character, 0 for a
// combining mark, -1 for one that cannot be printed.
int CharWidth(char32_t c) { return ::wcwidth(static_cast<wchar_t>(c)); }

// A character the terminal can show: one it cannot print is shown as U+FFFD.
char32_t Shown(char32_t c) { return CharWidth(c) < 0 ? kReplacement : c; }

// The longest front of the text that fits in the columns.
std::u32string_view Truncate(std::u32string_view text, int columns) {
  int used = 0;
  size_t end = 0;
  for (; end < text.size(); ++end) {
    const int width = std::max(0, CharWidth(Shown(text[end])));
    // A mark of no width still passes once the columns are used up, so it stays with the character
    // before it. A negative `columns` stops at the first character and gives an empty text, which
    // DrawGroupBox relies on for narrow boxes.
    if (used + width > columns) break;
    used += width;
  }
  return text.substr(0, end);
}

// Lines of at most `columns`: a line breaks at a newline, else at the last space that lets it
// fit, else inside a word that is wider than a whole line.
std::vector<std::u32string> Wrap(std::u32string_view text, int columns) {
  std::vector<std::u32string> lines;
  if (columns <= 0) return lines;
  for (;;) {
    const size_t newline = text.find(U'\n');
    std::u32string_view paragraph = text.substr(0, newline);
    // The body runs once even for an empty paragraph, so a blank line in the text stays a blank
    // line, and an empty text gives one empty line.
    do {
      std::u32string_view fits = Truncate(paragraph, columns);
      if (fits.size() < paragraph.size()) {
        // "one two" in 5 columns: "one t" fits, its last space is at 3, and the line becomes
        // "one". A space at 0 is no place to break, as it would leave an empty line and take
        // nothing off the paragraph.
        const size_t space = fits.rfind(U' ');
        if (space != std::u32string_view::npos && space > 0) fits = fits.substr(0, space);
        // A wide character does not fit in a single column. Taking it all the same keeps the loop
        // moving; otherwise nothing would be removed and it would never end.
        if (fits.empty()) fits = paragraph.substr(0, 1);
      }
      lines.emplace_back(fits);
      paragraph.remove_prefix(fits.size());
      // The space at the break is dropped, so "two" starts its line without it. Further spaces
      // stay and begin the next line.
      if (!paragraph.empty() && paragraph.front() == U' ') paragraph.remove_prefix(1);
    } while (!paragraph.empty());
    if (newline == std::u32string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// A negative count gives an empty string, so callers can subtract widths without checking the
// result first.
std::u32string Repeat(char32_t c, int count) { return std::u32string(static_cast<size_t>(std::max(0, count)), c); }

// The rows between the title and the menu bar: no control draws onto either.
Rect ClipToDialog(Rect rect) {
  // The end is taken before the start is moved, so rows cut off at the top shorten the rectangle
  // instead of pushing it down.
  const int bottom = std::min(rect.row + rect.rows, kMenuBarRow);
  rect.row = std::max(rect.row, kDialogTop);
  // A control wholly outside the area ends with 0 rows, which DrawControl takes as nothing to
  // draw.
  rect.rows = std::max(0, bottom - rect.row);
  return rect;
}

// Placements count from the dialog's own top left corner. The dialog's left edge is the screen's,
// so the rows alone are shifted.
Rect OnScreen(const Control& control) {
  Rect rect = CellsOf(control.placement);
  rect.row += kDialogTop;
  return rect;
}

// The row that a control's one line of text takes: the middle of its cells.
int MiddleRow(const Rect& rect) { return rect.row + (rect.rows - 1) / 2; }

void DrawStatic(Frame& frame, const Control& control, const Rect& rect) {
  const auto lines = Wrap(Decode(control.text), rect.columns);
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rect.rows; ++i) {
    // In 10 columns, "Hello" leaves 5 to spare: right-aligned it starts at offset 5, centred at 2.
    // The write is then limited to the columns left after the offset, and lines beyond the
    // control's rows are dropped.
    const int spare = rect.columns - Width(lines[i]);
    const int offset = control.align == Control::Align::Right    ? spare
                       : control.align == Control::Align::Center ? spare / 2
                                                                 : 0;
    frame.Write(rect.row + static_cast<int>(i), rect.column + offset, lines[i], Look::Plain, rect.columns - offset);
  }
}

void DrawPushButton(Frame& frame, const Control& control, const Rect& rect, bool focused) {
  if (rect.columns < 2) return;
  const int row = MiddleRow(rect);
  const Look look = focused ? Look::Focus : Look::Plain;
  const std::u32string label(Truncate(Decode(control.text), rect.columns - 2));
  // Filled first, so that the focus look covers the whole width between the brackets and not just
  // the label.
  frame.Fill({row, rect.column, 1, rect.columns}, U' ', look);
  frame.Write(row, rect.column, U"[", look);
  // In 10 columns, "OK" starts at 1 + (8 - 2) / 2 = 4, between the brackets at 0 and 9.
  frame.Write(row, rect.column + 1 + (rect.columns - 2 - Width(label)) / 2, label, look);
  frame.Write(row, rect.column + rect.columns - 1, U"]", look);
}

void DrawCheckBox(Frame& frame, const Control& box, const Rect& rect, bool focused) {
  const std::u32string text = (box.checked ? U"[x] " : U"[ ] ") + Decode(box.text);
  frame.Write(MiddleRow(rect), rect.column, text, focused ? Look::Focus : Look::Plain, rect.columns);
}

void DrawGroupBox(Frame& frame, const Control& control, const Rect& rect) {
  if (rect.columns < 2) return;
  // The 6 columns are the corner and dash at each end and the space on either side of the title. A
  // box narrower than that gets no title.
  const std::u32string title(Truncate(Decode(control.text), rect.columns - 6));
  std::u32string top = U"┌─";
  if (!title.empty()) top += U" " + title + U" ";
  top += Repeat(U'─', rect.columns - 1 - Width(top)) + U"┐";
  frame.Write(rect.row, rect.column, top, Look::Plain, rect.columns);
  if (rect.rows < 2) return;
  // The inside is left as it is, so controls already drawn within the group are not wiped out.
  for (int row = rect.row + 1; row < rect.row + rect.rows - 1; ++row) {
    frame.Write(row, rect.column, U"│", Look::Plain);
    frame.Write(row, rect.column + rect.columns - 1, U"│", Look::Plain);
  }
  frame.Write(rect.row + rect.rows - 1, rect.column, U"└" + Repeat(U'─', rect.columns - 2) + U"┘", Look::Plain);
}

// The closed box takes the first row of the combo box's cells; the rest of them are its list's.
void DrawComboBox(Frame& frame, const Control& list, const Rect& rect, bool focused) {
  // The brackets and the arrow take three columns. At exactly three, the item gets none.
  if (rect.columns < 3) return;
  const Look look = focused ? Look::Focus : Look::Plain;
  std::u32string item;
  // With no selection, or one past the last item, the box is drawn empty and the list is not asked
  // for an item.
  if (list.selection && *list.selection < list.itemCount) item = Decode(list.item(*list.selection));
  frame.Write(rect.row, rect.column, U"[", Look::Plain);
  frame.Fill({rect.row, rect.column + 1, 1, rect.columns - 2}, U' ', look);
  frame.Write(rect.row, rect.column + 1, item, look, rect.columns - 3);
  frame.Write(rect.row, rect.column + rect.columns - 2, U"▼", look);
  frame.Write(rect.row, rect.column + rect.columns - 1, U"]", Look::Plain);
}

// The list hangs below the closed box and is drawn over whatever is there. `dropDown.list` must be
// a valid place in the dialog's controls.
void DrawDropDown(Frame& frame, const Dialog& dialog, const DropDown& dropDown) {
  const Control& list = dialog.controls[dropDown.list];
  const Rect box = OnScreen(list);
  const int rows = DropDownRows(list);
  const size_t shown = static_cast<size_t>(rows);
  // Scrolls just far enough to keep the highlight in view: with 4 rows, highlight 3 shows items 0
  // to 3, and highlight 6 starts at 6 - 4 + 1 = 3, which puts it on the last row.
  const size_t first = dropDown.highlight < shown ? 0 : dropDown.highlight - shown + 1;
  for (int i = 0; i < rows; ++i) {
    const int row = box.row + 1 + i;
    const size_t index = first + static_cast<size_t>(i);
    const Look look = index == dropDown.highlight && index < list.itemCount ? Look::Focus : Look::Plain;
    frame.Write(row, box.column, U"│", Look::Plain);
    frame.Fill({row, box.column + 1, 1, box.columns - 2}, U' ', look);
    frame.Write(row, box.column + box.columns - 1, U"│", Look::Plain);
    // Rows past the last item keep their borders and blank inside but get no target, so a tap
    // there picks no item.
    if (index >= list.itemCount) continue;
    frame.Write(row, box.column + 1, Decode(list.item(index)), look, box.columns - 2);
    Target target;
    target.kind = Target::Kind::ListItem;
    target.control = dropDown.list;
    target.index = index;
    frame.AddTarget({row, box.column, 1, box.columns}, target);
  }
}

// `place` is the control's index in the dialog and goes into the target, so that a tap can be
// traced back to the control.
void DrawControl(Frame& frame, const Control& control, size_t place, bool focused) {
  const Rect rect = ClipToDialog(OnScreen(control));
  if (rect.rows == 0) return;
  Target target;
  target.control = place;
  switch (control.kind) {
    case Control::Kind::PushButton:
      DrawPushButton(frame, control, rect, focused);
      frame.AddTarget(rect, target);
      return;
    case Control::Kind::CheckBox:
      DrawCheckBox(frame, control, rect, focused);
      frame.AddTarget(rect, target);
      return;
    // A group box takes no target: one laid over its area could hide those of the controls inside
    // it.
    case Control::Kind::GroupBox:
      DrawGroupBox(frame, control, rect);
      return;
    case Control::Kind::ComboBox:
      DrawComboBox(frame, control, rect, focused);
      // The target is the closed box's row alone; the cells below it belong to the list, which has
      // targets of its own when it is dropped.
      frame.AddTarget({rect.row, rect.column, 1, rect.columns}, target);
      return;
    case Control::Kind::Static:
      DrawStatic(frame, control, rect);
      return;
  }
}

void DrawTitle(Frame& frame, const Dialog& dialog, bool waiting) {
  frame.Fill({kTitleRow, 0, 1, kColumns}, U' ', Look::Bar);
  frame.Write(kTitleRow, 1, Decode(dialog.title), Look::Bar, kColumns - 2);
  // Written after the title, so it covers the end of a long one. It stops one column short of the
  // right edge.
  if (waiting) frame.Write(kTitleRow, kColumns - 1 - Width(kWaitMarker), kWaitMarker, Look::Bar);
}

// The bar is shared out evenly among its soft keys, the first on the left.
void DrawMenuBar(Frame& frame, const std::vector<SoftKey>& softKeys) {
  frame.Fill({kMenuBarRow, 0, 1, kColumns}, U' ', Look::Bar);
  if (softKeys.empty()) return;
  const int count = static_cast<int>(softKeys.size());
  for (int i = 0; i < count; ++i) {
    // Both edges come from the same formula, so neighbours meet without a gap and the last key
    // ends at the screen's edge. On 40 columns, three keys would start at 0, 13 and 26 and take
    // 13, 13 and 14.
    const int left = kColumns * i / count;
    const int columns = kColumns * (i + 1) / count - left;
    const std::u32string label(Truncate(Decode(softKeys[static_cast<size_t>(i)].text), columns));
    frame.Write(kMenuBarRow, left + (columns - Width(label)) / 2, label, Look::Bar);
    Target target;
    target.kind = Target::Kind::SoftKey;
    target.index = static_cast<size_t>(i);
    frame.AddTarget({kMenuBarRow, left, 1, columns}, target);
  }
}

std::u32string_view IconMark(MessageBox::Icon icon) {
  switch (icon) {
    case MessageBox::Icon::Error:
      return U"(x)";
    case MessageBox::Icon::Question:
      return U"(?)";
    case MessageBox::Icon::Warning:
      return U"(!)";
    case MessageBox::Icon::Information:
      return U"(i)";
    case MessageBox::Icon::None:
      break;
  }
  return {};
}

// A button's label and the reply that its target carries. The label is a view and must outlive the
// drawing, as the string literals used here do.
struct BoxButton {
  std::u32string_view label;
  Action::Reply reply;
};

// The box stands in the middle of the screen over whatever is there: its title in the frame,
// the icon's mark before the text, its buttons below, the first of them the default.
void DrawBox(Frame& frame, const MessageBox& box) {
  constexpr int kWidest = kColumns - 4;
  constexpr int kPadding = 2;  // a border and a space on either side
  // A box with an owner leaves nothing below it to reach; one without leaves all but its face.
  if (box.owned) frame.ClearTargets();
  const std::u32string_view mark = IconMark(box.icon);
  const int markColumns = mark.empty() ? 0 : Width(mark) + 1;
  auto lines = Wrap(Decode(box.text), kWidest - 2 * kPadding - markColumns);
  if (lines.empty()) lines.emplace_back();
  // The frame, the blank rows and the buttons add 5 rows, so this limit keeps the box at most
  // kRows - 2 high. Text beyond it is not shown.
  lines.resize(std::min(lines.size(), static_cast<size_t>(kRows - 7)));
  std::vector<BoxButton> buttons = {{U"OK", Action::Reply::Ok}};
  if (box.buttons == MessageBox::Buttons::YesNo) buttons = {{U"Yes", Action::Reply::Yes}, {U"No", Action::Reply::No}};
  if (box.buttons == MessageBox::Buttons::OkCancel) buttons.push_back({U"Cancel", Action::Reply::Cancel});
  // Starts at -2 because the loop adds a gap of 2 after every button, the last included. "[ Yes ]"
  // and "[ No ]" come to -2 + 9 + 8 = 15, which is 7 + 2 + 6.
  int buttonsColumns = -2;
  for (const BoxButton& button : buttons) buttonsColumns += Width(button.label) + 4 + 2;
  const std::u32string caption(Truncate(Decode(box.caption), kWidest - 6));

  int content = std::max(buttonsColumns, Width(caption) + 2);
  for (const auto& line : lines) content = std::max(content, markColumns + Width(line));
  const int width = std::min(kWidest, content + 2 * kPadding);
  // The 5 rows are the two borders, a blank row above the text, another below it, and the row of
  // buttons.
  const int height = static_cast<int>(lines.size()) + 5;
  const Rect rect{(kRows - height) / 2, (kColumns - width) / 2, height, width};

  frame.Fill(rect, U' ', Look::Plain);
  Target face;
  face.kind = Target::Kind::Box;
  // Added before the buttons' targets, so that those win on their own cells while the rest of the
  // face hides what lies beneath.
  frame.AddTarget(rect, face);
  std::u32string top = U"┌─";
  frame.Write(rect.row, rect.column, top, Look::Plain);
  int column = rect.column + Width(top);
  // Write answers the columns it took, so the dashes start right after the caption.
  if (!caption.empty()) column += frame.Write(rect.row, column, U" " + caption + U" ", Look::Emphasis);
  frame.Write(rect.row, column, Repeat(U'─', rect.column + width - 1 - column) + U"┐", Look::Plain);
  for (int row = rect.row + 1; row < rect.row + height - 1; ++row) {
    frame.Write(row, rect.column, U"│", Look::Plain);
    frame.Write(row, rect.column + width - 1, U"│", Look::Plain);
  }
  frame.Write(rect.row + height - 1, rect.column, U"└" + Repeat(U'─', width - 2) + U"┘", Look::Plain);

  const int textColumn = rect.column + kPadding;
  if (!mark.empty()) frame.Write(rect.row + 2, textColumn, mark, Look::Emphasis);
  for (size_t i = 0; i < lines.size(); ++i) {
    frame.Write(rect.row + 2 + static_cast<int>(i), textColumn + markColumns, lines[i], Look::Plain,
                width - 2 * kPadding - markColumns);
  }
  const int buttonsRow = rect.row + height - 2;
  column = rect.column + (width - buttonsColumns) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const std::u32string text = U"[ " + std::u32string(buttons[i].label) + U" ]";
    const int taken = frame.Write(buttonsRow, column, text, i == 0 ? Look::Focus : Look::Plain);
    Target target;
    target.kind = Target::Kind::BoxButton;
    target.reply = buttons[i].reply;
    frame.AddTarget({buttonsRow, column, 1, taken}, target);
    column += taken + 2;
  }
}

}  // namespace

// Rows and columns count from the dialog's corner, not the screen's. For x 8, cx 40, y 10 and cy
// 12 the answer is column 2, 10 columns, row 1, 2 rows.
Rect CellsOf(const Placement& placement) {
  const auto [column, columns] = Cover(placement.x, placement.cx, kUnitsPerColumn);
  const auto [row, rows] = Cover(placement.y, placement.cy, kUnitsPerRow);
  return {row, column, rows, columns};
}

int DropDownRows(const Control& list) {
  const Rect box = OnScreen(list);
  const int room = kMenuBarRow - (box.row + 1);
  // The list gets the control's rows below its first, and at least one, but stops above the menu
  // bar. With no room there the answer is 0 and DrawDropDown draws nothing.
  return std::max(0, std::min(std::max(1, box.rows - 1), room));
}

Frame::Frame() : cells_(static_cast<size_t>(kRows * kColumns)) {}

std::optional<Target> Frame::TargetAt(int row, int column) const {
  // Searched from the last added to the first, so whatever was drawn on top answers. The order of
  // AddTarget calls therefore matters as much as the order of drawing.
  for (auto placed = targets_.rbegin(); placed != targets_.rend(); ++placed) {
    if (placed->rect.Contains(row, column)) return placed->target;
  }
  return std::nullopt;
}

// The caller must keep the cells on the screen: `width` is 1 or 2, and column + width must not
// pass kColumns. Write's limit sees to that.
void Frame::Put(int row, int column, char32_t character, int width, Look look) {
  // A wide character cut in two by this write leaves a blank in its other half.
  Cell& cell = cells_[Index(row, column)];
  // Has to come before the cell is overwritten, since it reads the old `covered` mark. With a wide
  // character in columns 4 and 5, a write at 5 blanks 4; the check after it blanks 5 when the
  // write is at 4.
  if (cell.covered && column > 0) cells_[Index(row, column - 1)] = {U' ', cells_[Index(row, column - 1)].look, false};
  const int after = column + width;
  if (after < kColumns && cells_[Index(row, after)].covered) cells_[Index(row, after)] = {U' ', look, false};
  cell = {character, look, false};
  if (width == 2) cells_[Index(row, column + 1)] = {U' ', look, true};
}

// Writes one line, cut at `columns` and at the screen's right edge, and returns the columns it
// took, which is less than the text's width when it was cut. A row off the screen takes none.
int Frame::Write(int row, int column, std::u32string_view text, Look look, int columns) {
  if (row < 0 || row >= kRows) return 0;
  const int limit = std::min(column + std::max(0, columns), kColumns);
  int at = column;
  for (const char32_t original : text) {
    const char32_t c = Shown(original);
    const int width = CharWidth(c);
    if (width == 0) continue;  // a combining mark has no cell of its own
    if (at + width > limit) break;
    // Text left of the screen is counted but not drawn, so a text that starts at column -2 shows
    // from its third column on.
    if (at >= 0) Put(row, at, c, width, look);
    at += width;
  }
  return at - column;
}

void Frame::Fill(const Rect& rect, char32_t character, Look look) {
  for (int row = rect.row; row < rect.row + rect.rows; ++row) {
    // Going through Write cuts the rectangle to the screen, so callers need not clip it.
    Write(row, rect.column, Repeat(character, rect.columns), look, rect.columns);
  }
}

// The order of drawing is the order of the layers: a dropped list covers the controls, and a
// message box covers everything. Targets are added in the same order, so taps follow what is seen.
Frame Compose(const View& view, const Pointing& pointing) {
  Frame frame;
  if (const auto& dialog = view.dialog) {
    DrawTitle(frame, *dialog, view.waiting);
    // Hidden controls are skipped but still counted, so `place` remains the index that the focus
    // and the targets use.
    for (size_t place = 0; place < dialog->controls.size(); ++place) {
      const Control& control = dialog->controls[place];
      if (control.visible) DrawControl(frame, control, place, place == dialog->focus);
    }
    DrawMenuBar(frame, dialog->softKeys);
    if (pointing.dropDown) DrawDropDown(frame, *dialog, *pointing.dropDown);
  }
  if (view.box) DrawBox(frame, *view.box);
  return frame;
}

std::u32string Decode(std::u16string_view text) {
  std::u32string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    const bool pair =
        unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      const char32_t low = text[++i];
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      decoded += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else {
      // Half a surrogate pair on its own is no character, so it becomes U+FFFD instead of passing
      // into the cells.
      decoded += unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit;
    }
  }
  return decoded;
}

int Width(std::u32string_view text) {
  int width = 0;
  // Measures each character as Shown gives it, as Write and Truncate do. If they measured
  // differently, centred text and frames would not line up.
  for (const char32_t c : text) width += std::max(0, CharWidth(Shown(c)));
  return width;
}

}  // namespace display
