// The draw format's post-pass (see chunk_draw_format.h). Everything here works
// on the reference mesh's triangles as they come: pairs of triangles that make
// a quad, quads that make unit squares on a block grid, squares that make a
// surface.
#include "meshing/chunk_draw_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "meshing/draw_format_parts.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"

void BuildTexelBoxes(const Texture& texture, const TileGrid& grid, uint8_t keepAlpha, std::vector<TexelBox>& boxes) {
  const std::vector<std::vector<uint8_t>> levels = texture.BuildTileMipmaps();
  const auto tile = static_cast<uint16_t>(grid.tile);
  boxes.assign(static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows), TexelBox{tile, tile, 0, 0});
  for (size_t k = 0; k <= levels.size(); ++k) {
    const std::vector<uint8_t>& image = k == 0 ? texture.Pixels() : levels[k - 1];
    const int size = grid.tile >> k, width = texture.Width() >> k;
    for (int row = 0; row < grid.rows; ++row)
      for (int col = 0; col < grid.cols; ++col) {
        TexelBox& b = boxes[static_cast<size_t>(row) * static_cast<size_t>(grid.cols) + static_cast<size_t>(col)];
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) {
            const size_t at = (static_cast<size_t>(row * size + y) * static_cast<size_t>(width) +
                               static_cast<size_t>(col * size + x)) *
                                  4 +
                              3;
            if (image[at] < keepAlpha) continue;
            b.x0 = std::min(b.x0, static_cast<uint16_t>(x << k));
            b.y0 = std::min(b.y0, static_cast<uint16_t>(y << k));
            b.x1 = std::max(b.x1, static_cast<uint16_t>((x + 1) << k));
            b.y1 = std::max(b.y1, static_cast<uint16_t>((y + 1) << k));
          }
      }
  }
}

using namespace draw_format;  // NOLINT(google-build-using-namespace): this file's own parts

namespace {

// The four corners of triangles t and t + 1 when the two share one edge and
// nothing else, so that they make one quad; false otherwise.
bool QuadCorners(const std::vector<int32_t>& tri, size_t t, std::array<size_t, 4>& corner) {
  size_t count = 0, shared = 0;
  for (size_t c = 0; c < 6; ++c) {
    const auto i = static_cast<size_t>(tri[t * 3 + c]);
    bool seen = false;
    for (size_t k = 0; k < count; ++k) seen = seen || corner[k] == i;
    if (seen) {
      ++shared;
    } else if (count < 4) {
      corner[count++] = i;
    } else {
      return false;
    }
  }
  return count == 4 && shared == 2;
}

// A key that sorts as (front, t) does, front ascending: the float's bits made to order as
// unsigned integers (negative zero taken as zero), the triangle's index below them.
inline uint64_t PlaneKey(float front, uint32_t t) {
  const float f = front + 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  const uint32_t ordered = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  return static_cast<uint64_t>(ordered) << 32 | t;
}

// One unit square of a tiled mesh that may join its neighbours: those on the
// same surface (facing, plane, grid offset, tile, turn, normal and light) at
// grid cells (x, y). Only squares whose four corners have the same light join,
// so a joined quad is lit as its squares were.
struct MergeFace {
  uint8_t group = 0, orientation = 0;
  uint16_t layer = 0;
  float plane = 0;
  Vec2 offset{0};  // of the grid, within a block
  Vec3 normal{0};
  uint8_t colour[sizeof(VertexLight)] = {};
  int32_t x = 0, y = 0;
  uint32_t source = 0;  // a vertex of the square, for its normal and light

