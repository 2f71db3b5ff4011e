// coredll, window half: the predefined control classes, with the platform's answers to their
// messages.
#include "controls.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "coredll/calls.h"

namespace coredll {
namespace {

constexpr DWORD kComboKindMask = 0x0003;

// Case folding as the controls compare text.
char16_t Fold(char16_t c) { return static_cast<char16_t>(device::LowerCase(c)); }

// ---- The order of a sorting list --------------------------------------------------------------
//
// The platform's word sort, ignoring case: texts compare first by their characters' places in
// the alphabet, where the hyphen and the apostrophe have none; then by the marks that set a
// letter apart from its base (é and ё from e and е, ø from o), in the order of the marks below;
// then by the hyphens and apostrophes. Spaces and other signs come before digits, digits before
// Latin letters, those before Greek and then Cyrillic ones; any other character follows by its
// code. A letter that stands for two (æ, œ, ß) sorts as the two, after them where all else is
// equal.

constexpr std::u16string_view kSigns = u" \u00a0\t!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>";
constexpr std::u16string_view kGreek = u"αβγδεζηθικλμνξοπρστυφχψω";
constexpr std::u16string_view kCyrillic = u"абвгґдеєжзийіклмнопрстуфхцчшщъыьэюя";

enum : int {
  kSignBase = 1,
  kDigitBase = 100,
  kLatinBase = 200,
  kGreekBase = 250,
  kCyrillicBase = 300,
  kOtherBase = 1000
};

// The marks in their order in the sort: a letter without one comes first.
enum Mark : int {
  kNoMark,
  kAcute,
  kGrave,
  kDotAbove,
  kCircumflex,
  kDiaeresis,
  kCaron,
  kMacron,
  kOgonek,
  kTilde,
  kRing,
  kBreve,
  kCedilla,
  kDoubleAcute,
  kStroke,
  kSecondOfTwo,  // the second letter that æ, œ or ß stands for
};

struct Weight {
  int primary;
  int secondary;  // the mark that sets a letter apart from its base
};

// A small letter that sorts as its base with a mark, by its code.
struct MarkedLetter {
  char16_t letter;
  char16_t base;
  Mark mark;
};
constexpr MarkedLetter kMarkedLetters[] = {
    {0x0E0, u'a', kGrave}, {0x0E1, u'a', kAcute}, {0x0E2, u'a', kCircumflex}, {0x0E3, u'a', kTilde}, {0x0E4, u'a', kDiaeresis}, {0x0E5, u'a', kRing}, {0x0E7, u'c', kCedilla}, {0x0E8, u'e', kGrave}, {0x0E9, u'e', kAcute}, {0x0EA, u'e', kCircumflex}, {0x0EB, u'e', kDiaeresis}, {0x0EC, u'i', kGrave}, {0x0ED, u'i', kAcute}, {0x0EE, u'i', kCircumflex}, {0x0EF, u'i', kDiaeresis}, {0x0F0, u'd', kStroke}, {0x0F1, u'n', kTilde}, {0x0F2, u'o', kGrave}, {0x0F3, u'o', kAcute}, {0x0F4, u'o', kCircumflex}, {0x0F5, u'o', kTilde}, {0x0F6, u'o', kDiaeresis}, {0x0F8, u'o', kStroke}, {0x0F9, u'u', kGrave}, {0x0FA, u'u', kAcute}, {0x0FB, u'u', kCircumflex}, {0x0FC, u'u', kDiaeresis}, {0x0FD, u'y', kAcute}, {0x0FF, u'y', kDiaeresis}, {0x101, u'a', kMacron}, {0x103, u'a', kBreve}, {0x105, u'a', kOgonek}, {0x107, u'c', kAcute}, {0x109, u'c', kCircumflex}, {0x10B, u'c', kDotAbove}, {0x10D, u'c', kCaron}, {0x10F, u'd', kCaron}, {0x111, u'd', kStroke}, {0x113, u'e', kMacron}, {0x115, u'e', kBreve}, {0x117, u'e', kDotAbove}, {0x119, u'e', kOgonek}, {0x11B, u'e', kCaron}, {0x11D, u'g', kCircumflex}, {0x11F, u'g', kBreve}, {0x121, u'g', kDotAbove}, {0x123, u'g', kCedilla}, {0x125, u'h', kCircumflex}, {0x127, u'h', kStroke}, {0x129, u'i', kTilde}, {0x12B, u'i', kMacron}, {0x12D, u'i', kBreve}, {0x12F, u'i', kOgonek}, {0x130, u'i', kDotAbove}, {0x131, u'i', kStroke}, {0x135, u'j', kCircumflex}, {0x137, u'k', kCedilla}, {0x138, u'k', kStroke}, {0x13A, u'l', kAcute}, {0x13C, u'l', kCedilla}, {0x13E, u'l', kCaron}, {0x140, u'l', kDotAbove}, {0x142, u'l', kStroke}, {0x144, u'n', kAcute}, {0x146, u'n', kCedilla}, {0x148, u'n', kCaron}, {0x14D, u'o', kMacron}, {0x14F, u'o', kBreve}, {0x151, u'o', kDoubleAcute}, {0x155, u'r', kAcute}, {0x157, u'r', kCedilla}, {0x159, u'r', kCaron}, {0x15B, u's', kAcute}, {0x15D, u's', kCircumflex}, {0x15F, u's', kCedilla}, {0x161, u's', kCaron}, {0x163, u't', kCedilla}, {0x165, u't', kCaron}, {0x167, u't', kStroke}, {0x169, u'u', kTilde}, {0x16B, u'u', kMacron}, {0x16D, u'u', kBreve}, {0x16F, u'u', kRing}, {0x171, u'u', kDoubleAcute}, {0x173, u'u', kOgonek}, {0x175, u'w', kCircumflex}, {0x177, u'y', kCircumflex}, {0x17A, u'z', kAcute}, {0x17C, u'z', kDotAbove}, {0x17E, u'z', kCaron}, {0x17F, u's', kStroke},
    {0x3AC, u'α', kAcute}, {0x3AD, u'ε', kAcute}, {0x3AE, u'η', kAcute}, {0x3AF, u'ι', kAcute},
    {0x3C2, u'σ', kNoMark}, {0x3CA, u'ι', kDiaeresis}, {0x3CB, u'υ', kDiaeresis}, {0x3CC, u'ο', kAcute},
    {0x3CD, u'υ', kAcute}, {0x3CE, u'ω', kAcute}, {u'ё', u'е', kDiaeresis}, {u'ї', u'і', kDiaeresis},
    {u'ў', u'у', kBreve},
};
static_assert(std::is_sorted(std::begin(kMarkedLetters), std::end(kMarkedLetters),
                             [](const MarkedLetter& a, const MarkedLetter& b) { return a.letter < b.letter; }),
              "the marked letters are looked up by their codes");

// The letter as its base and its mark: itself with none, where it is no marked letter.
MarkedLetter Marked(char16_t c) {
  const auto found = std::lower_bound(std::begin(kMarkedLetters), std::end(kMarkedLetters), c,
                                      [](const MarkedLetter& marked, char16_t letter) { return marked.letter < letter; });
  if (found != std::end(kMarkedLetters) && found->letter == c) return *found;
  return {c, c, kNoMark};
}

// The two letters that a small letter stands for in the sort, or nothing.
std::u16string_view Expansion(char16_t c) {
  switch (c) {
    case u'æ':
      return u"ae";
    case u'œ':
      return u"oe";
    case u'ß':
      return u"ss";
    default:
      return {};
  }
}

bool IsIgnored(char16_t c) { return c == u'-' || c == u'\''; }

// The weight of a small letter or another character, which is no letter that stands for two.
Weight WeightOf(char16_t folded) {
  const MarkedLetter marked = Marked(folded);
  const char16_t base = marked.base;
  if (base >= u'0' && base <= u'9') return {kDigitBase + (base - u'0'), 0};
  if (base >= u'a' && base <= u'z') return {kLatinBase + (base - u'a'), marked.mark};
  if (const size_t sign = kSigns.find(base); sign != std::u16string_view::npos) {
    return {kSignBase + static_cast<int>(sign), 0};
  }
  if (const size_t letter = kGreek.find(base); letter != std::u16string_view::npos) {
    return {kGreekBase + static_cast<int>(letter), marked.mark};
  }
  if (const size_t letter = kCyrillic.find(base); letter != std::u16string_view::npos) {
    return {kCyrillicBase + static_cast<int>(letter), marked.mark};
  }
  return {kOtherBase + base, 0};
}

// A text's weights one at a time, its hyphens and apostrophes passed over: a sorted list's
// every insert compares, so nothing is allocated for it.
class Weights {
 public:
  explicit Weights(std::u16string_view text) : text_(text) {}
  std::optional<Weight> Next() {
    if (second_) return std::exchange(second_, std::nullopt);
    while (at_ < text_.size()) {
      const char16_t c = Fold(text_[at_++]);
      if (IsIgnored(c)) continue;
      if (const std::u16string_view two = Expansion(c); !two.empty()) {
        second_ = Weight{WeightOf(two[1]).primary, kSecondOfTwo};
        return WeightOf(two[0]);
      }
      return WeightOf(c);
    }
    return std::nullopt;
  }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
  std::optional<Weight> second_;  // the second letter of one that stands for two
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

std::u16string ComboBox::Text() const { return selection_ ? items_.At(*selection_) : std::u16string(); }

bool ComboBox::SetText(std::u16string_view) { return true; }

void ComboBox::FocusChanged(bool gained) {
  if (gained) {
    Notify(CBN_SETFOCUS);
    return;
  }
  Notify(CBN_SELENDCANCEL);
  Notify(CBN_KILLFOCUS);
}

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

std::string FocusMarked(std::string line, bool focus) { return focus ? line + " focus" : line; }

}  // namespace coredll
