// A static concave collision shape that answers Bullet's triangle queries straight from an
// engine Mesh. Private to the platform layer (it includes Bullet).
//
// Why not btBvhTriangleMeshShape: building its tree costs 1-2 ms per 2,000 triangles, and a
// chunk's collider is rebuilt on every block edit. Here the acceleration structure is a
// uniform grid over the mesh bounds (ChunkColliderGrid), a few passes over the index data that
// allocate nothing in steady state; a mesh worker may also build it beside the mesh and hand
// it over finished.
//
// The shape reads the mesh's position and index arrays at query time and holds the MeshPtr
// to keep them alive. Whoever changes that mesh's data must call SetMesh (or Refresh) again
// before the next query; until then queries see the old grid over the new data, which may
// miss or repeat triangles but never reads outside the arrays.
#pragma once

#include <btBulletCollisionCommon.h>

#include <cstdint>

#include "platform/physics/chunk_collider_grid.h"
#include "platform/render/mesh.h"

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
  // Takes the mesh and a grid built from its current data (ChunkColliderGrid::Build over its
  // positions and triangles), swapping the grid in: `grid` leaves with the old grid's
  // buffers, for the next build to reuse.
  void SetMesh(MeshPtr mesh, ChunkColliderGrid& grid);
  // Rebuilds the grid from the held mesh, for a mesh whose data changed in place.
  void Refresh(ChunkColliderScratch& scratch);
  const MeshPtr& GetMesh() const { return _mesh; }
  const ChunkColliderGrid& Grid() const { return _grid; }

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
  // Takes the grid's layout into the Bullet-typed copies the queries use.
  void UseGrid();
  // Cell holding coordinate v (floor), clamped to the grid.
  int CellCoord(btScalar v, int axis) const;
  int CellIndex(int x, int y, int z) const { return x + _grid.dims[0] * (y + _grid.dims[1] * z); }
  // Mesh-space box of a shape-space box (undoes the local scaling, sign included).
  void ToMeshSpace(const btVector3& aabbMin, const btVector3& aabbMax, btVector3& meshMin, btVector3& meshMax) const;
  // The three corners of a triangle in mesh space, or false when its indices are out of
  // range of the mesh as it is now.
  bool ReadTriangle(uint32_t triangle, btVector3 (&corners)[3]) const;

  MeshPtr _mesh;
  btVector3 _scaling{1, 1, 1};
  ChunkColliderGrid _grid;
  // The grid's bounds, origin and cell size as Bullet's types (see ChunkColliderGrid).
  btVector3 _boundsMin{0, 0, 0};
  btVector3 _boundsMax{0, 0, 0};
  btVector3 _gridOrigin{0, 0, 0};
  btScalar _cellSize = 1;
  btScalar _invCellSize = 1;
};
