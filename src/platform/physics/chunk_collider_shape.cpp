#include "platform/physics/chunk_collider_shape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Chunk meshes are unit quads on a block grid, so one-block cells hold a handful of
// triangles each. Larger meshes get coarser cells to bound the grid's memory.
constexpr double CELL_SIZE = 1.0;
constexpr double MAX_CELLS = 32768.0;
// Coordinates beyond this are treated as broken data: they would only inflate the grid.
constexpr float MAX_COORDINATE = 1e9f;
// Broadphase box padding; see getAabb.
constexpr btScalar AABB_PAD = btScalar(0.01);
// In cells; see processAllTriangles.
constexpr btScalar QUERY_PAD = btScalar(1e-4);

bool IsSane(const Vec3& v) {
  return std::fabs(v.x) <= MAX_COORDINATE && std::fabs(v.y) <= MAX_COORDINATE &&
         std::fabs(v.z) <= MAX_COORDINATE;  // false for NaN too
}

// Bounds of all vertices; false when some vertex is not sane (and the bounds are then
// meaningless). This runs over every vertex of every rebuild, so the sanity test works on
// the float bits: |v| > MAX_COORDINATE, infinities and NaNs all have larger magnitude bits,
// and a running maximum over them is branch-free and blind to which axis a value is on.
bool Bounds(const std::vector<Vec3>& vertices, float (&lo)[3], float (&hi)[3]) {
  float lx = std::numeric_limits<float>::max(), ly = lx, lz = lx;
  float hx = std::numeric_limits<float>::lowest(), hy = hx, hz = hx;
  uint32_t magnitude = 0;
  for (const Vec3& v : vertices) {
    const uint32_t mx = std::bit_cast<uint32_t>(v.x) & 0x7FFFFFFFu;
    const uint32_t my = std::bit_cast<uint32_t>(v.y) & 0x7FFFFFFFu;
    const uint32_t mz = std::bit_cast<uint32_t>(v.z) & 0x7FFFFFFFu;
    magnitude = std::max(magnitude, std::max(mx, std::max(my, mz)));
    lx = v.x < lx ? v.x : lx;
    ly = v.y < ly ? v.y : ly;
    lz = v.z < lz ? v.z : lz;
    hx = hx < v.x ? v.x : hx;
    hy = hy < v.y ? v.y : hy;
    hz = hz < v.z ? v.z : hz;
  }
  lo[0] = lx, lo[1] = ly, lo[2] = lz;
  hi[0] = hx, hi[1] = hy, hi[2] = hz;
  return !vertices.empty() && magnitude <= std::bit_cast<uint32_t>(MAX_COORDINATE);
}

// Markers in ChunkColliderScratch::cellOf; any smaller value is a cell index.
constexpr uint32_t MULTI_CELL = 0xFFFFFFFEu;
constexpr uint32_t SKIPPED = 0xFFFFFFFFu;

// One axis of the grid as the build sees it. A range starts in the cell holding the lower
// bound (as CellCoord), and one that ends exactly on a cell boundary stops short of the
// next cell. Corners lie inside the grid, so the scaled coordinates are small and
// non-negative; the clamps only absorb rounding at the far end.
struct GridAxis {
  float origin;
  float inv;
  int last;
  // Takes the three corners' coordinates by value: std::min on references makes GCC pick
  // pointers and branch.
  void Range(float a, float b, float c, int& c0, int& c1) const {
    const float mn = Min(a, Min(b, c));
    const float mx = Max(a, Max(b, c));
    const float f0 = (mn - origin) * inv;
    const float f1 = (mx - origin) * inv;
    c0 = std::min(static_cast<int>(f0), last);
    const int truncated = static_cast<int>(f1);
    // Ordered '>' rather than '==' spares the compiler its NaN parity checks.
    const int up = truncated - 1 + static_cast<int>(f1 > static_cast<float>(truncated));
    c1 = std::min(std::max(up, c0), last);
  }
  static float Min(float a, float b) { return b < a ? b : a; }
  static float Max(float a, float b) { return a < b ? b : a; }
};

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

void ChunkColliderShape::Refresh(ChunkColliderScratch& scratch) { Rebuild(scratch); }

void ChunkColliderShape::ClearGrid() {
  _dims[0] = _dims[1] = _dims[2] = 0;
  _boundsMin = _boundsMax = _gridOrigin = btVector3(0, 0, 0);
  _cellStart.clear();
  _cellTriangles.clear();
  _triangleMinCell.clear();
}

