// The saved block changes of one world (position -> block type name), kept in its WorldState.
// The save manager fills it when the world opens; the terrain generator consults it for every
// cell it produces, so entries are bucketed by 16x16x16 region and a chunk fill only visits
// the buckets its box overlaps.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"
#include "world/block_type.h"

struct ModifiedBlock {
  Int3 position;
  std::string name;
  const BlockType* type = nullptr;  // the catalogue's type for `name`; null for an unknown name
};

class ModifiedBlockTable {
 public:
  // Adds or replaces the entry. The name is resolved against the catalogue once, here.
  void Set(Int3 position, std::string name);
  void Clear();
  size_t Size() const { return _entries.size(); }
  // One above the highest entry's y (the lowest int while empty): no entry lies at or above it.
  int TopY() const { return _topY; }
  bool Empty() const { return _entries.empty(); }

  const std::string* Find(Int3 position) const {
    const ModifiedBlock* e = FindEntry(position);
    return e ? &e->name : nullptr;
  }
  const ModifiedBlock* FindEntry(Int3 position) const {
    if (_entries.empty()) return nullptr;
    auto it = _entries.find(position);
    return it == _entries.end() ? nullptr : &it->second;
  }

  // Calls f(const ModifiedBlock&) for every entry with min <= position < min + size, grouped
  // by region, in no particular order within a region.
  template <class F>
  void ForEachInBox(Int3 min, Int3 size, F&& f) const {
    if (_entries.empty() || size.x <= 0 || size.y <= 0 || size.z <= 0) return;
    const Int3 max = min + size - Int3(1);
    const Int3 r0 = RegionOf(min), r1 = RegionOf(max);
    for (int rx = r0.x; rx <= r1.x; ++rx)
      for (int ry = r0.y; ry <= r1.y; ++ry)
        for (int rz = r0.z; rz <= r1.z; ++rz) {
          auto it = _regions.find(Int3(rx, ry, rz));
          if (it == _regions.end()) continue;
          for (const ModifiedBlock* e : it->second) {
            const Int3& p = e->position;
            if (p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z) f(*e);
          }
        }
  }

  static constexpr int REGION_SHIFT = 4;  // 16 cells per region side, the default chunk size
  static Int3 RegionOf(Int3 p) { return Int3(p.x >> REGION_SHIFT, p.y >> REGION_SHIFT, p.z >> REGION_SHIFT); }

 private:
  // unordered_map never moves its elements, so the region lists can point into it.
  std::unordered_map<Int3, ModifiedBlock, Int3Hash> _entries;
  std::unordered_map<Int3, std::vector<const ModifiedBlock*>, Int3Hash> _regions;
  int _topY = std::numeric_limits<int>::min();
};
