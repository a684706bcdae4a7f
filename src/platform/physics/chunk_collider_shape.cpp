#include "platform/physics/chunk_collider_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Broadphase box padding; see getAabb.
constexpr btScalar AABB_PAD = btScalar(0.01);
// In cells; see processAllTriangles.
constexpr btScalar QUERY_PAD = btScalar(1e-4);

// Double-sided ray/triangle test (Moller-Trumbore). Returns the ray parameter in t.
bool IntersectTriangle(const btVector3& origin, const btVector3& direction, const btVector3 (&c)[3], btScalar maxT,
                       btScalar& t) {
  const btVector3 e1 = c[1] - c[0];
  const btVector3 e2 = c[2] - c[0];
  const btVector3 p = direction.cross(e2);
  const btScalar det = e1.dot(p);
  // Zero for a degenerate triangle or a ray in its plane: neither can be hit through a face.
  if (det == btScalar(0)) return false;
  const btScalar inv = btScalar(1) / det;
  const btVector3 s = origin - c[0];
  const btScalar u = s.dot(p) * inv;
  if (u < 0 || u > 1) return false;
  const btVector3 q = s.cross(e1);
  const btScalar v = direction.dot(q) * inv;
  if (v < 0 || u + v > 1) return false;
  const btScalar hitT = e2.dot(q) * inv;
  if (!(hitT >= 0 && hitT <= maxT)) return false;
  t = hitT;
  return true;
}

}  // namespace

ChunkColliderShape::ChunkColliderShape() { m_shapeType = SHAPE_TYPE; }

ChunkColliderShape::~ChunkColliderShape() = default;

void ChunkColliderShape::SetMesh(MeshPtr mesh, ChunkColliderScratch& scratch) {
  _mesh = std::move(mesh);
  Rebuild(scratch);
}

void ChunkColliderShape::SetMesh(MeshPtr mesh, ChunkColliderGrid& grid) {
  _mesh = std::move(mesh);
  std::swap(_grid, grid);
  UseGrid();
}

void ChunkColliderShape::Refresh(ChunkColliderScratch& scratch) { Rebuild(scratch); }

int ChunkColliderShape::CellCoord(btScalar v, int axis) const {
  const btScalar f = (v - _gridOrigin[axis]) * _invCellSize;
  if (!(f > 0)) return 0;  // also catches NaN
  const int last = _grid.dims[axis] - 1;
  // Compare in float before converting, so huge query boxes stay in range of an int.
  if (f >= static_cast<btScalar>(last)) return last;
  return static_cast<int>(f);
}

void ChunkColliderShape::Rebuild(ChunkColliderScratch& scratch) {
  if (_mesh) {
    _grid.Build(_mesh->Vertices(), _mesh->Triangles(), scratch);
  } else {
    _grid.Clear();
  }
  UseGrid();
}

void ChunkColliderShape::UseGrid() {
  _boundsMin = btVector3(_grid.boundsMin.x, _grid.boundsMin.y, _grid.boundsMin.z);
  _boundsMax = btVector3(_grid.boundsMax.x, _grid.boundsMax.y, _grid.boundsMax.z);
  _gridOrigin = _boundsMin;
  _cellSize = _grid.cellSize;
  _invCellSize = _grid.invCellSize;
}

bool ChunkColliderShape::ReadTriangle(uint32_t triangle, btVector3 (&corners)[3]) const {
  const std::vector<Vec3>& vertices = _mesh->Vertices();
  const std::vector<int32_t>& indices = _mesh->Triangles();
  const size_t base = 3 * static_cast<size_t>(triangle);
  if (base + 2 >= indices.size()) return false;
  for (int k = 0; k < 3; ++k) {
    const auto index = static_cast<uint32_t>(indices[base + k]);
    if (index >= vertices.size()) return false;
    const Vec3& v = vertices[index];
    corners[k] = btVector3(v.x, v.y, v.z);
  }
  return true;
}

