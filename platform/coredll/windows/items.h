// coredll, window half, private header: the items of a list control, in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace coredll {

// The items are kept in blocks of a few hundred, so that one goes in or out at any place by
// moving only its block's: a list of a million loads in seconds whatever its order, and one
// that comes in sorted order, as a saved list does, in linear time.
class ItemList {
 public:
  // The order of a sorted list: a strict weak ordering of the texts.
  using Less = bool (*)(std::u16string_view, std::u16string_view);

  size_t Size() const { return size_; }
  // The item at the index, which is below Size(). Reading the items in order, or near the last
  // one read, costs no search.
  const std::u16string& At(size_t index) const;

  // Puts the text last; answers its index.
  size_t Append(std::u16string_view text);
  // Puts the text in its place in a list that is in `less`'s order: after the items that sort
  // before it, before those that sort after it, and among its equals (the same text but for
  // case) where the desktop's list box puts it; answers its index.
  size_t InsertSorted(std::u16string_view text, Less less);
  // Removes the item at the index, which is below Size().
  void Erase(size_t index);

 private:
  using Block = std::vector<std::u16string>;

  struct Place {
    size_t block = 0;
    size_t offset = 0;
  };
  Place Locate(size_t index) const;
  size_t Bound(const std::function<bool(std::u16string_view)>& before) const;
  size_t PlaceAmongEquals(size_t first, size_t past) const;
  size_t ItemsBefore(size_t block) const;
  void InsertAt(Place place, std::u16string_view text);

  std::vector<Block> blocks_;  // none of them empty
  size_t size_ = 0;
  // The block that the last lookup found and the index of its first item.
  mutable size_t cursorBlock_ = 0;
  mutable size_t cursorFirst_ = 0;
};

}  // namespace coredll
