/*
 * Tracks only the gaps in a buffer, so ranges in use are implied and callers must remember the
 * start and size they got. Allocation cuts from a gap's front, freeing puts space back, and growth
 * extends the end.
 */
#include "platform/render/range_allocator.h"

#include <algorithm>

std::optional<uint32_t> RangeAllocator::Allocate(uint32_t size) {
  if (size == 0) return 0u;
  for (auto it = _free.begin(); it != _free.end(); ++it) {
    if (it->size < size) continue;
    const uint32_t start = it->start;
    it->start += size;
    it->size -= size;
    if (it->size == 0) _free.erase(it);
    _used += size;
    return start;
  }
  return std::nullopt;
}

bool RangeAllocator::Free(uint32_t start, uint32_t size) {
  if (size == 0) return true;
  // Subtracting after the first test avoids start + size, which could wrap around and pass.
  if (start > _capacity || size > _capacity - start) return false;
  const uint32_t end = start + size;
  // The first free range that starts after `start`; the one before it must end by `start`, and
  // this one must start at or after `end`, or part of the range is free already.
  auto next =
      std::upper_bound(_free.begin(), _free.end(), start, [](uint32_t s, const Range& r) { return s < r.start; });
  if (next != _free.end() && next->start < end) return false;
  if (next != _free.begin() && std::prev(next)->start + std::prev(next)->size > start) return false;
  _used -= size;
  const bool joinsPrev = next != _free.begin() && std::prev(next)->start + std::prev(next)->size == start;
  const bool joinsNext = next != _free.end() && next->start == end;
  if (joinsPrev && joinsNext) {
    // With [0,4) and [6,10) free, freeing 2 units at 4 gives 4 + 2 + 4 = 10; next's size must be
    // read before the erase.
    std::prev(next)->size += size + next->size;
    _free.erase(next);
  } else if (joinsPrev) {
    std::prev(next)->size += size;
  } else if (joinsNext) {
    next->start = start;
    next->size += size;
  } else {
    _free.insert(next, Range{start, size});
  }
  return true;
}

void RangeAllocator::Grow(uint32_t capacity) {
  if (capacity <= _capacity) return;
  const uint32_t added = capacity - _capacity;
  // A free tail is stretched, since a second range beside it would touch it.
  if (!_free.empty() && _free.back().start + _free.back().size == _capacity) {
    _free.back().size += added;
  } else {
    _free.push_back(Range{_capacity, added});
  }
  _capacity = capacity;
}

uint32_t RangeAllocator::HighWater() const {
  if (_used == 0) return 0;
  // Holes lower down still count: capacity 10 with [2,4) and [7,10) free gives 7.
  if (!_free.empty() && _free.back().start + _free.back().size == _capacity) return _free.back().start;
  return _capacity;
}
