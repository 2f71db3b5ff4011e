// The drop-down list box, by its messages: where an added string goes, the indexes and CB_ERR
// that the phone answers, and the selection as items come and go, from a few items to lists
// many times longer than the box holds in one piece.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coredll/windows/controls.h"

namespace {

constexpr DWORD kSortedList = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

class ComboBoxTest : public testing::Test {
 protected:
  void Make(DWORD style) { box_ = coredll::MakeControl(u"ComboBox", u"", style, 1003, {}); }
  HWND Box() const { return box_.get(); }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageW(Box(), message, wParam, lParam);
  }
  LRESULT Add(const std::u16string& text) const {
    return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  LRESULT Find(WPARAM start, const std::u16string& text) const {
    return Send(CB_FINDSTRINGEXACT, start, reinterpret_cast<LPARAM>(text.c_str()));
  }
  LRESULT Select(WPARAM index) const { return Send(CB_SETCURSEL, index); }
  LRESULT Selection() const { return Send(CB_GETCURSEL); }
  LRESULT Delete(WPARAM index) const { return Send(CB_DELETESTRING, index); }

  // The items in list order, each fetched as the settings program fetches it.
  std::vector<std::u16string> Items() const {
    std::vector<std::u16string> items;
    const LRESULT count = Send(CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[64] = {};
      if (Send(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text)) == CB_ERR) {
        ADD_FAILURE() << "item " << i << " of " << count << " cannot be fetched";
      }
      items.emplace_back(text);
    }
    return items;
  }

 private:
  std::unique_ptr<coredll::Window> box_;
};

using Texts = std::vector<std::u16string>;

