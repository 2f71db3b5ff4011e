// coredll: the controls of a dialog as the programs use them: the sorting list's order, and what
// a control tells of itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "coredll/windows/controls.h"
#include "device/device.h"

namespace {

constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// The box's items in the list's order.
std::vector<std::u16string> ItemsOf(const coredll::ComboBox& box) {
  std::vector<std::u16string> items;
  for (size_t i = 0; i < box.Items().Size(); ++i) items.push_back(box.Items().At(i));
  return items;
}

// The list after adding the texts in turn to a sorting box, in the list's order.
std::vector<std::u16string> Sorted(const std::vector<std::u16string>& texts) {
  coredll::ComboBox box(kListStyle, 1003, {});
  for (const auto& text : texts) box.Deliver(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return ItemsOf(box);
}

std::string Printable(const std::vector<std::u16string>& texts) {
  std::string line;
  for (const auto& text : texts) line += device::Quote(text) + " ";
  return line;
}

TEST(SortingList, OrdersAsThePlatformsWordSort) {
  // Each row: texts added in the order that the list ends in, and the same texts added in the
  // reverse order must end the same, but for texts that sort as equals.
  struct Case {
    const char* name;
    std::vector<std::u16string> order;
  };
  const Case cases[] = {
      {"digits compare as text", {u"0", u"100", u"12345", u"2147483647", u"40", u"99"}},
      // A hyphen has no place of its own: -1 sorts with 1, -5 with 5.
      {"a minus sign is passed over", {u"0", u"1", u"-1", u"100", u"-2147483648", u"40", u"-5", u"99"}},
      {"then the hyphens: fewer first, a later one first", {u"1", u"1-", u"-1", u"--1"}},
      {"the apostrophe before the hyphen", {u"ab", u"a'b", u"a-b"}},
      {"a space is a sign before the letters", {u"a b", u"ab", u"ab "}},
      {"signs before digits", {u" 7", u"_x", u"+5", u"0"}},
      {"the signs in the platform's order",
       {u" ", u"\u00a0", u"\t", u"!",  u"\"", u"#", u"$", u"%", u"&", u"(", u")", u"*", u",", u".", u"/", u":", u";",
        u"?", u"@",      u"[",  u"\\", u"]",  u"^", u"_", u"`", u"{", u"|", u"}", u"~", u"+", u"<", u"=", u">"}},
      {"digits, Latin, Greek and Cyrillic letters", {u"9", u"Zeta", u"Ωmega", u"абв"}},
      {"Greek in its alphabet, final sigma as sigma", {u"αβ", u"Γ", u"ς1", u"σ2", u"Ω"}},
      // A Latin letter with a mark sorts with its base, after it where all else is equal, the
      // marks in the platform's order; capitals fold with their small letters.
      {"the marks' order", {u"e", u"é", u"È", u"ė", u"ê", u"ë", u"ě", u"ē", u"ę", u"f"}},
      {"a marked letter with its base", {u"apfel", u"Äpfel", u"é1", u"été", u"nu", u"ñu", u"o1", u"ø1", u"ob"}},
      // æ, œ and ß sort as the two letters they stand for, after those where all else is equal.
      {"letters that stand for two", {u"ab", u"Æble", u"aeble2", u"oe", u"œ", u"Strasse", u"Straße", u"Strast"}},
      {"case is ignored", {u"ABD", u"abe", u"Abf"}},
      {"Cyrillic in its alphabet", {u"а", u"б", u"г", u"ґ", u"д", u"е", u"є", u"ж", u"и", u"й", u"і", u"я"}},
      // ё is е with a mark: it sorts with е, after it where all else is equal.
      {"ё sorts with е", {u"е", u"ё", u"ёа", u"еб", u"ж"}},
      {"ї with і, ў with у", {u"і", u"ї", u"іа", u"їа", u"у", u"ў", u"ўа", u"уб"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(Sorted(c.order)), Printable(c.order)) << "added in order";
    const std::vector<std::u16string> reversed(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(Printable(Sorted(reversed)), Printable(c.order)) << "added in reverse";
  }
}

// A text among its equals (the same but for case) goes before the one that a halving search of
// the whole list meets first: the first of two equals that start a list of two, but the one in
// the middle of a longer list.
TEST(SortingList, AnEqualTextGoesWhereAHalvingSearchMeetsItsEquals) {
  coredll::ComboBox box(kListStyle, 1003, {});
  const std::u16string texts[] = {u"Abc", u"abc", u"Дом", u"дом", u"ABC", u"aBC", u"abC"};
  std::vector<LRESULT> places;
  for (const auto& text : texts) places.push_back(box.Deliver(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  EXPECT_EQ(places, (std::vector<LRESULT>{0, 0, 2, 2, 1, 2, 2}));
  EXPECT_EQ(Printable(ItemsOf(box)), Printable({u"abc", u"ABC", u"abC", u"aBC", u"Abc", u"дом", u"Дом"}));
}

TEST(SortingList, AnUnsortedListKeepsTheOrderOfAdding) {
  coredll::ComboBox box(kListStyle & ~static_cast<DWORD>(CBS_SORT), 1003, {});
  for (const auto* text : {u"99", u"100", u"-1"}) box.Deliver(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(Printable(ItemsOf(box)), Printable({u"99", u"100", u"-1"}));
}

TEST(MakeControl, TakesTheClassNameInAnyCase) {
  struct Case {
    const char16_t* written;  // as a resource compiler wrote it in the template
    DWORD style;
    const char16_t* made;  // the class of the control made, or nullptr for none
  };
  const Case cases[] = {
      {u"Static", SS_LEFT, u"Static"},
      {u"STATIC", SS_LEFT, u"Static"},  // one resource compiler writes the predefined names in capitals
      {u"button", BS_AUTOCHECKBOX, u"Button"},
      {u"COMBOBOX", CBS_DROPDOWNLIST | CBS_SORT, u"ComboBox"},
      {u"Edit", 0, nullptr},  // a class this platform does not implement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(device::ToUtf8(c.written));
    const auto control = coredll::MakeControl(c.written, u"", WS_CHILD | c.style, 1, {});
    if (!c.made) {
      EXPECT_EQ(control, nullptr);
      continue;
    }
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ClassName(), c.made);
  }
}

// A parent with a static, a check box and the list, as a dialog's template makes them.
class ControlInfo : public testing::Test {
 protected:
  void SetUp() override {
    label_ = parent_.AddChild(
        std::make_unique<coredll::Static>(u"Текущая сота:", WS_CHILD | SS_LEFT, 0xFFFF, coredll::Placement{}));
    box_ = parent_.AddChild(std::make_unique<coredll::Button>(coredll::Button::Kind::AutoCheckBox, u"Включить",
                                                              WS_CHILD | BS_AUTOCHECKBOX, 1006, coredll::Placement{}));
    list_ = parent_.AddChild(coredll::MakeControl(u"ComboBox", u"", kListStyle, 1003, {}));
  }

  // An identifier of its own, so that a window without a parent is seen to answer 0 whatever it holds.
  coredll::Static parent_{u"", WS_POPUP, 7, {}};
  HWND label_ = nullptr;
  HWND box_ = nullptr;
  HWND list_ = nullptr;
};

TEST_F(ControlInfo, ChildrenFollowEachOtherInTemplateOrder) {
  EXPECT_EQ(GetWindow(&parent_, GW_CHILD), label_);
  EXPECT_EQ(GetWindow(label_, GW_HWNDNEXT), box_);
  EXPECT_EQ(GetWindow(box_, GW_HWNDNEXT), list_);
  EXPECT_EQ(GetWindow(list_, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(list_, GW_CHILD), nullptr);
  EXPECT_EQ(GetWindow(&parent_, GW_HWNDNEXT), nullptr) << "the parent has no siblings";
}

TEST_F(ControlInfo, ClassStyleAndIdentifierAsCreated) {
  WCHAR name[16];
  EXPECT_EQ(GetClassNameW(list_, name, 16), 8);
  EXPECT_EQ(std::u16string_view(name), u"ComboBox");
  EXPECT_EQ(GetClassNameW(list_, name, 4), 3) << "cut to the buffer, with its terminator";
  EXPECT_EQ(std::u16string_view(name), u"Com");

  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(box_, GWL_STYLE)), static_cast<DWORD>(WS_CHILD | BS_AUTOCHECKBOX));
  // The list's scroll bar is its drop-down's: the box is made without it.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(list_, GWL_STYLE)), kListStyle & ~static_cast<DWORD>(WS_VSCROLL));
  EXPECT_EQ(GetWindowLongW(list_, GWL_ID), 1003);

  EXPECT_EQ(GetDlgCtrlID(box_), 1006);
  EXPECT_EQ(static_cast<short>(GetDlgCtrlID(label_)), -1) << "a control without an identifier";
  EXPECT_EQ(GetDlgCtrlID(&parent_), 0) << "a window without a parent";
}

TEST_F(ControlInfo, WhatIsNotImplementedOrNoWindowIsRefused) {
  SetLastError(0);
  EXPECT_EQ(GetWindow(&parent_, 4 /* GW_OWNER */), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongW(box_, -21 /* GWL_USERDATA */), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

  int notAWindow = 0;
  const HWND stray = reinterpret_cast<HWND>(&notAWindow);
  WCHAR name[16];
  SetLastError(0);
  EXPECT_EQ(GetClassNameW(stray, name, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(GetWindow(stray, GW_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GetDlgCtrlID(stray), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetClassNameW(list_, nullptr, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
