// Space within one GPU buffer handed out in ranges: chunk meshes of one region share a vertex
// and an index buffer, and a remeshed chunk takes a new range and gives its old one back, so an
// edit uploads only that chunk's data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class RangeAllocator {
 public:
  struct Range {
    uint32_t start = 0, size = 0;
  };

  RangeAllocator() = default;
  explicit RangeAllocator(uint32_t capacity) { Grow(capacity); }

  // The lowest free range of `size` units that fits (first fit keeps the buffer's used part
  // packed towards its start); nothing when no free range is large enough. A size of 0 is
  // always granted, at 0, and takes nothing.
  std::optional<uint32_t> Allocate(uint32_t size);
  // Gives a range back; it merges with free neighbours. Freeing a range that is not wholly in
  // use (twice, or past the capacity) is refused and returns false, leaving the free list as it
  // was: a bookkeeping fault must not hand the same space to two meshes.
  bool Free(uint32_t start, uint32_t size);
  // Adds [Capacity(), capacity) to the free space; a smaller capacity is ignored.
  void Grow(uint32_t capacity);

  uint32_t Capacity() const { return _capacity; }
  uint32_t Used() const { return _used; }
  // The end of the last range in use (0 when none is): what a copy into a larger buffer needs.
  uint32_t HighWater() const;
  const std::vector<Range>& FreeRanges() const { return _free; }

 private:
  std::vector<Range> _free;  // sorted by start, never two touching
  uint32_t _capacity = 0, _used = 0;
};
