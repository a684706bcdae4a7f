// The three chunk materials (opaque blocks, water, foliage, all on the block atlas) and the
// look of the world's sky and fog.
#pragma once

#include <memory>

#include "platform/render/material.h"

class Engine;

struct ChunkMaterials {
  std::shared_ptr<Material> opaque;   // the atlas, lit
  std::shared_ptr<Material> water;    // the atlas, blue-tinted and see-through
  std::shared_ptr<Material> foliage;  // the atlas, alpha-tested, one-sided (the mesh has both sides)
};

// The three chunk materials, all on the shared block atlas. The block types' atlas cells are
// checked against the atlas here, before any chunk is meshed (see BlockCatalogue::FitAtlasCells).
ChunkMaterials CreateChunkMaterials();

// The sky and fog of the game's world (a painted sky whose horizon is the fog's colour), and a
// matching camera background. The fog is full at
// the edge of the load range (four chunks), so chunks appear out of the haze.
void ApplyWorldLook(Engine& engine);
