// What a chunk needs from the mesher that turns its cells into meshes. The mesher in
// src/meshing implements it; the chunk only sees this interface.
#pragma once

#include <array>
#include <vector>

#include "platform/core/types.h"
#include "platform/render/mesh.h"

class WorldChunk;

// A chunk's six face neighbours as its manager holds them, in face order (up, down, right,
// left, forward, back); nullptr where none is in memory and the terrain generator answers.
using ChunkNeighbours = std::array<const WorldChunk*, 6>;

// The three meshes of a chunk: opaque (also the collider), water and foliage.
enum class MeshCategory { Opaque, Water, Foliage };

class ChunkMeshBuilder {
 public:
  virtual ~ChunkMeshBuilder() = default;
  // Rebuilds the chunk's three meshes (and the opaque collider) from its cells.
  virtual void BuildMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours) = 0;
  // Cells that can show a face: non-empty and on the border or next to an empty or transparent cell.
  virtual std::vector<bool> GetExternalBlockMatrix(const WorldChunk& chunk) = 0;
  // One category built block by block from the given external cells; nullptr when an
  // unmodified chunk has nothing of it.
  virtual MeshPtr BuildCategoryMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                                    const std::vector<bool>& isExternalBlock) = 0;
  // Face visibility of the block in a local cell, in face order; the cell must hold a block.
  virtual std::array<bool, 6> GetVisibility(const WorldChunk& chunk, const ChunkNeighbours& neighbours, Int3 cell) = 0;
};
