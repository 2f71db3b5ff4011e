// coredll: the predefined control classes, with the platform's answers to their messages.
#include "controls.h"

#include <algorithm>

#include "coredll.h"

namespace coredll {
namespace {

constexpr DWORD kComboKindMask = 0x0003;

// Case folding as the controls compare text: Latin and Cyrillic letters.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  return c;
}

bool FoldedLess(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

bool FoldedEqual(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

std::u16string_view TextArgument(LPARAM lParam) { return View(reinterpret_cast<const WCHAR*>(lParam)); }

}  // namespace

std::unique_ptr<Window> MakeControl(const std::u16string& className, std::u16string text, DWORD style, WORD id,
                                    Placement placement) {
  if (className == u"Static") return std::make_unique<Static>(std::move(text), style, id, placement);
  if (className == u"Button") {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return std::make_unique<Button>(Button::Kind::Push, std::move(text), style, id, placement);
      case BS_AUTOCHECKBOX:
        return std::make_unique<Button>(Button::Kind::AutoCheckBox, std::move(text), style, id, placement);
      case BS_GROUPBOX:
        return std::make_unique<Button>(Button::Kind::GroupBox, std::move(text), style, id, placement);
      default:
        return nullptr;
    }
  }
  if (className == u"ComboBox" && (style & kComboKindMask) == CBS_DROPDOWNLIST) {
    return std::make_unique<ComboBox>(style, id, placement);
  }
  return nullptr;
}

// ---- Static ------------------------------------------------------------------------------------

Static::Static(std::u16string text, DWORD style, WORD id, Placement placement)
    : Window(u"Static", std::move(text), style, id, placement) {}

std::string Static::ShowLine() const { return ShownId(Id()) + " static " + device::Quote(Text()); }

// ---- Button ------------------------------------------------------------------------------------

Button::Button(Kind kind, std::u16string text, DWORD style, WORD id, Placement placement)
    : Window(u"Button", std::move(text), style, id, placement), kind_(kind) {}

void Button::Click() {
  if (kind_ == Kind::AutoCheckBox) checked_ = !checked_;
  Notify(BN_CLICKED);
}

LRESULT Button::Deliver(UINT message, WPARAM wParam, LPARAM) {
  if (kind_ != Kind::AutoCheckBox) return 0;
  switch (message) {
    case BM_GETCHECK:
      return checked_ ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      checked_ = wParam == BST_CHECKED;
      return 0;
    default:
      return 0;
  }
}

std::string Button::ShowLine() const {
  switch (kind_) {
    case Kind::AutoCheckBox:
      return ShownId(Id()) + " checkbox " + device::Quote(Text()) + (checked_ ? " checked" : " unchecked");
    case Kind::GroupBox:
      return ShownId(Id()) + " groupbox " + device::Quote(Text());
    case Kind::Push:
      break;
  }
  return ShownId(Id()) + " button " + device::Quote(Text());
}

// ---- ComboBox ----------------------------------------------------------------------------------

ComboBox::ComboBox(DWORD style, WORD id, Placement placement)
    : Window(u"ComboBox", u"", style, id, placement), sorted_((style & CBS_SORT) != 0) {}

void ComboBox::Pick(size_t index) {
  selection_ = index;
  Notify(CBN_SELCHANGE);
}

LRESULT ComboBox::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CB_ADDSTRING:
      return Add(TextArgument(lParam));
    case CB_FINDSTRINGEXACT:
      return Find(wParam, TextArgument(lParam));
    case CB_SETCURSEL:
      return Select(wParam);
    case CB_GETCURSEL:
      return selection_ ? static_cast<LRESULT>(*selection_) : CB_ERR;
    case CB_DELETESTRING:
      return Delete(wParam);
    case CB_GETCOUNT:
      return static_cast<LRESULT>(items_.Size());
    case CB_GETLBTEXT:
      return GetText(wParam, lParam);
    default:
      device::Complain("combo box message " + std::to_string(message) + " is not implemented");
      return CB_ERR;
  }
}

// A sorting box puts the text after every item that does not sort after it.
LRESULT ComboBox::Add(std::u16string_view text) {
  const size_t index = sorted_ ? items_.InsertSorted(text, FoldedLess) : items_.Append(text);
  if (selection_ && *selection_ >= index) ++*selection_;
  return static_cast<LRESULT>(index);
}

// The search begins with the item after `start`, runs to the end and wraps to the start, which
// it tries last; a start of -1 (or past the end) searches from the first item.
LRESULT ComboBox::Find(WPARAM start, std::u16string_view text) const {
  const size_t count = items_.Size();
  const size_t first = start < count ? start + 1 : 0;
  for (size_t step = 0; step < count; ++step) {
    const size_t index = (first + step) % count;
    if (FoldedEqual(text, items_.At(index))) return static_cast<LRESULT>(index);
  }
  return CB_ERR;
}

// An index of -1 or past the end clears the selection and answers CB_ERR.
LRESULT ComboBox::Select(WPARAM index) {
  if (index >= items_.Size()) {
    selection_.reset();
    return CB_ERR;
  }
  selection_ = index;
  return static_cast<LRESULT>(index);
}

LRESULT ComboBox::Delete(WPARAM index) {
  if (index >= items_.Size()) return CB_ERR;
  items_.Erase(index);
  if (selection_ == index) {
    selection_.reset();
  } else if (selection_ && *selection_ > index) {
    --*selection_;
  }
  return static_cast<LRESULT>(items_.Size());
}

// The caller's buffer must hold the item and its terminator, as on the phone.
LRESULT ComboBox::GetText(WPARAM index, LPARAM buffer) const {
  if (index >= items_.Size() || buffer == 0) return CB_ERR;
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  const std::u16string& item = items_.At(index);
  item.copy(out, item.size());
  out[item.size()] = 0;
  return static_cast<LRESULT>(item.size());
}

std::string ComboBox::ShowLine() const {
  std::string line = ShownId(Id()) + " combobox selected=" + (selection_ ? std::to_string(*selection_) : "none");
  for (size_t index = 0; index < items_.Size(); ++index) line += " " + device::Quote(items_.At(index));
  return line;
}

}  // namespace coredll