  auto Surface() const {
    return std::tie(group, plane, offset.x, offset.y, layer, orientation, normal.x, normal.y, normal.z);
  }
  bool SameSurface(const MergeFace& o) const {
    return Surface() == o.Surface() && std::memcmp(colour, o.colour, sizeof colour) == 0;
  }
  // As (Surface(), colour, y, x) in that order, field by field in one pass: the sort calls
  // it a dozen times a square. Surfaces that differ only where neither side is less (a NaN)
  // order as the whole tuple does: equal, whatever follows.
  bool operator<(const MergeFace& o) const {
    bool differs = false;
    const auto before = [&differs](auto a, auto b, bool& decided) {
      if (a < b) return decided = true;
      if (b < a) return !(decided = true);
      differs = differs || a != b;
      return false;
    };
    bool decided = false;
    bool less = before(group, o.group, decided);
    if (!decided) less = before(plane, o.plane, decided);
    if (!decided) less = before(offset.x, o.offset.x, decided);
    if (!decided) less = before(offset.y, o.offset.y, decided);
    if (!decided) less = before(layer, o.layer, decided);
    if (!decided) less = before(orientation, o.orientation, decided);
    if (!decided) less = before(normal.x, o.normal.x, decided);
    if (!decided) less = before(normal.y, o.normal.y, decided);
    if (!decided) less = before(normal.z, o.normal.z, decided);
    if (decided) return less;
    if (differs) return false;
    if (const int c = std::memcmp(colour, o.colour, sizeof colour)) return c < 0;
    return y != o.y ? y < o.y : x < o.x;
  }
};

constexpr int32_t NOT_TRIMMED = -1, TRIMMED_WITH_PREVIOUS = -2;

}  // namespace

struct DrawFormatScratch {
  std::vector<uint8_t> triangleGroup;
  std::vector<float> trianglePlane;
  std::vector<uint16_t> triangleLayer;
  std::vector<uint8_t> triangleMerged;
  std::vector<MergeFace> mergeFaces, sortedMergeFaces;
  std::vector<uint32_t> mergeOrder;
  std::vector<MergeRect> openRects;
  std::vector<uint64_t> groupTriangles;  // PlaneKey, then just the triangle
  std::vector<std::pair<size_t, size_t>> surfaces;
  std::vector<int32_t> vertexRemap;
  std::vector<int32_t> triangleTrim;  // per triangle: its TrimQuad, or one of the values above
  std::vector<TrimQuad> trimQuads;
};

void DrawFormatScratchDeleter::operator()(DrawFormatScratch* s) const { delete s; }
DrawFormatScratchPtr MakeDrawFormatScratch() { return DrawFormatScratchPtr(new DrawFormatScratch); }

namespace {

// One run of the post-pass: the mesh, what it is drawn with, the scratch and
// the output.
class PostPass {
 public:
  PostPass(const Mesh& mesh, const DrawFormatInput& input, DrawFormatScratch& s, DrawBuffers& out)
      : _mesh(mesh),
        _in(input),
        triangleGroup(s.triangleGroup),
        trianglePlane(s.trianglePlane),
        triangleLayer(s.triangleLayer),
        triangleMerged(s.triangleMerged),
        mergeFaces(s.mergeFaces),
        sortedMergeFaces(s.sortedMergeFaces),
        mergeOrder(s.mergeOrder),
        openRects(s.openRects),
        groupTriangles(s.groupTriangles),
        surfaces(s.surfaces),
        vertexRemap(s.vertexRemap),
        triangleTrim(s.triangleTrim),
        trimQuads(s.trimQuads),
        g(out),
        uploadVertices(out.vertices),
        sortedIndices(out.indices) {}

  void Build();