TEST_F(ComboBoxTest, SortedBoxPutsEachStringInItsPlace) {
  const struct {
    const char* what;
    Texts added;
    std::vector<LRESULT> answers;
    Texts items;
  } cases[] = {
      {"the string order, not the numbers'", {u"99", u"100", u"12"}, {0, 0, 1}, {u"100", u"12", u"99"}},
      {"a prefix sorts first", {u"356", u"35"}, {0, 0}, {u"35", u"356"}},
      // Letters compare without their case; an equal string goes before those already there.
      {"an equal string goes before its equals", {u"b", u"a", u"B", u"A"}, {0, 0, 1, 0}, {u"A", u"a", u"B", u"b"}},
      {"Cyrillic case is folded too", {u"Жук", u"жук", u"Арбуз"}, {0, 0, 0}, {u"Арбуз", u"жук", u"Жук"}},
      {"a repeated string is a second item", {u"12", u"12"}, {0, 0}, {u"12", u"12"}},
      {"the empty string sorts first", {u"1", u""}, {0, 0}, {u"", u"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Make(kSortedList);
    std::vector<LRESULT> answers;
    for (const auto& text : c.added) answers.push_back(Add(text));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(Items(), c.items);
  }
}

TEST_F(ComboBoxTest, UnsortedBoxKeepsTheOrderOfAdding) {
  Make(CBS_DROPDOWNLIST);
  EXPECT_EQ(Add(u"99"), 0);
  EXPECT_EQ(Add(u"100"), 1);
  EXPECT_EQ(Add(u"12"), 2);
  EXPECT_EQ(Items(), (Texts{u"99", u"100", u"12"}));
}

TEST_F(ComboBoxTest, IndexesOutsideTheListAnswerCbErr) {
  Make(kSortedList);
  WCHAR text[8] = {};
  EXPECT_EQ(Selection(), CB_ERR) << "a new box has nothing selected";
  EXPECT_EQ(Delete(0), CB_ERR);
  EXPECT_EQ(Send(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), CB_ERR);
  EXPECT_EQ(Find(static_cast<WPARAM>(-1), u"12"), CB_ERR);
  Add(u"12");
  Add(u"13");
  EXPECT_EQ(Send(CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), CB_ERR);
  EXPECT_EQ(Send(CB_GETLBTEXT, 1, 0), CB_ERR) << "no buffer";
  EXPECT_EQ(Send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 2);
  EXPECT_EQ(std::u16string(text), u"13");
  EXPECT_EQ(Delete(2), CB_ERR);
  EXPECT_EQ(Send(CB_GETCOUNT), 2);
  EXPECT_EQ(Select(1), 1);
  EXPECT_EQ(Select(2), CB_ERR);
  EXPECT_EQ(Selection(), CB_ERR) << "a selection past the end clears it";
  EXPECT_EQ(Select(1), 1);
  EXPECT_EQ(Select(static_cast<WPARAM>(-1)), CB_ERR);
  EXPECT_EQ(Selection(), CB_ERR);
}

// The exact search starts after the given item and wraps to the start, which it tries last.
TEST_F(ComboBoxTest, ExactSearchStartsAfterTheGivenItemAndWraps) {
  Make(kSortedList);
  for (const auto* text : {u"12", u"120", u"12", u"7"}) Add(text);  // "12" "12" "120" "7"
  const struct {
    WPARAM start;
    std::u16string text;
    LRESULT found;
  } cases[] = {
      {static_cast<WPARAM>(-1), u"12", 0},  // from the first item
      {0, u"12", 1},
      {1, u"12", 0},      // wrapped
      {0, u"1", CB_ERR},  // a prefix is no match
      {2, u"120", 2},     // the start itself is tried last
      {9, u"7", 3},       // a start past the end searches from the first item
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(Find(cases[row].start, cases[row].text), cases[row].found);
  }
}

TEST_F(ComboBoxTest, SelectionStaysWithItsItem) {
  Make(kSortedList);
  Add(u"20");
  Add(u"40");
  EXPECT_EQ(Select(1), 1);  // "40"
  EXPECT_EQ(Add(u"30"), 1);
  EXPECT_EQ(Selection(), 2) << "an item that takes the selection's place moves it up";
  EXPECT_EQ(Add(u"50"), 3);
  EXPECT_EQ(Selection(), 2) << "one after leaves it";
  EXPECT_EQ(Delete(0), 3) << "the answer is the count left";
  EXPECT_EQ(Selection(), 1);
  EXPECT_EQ(Delete(2), 2);
  EXPECT_EQ(Selection(), 1);
  EXPECT_EQ(Delete(1), 1) << "the selected item itself";
  EXPECT_EQ(Selection(), CB_ERR);
  EXPECT_EQ(Items(), (Texts{u"30"}));
}

// Against the plain definition of the sorted list (each string after the items that sort before
// it and before those that sort after it, case folded, and among its equals where a halving
// search of the whole list first meets one), in the orders that lists come in, many times longer
// than one piece of the box. Digits and Latin letters, which these lists hold, sort in the word
// sort as their folded code units do.
TEST_F(ComboBoxTest, LongListsAnswerAsTheirDefinition) {
  const auto folded = [](std::u16string text) {
    for (auto& c : text) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    }
    return text;
  };
  const auto modelAdd = [&](Texts& model, const std::u16string& text) {
    long low = 0;
    long high = static_cast<long>(model.size()) - 1;
    long index = -1;
    while (index < 0 && low <= high) {
      const long middle = (low + high) / 2;
      const auto item = folded(model[static_cast<size_t>(middle)]);
      if (folded(text) == item) {
        index = middle;
      } else if (folded(text) < item) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    if (index < 0) index = low;
    model.insert(model.begin() + index, text);
    return static_cast<LRESULT>(index);
  };

  constexpr int kCount = 6000;
  std::vector<std::u16string> numbers;
  for (int i = 0; i < kCount; ++i) {
    const std::string digits = std::to_string(i % 4500);  // some strings come twice
    numbers.emplace_back(digits.begin(), digits.end());
    if (i % 7 == 0) numbers.back() += i % 2 ? u"A" : u"a";  // and some differ only in case
  }
  Texts sorted = numbers;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return folded(a) < folded(b); });
  Texts reversed(sorted.rbegin(), sorted.rend());
  Texts shuffled = numbers;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));

  const struct {
    const char* order;
    const Texts& texts;
  } orders[] = {
      {"sorted, as a save writes the list", sorted},
      {"reversed: every string goes first", reversed},
      {"shuffled", shuffled},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.order);
    Make(kSortedList);
    Texts model;
    std::mt19937 random(5);
    size_t wrongAnswers = 0;
    size_t wrongReads = 0;
    size_t wrongSelections = 0;
    LRESULT selected = CB_ERR;
    // An item read between one change and the next, and the selection.
    const auto check = [&] {
      if (model.empty()) return;
      const size_t probe = random() % model.size();
      WCHAR read[64] = {};
      Send(CB_GETLBTEXT, probe, reinterpret_cast<LPARAM>(read));
      wrongReads += read != model[probe];
      wrongSelections += Selection() != selected;
    };
    const auto add = [&](const std::u16string& text) {
      const LRESULT index = modelAdd(model, text);
      wrongAnswers += Add(text) != index;
      if (selected >= index) ++selected;
      check();
    };
    const auto erase = [&](size_t index) {
      wrongAnswers += Delete(index) != static_cast<LRESULT>(model.size() - 1);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
      if (selected == static_cast<LRESULT>(index)) {
        selected = CB_ERR;
      } else if (selected > static_cast<LRESULT>(index)) {
        --selected;
      }
      check();
    };

    for (const auto& text : order.texts) add(text);
    ASSERT_EQ(Items(), model);
    const auto first = std::find_if(model.begin(), model.end(),
                                    [&](const auto& item) { return folded(item) == folded(model.back()); });
    EXPECT_EQ(Find(static_cast<WPARAM>(-1), model.back()), first - model.begin());

    selected = static_cast<LRESULT>(model.size() / 2);
    EXPECT_EQ(Select(static_cast<WPARAM>(selected)), selected);
    // A run out of the middle longer than a piece of the box, then strings that fall into the gap.
    for (int i = 0; i < 2500; ++i) erase(model.size() / 3);
    for (size_t i = 0; i < 2000; ++i) add(shuffled[i]);
    EXPECT_EQ(Items(), model);
    // The rest, from either end and the middle.
    for (size_t step = 0; !model.empty(); ++step) {
      erase(step % 3 == 0 ? 0 : step % 3 == 1 ? model.size() - 1 : random() % model.size());
    }
    EXPECT_EQ(Send(CB_GETCOUNT), 0);
    EXPECT_EQ(wrongAnswers, 0u);
    EXPECT_EQ(wrongReads, 0u);
    EXPECT_EQ(wrongSelections, 0u);
  }
}

}  // namespace
