// Pieces of the chunk draw format that both of its builders use: the post-pass over a reference
// mesh (chunk_draw_format.cpp) and the direct path from the mesher's quads
// (chunk_draw_direct.cpp). Whatever decides how a vertex, a joined quad or a cut quad is written
// lives here once, so that the two builders write the same bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "meshing/chunk_draw_format.h"

namespace draw_format {

// Rounded half away from zero, as std::lround does, without its library call: in double a
// float's product plus one half is exact.
inline int32_t Round(double x) { return static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5); }
// std::lround of a byte's worth of value (|x| well inside int32) without the library call: the
// part cut off by truncating is exact in double, so comparing it with a half rounds half away
// from zero as lround does.
inline long RoundWhole(double x) {
  const auto whole = static_cast<int32_t>(x);
  const double rest = x - static_cast<double>(whole);
  // Comparisons added rather than chosen between: which way a value rounds follows no pattern.
  return whole + static_cast<int32_t>(rest >= 0.5) - static_cast<int32_t>(rest <= -0.5);
}
// Block normals are mostly whole: those skip the rounding.
inline int8_t ToSignedByte(float v) {
  if (v == 0) return 0;
  if (v == 1) return 127;
  if (v == -1) return -127;
  return static_cast<int8_t>(Round(std::clamp(v, -1.0f, 1.0f) * 127.0f));
}
// Clamped to [0, 1] the product is never below zero: Round's other half is not needed.
inline uint16_t ToUnorm16(float v) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative here, so adding a half rounds.
  return static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(std::clamp(v, 0.0f, 1.0f) * 65535.0f) + 0.5));
}

// Texture coordinates within a tile may stray this far past its edges (in tiles) and still count
// as that tile; joined quads keep this far inside their outer edges.
constexpr float TILE_SLACK = 1.0f / 64;
constexpr float TILE_INSET = 1.0f / 4096;

// One corner of a square face that is to show a whole tile: which corner of the square it is
// (`d`, its offset from the square's low corner, each axis 0 or 1) and which corner of the tile
// its texture coordinates are at (`local`, within TILE_SLACK of 0 or 1 in tiles), as two bits
// each (x | y << 1). False when either lies elsewhere.
inline bool SquareAndTileCorner(Vec2 d, Vec2 local, int& square, int& tile) {
  bool ok = true;
  const auto bit = [&ok](float x) {
    if (std::abs(x) <= TILE_SLACK) return 0;
    if (std::abs(x - 1) <= TILE_SLACK) return 1;
    ok = false;
    return 0;
  };
  if (d.x != 0 && d.x != 1) ok = false;
  if (d.y != 0 && d.y != 1) ok = false;
  square = (d.x == 1 ? 1 : 0) | (d.y == 1 ? 2 : 0);
  const int lx = bit(local.x), ly = bit(local.y);
  tile = lx | ly << 1;
  return ok;
}

// The turn of the tile over the square, from each corner's square and tile bits: u follows the
// square's axis `swap`, flipped or not, v the other (orientation = swap | flipU << 1 | flipV << 2);
// -1 when no turn fits.
inline int TileTurn(const std::array<int, 4>& square, const std::array<int, 4>& tile) {
  for (int o = 0; o < 8; ++o) {
    const int swap = o & 1, flipU = (o >> 1) & 1, flipV = (o >> 2) & 1;
    bool fits = true;
    for (size_t k = 0; k < 4; ++k) {
      const int su = (square[k] >> swap) & 1, sv = (square[k] >> (1 - swap)) & 1;
      fits = fits && ((su ^ flipU) == (tile[k] & 1)) && ((sv ^ flipV) == (tile[k] >> 1));
    }
    if (fits) return o;
  }
  return -1;
}