 private:
  void BuildInto(const Mesh& mesh, const TileGrid& grid) {
    g.grid = grid;
    g.tiled = false;
    g.trimAlpha = 0;
    uploadVertices.clear();
    sortedIndices.clear();
    g.groupStart.fill(0);
    g.boundsMin = g.boundsMax = Vec3(0);
    const auto& pos = mesh.Vertices();
    const auto& tri = mesh.Triangles();
    const size_t n = pos.size();
    // 0 <= i < n as one unsigned comparison (a negative index is 2^31 or more).
    const uint32_t limit =
        n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? 0x80000000u : static_cast<uint32_t>(n);
    uint32_t outside = 0;
    for (int32_t i : tri) outside |= static_cast<uint32_t>(static_cast<uint32_t>(i) >= limit);
    const bool valid = tri.size() % 3 == 0 && !outside;
    if (!valid || tri.empty()) return;
    const size_t triangles = tri.size() / 3;
    triangleGroup.resize(triangles);
    trianglePlane.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
      float plane = 0;
      triangleGroup[t] =
          static_cast<uint8_t>(FaceGroup(pos[static_cast<size_t>(tri[t * 3])], pos[static_cast<size_t>(tri[t * 3 + 1])],
                                         pos[static_cast<size_t>(tri[t * 3 + 2])], plane));
      trianglePlane[t] = plane;
    }
    g.tiled = grid.cols > 0 && FindTiles(mesh, grid);
    mergeFaces.clear();
    triangleMerged.assign(triangles, 0);
    if (g.tiled) FindMergeableQuads(mesh, grid);
    trimQuads.clear();
    if (g.tiled && _in.keepAlpha > 0 && _in.boxes &&
        _in.boxes->size() >= static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows)) {
      FindTrimmableQuads(mesh, grid, *_in.boxes);
      g.trimAlpha = _in.keepAlpha;
    }

