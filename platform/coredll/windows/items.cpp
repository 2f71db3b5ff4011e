// coredll, window half: the items of a list control, kept in blocks.
#include "items.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <functional>

namespace coredll {
namespace {

// A block holds at most this many items. An insertion moves at most one block's items and adds
// up the sizes of at most half the blocks: at a million items, some hundreds and some thousands.
constexpr size_t kBlockItems = 512;

}  // namespace

const std::u16string& ItemList::At(size_t index) const {
  const Place place = Locate(index);
  return blocks_[place.block][place.offset];
}

size_t ItemList::Append(std::u16string_view text) {
  if (blocks_.empty() || blocks_.back().size() == kBlockItems) blocks_.emplace_back();
  blocks_.back().emplace_back(text);
  return size_++;
}

size_t ItemList::InsertSorted(std::u16string_view text, Less less) {
  // A text that sorts after the last item goes last without a search.
  if (blocks_.empty() || less(blocks_.back().back(), text)) return Append(text);
  const size_t first = Bound([&](std::u16string_view item) { return less(item, text); });
  const size_t past = Bound([&](std::u16string_view item) { return !less(text, item); });
  const size_t index = PlaceAmongEquals(first, past);
  if (index == size_) return Append(text);
  InsertAt(Locate(index), text);
  return index;
}

// The items for which `before` holds come first in a sorted list: the first one for which it
// does not, found in the first block whose last item it does not hold for.
size_t ItemList::Bound(const std::function<bool(std::u16string_view)>& before) const {
  const auto block =
      std::partition_point(blocks_.begin(), blocks_.end(), [&](const Block& items) { return before(items.back()); });
  if (block == blocks_.end()) return size_;
  const auto offset =
      std::partition_point(block->begin(), block->end(), [&](const std::u16string& item) { return before(item); });
  return ItemsBefore(static_cast<size_t>(block - blocks_.begin())) + static_cast<size_t>(offset - block->begin());
}

// Among the items [first, past) that sort as the text's equals, the text goes before the one
// that a halving search of the whole list meets first, as the desktop's list box places it;
// the platform documents no place.
size_t ItemList::PlaceAmongEquals(size_t first, size_t past) const {
  if (first == past) return first;
  size_t low = 0;
  size_t high = size_;  // one past the last place the search may still meet
  while (low < high) {
    const size_t middle = low + (high - 1 - low) / 2;
    if (middle < first) {
      low = middle + 1;
    } else if (middle >= past) {
      high = middle;
    } else {
      return middle;
    }
  }
  return low;
}

void ItemList::Erase(size_t index) {
  const Place place = Locate(index);
  Block& items = blocks_[place.block];
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(place.offset));
  if (items.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(place.block));
  --size_;
  cursorBlock_ = 0;
  cursorFirst_ = 0;
}

// Walks from the last lookup, or from whichever end of the list is nearer.
ItemList::Place ItemList::Locate(size_t index) const {
  size_t block = cursorBlock_;
  size_t first = cursorFirst_;
  const size_t fromCursor = index > first ? index - first : first - index;
  if (index < fromCursor) {
    block = 0;
    first = 0;
  } else if (size_ - index < fromCursor) {
    block = blocks_.size() - 1;
    first = size_ - blocks_.back().size();
  }
  while (index < first) first -= blocks_[--block].size();
  while (index >= first + blocks_[block].size()) first += blocks_[block++].size();
  cursorBlock_ = block;
  cursorFirst_ = first;
  return {block, index - first};
}

// Counted from whichever end of the list is nearer the block.
size_t ItemList::ItemsBefore(size_t block) const {
  const auto count = [](size_t sum, const Block& items) { return sum + items.size(); };
  const auto at = blocks_.begin() + static_cast<std::ptrdiff_t>(block);
  if (block <= blocks_.size() / 2) return std::accumulate(blocks_.begin(), at, size_t{0}, count);
  return size_ - std::accumulate(at, blocks_.end(), size_t{0}, count);
}

// A full block is split in two, and the text goes into the half that holds its place.
void ItemList::InsertAt(Place place, std::u16string_view text) {
  if (blocks_[place.block].size() == kBlockItems) {
    Block& full = blocks_[place.block];
    const auto half = full.begin() + static_cast<std::ptrdiff_t>(kBlockItems / 2);
    Block back(std::make_move_iterator(half), std::make_move_iterator(full.end()));
    full.erase(half, full.end());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(place.block + 1), std::move(back));
    if (place.offset > kBlockItems / 2) {
      ++place.block;
      place.offset -= kBlockItems / 2;
    }
  }
  Block& items = blocks_[place.block];
  items.emplace(items.begin() + static_cast<std::ptrdiff_t>(place.offset), text);
  ++size_;
  cursorBlock_ = 0;
  cursorFirst_ = 0;
}

}  // namespace coredll
