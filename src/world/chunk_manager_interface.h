// What a chunk needs from the chunk manager that owns it, and what the manager needs from the
// entity manager. The higher layers implement these, so the chunk never includes either.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/ordered_set.h"
#include "platform/core/types.h"
#include "world/block.h"

class WorldChunk;

using PositionSet = OrderedSet<Int3, Int3Hash>;
using ChunkSet = OrderedSet<WorldChunk*>;  // may hold nullptr: a neighbour chunk not in memory

// Creates falling blocks (implemented by the entity manager).
class BlockEntitySpawner {
 public:
  virtual ~BlockEntitySpawner() = default;
  // A falling block of the type, centred on the block position.
  virtual void CreateBlockEntity(Int3 position, const BlockType* blockType) = 0;
};

class ChunkManagerInterface {
 public:
  virtual ~ChunkManagerInterface() = default;
  // The chunk in memory whose box holds the world position, or nullptr.
  virtual WorldChunk* GetNearestChunk(Int3 worldPos) = 0;
  // The block at the position; nothing for an empty cell or a chunk that is not in memory.
  virtual std::optional<Block> GetBlockAtPosition(Int3 worldPos) {
    (void)worldPos;
    return std::nullopt;
  }
  // Raw edits: write into every chunk concerned, return the positions due for an update and the
  // chunks that changed or show a changed cell. Nothing is saved, rebuilt or queued.
  virtual PositionSet ModifyBlock(Int3 position, Block block, ChunkSet& modifiedChunks) {
    return ModifyBlocks({position}, {block}, modifiedChunks);
  }
  virtual PositionSet ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& blocks,
                                   ChunkSet& modifiedChunks) {
    (void)positions;
    (void)blocks;
    modifiedChunks.clear();
    return {};
  }
  // Player-level edit: saved, written, meshes rebuilt at once, neighbours queued for updates.
  virtual bool ModifyAndUpdateBlock(Int3 position, Block block) {
    (void)position;
    (void)block;
    return false;
  }

  // The sky light of the cell (world/sky_light.h), 0 to 15; without sky light, open sky.
  virtual uint8_t SkyLightAt(Int3 worldPos) {
    (void)worldPos;
    return 15;
  }

  BlockEntitySpawner* entityManager = nullptr;
};