    // Group by group: the triangles as they are, then the merged rectangles.
    // Vertices go in the order the groups first use them, so that each group
    // reads one compact range of the vertex buffer (glDrawRangeElements then
    // shades only that range).
    vertexRemap.assign(n, -1);
    uploadVertices.clear();
    sortedIndices.clear();
    g.planeMin.fill(std::numeric_limits<float>::max());
    g.planeMax.fill(std::numeric_limits<float>::lowest());
    g.groupMinVertex.fill(std::numeric_limits<uint32_t>::max());
    g.groupMaxVertex.fill(0);
    // Sorted through their indices (the same comparisons, so the same order) to move four
    // bytes a step instead of a whole square.
    mergeOrder.resize(mergeFaces.size());
    for (size_t i = 0; i < mergeOrder.size(); ++i) mergeOrder[i] = static_cast<uint32_t>(i);
    std::sort(mergeOrder.begin(), mergeOrder.end(),
              [this](uint32_t a, uint32_t b) { return mergeFaces[a] < mergeFaces[b]; });
    sortedMergeFaces.resize(mergeFaces.size());
    for (size_t i = 0; i < mergeOrder.size(); ++i) sortedMergeFaces[i] = mergeFaces[mergeOrder[i]];
    mergeFaces.swap(sortedMergeFaces);
    size_t nextMerge = 0;
    // Nearest planes first, whichever side the camera is on (a face is seen
    // only from beyond its plane), so that hidden faces of the same mesh fail
    // the depth test early.
    const auto toFrontOf = [](size_t k) { return k == OTHER_GROUP ? 0.0f : k % 2 == 0 ? -1.0f : 1.0f; };
    // The triangles left as they are, group by group in one pass: each group's
    // keys in its own range, in mesh order.
    std::array<size_t, FACE_GROUPS + 1> keyStart{};
    for (size_t t = 0; t < triangles; ++t) keyStart[triangleGroup[t] + 1] += triangleMerged[t] ? 0 : 1;
    for (size_t k = 0; k < FACE_GROUPS; ++k) keyStart[k + 1] += keyStart[k];
    groupTriangles.resize(keyStart[FACE_GROUPS]);
    {
      std::array<size_t, FACE_GROUPS> at{};
      std::copy_n(keyStart.begin(), FACE_GROUPS, at.begin());
      for (size_t t = 0; t < triangles; ++t)
        if (!triangleMerged[t]) {
          const size_t k = triangleGroup[t];
          groupTriangles[at[k]++] = PlaneKey(trianglePlane[t] * toFrontOf(k), static_cast<uint32_t>(t));
        }
    }
    for (size_t k = 0; k < FACE_GROUPS; ++k) {
      g.groupStart[k] = static_cast<uint32_t>(sortedIndices.size());
      const float toFront = toFrontOf(k);
      // In mesh order within a plane.
      const std::span<uint64_t> groupKeys(groupTriangles.data() + keyStart[k], keyStart[k + 1] - keyStart[k]);
      std::sort(groupKeys.begin(), groupKeys.end());
      for (uint64_t& key : groupKeys) key &= 0xFFFFFFFFu;
      surfaces.clear();
      for (; nextMerge < mergeFaces.size() && mergeFaces[nextMerge].group == k;) {
        size_t end = nextMerge;
        while (end < mergeFaces.size() && mergeFaces[end].SameSurface(mergeFaces[nextMerge])) ++end;
        surfaces.emplace_back(nextMerge, end);
        nextMerge = end;
      }
      if (toFront < 0) std::reverse(surfaces.begin(), surfaces.end());
      size_t nextTriangle = 0, nextSurface = 0;
      while (nextTriangle < groupKeys.size() || nextSurface < surfaces.size()) {
        const bool triangleFirst =
            nextSurface == surfaces.size() ||
            (nextTriangle < groupKeys.size() && trianglePlane[groupKeys[nextTriangle]] * toFront <=
                                                    mergeFaces[surfaces[nextSurface].first].plane * toFront);
        if (!triangleFirst) {
          const auto [begin, end] = surfaces[nextSurface++];
          g.planeMin[k] = std::min(g.planeMin[k], mergeFaces[begin].plane);
          g.planeMax[k] = std::max(g.planeMax[k], mergeFaces[begin].plane);
          MergeSurface(mesh, begin, end);
          continue;
        }
        const size_t t = groupKeys[nextTriangle++];
        if (k != OTHER_GROUP) {
          g.planeMin[k] = std::min(g.planeMin[k], trianglePlane[t]);
          g.planeMax[k] = std::max(g.planeMax[k], trianglePlane[t]);
        }
        if (!trimQuads.empty() && triangleTrim[t] != NOT_TRIMMED) {
          // The pair goes as one cut quad, at its first triangle.
          if (triangleTrim[t] >= 0) {
            const auto base = static_cast<uint32_t>(uploadVertices.size());
            const size_t at = sortedIndices.size();
            uploadVertices.resize(base + 4);
            sortedIndices.resize(at + 6);
            if (!EmitTrimmedQuad(trimQuads[static_cast<size_t>(triangleTrim[t])], &uploadVertices[base],
                                 &sortedIndices[at], base)) {
              uploadVertices.resize(base);
              sortedIndices.resize(at);
            }
          }
          continue;
        }
        const auto layer = static_cast<uint8_t>(g.tiled ? triangleLayer[t] : 0);
        for (size_t c = 0; c < 3; ++c) {
          const auto i = static_cast<size_t>(tri[t * 3 + c]);
          int32_t r = vertexRemap[i];
          // A vertex shared by triangles of two tiles needs one copy per tile.
          if (r < 0 || uploadVertices[static_cast<size_t>(r)].layer != layer) {
            r = static_cast<int32_t>(uploadVertices.size());
            if (vertexRemap[i] < 0) vertexRemap[i] = r;
            uploadVertices.push_back(SourceVertex(mesh, i, grid, g.tiled, layer));
          }
          sortedIndices.push_back(r);
        }
      }
      // A group may share vertices with an earlier one: its range is what its
      // indices use.
      for (size_t at = g.groupStart[k]; at < sortedIndices.size(); ++at) {
        const auto r = static_cast<uint32_t>(sortedIndices[at]);
        g.groupMinVertex[k] = std::min(g.groupMinVertex[k], r);
        g.groupMaxVertex[k] = std::max(g.groupMaxVertex[k], r);
      }
    }
    g.groupStart[FACE_GROUPS] = static_cast<uint32_t>(sortedIndices.size());
    Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const DrawVertex& v : uploadVertices) {
      lo = glm::min(lo, Vec3(v.position[0], v.position[1], v.position[2]));
      hi = glm::max(hi, Vec3(v.position[0], v.position[1], v.position[2]));
    }
    g.boundsMin = lo;
    g.boundsMax = hi;
  }

  // Vertex i of the mesh; on a tiled mesh its coordinates become ones within
  // the tile `layer`.
  DrawVertex SourceVertex(const Mesh& mesh, size_t i, const TileGrid& grid, bool tiled, uint8_t layer) const {
    const auto& nrm = mesh.Normals();
    const auto& uv = mesh.UVs();
    const VertexLight l = LightOf(i);
    DrawVertex v{};
    std::memcpy(v.position, &mesh.Vertices()[i], sizeof v.position);
    const Vec3 nn = (l.flags & LIGHT_FACES_UP) ? Vec3(0, 1, 0) : i < nrm.size() ? nrm[i] : Vec3(0, 1, 0);
    v.normal[0] = ToSignedByte(nn.x);
    v.normal[1] = ToSignedByte(nn.y);
    v.normal[2] = ToSignedByte(nn.z);
    v.layer = layer;
    Vec2 t = i < uv.size() ? uv[i] : Vec2(0);
    if (tiled) t = TileCoordinates(t, grid, layer);
    v.uv[0] = ToUnorm16(t.x);
    v.uv[1] = ToUnorm16(t.y);
    v.light[LIGHT_LEVEL] = l.level;
    v.light[LIGHT_SHADE] = l.shade;
    v.light[LIGHT_SWAY] = l.sway;
    v.light[LIGHT_FLAGS] = l.flags;
    return v;
  }

  VertexLight LightOf(size_t i) const { return i < _in.light.size() ? _in.light[i] : VertexLight{}; }

  // Each triangle's tile, or false when some triangle's coordinates reach
  // beyond one tile (such a mesh keeps plain atlas coordinates).
  bool FindTiles(const Mesh& mesh, const TileGrid& grid) {
    const auto& uv = mesh.UVs();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
    triangleLayer.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
      Vec2 at[3];
      for (size_t c = 0; c < 3; ++c) {
        const auto i = static_cast<size_t>(tri[t * 3 + c]);
        if (i >= uv.size()) return false;
        at[c] = uv[i] * size;
      }
      if (!TriangleTileOf(at, size, triangleLayer[t])) return false;
    }
    return true;
  }

  // Pairs of triangles that make one axis-aligned unit square on a
  // whole-numbered grid, showing one whole tile in one of its eight turns, with
  // one normal and one light at all four corners: such squares side by side
  // become one rectangle.
  void FindMergeableQuads(const Mesh& mesh, const TileGrid& grid) {
    const auto& pos = mesh.Vertices();
    const auto& nrm = mesh.Normals();
    const auto& uv = mesh.UVs();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
    for (size_t t = 0; t + 1 < triangles; ++t) {
      const size_t group = triangleGroup[t];
      if (group == OTHER_GROUP || triangleGroup[t + 1] != group || triangleLayer[t] != triangleLayer[t + 1] ||
          trianglePlane[t] != trianglePlane[t + 1])
        continue;
      // The four corners: the shared edge must be the square's diagonal.
      std::array<size_t, 4> corner{};
      if (!QuadCorners(tri, t, corner)) continue;
      const int axis = static_cast<int>(group / 2), a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      Vec2 lo(std::numeric_limits<float>::max());
      for (size_t i : corner) lo = glm::min(lo, Vec2(pos[i][a1], pos[i][a2]));
      // Squares join on a grid of whole blocks, which may sit at any offset
      // (block corners are often at half-numbered coordinates).
      if (!(std::abs(lo.x) < 1e6f && std::abs(lo.y) < 1e6f)) continue;
      const Vec2 cellAt = glm::floor(lo), offset = lo - cellAt;
      const uint16_t layer = triangleLayer[t];
      const Vec2 cell(static_cast<float>(layer % grid.cols),
                      static_cast<float>(layer / grid.cols));  // NOLINT(bugprone-integer-division): the tile's row
      const Vec3 normal = corner[0] < nrm.size() ? nrm[corner[0]] : Vec3(0, 1, 0);
      const VertexLight colour = LightOf(corner[0]);
      // Corner bits: which side of the square (q) and of the tile (l) it lies
      // on, per axis.
      std::array<int, 4> q{}, l{};
      bool ok = true;
      for (size_t k = 0; k < 4 && ok; ++k) {
        const size_t i = corner[k];
        ok = SquareAndTileCorner(Vec2(pos[i][a1], pos[i][a2]) - lo, uv[i] * size - cell, q[k], l[k]) &&
             (i < nrm.size() ? nrm[i] : Vec3(0, 1, 0)) == normal && LightOf(i) == colour;
      }
      for (size_t i : corner) ok = ok && pos[i][axis] == trianglePlane[t];
      if (!ok) continue;
      // Each corner its own square corner, with the diagonal shared (the two
      // lone corners are opposite) so that the two triangles cover the square.
      std::array<bool, 4> used{};
      for (int b : q) used[static_cast<size_t>(b)] = true;
      if (!used[0] || !used[1] || !used[2] || !used[3]) continue;
      size_t lone = 0;
      for (size_t k = 0; k < 3; ++k) {
        const auto i = static_cast<int32_t>(corner[k]);
        if (tri[t * 3 + 3] != i && tri[t * 3 + 4] != i && tri[t * 3 + 5] != i) lone = k;
      }
      if ((q[lone] ^ q[3]) != 3) continue;
      // The turn of the tile over the square.
      const int orientation = TileTurn(q, l);
      if (orientation < 0) continue;
      MergeFace f;
      f.group = static_cast<uint8_t>(group);
      f.orientation = static_cast<uint8_t>(orientation);
      f.layer = layer;
      f.plane = trianglePlane[t];
      f.normal = normal;
      std::memcpy(f.colour, &colour, sizeof f.colour);
      f.offset = offset;
      f.x = static_cast<int32_t>(cellAt.x);
      f.y = static_cast<int32_t>(cellAt.y);
      f.source = static_cast<uint32_t>(corner[0]);
      mergeFaces.push_back(f);
      triangleMerged[t] = triangleMerged[t + 1] = 1;
      ++t;
    }
  }

  // The joined quads of the unit squares [begin, end) of one surface (sorted by row, then
  // column).
  void MergeSurface(const Mesh& mesh, size_t begin, size_t end) {
    const MergeFace& f = mergeFaces[begin];
    const DrawVertex proto = SourceVertex(mesh, f.source, TileGrid{}, false, static_cast<uint8_t>(f.layer));
    MergeSquares(
        end - begin, [&](size_t i) { return Int2(mergeFaces[begin + i].x, mergeFaces[begin + i].y); }, openRects,
        [&](const MergeRect& r) {
          const auto base = static_cast<uint32_t>(uploadVertices.size());
          const size_t at = sortedIndices.size();
          uploadVertices.resize(base + 4);
          sortedIndices.resize(at + 6);
          EmitJoinedRect(proto, f.group, f.plane, f.offset, f.orientation, r, &uploadVertices[base], &sortedIndices[at],
                         base);
        });
  }

  // Pairs of triangles that make one parallelogram showing a rectangle of tile
  // coordinates (in any turn), over which every vertex attribute runs evenly.
  // Such a quad shrinks to the texel box of its tile, positions and coordinates
  // moving together, so that what is left shows each texel where it was; a quad
  // over an empty box goes altogether. Faces joined already, and quads inside
  // their box, stay as they are.
  void FindTrimmableQuads(const Mesh& mesh, const TileGrid& grid, const std::vector<TexelBox>& boxes) {
    const auto& pos = mesh.Vertices();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    triangleTrim.assign(triangles, NOT_TRIMMED);
    // Tile texels to the vertices' 16-bit coordinates.
    const double scale = 65535.0 / (static_cast<double>(TILE_SPAN) * grid.tile);
    for (size_t t = 0; t + 1 < triangles; ++t) {
      if (triangleMerged[t] || triangleMerged[t + 1] || triangleGroup[t] != triangleGroup[t + 1] ||
          triangleLayer[t] != triangleLayer[t + 1])
        continue;
      std::array<size_t, 4> corner{};
      if (!QuadCorners(tri, t, corner)) continue;
      const auto layer = static_cast<uint8_t>(triangleLayer[t]);
      std::array<DrawVertex, 4> v;
      std::array<Vec3, 4> p;
      for (size_t k = 0; k < 4; ++k) {
        v[k] = SourceVertex(mesh, corner[k], grid, true, layer);
        p[k] = pos[corner[k]];
      }
      std::array<uint8_t, 6> slot{};
      for (size_t c = 0; c < 6; ++c)
        for (size_t k = 0; k < 4; ++k)
          if (static_cast<size_t>(tri[t * 3 + c]) == corner[k]) slot[c] = static_cast<uint8_t>(k);
      TrimQuad q;
      if (!CutToTexelBox(v, p, slot, boxes[layer], scale, q)) continue;
      triangleTrim[t] = static_cast<int32_t>(trimQuads.size());
      triangleTrim[t + 1] = TRIMMED_WITH_PREVIOUS;
      trimQuads.push_back(q);
      ++t;
    }
  }

  const Mesh& _mesh;
  const DrawFormatInput& _in;
  std::vector<uint8_t>& triangleGroup;
  std::vector<float>& trianglePlane;
  std::vector<uint16_t>& triangleLayer;
  std::vector<uint8_t>& triangleMerged;
  std::vector<MergeFace>& mergeFaces;
  std::vector<MergeFace>& sortedMergeFaces;
  std::vector<uint32_t>& mergeOrder;
  std::vector<MergeRect>& openRects;
  std::vector<uint64_t>& groupTriangles;
  std::vector<std::pair<size_t, size_t>>& surfaces;
  std::vector<int32_t>& vertexRemap;
  std::vector<int32_t>& triangleTrim;
  std::vector<TrimQuad>& trimQuads;
  DrawBuffers& g;
  std::vector<DrawVertex>& uploadVertices;
  std::vector<uint32_t>& sortedIndices;
};

