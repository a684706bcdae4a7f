// The acceleration structure of a chunk collider (ChunkColliderShape): a uniform grid over a
// mesh's bounds whose cells list the triangles overlapping them, built by a counting sort into
// flat arrays that keep their capacity. Plain data of the mesh's own numbers, with no physics
// engine type in it: a mesh worker builds it from the mesh it has just written, on its own
// thread, and the main thread hands it to the collider whole (PhysicsWorld::SetMesh with a
// grid) instead of building it there.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/types.h"

// Scratch arrays of one build. One per thread that builds, shared by every grid it builds, so
// each chunk does not carry per-triangle temporaries for its whole life.
struct ChunkColliderScratch {
  std::vector<uint32_t> cellOf;    // per triangle: its only cell, or a marker
  std::vector<uint16_t> rangeMax;  // 3 per triangle: last cell of a multi-cell range
  std::vector<uint32_t> cursor;    // per cell, the fill position of the counting sort
};

struct ChunkColliderGrid {
  // Mesh space. Cell (x, y, z) covers boundsMin + [x, x + 1) * cellSize per axis. A triangle
  // is listed in the cells its bounds overlap with positive extent along each axis (the cell
  // its bounds lie in, along an axis where they are flat): a range ending exactly on a cell
  // boundary stops short of the next cell, so a block face lands in one cell rather than in
  // the four it touches. The shape's box queries pad their lower side and its rays in a
  // boundary plane also walk the cells below it, so nothing touching is missed.
  Vec3 boundsMin{0};  // of the vertices of the listed triangles
  Vec3 boundsMax{0};
  float cellSize = 1;
  float invCellSize = 1;
  std::array<int, 3> dims{};
  std::vector<uint32_t> cellStart;      // cells + 1 offsets into cellTriangles
  std::vector<uint32_t> cellTriangles;  // triangle numbers, grouped by cell
  // First grid cell of each triangle's range: a box query reports a triangle only in the
  // first cell its range shares with the query's, which reports it exactly once without a
  // visited-set.
  std::vector<uint16_t> triangleMinCell;  // 3 per triangle

  // Nothing listed: queries find nothing.
  bool Empty() const { return cellTriangles.empty(); }
  void Clear();
  // The grid of the triangles (index triples into vertices) as they are now. Triangles with
  // an index out of range or a vertex beyond any sane coordinate (infinite, NaN, past 1e9)
  // are left out. Allocates nothing once the arrays have held a mesh of that size.
  void Build(std::span<const Vec3> vertices, std::span<const int32_t> indices, ChunkColliderScratch& scratch);

  bool operator==(const ChunkColliderGrid&) const = default;
};
