// coredll, window half, private header: the dialog's controls: statics, buttons, check boxes, group
// boxes and drop-down lists.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "coredll/driven_dialog.h"
#include "items.h"
#include "window.h"

namespace coredll {

// A control of the class and style that a dialog template gives; nullptr for a kind that this
// platform does not implement.
std::unique_ptr<Window> MakeControl(const std::u16string& className, std::u16string text, DWORD style, WORD id,
                                    Placement placement);

class Button : public Window {
 public:
  using Kind = ButtonType;
  Button(Kind kind, std::u16string text, DWORD style, WORD id, Placement placement);

  Kind ButtonKind() const { return kind_; }
  bool Checked() const { return checked_; }
  // What the user's press does: an automatic check box toggles itself, then the parent hears
  // of the click. The dialog refuses a press of a group box before it comes here.
  void Click();

  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string ShowLine() const override;

 private:
  Kind kind_;
  bool checked_ = false;
};

class ComboBox : public Window {
 public:
  ComboBox(DWORD style, WORD id, Placement placement);

  // A drop-down list's text is its selected item's, and no text is set on it.
  std::u16string Text() const override;
  bool SetText(std::u16string_view text) override;
  // The parent hears CBN_SETFOCUS as the box gains the focus, and CBN_SELENDCANCEL and
  // CBN_KILLFOCUS as it loses it.
  void FocusChanged(bool gained) override;

  const ItemList& Items() const { return items_; }
  std::optional<size_t> Selection() const { return selection_; }
  // What the user's pick does: the item is selected and the parent hears of the change.
  void Pick(size_t index);

  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::string ShowLine() const override;

 private:
  LRESULT Add(std::u16string_view text);
  LRESULT Find(WPARAM start, std::u16string_view text) const;
  LRESULT Select(WPARAM index);
  LRESULT Delete(WPARAM index);
  LRESULT GetText(WPARAM index, LPARAM buffer) const;

  bool sorted_;
  ItemList items_;
  std::optional<size_t> selection_;
};

class Static : public Window {
 public:
  Static(std::u16string text, DWORD style, WORD id, Placement placement);
  std::string ShowLine() const override;
};

}  // namespace coredll