void PostPass::Build() { BuildInto(_mesh, _in.grid); }

}  // namespace

void BuildDrawBuffers(const Mesh& mesh, const DrawFormatInput& input, DrawFormatScratch& scratch, DrawBuffers& out) {
  PostPass(mesh, input, scratch, out).Build();
  out.meshVersion = mesh.Version();
}

uint8_t FaceShade(const Vec3& n) {
  const Vec3 m = glm::abs(n);
  if (m.y >= m.x && m.y >= m.z) return FACE_SHADES[n.y >= 0 ? 0 : 1];
  return m.x >= m.z ? FACE_SHADES[n.x >= 0 ? 2 : 3] : FACE_SHADES[n.z >= 0 ? 4 : 5];
}

void WriteStandaloneDrawBuffers(Mesh& mesh, const Material* material) {
  std::vector<VertexLight> light(mesh.VertexCount());
  for (size_t i = 0; i < light.size() && i < mesh.Normals().size(); ++i) light[i].shade = FaceShade(mesh.Normals()[i]);
  DrawFormatInput input;
  input.light = light;
  input.grid = TileGridOf(material ? material->mainTexture.get() : nullptr);
  if (input.grid.cols * input.grid.rows > MAX_TILE_LAYERS) input.grid = {};
  DrawFormatScratch scratch;
  BuildDrawBuffers(mesh, input, scratch, mesh.DrawBuffer());
}