// The tile a triangle draws from, given its corners' texture coordinates in tiles (`at`), as the
// tile's index in the grid (`size` = columns, rows); false when a corner reaches beyond that one
// tile by more than TILE_SLACK.
inline bool TriangleTileOf(const Vec2 (&at)[3], Vec2 size, uint16_t& layer) {
  const Vec2 cell = glm::floor((at[0] + at[1] + at[2]) / 3.0f);
  if (cell.x < 0 || cell.y < 0 || cell.x >= size.x || cell.y >= size.y) return false;
  for (const Vec2& a : at) {
    const Vec2 local = a - cell;
    if (local.x < -TILE_SLACK || local.y < -TILE_SLACK || local.x > 1 + TILE_SLACK || local.y > 1 + TILE_SLACK)
      return false;
  }
  layer = static_cast<uint16_t>(cell.y * size.x + cell.x);
  return true;
}

// A vertex's texture coordinates within the tile `layer` of the grid (tiled meshes).
inline Vec2 TileCoordinates(Vec2 t, const TileGrid& grid, int layer) {
  const int colIndex = layer % grid.cols, rowIndex = layer / grid.cols;
  return glm::clamp(Vec2(t.x * static_cast<float>(grid.cols) - static_cast<float>(colIndex),
                         t.y * static_cast<float>(grid.rows) - static_cast<float>(rowIndex)),
                    Vec2(0), Vec2(1)) /
         TILE_SPAN;
}

// Which facing group a triangle belongs to, and the coordinate of its plane for the axis groups.
inline size_t FaceGroup(const Vec3& a, const Vec3& b, const Vec3& c, float& plane) {
  const Vec3 n = glm::cross(b - a, c - a);
  const Vec3 m = glm::abs(n);
  const int axis = m.x >= m.y && m.x >= m.z ? 0 : (m.y >= m.z ? 1 : 2);
  const float major = m[axis];
  if (major <= 0 || m[(axis + 1) % 3] > major * 1e-4f || m[(axis + 2) % 3] > major * 1e-4f) return OTHER_GROUP;
  plane = a[axis];
  return static_cast<size_t>(axis) * 2 + (n[axis] < 0 ? 1 : 0);
}

struct MergeRect {
  int32_t x, y, w, h;
};

// Greedy rectangles over the unit squares of one surface, given in order of row, then column
// (`square(i)` is the i-th as an Int2 of column and row): runs along a row first, then equal runs
// on the rows above joined to them. Sides stay at MAX_MERGE blocks, which keeps the per-vertex
// fog within a hair of what the single faces had. `open` is scratch.
template <class Square, class Emit>
void MergeSquares(size_t count, Square&& square, std::vector<MergeRect>& open, Emit&& emit) {
  open.clear();
  size_t i = 0;
  while (i < count) {
    const Int2 first = square(i);
    MergeRect run{first.x, first.y, 1, 1};
    size_t j = i + 1;
    for (; j < count && run.w < MAX_MERGE; ++j) {
      const Int2 next = square(j);
      if (next.y != run.y || next.x != run.x + run.w) break;
      ++run.w;
    }
    // Close the rectangles that can no longer grow: their top row lies below this one's.
    for (size_t k = 0; k < open.size();) {
      if (open[k].y + open[k].h < run.y) {
        emit(open[k]);
        open[k] = open.back();
        open.pop_back();
      } else {
        ++k;
      }
    }
    bool joined = false;
    for (MergeRect& r : open)
      if (!joined && r.x == run.x && r.w == run.w && r.y + r.h == run.y && r.h < MAX_MERGE) {
        ++r.h;
        joined = true;
      }
    if (!joined) open.push_back(run);
    i = j;
  }
  for (const MergeRect& r : open) emit(r);
}