void ChunkColliderShape::ToMeshSpace(const btVector3& aabbMin, const btVector3& aabbMax, btVector3& meshMin,
                                     btVector3& meshMax) const {
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar s = _scaling[axis];
    btScalar a = aabbMin[axis] / s;
    btScalar b = aabbMax[axis] / s;
    if (a > b) std::swap(a, b);
    meshMin[axis] = a;
    meshMax[axis] = b;
  }
}

void ChunkColliderShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                             const btVector3& aabbMax) const {
  if (_grid.cellTriangles.empty() || callback == nullptr) return;
  btVector3 qMin, qMax;
  ToMeshSpace(aabbMin, aabbMax, qMin, qMax);
  for (int axis = 0; axis < 3; ++axis) {
    // Written so that NaN bounds also leave.
    if (!(qMin[axis] <= _boundsMax[axis] && qMax[axis] >= _boundsMin[axis])) return;
  }
  int cMin[3], cMax[3];
  for (int axis = 0; axis < 3; ++axis) {
    // A triangle whose range stops short of a boundary can still touch a box starting on
    // it; the padding reaches back into the cell that lists it.
    cMin[axis] = CellCoord(qMin[axis] - QUERY_PAD * _cellSize, axis);
    cMax[axis] = CellCoord(qMax[axis], axis);
  }
  btVector3 corners[3];
  for (int z = cMin[2]; z <= cMax[2]; ++z) {
    for (int y = cMin[1]; y <= cMax[1]; ++y) {
      for (int x = cMin[0]; x <= cMax[0]; ++x) {
        const int cell = CellIndex(x, y, z);
        const uint32_t end = _grid.cellStart[cell + 1];
        for (uint32_t e = _grid.cellStart[cell]; e < end; ++e) {
          const uint32_t triangle = _grid.cellTriangles[e];
          const uint16_t* first = &_grid.triangleMinCell[3 * static_cast<size_t>(triangle)];
          // Report in the first cell shared by the triangle's range and the query's only.
          if (std::max<int>(first[0], cMin[0]) != x || std::max<int>(first[1], cMin[1]) != y ||
              std::max<int>(first[2], cMin[2]) != z)
            continue;
          if (!ReadTriangle(triangle, corners)) continue;
          bool overlaps = true;
          for (int axis = 0; axis < 3 && overlaps; ++axis) {
            const btScalar lo = std::min(corners[0][axis], std::min(corners[1][axis], corners[2][axis]));
            const btScalar hi = std::max(corners[0][axis], std::max(corners[1][axis], corners[2][axis]));
            overlaps = lo <= qMax[axis] && hi >= qMin[axis];
          }
          if (!overlaps) continue;
          for (btVector3& corner : corners) corner *= _scaling;
          callback->processTriangle(corners, 0, static_cast<int>(triangle));
        }
      }
    }
  }
}