int ChunkColliderShape::CellCoord(btScalar v, int axis) const {
  const btScalar f = (v - _gridOrigin[axis]) * _invCellSize;
  if (!(f > 0)) return 0;  // also catches NaN
  const int last = _dims[axis] - 1;
  // Compare in float before converting, so huge query boxes stay in range of an int.
  if (f >= static_cast<btScalar>(last)) return last;
  return static_cast<int>(f);
}

void ChunkColliderShape::Rebuild(ChunkColliderScratch& scratch) {
  if (!_mesh) {
    ClearGrid();
    return;
  }
  const std::vector<Vec3>& vertices = _mesh->Vertices();
  const std::vector<int32_t>& indices = _mesh->Triangles();
  const size_t triangleCount = indices.size() / 3;
  const size_t vertexCount = vertices.size();
  if (triangleCount == 0 || triangleCount > std::numeric_limits<uint32_t>::max()) {
    ClearGrid();
    return;
  }

  // Pass 1: bounds over every sane vertex. When some vertex is not sane, pass 2 checks each
  // triangle and skips those using one, so every triangle listed lies inside these bounds.
  float lo[3], hi[3];
  bool allSane = Bounds(vertices, lo, hi);
  if (!allSane) {
    // Rare: broken data. Redo the bounds over the sane vertices only.
    lo[0] = lo[1] = lo[2] = std::numeric_limits<float>::max();
    hi[0] = hi[1] = hi[2] = std::numeric_limits<float>::lowest();
    for (const Vec3& v : vertices) {
      if (!IsSane(v)) continue;
      lo[0] = std::min(lo[0], v.x);
      lo[1] = std::min(lo[1], v.y);
      lo[2] = std::min(lo[2], v.z);
      hi[0] = std::max(hi[0], v.x);
      hi[1] = std::max(hi[1], v.y);
      hi[2] = std::max(hi[2], v.z);
    }
  }
  if (!(lo[0] <= hi[0])) {
    ClearGrid();
    return;
  }

  // Grid: one-unit cells from the lower bound, coarser when the box would need too many.
  double cellSize = CELL_SIZE;
  double dims[3];
  for (;;) {
    double total = 1;
    for (int axis = 0; axis < 3; ++axis) {
      const double extent = static_cast<double>(hi[axis]) - static_cast<double>(lo[axis]);
      dims[axis] = std::max(1.0, std::ceil(extent / cellSize));
      total *= dims[axis];
    }
    if (total <= MAX_CELLS) break;
    cellSize *= 2;
  }
  _cellSize = static_cast<btScalar>(cellSize);
  _invCellSize = static_cast<btScalar>(1.0 / cellSize);
  for (int axis = 0; axis < 3; ++axis) _dims[axis] = static_cast<int>(dims[axis]);
  _boundsMin = btVector3(lo[0], lo[1], lo[2]);
  _boundsMax = btVector3(hi[0], hi[1], hi[2]);
  _gridOrigin = _boundsMin;
  const size_t cellCount =
      static_cast<size_t>(_dims[0]) * static_cast<size_t>(_dims[1]) * static_cast<size_t>(_dims[2]);
  const GridAxis axes[3] = {
      {lo[0], _invCellSize, _dims[0] - 1}, {lo[1], _invCellSize, _dims[1] - 1}, {lo[2], _invCellSize, _dims[2] - 1}};
  const uint32_t strideY = static_cast<uint32_t>(_dims[0]);
  const uint32_t strideZ = static_cast<uint32_t>(_dims[0] * _dims[1]);
  auto cellIndex = [strideY, strideZ](int x, int y, int z) {
    return static_cast<uint32_t>(x) + strideY * static_cast<uint32_t>(y) + strideZ * static_cast<uint32_t>(z);
  };

  // Pass 2: each triangle's cell range, and how many triangles each cell receives. Block
  // faces cover a single cell: those keep the cell's index for pass 3 instead of a range.
  _cellStart.assign(cellCount + 1, 0);
  _triangleMinCell.resize(3 * triangleCount);
  scratch.cellOf.resize(triangleCount);
  scratch.rangeMax.resize(3 * triangleCount);
  uint32_t* count = _cellStart.data() + 1;
  const int32_t* index = indices.data();
  const Vec3* vertex = vertices.data();
  size_t listed = 0;
  for (size_t t = 0; t < triangleCount; ++t, index += 3) {
    uint16_t* first = &_triangleMinCell[3 * t];
    const auto i0 = static_cast<uint32_t>(index[0]);
    const auto i1 = static_cast<uint32_t>(index[1]);
    const auto i2 = static_cast<uint32_t>(index[2]);
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount ||
        (!allSane && !(IsSane(vertex[i0]) && IsSane(vertex[i1]) && IsSane(vertex[i2])))) {
      scratch.cellOf[t] = SKIPPED;
      first[0] = first[1] = first[2] = 0;
      continue;
    }
    int x0, x1, y0, y1, z0, z1;
    axes[0].Range(vertex[i0].x, vertex[i1].x, vertex[i2].x, x0, x1);
    axes[1].Range(vertex[i0].y, vertex[i1].y, vertex[i2].y, y0, y1);
    axes[2].Range(vertex[i0].z, vertex[i1].z, vertex[i2].z, z0, z1);
    first[0] = static_cast<uint16_t>(x0);
    first[1] = static_cast<uint16_t>(y0);
    first[2] = static_cast<uint16_t>(z0);
    ++listed;
    const uint32_t base = cellIndex(x0, y0, z0);
    if (x0 == x1 && y0 == y1 && z0 == z1) {
      scratch.cellOf[t] = base;
      ++count[base];
      continue;
    }
    scratch.cellOf[t] = MULTI_CELL;
    uint16_t* range = &scratch.rangeMax[3 * t];
    range[0] = static_cast<uint16_t>(x1);
    range[1] = static_cast<uint16_t>(y1);
    range[2] = static_cast<uint16_t>(z1);
    for (int z = z0; z <= z1; ++z)
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) ++count[cellIndex(x, y, z)];
  }
  if (listed == 0) {
    ClearGrid();
    return;
  }
  for (size_t i = 0; i < cellCount; ++i) _cellStart[i + 1] += _cellStart[i];

  // Pass 3: the counting sort's scatter, in triangle order within each cell.
  _cellTriangles.resize(_cellStart[cellCount]);
  scratch.cursor.assign(_cellStart.begin(), _cellStart.end() - 1);
  uint32_t* cursor = scratch.cursor.data();
  uint32_t* out = _cellTriangles.data();
  const uint32_t* cellOf = scratch.cellOf.data();
  for (size_t t = 0; t < triangleCount; ++t) {
    const uint32_t cell = cellOf[t];
    const auto triangle = static_cast<uint32_t>(t);
    if (cell < MULTI_CELL) {
      out[cursor[cell]++] = triangle;
      continue;
    }
    if (cell == SKIPPED) continue;
    const uint16_t* from = &_triangleMinCell[3 * t];
    const uint16_t* to = &scratch.rangeMax[3 * t];
    for (int z = from[2]; z <= to[2]; ++z)
      for (int y = from[1]; y <= to[1]; ++y)
        for (int x = from[0]; x <= to[0]; ++x) out[cursor[cellIndex(x, y, z)]++] = triangle;
  }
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
  if (_cellTriangles.empty() || callback == nullptr) return;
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
        const uint32_t end = _cellStart[cell + 1];
        for (uint32_t e = _cellStart[cell]; e < end; ++e) {
          const uint32_t triangle = _cellTriangles[e];
          const uint16_t* first = &_triangleMinCell[3 * static_cast<size_t>(triangle)];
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
  if (_cellTriangles.empty() || !(maxT >= 0)) return false;
  // The ray parameter is the same in mesh space, so only origin and direction change.
  const btVector3 o = origin / _scaling;
  const btVector3 d = direction / _scaling;

  // Clip to the grid's box.
  btScalar t0 = 0;
  btScalar t1 = maxT;
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar lo = _gridOrigin[axis];
    const btScalar hi = _gridOrigin[axis] + static_cast<btScalar>(_dims[axis]) * _cellSize;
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
    const uint32_t end = _cellStart[index + 1];
    for (uint32_t e = _cellStart[index]; e < end; ++e) {
      const uint32_t triangle = _cellTriangles[e];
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
  const int maxSteps = _dims[0] + _dims[1] + _dims[2] + 3;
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
    if (cell[axis] < 0 || cell[axis] >= _dims[axis]) break;
    tNext[axis] += tDelta[axis];
  }
  if (!found) return false;
  hit.t = best;
  return true;
}

void ChunkColliderShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
  if (_cellTriangles.empty()) {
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