// One joined quad: the rectangle `r` of squares on the plane `plane` of facing group `group`,
// the grid at `offset` within a block, its tile in turn `orientation` (bit 0: u follows the
// second axis, bits 1 and 2: u and v flipped). `proto` gives the normal, tile layer and light.
// Writes four vertices at `vertices` (the vertex buffer's entry `base`) and six indices.
inline void EmitJoinedRect(const DrawVertex& proto, size_t group, float plane, Vec2 offset, int orientation,
                           const MergeRect& r, DrawVertex* vertices, uint32_t* indices, uint32_t base) {
  const int axis = static_cast<int>(group / 2), a1 = (axis + 1) % 3;
  const int swap = orientation & 1, flipU = (orientation >> 1) & 1, flipV = (orientation >> 2) & 1;
  const Vec2 extent(static_cast<float>(r.w), static_cast<float>(r.h));
  const uint8_t flags = proto.light[LIGHT_FLAGS];
  std::array<Vec3, 4> corner{};
  for (int k = 0; k < 4; ++k) {
    // Corners in the order (0,0), (1,0), (1,1), (0,1) of the rectangle.
    const int qx = (k == 1 || k == 2) ? 1 : 0, qy = k >= 2 ? 1 : 0;
    // Each coordinate chosen by its axis rather than stored at it, and the vertex written in
    // place over the prototype: a whole vertex or position read back right after being put
    // together field by field stalls on the partial stores.
    const float along1 = static_cast<float>(r.x + qx * r.w) + offset.x;
    const float along2 = static_cast<float>(r.y + qy * r.h) + offset.y;
    const auto coordinate = [&](int c) { return c == axis ? plane : c == a1 ? along1 : along2; };
    const Vec3 p(coordinate(0), coordinate(1), coordinate(2));
    corner[static_cast<size_t>(k)] = p;
    DrawVertex& v = vertices[static_cast<size_t>(k)];
    v = proto;
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.light[LIGHT_FLAGS] = static_cast<uint8_t>(flags | LIGHT_SPREAD | (qx ? LIGHT_SPREAD_FIRST_UP : 0) |
                                                (qy ? LIGHT_SPREAD_SECOND_UP : 0));
    // Blocks along each side, read off in the tile's turn; a hair inside the outer edges, as the
    // atlas coordinates of a single face are.
    const Vec2 side = swap ? Vec2(extent.y, extent.x) : extent;
    const Vec2 at = swap ? Vec2(static_cast<float>(qy), static_cast<float>(qx))
                         : Vec2(static_cast<float>(qx), static_cast<float>(qy));
    const Vec2 lu((flipU ? 1 - at.x : at.x), (flipV ? 1 - at.y : at.y));
    const Vec2 t = (Vec2(TILE_INSET) + lu * (side - Vec2(2 * TILE_INSET))) / TILE_SPAN;
    v.uv[0] = ToUnorm16(t.x);
    v.uv[1] = ToUnorm16(t.y);
  }
  // Wound to face the group's way, as the squares were.
  const bool positive = glm::cross(corner[1] - corner[0], corner[2] - corner[0])[axis] > 0;
  const bool wantPositive = group % 2 == 0;
  static constexpr std::array<uint32_t, 6> SAME{0, 1, 2, 0, 2, 3}, TURNED{0, 2, 1, 0, 3, 2};
  const auto& order = positive == wantPositive ? SAME : TURNED;
  for (size_t c = 0; c < 6; ++c) indices[c] = base + order[c];
}

// A quad cut down to its tile's texel box: corners by side (bit 0 at the high u, bit 1 at the
// high v) and the two triangles as the mesh had them, by corner. `empty` drops the quad.
struct TrimQuad {
  std::array<DrawVertex, 4> corners{};
  std::array<uint8_t, 6> order{};
  bool empty = false;
};

// What cutting a quad down to the texel box of its tile (CutToTexelBox) makes of its texture
// corners alone, which of them each triangle corner is and the box: whether it may be cut at
// all and, if so, where its cut corners go. The same for every quad of one block type and
// shape split the same way, whatever its cell and light.
struct CutPlan {
  bool cut = false;                // false: the quad stays as it is, whatever else holds
  bool empty = false;              // the box shows nothing of it
  std::array<uint8_t, 4> at{};     // the corner at each side (bit 0 at the high u, bit 1 at the high v)
  std::array<uint8_t, 6> order{};  // each triangle corner's side
  // By side: the cut corner's texture coordinates and its place between the corners at sides
  // 0 and 1 (a) and sides 0 and 2 (b).
  std::array<uint16_t, 4> u{}, w{};
  std::array<double, 4> a{}, b{};
};

