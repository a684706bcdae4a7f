// What a chunk needs from the chunk manager that owns it. The manager (a layer above) implements
// it, so the chunk never includes the manager.
#pragma once

#include "platform/types.h"

class WorldChunk;

class ChunkManagerInterface {
 public:
  virtual ~ChunkManagerInterface() = default;
  // The chunk in memory whose box holds the world position, or nullptr.
  virtual WorldChunk* GetNearestChunk(Int3 worldPos) = 0;
};
