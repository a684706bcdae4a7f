#include "platform/physics/chunk_collider_grid.h"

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

bool IsSane(const Vec3& v) {
  return std::fabs(v.x) <= MAX_COORDINATE && std::fabs(v.y) <= MAX_COORDINATE &&
         std::fabs(v.z) <= MAX_COORDINATE;  // false for NaN too
}

// Bounds of all vertices; false when some vertex is not sane (and the bounds are then
// meaningless). This runs over every vertex of every build, so the sanity test works on
// the float bits: |v| > MAX_COORDINATE, infinities and NaNs all have larger magnitude bits,
// and a running maximum over them is branch-free and blind to which axis a value is on.
bool Bounds(std::span<const Vec3> vertices, float (&lo)[3], float (&hi)[3]) {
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
// bound (as the shape's CellCoord), and one that ends exactly on a cell boundary stops short
// of the next cell. Corners lie inside the grid, so the scaled coordinates are small and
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

}  // namespace

void ChunkColliderGrid::Clear() {
  boundsMin = boundsMax = Vec3(0);
  cellSize = invCellSize = 1;
  dims = {};
  cellStart.clear();
  cellTriangles.clear();
  triangleMinCell.clear();
}

void ChunkColliderGrid::Build(std::span<const Vec3> vertices, std::span<const int32_t> indices,
                              ChunkColliderScratch& scratch) {
  const size_t triangleCount = indices.size() / 3;
  const size_t vertexCount = vertices.size();
  if (triangleCount == 0 || triangleCount > std::numeric_limits<uint32_t>::max()) {
    Clear();
    return;
  }

  // Pass 1: bounds over every sane vertex. When some vertex is not sane, pass 2 checks each
  // triangle and skips those using one, so every triangle listed lies inside these bounds.
  float lo[3], hi[3];
  const bool allSane = Bounds(vertices, lo, hi);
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
    Clear();
    return;
  }

  // Grid: one-unit cells from the lower bound, coarser when the box would need too many.
  double size = CELL_SIZE;
  double extents[3];
  for (;;) {
    double total = 1;
    for (int axis = 0; axis < 3; ++axis) {
      const double extent = static_cast<double>(hi[axis]) - static_cast<double>(lo[axis]);
      extents[axis] = std::max(1.0, std::ceil(extent / size));
      total *= extents[axis];
    }
    if (total <= MAX_CELLS) break;
    size *= 2;
  }
  cellSize = static_cast<float>(size);
  invCellSize = static_cast<float>(1.0 / size);
  for (int axis = 0; axis < 3; ++axis) dims[axis] = static_cast<int>(extents[axis]);
  boundsMin = Vec3(lo[0], lo[1], lo[2]);
  boundsMax = Vec3(hi[0], hi[1], hi[2]);
  const size_t cellCount = static_cast<size_t>(dims[0]) * static_cast<size_t>(dims[1]) * static_cast<size_t>(dims[2]);
  const GridAxis axes[3] = {
      {lo[0], invCellSize, dims[0] - 1}, {lo[1], invCellSize, dims[1] - 1}, {lo[2], invCellSize, dims[2] - 1}};
  const uint32_t strideY = static_cast<uint32_t>(dims[0]);
  const uint32_t strideZ = static_cast<uint32_t>(dims[0] * dims[1]);
  auto cellIndex = [strideY, strideZ](int x, int y, int z) {
    return static_cast<uint32_t>(x) + strideY * static_cast<uint32_t>(y) + strideZ * static_cast<uint32_t>(z);
  };

  // Pass 2: each triangle's cell range, and how many triangles each cell receives. Block
  // faces cover a single cell: those keep the cell's index for pass 3 instead of a range.
  cellStart.assign(cellCount + 1, 0);
  triangleMinCell.resize(3 * triangleCount);
  scratch.cellOf.resize(triangleCount);
  scratch.rangeMax.resize(3 * triangleCount);
  uint32_t* count = cellStart.data() + 1;
  const int32_t* index = indices.data();
  const Vec3* vertex = vertices.data();
  size_t listed = 0;
  for (size_t t = 0; t < triangleCount; ++t, index += 3) {
    uint16_t* first = &triangleMinCell[3 * t];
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
    Clear();
    return;
  }
  for (size_t i = 0; i < cellCount; ++i) cellStart[i + 1] += cellStart[i];

  // Pass 3: the counting sort's scatter, in triangle order within each cell.
  cellTriangles.resize(cellStart[cellCount]);
  scratch.cursor.assign(cellStart.begin(), cellStart.end() - 1);
  uint32_t* cursor = scratch.cursor.data();
  uint32_t* out = cellTriangles.data();
  const uint32_t* cellOf = scratch.cellOf.data();
  for (size_t t = 0; t < triangleCount; ++t) {
    const uint32_t cell = cellOf[t];
    const auto triangle = static_cast<uint32_t>(t);
    if (cell < MULTI_CELL) {
      out[cursor[cell]++] = triangle;
      continue;
    }
    if (cell == SKIPPED) continue;
    const uint16_t* from = &triangleMinCell[3 * t];
    const uint16_t* to = &scratch.rangeMax[3 * t];
    for (int z = from[2]; z <= to[2]; ++z)
      for (int y = from[1]; y <= to[1]; ++y)
        for (int x = from[0]; x <= to[0]; ++x) out[cursor[cellIndex(x, y, z)]++] = triangle;
  }
}