// The plan for a quad with the texture corners of `v`, as CutToTexelBox's arguments.
inline CutPlan PlanCut(const std::array<DrawVertex, 4>& v, const std::array<uint8_t, 6>& slot, const TexelBox& box,
                       double scale) {
  CutPlan plan;
  int u0 = 65535, u1 = 0, w0 = 65535, w1 = 0;
  for (const DrawVertex& x : v) {
    u0 = std::min<int>(u0, x.uv[0]);
    u1 = std::max<int>(u1, x.uv[0]);
    w0 = std::min<int>(w0, x.uv[1]);
    w1 = std::max<int>(w1, x.uv[1]);
  }
  if (u0 == u1 || w0 == w1) return plan;
  // The box in the vertices' coordinates, rounded outwards, within the quad's own. A quad that
  // lies inside its box stays as it is whatever else holds: asked first, as most do.
  const int bu0 = std::max(u0, static_cast<int>(std::floor(box.x0 * scale)));
  const int bu1 = std::min(u1, static_cast<int>(std::ceil(box.x1 * scale)));
  const int bw0 = std::max(w0, static_cast<int>(std::floor(box.y0 * scale)));
  const int bw1 = std::min(w1, static_cast<int>(std::ceil(box.y1 * scale)));
  const bool empty = box.Empty() || bu0 >= bu1 || bw0 >= bw1;
  if (!empty && bu0 == u0 && bu1 == u1 && bw0 == w0 && bw1 == w1) return plan;
  std::array<size_t, 4> side{}, at{};
  std::array<bool, 4> used{};
  bool ok = true;
  for (size_t k = 0; k < 4; ++k) {
    const int u = v[k].uv[0], w = v[k].uv[1];
    ok = ok && (u == u0 || u == u1) && (w == w0 || w == w1);
    side[k] = static_cast<size_t>((u == u1 ? 1 : 0) | (w == w1 ? 2 : 0));
    used[side[k]] = true;
    at[side[k]] = k;
  }
  if (!ok || !used[0] || !used[1] || !used[2] || !used[3]) return plan;
  // The shared corners are opposite (the triangles cover the quad between them), and both
  // triangles turn the same way.
  std::array<uint8_t, 6> order{};
  for (size_t c = 0; c < 6; ++c) order[c] = static_cast<uint8_t>(side[slot[c]]);
  std::array<uint8_t, 2> both{};
  size_t shares = 0;
  for (size_t c = 0; c < 3; ++c)
    for (size_t d = 3; d < 6; ++d)
      if (order[c] == order[d] && shares < 2) both[shares++] = order[c];
  const auto turn = [&](size_t first) {
    const auto x = [&](size_t c) { return static_cast<int>(order[first + c] & 1); };
    const auto y = [&](size_t c) { return static_cast<int>(order[first + c] >> 1); };
    return (x(1) - x(0)) * (y(2) - y(0)) - (y(1) - y(0)) * (x(2) - x(0));
  };
  if (shares != 2 || (both[0] ^ both[1]) != 3 || turn(0) * turn(3) <= 0) return plan;
  plan.cut = true;
  plan.empty = empty;
  plan.order = order;
  for (size_t k = 0; k < 4; ++k) plan.at[k] = static_cast<uint8_t>(at[k]);
  for (size_t s = 0; s < 4; ++s) {
    const int u = s & 1 ? bu1 : bu0, w = s & 2 ? bw1 : bw0;
    plan.u[s] = static_cast<uint16_t>(u);
    plan.w[s] = static_cast<uint16_t>(w);
    plan.a[s] = static_cast<double>(u - u0) / (u1 - u0);
    plan.b[s] = static_cast<double>(w - w0) / (w1 - w0);
  }
  return plan;
}

