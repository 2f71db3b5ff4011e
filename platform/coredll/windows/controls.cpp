// coredll, window half: the predefined control classes, with the platform's answers to their
// messages.
#include "controls.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "coredll/calls.h"

namespace coredll {
namespace {

constexpr DWORD kComboKindMask = 0x0003;

// Case folding as the controls compare text: Latin and Cyrillic letters.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  if (c == 0x0490) return 0x0491;  // Ґ
  return c;
}

// ---- The order of a sorting list --------------------------------------------------------------
//
// The platform's word sort, ignoring case: texts compare first by their characters' places in
// the alphabet, where the hyphen and the apostrophe have none; then by the marks that set a
// letter apart from its base (ё from е); then by the hyphens and apostrophes. Spaces and other
// signs come before digits, digits before Latin letters, those before Cyrillic ones; any other
// character follows by its code.

constexpr std::u16string_view kSigns = u" \u00a0\t!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>";
constexpr std::u16string_view kCyrillic = u"абвгґдеєжзийіклмнопрстуфхцчшщъыьэюя";

enum : int { kSignBase = 1, kDigitBase = 100, kLatinBase = 200, kCyrillicBase = 300, kOtherBase = 1000 };

struct Weight {
  int primary;
  int secondary;  // 1 for a letter with a mark that sets it apart from its base
};

// A letter that sorts as a mark on another: its base.
char16_t BaseLetter(char16_t c) {
  switch (c) {
    case u'ё':
      return u'е';
    case u'ї':
      return u'і';
    case u'ў':
      return u'у';
    default:
      return c;
  }
}

bool IsIgnored(char16_t c) { return c == u'-' || c == u'\''; }

Weight WeightOf(char16_t c) {
  const char16_t folded = Fold(c);
  const char16_t base = BaseLetter(folded);
  const int secondary = base != folded ? 1 : 0;
  if (folded >= u'0' && folded <= u'9') return {kDigitBase + (folded - u'0'), 0};
  if (folded >= u'a' && folded <= u'z') return {kLatinBase + (folded - u'a'), 0};
  if (const size_t sign = kSigns.find(folded); sign != std::u16string_view::npos) {
    return {kSignBase + static_cast<int>(sign), 0};
  }
  if (const size_t letter = kCyrillic.find(base); letter != std::u16string_view::npos) {
    return {kCyrillicBase + static_cast<int>(letter), secondary};
  }
  return {kOtherBase + folded, 0};
}

// A text's weights one at a time, its hyphens and apostrophes passed over: a sorted list's
// every insert compares, so nothing is allocated for it.
class Weights {
 public:
  explicit Weights(std::u16string_view text) : text_(text) {}
  std::optional<Weight> Next() {
    while (at_ < text_.size()) {
      const char16_t c = text_[at_++];
      if (!IsIgnored(c)) return WeightOf(c);
    }
    return std::nullopt;
  }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
};

// The hyphens and apostrophes, last: fewer first; then the one whose first differs stands
// later in its text; then the apostrophe before the hyphen.
int CompareIgnored(std::u16string_view a, std::u16string_view b) {
  const auto inA = std::count_if(a.begin(), a.end(), IsIgnored);
  const auto inB = std::count_if(b.begin(), b.end(), IsIgnored);
  if (inA != inB) return inA < inB ? -1 : 1;
  const auto next = [](std::u16string_view text, size_t from) {
    while (from < text.size() && !IsIgnored(text[from])) ++from;
    return from;
  };
  for (size_t i = next(a, 0), j = next(b, 0); i < a.size(); i = next(a, i + 1), j = next(b, j + 1)) {
    if (i != j) return i > j ? -1 : 1;
    if (a[i] != b[j]) return a[i] == u'\'' ? -1 : 1;
  }
  return 0;
}

int Collate(std::u16string_view a, std::u16string_view b);

bool CollatesBefore(std::u16string_view a, std::u16string_view b) { return Collate(a, b) < 0; }

int Collate(std::u16string_view a, std::u16string_view b) {
  Weights inA(a), inB(b);
  int secondary = 0;  // where the primary weights all agree, the first secondary difference decides
  for (;;) {
    const std::optional<Weight> x = inA.Next();
    const std::optional<Weight> y = inB.Next();
    if (!x || !y) {
      if (x || y) return x ? 1 : -1;
      break;
    }
    if (x->primary != y->primary) return x->primary < y->primary ? -1 : 1;
    if (secondary == 0 && x->secondary != y->secondary) secondary = x->secondary < y->secondary ? -1 : 1;
  }
  return secondary != 0 ? secondary : CompareIgnored(a, b);
}

bool FoldedEqual(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

std::u16string_view TextArgument(LPARAM lParam) { return View(reinterpret_cast<const WCHAR*>(lParam)); }

}  // namespace

// A template names a class in any case, as the resource compiler wrote it; the control has the
// class's own name.
std::unique_ptr<Window> MakeControl(const std::u16string& className, std::u16string text, DWORD style, WORD id,
                                    Placement placement) {
  if (SameIgnoringAsciiCase(className, u"Static"))
    return std::make_unique<Static>(std::move(text), style, id, placement);
  if (SameIgnoringAsciiCase(className, u"Button")) {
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
  if (SameIgnoringAsciiCase(className, u"ComboBox") && (style & kComboKindMask) == CBS_DROPDOWNLIST) {
    return std::make_unique<ComboBox>(style, id, placement);
  }
  return nullptr;
}

// ---- Static ------------------------------------------------------------------------------------

Static::Static(std::u16string text, DWORD style, WORD id, Placement placement)
    : Window(u"Static", std::move(text), style, id, placement) {}

std::string StaticLine(WORD id, std::u16string_view text) { return ShownId(id) + " static " + device::Quote(text); }

std::string Static::ShowLine() const { return StaticLine(Id(), Text()); }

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

std::string ButtonLine(Button::Kind kind, WORD id, std::u16string_view text, bool checked) {
  switch (kind) {
    case Button::Kind::AutoCheckBox:
      return ShownId(id) + " checkbox " + device::Quote(text) + (checked ? " checked" : " unchecked");
    case Button::Kind::GroupBox:
      return ShownId(id) + " groupbox " + device::Quote(text);
    case Button::Kind::Push:
      break;
  }
  return ShownId(id) + " button " + device::Quote(text);
}

std::string Button::ShowLine() const { return ButtonLine(kind_, Id(), Text(), checked_); }

// ---- ComboBox ----------------------------------------------------------------------------------

// The vertical scroll bar is the drop-down list's: the box itself is made without it.
ComboBox::ComboBox(DWORD style, WORD id, Placement placement)
    : Window(u"ComboBox", u"", style & ~static_cast<DWORD>(WS_VSCROLL), id, placement),
      sorted_((style & CBS_SORT) != 0) {}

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

// A sorting box puts the text before the first item that does not sort before it: among items
// that sort as its equals (the same text but for case), it comes first.
LRESULT ComboBox::Add(std::u16string_view text) {
  const size_t index = sorted_ ? items_.InsertSorted(text, CollatesBefore) : items_.Append(text);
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

std::string ComboBoxLine(WORD id, std::optional<size_t> selection, size_t count,
                         const std::function<std::u16string_view(size_t)>& item) {
  std::string line = ShownId(id) + " combobox selected=" + (selection ? std::to_string(*selection) : "none");
  for (size_t index = 0; index < count; ++index) line += " " + device::Quote(item(index));
  return line;
}

std::string ComboBox::ShowLine() const {
  return ComboBoxLine(Id(), selection_, items_.Size(),
                      [this](size_t index) -> std::u16string_view { return items_.At(index); });
}

std::string DialogLine(std::u16string_view title) { return "dialog " + device::Quote(title); }

}  // namespace coredll
