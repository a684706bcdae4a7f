#include "world/modified_blocks.h"

#include <limits>
#include <utility>

void ModifiedBlockTable::Set(Int3 position, std::string name) {
  // A name missing from the catalogue is logged by the lookup; the entry is kept so the save
  // file round-trips, and the terrain shows it as an empty cell.
  const BlockType* type = BlockType::GetBlockType(name);
  auto [it, inserted] = _entries.try_emplace(position);
  ModifiedBlock& e = it->second;
  e.position = position;
  e.name = std::move(name);
  e.type = type;
  if (inserted) _regions[RegionOf(position)].push_back(&e);
  if (position.y >= _topY) _topY = position.y == std::numeric_limits<int>::max() ? position.y : position.y + 1;
}

void ModifiedBlockTable::Clear() {
  _entries.clear();
  _regions.clear();
  _topY = std::numeric_limits<int>::min();
}
