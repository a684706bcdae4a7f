// The three chunk materials: opaque blocks, water and foliage, all on the block atlas.
#pragma once

#include <memory>

#include "platform/material.h"

struct ChunkMaterials {
  std::shared_ptr<Material> opaque;
  std::shared_ptr<Material> water;
  std::shared_ptr<Material> foliage;
};

ChunkMaterials MakeChunkMaterials();