bool ChunkColliderShape::RayCast(const btVector3& origin, const btVector3& direction, btScalar maxT,
                                 ChunkRayHit& hit) const {
  if (_grid.cellTriangles.empty() || !(maxT >= 0)) return false;
  // The ray parameter is the same in mesh space, so only origin and direction change.
  const btVector3 o = origin / _scaling;
  const btVector3 d = direction / _scaling;

  // Clip to the grid's box.
  btScalar t0 = 0;
  btScalar t1 = maxT;
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar lo = _gridOrigin[axis];
    const btScalar hi = _gridOrigin[axis] + static_cast<btScalar>(_grid.dims[axis]) * _cellSize;
    if (d[axis] == 0) {
      if (!(o[axis] >= lo && o[axis] <= hi)) return false;
      continue;
    }
    btScalar ta = (lo - o[axis]) / d[axis];
    btScalar tb = (hi - o[axis]) / d[axis];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  if (!(t0 <= t1)) return false;

  // 3-D DDA from the entry cell.
  const btVector3 entry = o + d * t0;
  int cell[3], step[3];
  btScalar tNext[3], tDelta[3];
  // A ray lying exactly in a cell boundary plane never enters the cell below that plane,
  // yet triangles ending on the plane are listed only there: visit both. shadowMask has a
  // bit per such axis.
  int shadowMask = 0;
  for (int axis = 0; axis < 3; ++axis) {
    cell[axis] = CellCoord(entry[axis], axis);
    if (d[axis] > 0) {
      step[axis] = 1;
      const btScalar boundary = _gridOrigin[axis] + static_cast<btScalar>(cell[axis] + 1) * _cellSize;
      tNext[axis] = (boundary - o[axis]) / d[axis];
      tDelta[axis] = _cellSize / d[axis];
    } else if (d[axis] < 0) {
      step[axis] = -1;
      const btScalar boundary = _gridOrigin[axis] + static_cast<btScalar>(cell[axis]) * _cellSize;
      tNext[axis] = (boundary - o[axis]) / d[axis];
      tDelta[axis] = -_cellSize / d[axis];
    } else {
      step[axis] = 0;
      tNext[axis] = std::numeric_limits<btScalar>::infinity();
      tDelta[axis] = 0;
      const btScalar f = (o[axis] - _gridOrigin[axis]) * _invCellSize;
      if (cell[axis] > 0 && static_cast<btScalar>(cell[axis]) == f) shadowMask |= 1 << axis;
    }
  }

  btScalar best = maxT;
  bool found = false;
  btVector3 corners[3];
  auto testCell = [&](int x, int y, int z) {
    const int index = CellIndex(x, y, z);
    const uint32_t end = _grid.cellStart[index + 1];
    for (uint32_t e = _grid.cellStart[index]; e < end; ++e) {
      const uint32_t triangle = _grid.cellTriangles[e];
      if (!ReadTriangle(triangle, corners)) continue;
      btScalar t;
      if (!IntersectTriangle(o, d, corners, best, t)) continue;
      best = t;
      found = true;
      hit.triangle = static_cast<int>(triangle);
      btVector3 n = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
      n = n / _scaling;  // normals take the inverse scaling
      if (n.dot(d) > 0) n = -n;
      hit.normal = n.normalized();
    }
  };
  const int maxSteps = _grid.dims[0] + _grid.dims[1] + _grid.dims[2] + 3;
  for (int iteration = 0; iteration < maxSteps; ++iteration) {
    testCell(cell[0], cell[1], cell[2]);
    for (int shadow = shadowMask; shadow != 0; shadow = (shadow - 1) & shadowMask) {
      testCell(cell[0] - (shadow & 1), cell[1] - ((shadow >> 1) & 1), cell[2] - ((shadow >> 2) & 1));
    }
    int axis = 0;
    if (tNext[1] < tNext[axis]) axis = 1;
    if (tNext[2] < tNext[axis]) axis = 2;
    const btScalar cellExit = tNext[axis];
    // Anything in later cells lies beyond this cell's exit.
    if (best <= cellExit || cellExit > t1) break;
    cell[axis] += step[axis];
    if (cell[axis] < 0 || cell[axis] >= _grid.dims[axis]) break;
    tNext[axis] += tDelta[axis];
  }
  if (!found) return false;
  hit.t = best;
  return true;
}

void ChunkColliderShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
  if (_grid.cellTriangles.empty()) {
    aabbMin = aabbMax = t.getOrigin();
    return;
  }
  btVector3 a = _boundsMin * _scaling;
  btVector3 b = _boundsMax * _scaling;
  btVector3 lo = a, hi = b;
  lo.setMin(b);
  hi.setMax(a);
  // Bullet's broadphase ray test rejects a ray lying exactly in a face of the box (a ray
  // straight down a block edge on the mesh's border), so the box is never exactly tight.
  btTransformAabb(lo, hi, getMargin() + AABB_PAD, t, aabbMin, aabbMax);
}

void ChunkColliderShape::calculateLocalInertia(btScalar /*mass*/, btVector3& inertia) const {
  // Static only: a concave mesh never moves under forces.
  inertia.setValue(0, 0, 0);
}

void ChunkColliderShape::setLocalScaling(const btVector3& scaling) {
  // A zero component would divide queries by zero; keep the previous scale instead.
  if (scaling.x() == 0 || scaling.y() == 0 || scaling.z() == 0) return;
  _scaling = scaling;
}
