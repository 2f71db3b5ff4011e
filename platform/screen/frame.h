// The phone's screen as a grid of character cells: the dialog that is up laid out from its
// template, its menu bar's soft keys, the message box that is up, and what each cell stands
// for under a click. The terminal draws it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace display {

// The phone's screen in cells: the title row, then a full-screen dialog's 160 x 162 dialog units
// as 40 x 20 cells (4 horizontal units make a column, 8 vertical units a row), then the menu bar.
inline constexpr int kColumns = 40;
inline constexpr int kRows = 22;
inline constexpr int kTitleRow = 0;
inline constexpr int kDialogTop = 1;
inline constexpr int kMenuBarRow = kRows - 1;

// How a cell is drawn; the terminal picks the attributes and colours.
enum class Look { Plain, Bar, Focus, Emphasis };

struct Cell {
  char32_t character = U' ';
  Look look = Look::Plain;
  bool covered = false;  // the right half of the wide character in the cell before
};

// Cells in screen rows and columns.
struct Rect {
  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  bool Contains(int r, int c) const { return r >= row && r < row + rows && c >= column && c < column + columns; }
};

// The cells of a control's placement, in the dialog's own rows and columns: a cell belongs to the
// control when the control covers at least half of it, and a control has at least one cell.
Rect CellsOf(const Placement& placement);

// What a click on a cell reaches.
struct Target {
  // Box: a message box's face, around its buttons, where a tap reaches nothing.
  enum class Kind { Control, SoftKey, ListItem, BoxButton, Box };
  Kind kind = Kind::Control;
  size_t control = 0;                       // a control's place among the dialog's controls
  size_t index = 0;                         // a soft key's place on the bar, or a list item
  Action::Reply reply = Action::Reply::Ok;  // a message box's button
};

// An open drop-down list of the dialog's combo box, and the item that the person points at.
struct DropDown {
  size_t list = 0;  // the combo box's place among the dialog's controls
  size_t highlight = 0;
};

// What the person has done to the screen itself: which list is open.
struct Pointing {
  std::optional<DropDown> dropDown;
};

class Frame {
 public:
  Frame();

  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  // The target under the cell: of the targets drawn there, the last. A message box that is up
  // leaves nothing below it to reach.
  std::optional<Target> TargetAt(int row, int column) const;

  // Writes text from the cell on, at most `columns` wide and never past the screen's edge;
  // answers the columns it took.
  int Write(int row, int column, std::u32string_view text, Look look, int columns = kColumns);
  void Fill(const Rect& rect, char32_t character, Look look);
  void AddTarget(const Rect& rect, const Target& target) { targets_.push_back({rect, target}); }
  void ClearTargets() { targets_.clear(); }

 private:
  static size_t Index(int row, int column) { return static_cast<size_t>(row) * kColumns + static_cast<size_t>(column); }
  void Put(int row, int column, char32_t character, int width, Look look);

  struct Placed {
    Rect rect;
    Target target;
  };
  std::vector<Cell> cells_;
  std::vector<Placed> targets_;
};

Frame Compose(const View& view, const Pointing& pointing);

// How many rows an open drop-down list of the combo box shows.
int DropDownRows(const Control& list);

// UTF-16 as the screen's characters: a lone surrogate becomes U+FFFD.
std::u32string Decode(std::u16string_view text);
// The columns that the text takes on the terminal.
int Width(std::u32string_view text);

}  // namespace display
