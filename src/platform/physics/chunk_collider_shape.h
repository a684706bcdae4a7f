// A static concave collision shape that answers Bullet's triangle queries straight from an
// engine Mesh. Private to the platform layer (it includes Bullet).
//
// Why not btBvhTriangleMeshShape: building its tree costs 1-2 ms per 2,000 triangles, and a
// chunk's collider is rebuilt on every block edit. Here the acceleration structure is a
// uniform grid over the mesh bounds whose cells list the triangles overlapping them, built
// by a counting sort into flat arrays that keep their capacity, so a rebuild is a few passes
// over the index data and allocates nothing in steady state.
//
// The shape reads the mesh's position and index arrays at query time and holds the MeshPtr
// to keep them alive. Whoever changes that mesh's data must call SetMesh (or Refresh) again
// before the next query; until then queries see the old grid over the new data, which may
// miss or repeat triangles but never reads outside the arrays.
#pragma once

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <vector>

#include "platform/render/mesh.h"

// Scratch arrays of one rebuild. Shared by every shape of a world so each chunk does not
// carry per-triangle temporaries for its whole life.
struct ChunkColliderScratch {
  std::vector<uint32_t> cellOf;    // per triangle: its only cell, or a marker
  std::vector<uint16_t> rangeMax;  // 3 per triangle: last cell of a multi-cell range
  std::vector<uint32_t> cursor;    // per cell, the fill position of the counting sort
};

struct ChunkRayHit {
  btScalar t = 0;             // ray parameter: hit = origin + direction * t
  btVector3 normal{0, 0, 0};  // unit, in shape space, facing the ray's origin
  int triangle = -1;
};

// Inherits btConcaveShape's 16-byte alignment and aligned allocator.
class ChunkColliderShape final : public btConcaveShape {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();

  // FAST_CONCAVE_MESH_PROXYTYPE is a concave type that Bullet's algorithms do not special-
  // case, so every query takes the generic processAllTriangles path. CUSTOM_CONCAVE_SHAPE_TYPE
  // would not do: it aliases SDF_SHAPE_PROXYTYPE, and the convex-concave algorithm casts such
  // shapes to btSdfCollisionShape.
  static constexpr int SHAPE_TYPE = FAST_CONCAVE_MESH_PROXYTYPE;

  ChunkColliderShape();
  ~ChunkColliderShape() override;

  // Takes the mesh (null means empty) and rebuilds the grid from its current data.
  void SetMesh(MeshPtr mesh, ChunkColliderScratch& scratch);
  // Rebuilds the grid from the held mesh, for a mesh whose data changed in place.
  void Refresh(ChunkColliderScratch& scratch);
  const MeshPtr& GetMesh() const { return _mesh; }

  // Closest triangle hit by origin + direction * t with 0 <= t <= maxT, both sides of each
  // triangle counting. Shape space (local scaling applied); direction need not be unit.
  // Walks the grid cells along the ray in order and stops at the first cell that cannot
  // hold anything nearer, so a long ray costs what the cells it crosses hold.
  bool RayCast(const btVector3& origin, const btVector3& direction, btScalar maxT, ChunkRayHit& hit) const;

  // btConcaveShape: reports each triangle whose bounds overlap the box once.
  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                           const btVector3& aabbMax) const override;

  // btCollisionShape
  void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
  void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
  void setLocalScaling(const btVector3& scaling) override;
  const btVector3& getLocalScaling() const override { return _scaling; }
  const char* getName() const override { return "ChunkCollider"; }

 private:
  void Rebuild(ChunkColliderScratch& scratch);
  void ClearGrid();
  // Cell holding coordinate v (floor), clamped to the grid.
  int CellCoord(btScalar v, int axis) const;
  int CellIndex(int x, int y, int z) const { return x + _dims[0] * (y + _dims[1] * z); }
  // Mesh-space box of a shape-space box (undoes the local scaling, sign included).
  void ToMeshSpace(const btVector3& aabbMin, const btVector3& aabbMax, btVector3& meshMin, btVector3& meshMax) const;
  // The three corners of a triangle in mesh space, or false when its indices are out of
  // range of the mesh as it is now.
  bool ReadTriangle(uint32_t triangle, btVector3 (&corners)[3]) const;

  MeshPtr _mesh;
  btVector3 _scaling{1, 1, 1};
  // Grid in mesh space. Cell (x, y, z) covers origin + [x, x + 1) * cellSize per axis.
  // A triangle is listed in the cells its bounds overlap with positive extent along each
  // axis (the cell its bounds lie in, along an axis where they are flat): a range ending
  // exactly on a cell boundary stops short of the next cell, so a block face lands in one
  // cell rather than in the four it touches. Box queries pad their lower side and rays in a
  // boundary plane also walk the cells below it, so nothing touching is missed.
  btVector3 _boundsMin{0, 0, 0};
  btVector3 _boundsMax{0, 0, 0};
  btVector3 _gridOrigin{0, 0, 0};
  btScalar _cellSize = 1;
  btScalar _invCellSize = 1;
  int _dims[3] = {0, 0, 0};
  std::vector<uint32_t> _cellStart;      // cells + 1 offsets into _cellTriangles
  std::vector<uint32_t> _cellTriangles;  // triangle numbers, grouped by cell
  // First grid cell of each triangle's range: a box query reports a triangle only in the
  // first cell its range shares with the query's, which reports it exactly once without a
  // visited-set.
  std::vector<uint16_t> _triangleMinCell;  // 3 per triangle
};
