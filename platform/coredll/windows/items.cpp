// coredll, window half: the items of a list control, kept in blocks.
#include "items.h"

#include <algorithm>
#include <iterator>
#include <numeric>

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
  // The text's place is in the first block whose last item does not sort before it.
  const auto block = std::partition_point(blocks_.begin(), blocks_.end(),
                                          [&](const Block& items) { return less(items.back(), text); });
  const auto offset =
      std::lower_bound(block->begin(), block->end(), text,
                       [&](const std::u16string& item, std::u16string_view t) { return less(item, t); });
  const Place place{static_cast<size_t>(block - blocks_.begin()), static_cast<size_t>(offset - block->begin())};
  const size_t index = ItemsBefore(place.block) + place.offset;
  InsertAt(place, text);
  return index;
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