// The rest of the cut for one quad (`v` as drawn, tiled, and `p` their positions) by its plan:
// false, writing nothing, when the quad stays as it is, not being one parallelogram with
// attributes running evenly over it. Otherwise `empty` says whether the cut quad shows
// nothing, and if it shows something its four corners (by side) are written at `corners`.
inline bool ApplyCut(const CutPlan& plan, const std::array<DrawVertex, 4>& v, const std::array<Vec3, 4>& p,
                     DrawVertex* corners, bool& empty) {
  if (!plan.cut) return false;
  const std::array<uint8_t, 4>& at = plan.at;
  // Even attributes: opposite corners sum alike.
  const Vec3 p0 = p[at[0]], p1 = p[at[1]], p2 = p[at[2]], p3 = p[at[3]];
  const Vec3 skew = p0 + p3 - p1 - p2;
  const float reach = 1 + std::max({glm::length(p0), glm::length(p1), glm::length(p2), glm::length(p3)});
  bool ok = glm::length(skew) <= 1e-5f * reach;
  for (size_t c = 0; c < 3; ++c)
    ok = ok && v[at[0]].normal[c] + v[at[3]].normal[c] == v[at[1]].normal[c] + v[at[2]].normal[c];
  for (size_t c = 0; c < 4; ++c)
    ok = ok && v[at[0]].light[c] + v[at[3]].light[c] == v[at[1]].light[c] + v[at[2]].light[c];
  if (!ok) return false;
  empty = plan.empty;
  for (size_t s = 0; s < 4 && !empty; ++s) {
    const double a = plan.a[s], b = plan.b[s];
    const auto even = [&](double x0, double x1, double x2) { return x0 + a * (x1 - x0) + b * (x2 - x0); };
    // An attribute equal at the three corners is that value wherever it is interpolated (exactly
    // so: the differences are zero), which spares most of the roundings.
    const auto evenWhole = [&](int x0, int x1, int x2) {
      return x0 == x1 && x0 == x2 ? x0 : static_cast<int>(RoundWhole(even(x0, x1, x2)));
    };
    // Field by field, every one of them: a whole vertex copied in first and then written over
    // would stall on reading the corners' partial stores.
    DrawVertex& c = corners[s];
    for (int k = 0; k < 3; ++k) c.position[k] = static_cast<float>(even(p0[k], p1[k], p2[k]));
    for (size_t k = 0; k < 3; ++k)
      c.normal[k] = static_cast<int8_t>(evenWhole(v[at[0]].normal[k], v[at[1]].normal[k], v[at[2]].normal[k]));
    c.layer = v[at[0]].layer;
    for (size_t k = 0; k < 4; ++k)
      c.light[k] = static_cast<uint8_t>(evenWhole(v[at[0]].light[k], v[at[1]].light[k], v[at[2]].light[k]));
    c.uv[0] = plan.u[s];
    c.uv[1] = plan.w[s];
  }
  return true;
}

// Cuts one quad down to the texel box of its tile. The quad is given as its four corners (`v`
// as drawn, tiled, and `p` their positions) and, for each of the six triangle corners, which of
// the four it is. False when the quad stays as it is: not one parallelogram showing a rectangle
// of tile coordinates with attributes running evenly over it, or already inside its box.
// Otherwise `out` holds the cut quad (or says it shows nothing). `scale` takes tile texels to
// the vertices' 16-bit coordinates.
inline bool CutToTexelBox(const std::array<DrawVertex, 4>& v, const std::array<Vec3, 4>& p,
                          const std::array<uint8_t, 6>& slot, const TexelBox& box, double scale, TrimQuad& out) {
  const CutPlan plan = PlanCut(v, slot, box, scale);
  if (!ApplyCut(plan, v, p, out.corners.data(), out.empty)) return false;
  out.order = plan.order;
  return true;
}

// Writes the cut quad's four vertices and six indices as EmitJoinedRect does; false, writing
// nothing, for a quad that shows nothing.
inline bool EmitTrimmedQuad(const TrimQuad& q, DrawVertex* vertices, uint32_t* indices, uint32_t base) {
  if (q.empty) return false;
  std::copy(q.corners.begin(), q.corners.end(), vertices);
  for (size_t c = 0; c < 6; ++c) indices[c] = base + q.order[c];
  return true;
}

}  // namespace draw_format
