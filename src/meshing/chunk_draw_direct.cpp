// The draw format's direct path (see chunk_draw_format.h): the mesher's quads go straight into
// the draw buffers. What the post-pass finds out again from every triangle (its facing group
// and plane, its tile, whether it is a whole square that may join) is known here per block type
// and shape, once; the quads are dealt into buckets of facing group and plane as they come, so
// the buckets already stand in the order the groups are drawn in.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "meshing/chunk_draw_format.h"
#include "meshing/draw_format_parts.h"

using namespace draw_format;  // NOLINT(google-build-using-namespace): this file's own parts

namespace {

// A quad's two triangles by corner, in its four variants: front or reversed (bit 1), split
// along 0-2 or flipped along 1-3 (bit 0), as the mesher writes them.
constexpr std::array<std::array<uint8_t, 6>, 4> TRIANGLES = {{
    {0, 1, 2, 0, 2, 3},
    {1, 2, 3, 1, 3, 0},
    {0, 2, 1, 0, 3, 2},
    {1, 3, 2, 1, 0, 3},
}};

// Per variant: the corners in the order the triangles first use them (the order their vertices
// go out in), each triangle corner's place in that order, and each corner's place.
struct VariantOrder {
  std::array<uint8_t, 4> corner{};
  std::array<uint8_t, 6> slot{};
  std::array<uint8_t, 4> place{};
};
constexpr std::array<VariantOrder, 4> ORDERS = [] {
  std::array<VariantOrder, 4> o{};
  for (size_t v = 0; v < 4; ++v) {
    size_t count = 0;
    std::array<bool, 4> seen{};
    for (size_t c = 0; c < 6; ++c) {
      const uint8_t k = TRIANGLES[v][c];
      if (!seen[k]) {
        seen[k] = true;
        o[v].place[k] = static_cast<uint8_t>(count);
        o[v].corner[count++] = k;
      }
      o[v].slot[c] = o[v].place[k];
    }
  }
  return o;
}();

// A draw vertex's first sixteen bytes (position, normal and layer) as four lanes (GCC and Clang
// vector extensions).
typedef float Head __attribute__((vector_size(16)));
typedef int32_t HeadBits __attribute__((vector_size(16)));

constexpr size_t MAX_SLICES = 64;  // planes along an axis: a chunk of up to 62 cells has 63
constexpr uint32_t NO_VERTEX = std::numeric_limits<uint32_t>::max();

// What a shape's quads have in common whatever the block type.
struct ShapeInfo {
  std::array<uint8_t, 2> group{};  // front, reversed
  int axis = 0;
  int sliceAdd = 0;      // the plane's index along the axis is the cell's plus this
  Int2 gridAt{0};        // a square's grid cell is the cell's (along the two other axes) plus this
  Vec2 offset{0};        // the grid's offset within a block
  int8_t normal[3]{};    // the normal as drawn
  uint8_t normalUp = 0;  // the normal points up its axis (joined surfaces sort by it)
  Vec3 lo{0}, hi{0};     // the corners' bounds (added to a cell's coordinates, still the bounds)
};

// What a shape's quads have in common for one block type.
struct TypeShape {
  // The corners as drawn around a cell at the origin, but for their light: with atlas
  // coordinates, and with coordinates within the tile.
  std::array<DrawVertex, 4> plain{}, tile{};
  uint8_t layer = 0;
  uint8_t tileVariants = 0;  // bit v: both triangles of variant v lie within the tile `layer`
  bool mixed = false;        // some variant's triangles lie in two tiles
  bool joins = false;        // a whole tile on a unit square: may join its equals
  uint8_t orientation = 0;   // the tile's turn on the square
};

}  // namespace

struct ChunkDrawScratch {
  // The tables, and what they were made for.
  std::array<ShapeInfo, QUAD_SHAPES> shapes{};
  bool offsetsAgree = true;  // every cube face's squares sit on one grid offset
  std::vector<std::array<TypeShape, QUAD_SHAPES>> types;
  const void* uvsSeen = nullptr;
  size_t uvsSize = 0;
  uint64_t uvVersion = 0;
  TileGrid grid;
  const void* cornersSeen = nullptr;
  bool ready = false;
  // Per build.
  std::array<uint32_t, FACE_GROUPS * MAX_SLICES + 1> bucketStart{};
  std::vector<uint32_t> entries;                    // quad << 1 | reversed, by bucket
  std::vector<std::array<uint16_t, 2>> quadBucket;  // each quad's bucket, front and back
  std::vector<uint32_t> quadBase;                   // where a two-sided quad's vertices went, and in which variant
  std::vector<uint8_t> quadVariant;
  std::vector<uint64_t> keys;  // the squares of one plane that join
  std::vector<MergeRect> openRects;
  // Cut plans by block type, shape and split variant, made as quads ask for them; a plan is of
  // this run when its mark is `planMark`, which moves whenever the tables, the boxes or their
  // scale change.
  struct PlanSlot {
    CutPlan plan;
    uint32_t mark = 0;
  };
  std::vector<std::array<PlanSlot, QUAD_SHAPES * 4>> plans;
  uint32_t planMark = 1;
  std::vector<TexelBox> planBoxes;
  double planScale = 0;
  bool typesChanged = true;  // the type tables were made again since the plans' mark moved
};

void ChunkDrawScratchDeleter::operator()(ChunkDrawScratch* s) const { delete s; }
ChunkDrawScratchPtr MakeChunkDrawScratch() { return ChunkDrawScratchPtr(new ChunkDrawScratch); }

namespace {

void BuildShapes(const ChunkQuadsInput& in, ChunkDrawScratch& s) {
  const auto& corners = *in.corners;
  for (size_t shape = 0; shape < QUAD_SHAPES; ++shape) {
    ShapeInfo& info = s.shapes[shape];
    const auto& c = corners[shape];
    for (size_t r = 0; r < 2; ++r) {
      const auto& t = TRIANGLES[r * 2];
      float plane = 0;
      info.group[r] = static_cast<uint8_t>(FaceGroup(c[t[0]], c[t[1]], c[t[2]], plane));
    }
    const Vec3 n = (*in.normals)[shape];
    for (int a = 0; a < 3; ++a) info.normal[a] = ToSignedByte(n[a]);
    info.lo = glm::min(glm::min(c[0], c[1]), glm::min(c[2], c[3]));
    info.hi = glm::max(glm::max(c[0], c[1]), glm::max(c[2], c[3]));
    if (info.group[0] == OTHER_GROUP) continue;
    const int axis = static_cast<int>(info.group[0] / 2), a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    info.axis = axis;
    info.sliceAdd = c[0][axis] > 0 ? 1 : 0;
    Vec2 lo(std::numeric_limits<float>::max());
    for (const Vec3& p : c) lo = glm::min(lo, Vec2(p[a1], p[a2]));
    const Vec2 at = glm::floor(lo);
    info.gridAt = Int2(static_cast<int>(at.x), static_cast<int>(at.y));
    info.offset = lo - at;
    info.normalUp = n[axis] > 0 ? 1 : 0;
  }
  s.offsetsAgree = true;
  for (size_t shape = 0; shape < CUBE_SHAPES; ++shape)
    s.offsetsAgree = s.offsetsAgree && s.shapes[shape].group[0] != OTHER_GROUP &&
                     s.shapes[shape].offset == s.shapes[0].offset && s.shapes[shape].gridAt == s.shapes[0].gridAt &&
                     std::abs(corners[shape][0][s.shapes[shape].axis]) < 1;
}

// The tile a triangle's texture corners lie in, as the post-pass finds it; false when they reach
// beyond one tile.
bool TriangleTile(const std::array<Vec2, 4>& uv, const std::array<uint8_t, 6>& tri, size_t first, const TileGrid& grid,
                  uint16_t& layer) {
  const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
  Vec2 at[3];
  for (size_t c = 0; c < 3; ++c) at[c] = uv[tri[first + c]] * size;
  return TriangleTileOf(at, size, layer);
}

// Whether a cube face of this tile is a whole tile on a unit square, and in which turn (as the
// post-pass decides it for each square).
bool JoinsAs(const std::array<Vec3, 4>& corners, const std::array<Vec2, 4>& uv, int axis, const TileGrid& grid,
             uint16_t layer, uint8_t& orientation) {
  const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
  const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
  Vec2 lo(std::numeric_limits<float>::max());
  for (const Vec3& p : corners) lo = glm::min(lo, Vec2(p[a1], p[a2]));
  const Vec2 cell(static_cast<float>(layer % grid.cols),
                  static_cast<float>(layer / grid.cols));  // NOLINT(bugprone-integer-division): the tile's row
  std::array<int, 4> q{}, l{};
  bool ok = true;
  for (size_t k = 0; k < 4 && ok; ++k)
    ok = SquareAndTileCorner(Vec2(corners[k][a1], corners[k][a2]) - lo, uv[k] * size - cell, q[k], l[k]);
  if (!ok) return false;
  std::array<bool, 4> used{};
  for (int b : q) used[static_cast<size_t>(b)] = true;
  if (!used[0] || !used[1] || !used[2] || !used[3] || (q[1] ^ q[3]) != 3 || (q[0] ^ q[2]) != 3) return false;
  const int turn = TileTurn(q, l);
  if (turn < 0) return false;
  orientation = static_cast<uint8_t>(turn);
  return true;
}

void BuildTypes(const ChunkQuadsInput& in, const TileGrid& grid, ChunkDrawScratch& s) {
  s.types.assign(in.uvs.size(), {});
  for (size_t id = 0; id < in.uvs.size(); ++id)
    for (size_t shape = 0; shape < QUAD_SHAPES; ++shape) {
      TypeShape& t = s.types[id][shape];
      const std::array<Vec2, 4>& uv = in.uvs[id][shape < CUBE_SHAPES ? shape : 0];
      for (size_t k = 0; k < 4; ++k) {
        DrawVertex& v = t.plain[k];
        std::memcpy(v.position, &(*in.corners)[shape][k], sizeof v.position);
        std::memcpy(v.normal, s.shapes[shape].normal, sizeof v.normal);
        v.uv[0] = ToUnorm16(uv[k].x);
        v.uv[1] = ToUnorm16(uv[k].y);
      }
      if (grid.cols <= 0) continue;
      // Billboard quads are written one way only.
      const size_t variants = shape < CUBE_SHAPES ? 4 : 1;
      bool found = false;
      for (size_t v = 0; v < variants; ++v) {
        uint16_t first = 0, second = 0;
        if (!TriangleTile(uv, TRIANGLES[v], 0, grid, first) || !TriangleTile(uv, TRIANGLES[v], 3, grid, second))
          continue;
        if (first != second || (found && first != t.layer)) t.mixed = true;
        if (!found) t.layer = static_cast<uint8_t>(first);
        found = true;
        t.tileVariants = static_cast<uint8_t>(t.tileVariants | (1u << v));
      }
      if (!found) continue;
      for (size_t k = 0; k < 4; ++k) {
        const Vec2 c = TileCoordinates(uv[k], grid, t.layer);
        DrawVertex& v = t.tile[k];
        std::memcpy(v.position, &(*in.corners)[shape][k], sizeof v.position);
        std::memcpy(v.normal, s.shapes[shape].normal, sizeof v.normal);
        v.layer = t.layer;
        v.uv[0] = ToUnorm16(c.x);
        v.uv[1] = ToUnorm16(c.y);
      }
      if (shape < CUBE_SHAPES)
        t.joins = JoinsAs((*in.corners)[shape], uv, s.shapes[shape].axis, grid, t.layer, t.orientation);
    }
}

// One run of the direct path.
class DirectPass {
 public:
  DirectPass(const ChunkQuadsInput& quads, const DrawFormatInput& input, ChunkDrawScratch& s, DrawBuffers& out)
      : _q(quads), _in(input), _s(s), _g(out), _vertices(out.vertices), _indices(out.indices) {}

  bool Build();

 private:
  const ShapeInfo& Shape(const ChunkQuad& q) const { return _s.shapes[q.shape]; }
  const TypeShape& Type(const ChunkQuad& q) const { return _s.types[q.type][q.shape]; }
  const VertexLight* LightOf(size_t q) const { return _in.light.data() + q * 4; }

  // Corner k of quad q as the draw format has it, written in place (a vertex put together on
  // the stack and then copied stalls on the partial stores).
  void WriteVertex(DrawVertex& v, size_t q, size_t k) const {
    const ChunkQuad& quad = _q.quads[q];
    WriteCorners(&v, Type(quad), LightOf(q), Vec3(quad.x, quad.y, quad.z), &ORDERS[0].corner[k], 1);
  }
  // `count` corners of a quad, `corner` saying which, from the templates of its type and shape
  // moved to the cell at `cell`, with their light. Each vertex goes out as two stores: its
  // position with the normal and layer bytes, then its texture corner with its light.
  void WriteCorners(DrawVertex* out, const TypeShape& t, const VertexLight* light, const Vec3& cell,
                    const uint8_t* corner, size_t count) const {
    const DrawVertex* tpl = _tiled ? t.tile.data() : t.plain.data();
    static_assert(sizeof(VertexLight) == sizeof(DrawVertex::light) && LIGHT_LEVEL == 0 && LIGHT_SHADE == 1 &&
                  LIGHT_SWAY == 2 && LIGHT_FLAGS == 3);
    static_assert(sizeof(DrawVertex) == 24 && offsetof(DrawVertex, normal) == 12 && offsetof(DrawVertex, layer) == 15 &&
                  offsetof(DrawVertex, uv) == 16 && offsetof(DrawVertex, light) == 20);
    const Head at = {cell.x, cell.y, cell.z, 0.0f};
    // The normal of a corner lit as if it faced up: (0, 127, 0), the layer kept.
    constexpr uint32_t LAYER_BITS = 0xFF000000u, FACING_UP = 127u << 8;
    for (size_t n = 0; n < count; ++n) {
      const size_t k = corner[n];
      Head head;
      std::memcpy(&head, &tpl[k], sizeof head);
      HeadBits bits;
      std::memcpy(&bits, &head, sizeof bits);
      // The position moved, the normal and layer bytes kept as they are.
      const Head moved = head + at;
      HeadBits out16;
      std::memcpy(&out16, &moved, sizeof out16);
      out16 = (out16 & HeadBits{-1, -1, -1, 0}) | (bits & HeadBits{0, 0, 0, -1});
      uint32_t l = 0;
      std::memcpy(&l, &light[k], sizeof l);
      if (light[k].flags & LIGHT_FACES_UP)
        out16[3] = static_cast<int32_t>((static_cast<uint32_t>(out16[3]) & LAYER_BITS) | FACING_UP);
      uint32_t uv = 0;
      std::memcpy(&uv, tpl[k].uv, sizeof uv);
      const uint64_t tail = static_cast<uint64_t>(uv) | static_cast<uint64_t>(l) << 32;
      auto* v = reinterpret_cast<unsigned char*>(out + n);
      std::memcpy(v, &out16, sizeof out16);
      std::memcpy(v + 16, &tail, sizeof tail);
    }
  }

  bool Joins(size_t q) const {
    if (!_tiled || !Type(_q.quads[q]).joins) return false;
    const VertexLight* l = LightOf(q);
    return l[0] == l[1] && l[0] == l[2] && l[0] == l[3];
  }

  // The vertices [begin, end) went out for the current group: its range and the bounds.
  void Used(uint32_t begin, uint32_t end) {
    if (begin == end) return;
    _groupLo = std::min(_groupLo, begin);
    _groupHi = std::max(_groupHi, end - 1);
  }
  void Bound(uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      const DrawVertex& v = _vertices[i];
      _lo = glm::min(_lo, Vec3(v.position[0], v.position[1], v.position[2]));
      _hi = glm::max(_hi, Vec3(v.position[0], v.position[1], v.position[2]));
    }
  }

  // The cut plan of the quad's type and shape split as `variant`, made on first need.
  const CutPlan& PlanFor(const ChunkQuad& quad, size_t variant) {
    ChunkDrawScratch::PlanSlot& slot = _s.plans[quad.type][static_cast<size_t>(quad.shape) * 4 + variant];
    if (slot.mark != _s.planMark) {
      // Only the texture corners count, in the order the quad's vertices go out.
      const TypeShape& t = Type(quad);
      std::array<DrawVertex, 4> v{};
      for (size_t k = 0; k < 4; ++k) std::memcpy(v[k].uv, t.tile[ORDERS[variant].corner[k]].uv, sizeof v[k].uv);
      slot.plan = PlanCut(v, ORDERS[variant].slot, (*_in.boxes)[t.layer], _scale);
      slot.mark = _s.planMark;
    }
    return slot.plan;
  }

  // A quad that does not join: cut down to its texel box, or as it is.
  void EmitQuad(size_t q, size_t variant) {
    const VariantOrder& order = ORDERS[variant];
    const CutPlan* cutPlan = _trim ? &PlanFor(_q.quads[q], variant) : nullptr;
    if (cutPlan && cutPlan->cut) {
      const CutPlan& plan = *cutPlan;
      std::array<DrawVertex, 4> v;
      std::array<Vec3, 4> p;
      for (size_t k = 0; k < 4; ++k) {
        WriteVertex(v[k], q, order.corner[k]);
        std::memcpy(&p[k], v[k].position, sizeof p[k]);
      }
      // The cut corners go straight to their place; a quad cut to nothing takes none.
      bool empty = false;
      if (ApplyCut(plan, v, p, _v + _nv, empty)) {
        if (!empty) {
          for (size_t c = 0; c < 6; ++c) _i[_ni + c] = _nv + plan.order[c];
          Used(_nv, _nv + 4);
          Bound(_nv, _nv + 4);
          _nv += 4;
          _ni += 6;
        }
        return;
      }
    }
    // The other side of a two-sided face shares the vertices of the side that went first.
    if (_q.twoSided && _s.quadBase[q] != NO_VERTEX) {
      const uint32_t base = _s.quadBase[q];
      const VariantOrder& first = ORDERS[_s.quadVariant[q]];
      for (size_t c = 0; c < 6; ++c) _i[_ni + c] = base + first.place[TRIANGLES[variant][c]];
      _ni += 6;
      Used(base, base + 4);
      return;
    }
    const uint32_t base = _nv;
    const ChunkQuad& quad = _q.quads[q];
    const ShapeInfo& shape = Shape(quad);
    const Vec3 cell(static_cast<float>(quad.x), static_cast<float>(quad.y), static_cast<float>(quad.z));
    WriteCorners(_v + base, Type(quad), LightOf(q), cell, order.corner.data(), 4);
    uint32_t* idx = _i + _ni;
    for (size_t c = 0; c < 6; ++c) idx[c] = base + order.slot[c];
    _nv += 4;
    _ni += 6;
    Used(base, base + 4);
    _lo = glm::min(_lo, cell + shape.lo);
    _hi = glm::max(_hi, cell + shape.hi);
    if (_q.twoSided) {
      _s.quadBase[q] = base;
      _s.quadVariant[q] = static_cast<uint8_t>(variant);
    }
  }

  // The squares of one plane that join, as joined quads: surfaces (tile, turn, normal and light)
  // in the order of their keys, or the reverse, and each surface's squares by row and column.
  void EmitJoined(size_t group, float plane, bool reverse) {
    std::vector<uint64_t>& keys = _s.keys;
    std::sort(keys.begin(), keys.end());
    const Vec2 offset = _s.shapes[0].offset;
    const auto emitSurface = [&](size_t begin, size_t end) {
      const uint64_t k = keys[begin];
      DrawVertex proto{};
      const auto colour = static_cast<uint32_t>(k >> 12);
      proto.light[LIGHT_LEVEL] = static_cast<uint8_t>(colour >> 24);
      proto.light[LIGHT_SHADE] = static_cast<uint8_t>(colour >> 16);
      proto.light[LIGHT_SWAY] = static_cast<uint8_t>(colour >> 8);
      proto.light[LIGHT_FLAGS] = static_cast<uint8_t>(colour);
      if (proto.light[LIGHT_FLAGS] & LIGHT_FACES_UP) {
        proto.normal[1] = 127;
      } else {
        proto.normal[group / 2] = (k >> 44) & 1 ? 127 : -127;
      }
      proto.layer = static_cast<uint8_t>(k >> 48);
      const auto orientation = static_cast<int>((k >> 45) & 7);
      MergeSquares(
          end - begin,
          [&](size_t i) {
            const uint64_t key = keys[begin + i];
            return Int2(static_cast<int>(key & 63) - 1, static_cast<int>((key >> 6) & 63) - 1);
          },
          _s.openRects,
          [&](const MergeRect& r) {
            EmitJoinedRect(proto, group, plane, offset, orientation, r, _v + _nv, _i + _ni, _nv);
            Used(_nv, _nv + 4);
            Bound(_nv, _nv + 4);
            _nv += 4;
            _ni += 6;
          });
    };
    // Surfaces as [begin, end) runs of equal keys above the square's place.
    const auto surfaceEnd = [&](size_t begin) {
      size_t end = begin + 1;
      while (end < keys.size() && keys[end] >> 12 == keys[begin] >> 12) ++end;
      return end;
    };
    if (!reverse) {
      for (size_t begin = 0; begin < keys.size();) {
        const size_t end = surfaceEnd(begin);
        emitSurface(begin, end);
        begin = end;
      }
      return;
    }
    for (size_t end = keys.size(); end > 0;) {
      size_t begin = end - 1;
      while (begin > 0 && keys[begin - 1] >> 12 == keys[end - 1] >> 12) --begin;
      emitSurface(begin, end);
      end = begin;
    }
  }

  uint64_t JoinKey(size_t q, size_t group) const {
    const ChunkQuad& quad = _q.quads[q];
    const ShapeInfo& shape = Shape(quad);
    const TypeShape& t = Type(quad);
    const int axis = static_cast<int>(group / 2), a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    const Int3 cell(quad.x, quad.y, quad.z);
    const int x = cell[a1] + shape.gridAt.x + 1, y = cell[a2] + shape.gridAt.y + 1;
    const VertexLight l = LightOf(q)[0];
    const uint32_t colour = static_cast<uint32_t>(l.level) << 24 | static_cast<uint32_t>(l.shade) << 16 |
                            static_cast<uint32_t>(l.sway) << 8 | l.flags;
    return static_cast<uint64_t>(t.layer) << 48 | static_cast<uint64_t>(t.orientation) << 45 |
           static_cast<uint64_t>(shape.normalUp) << 44 | static_cast<uint64_t>(colour) << 12 |
           static_cast<uint64_t>(y) << 6 | static_cast<uint64_t>(x);
  }

  const ChunkQuadsInput& _q;
  const DrawFormatInput& _in;
  ChunkDrawScratch& _s;
  DrawBuffers& _g;
  std::vector<DrawVertex>& _vertices;
  std::vector<uint32_t>& _indices;
  bool _tiled = false;
  bool _trim = false;
  uint32_t _groupLo = 0, _groupHi = 0;
  // The output, sized for the most it can take, and how much of it is written.
  DrawVertex* _v = nullptr;
  uint32_t* _i = nullptr;
  uint32_t _nv = 0;
  size_t _ni = 0;
  Vec3 _lo{0}, _hi{0};
  double _scale = 0;
};

bool DirectPass::Build() {
  const std::span<const ChunkQuad> quads = _q.quads;
  const Int3 size = _q.size;
  if (!_q.corners || !_q.normals || size.x > 62 || size.y > 62 || size.z > 62 || size.x < 0 || size.y < 0 ||
      size.z < 0 || _in.light.size() < quads.size() * 4)
    return false;
  const TileGrid grid = _in.grid;
  ChunkDrawScratch& s = _s;
  if (!s.ready || s.cornersSeen != _q.corners) {
    BuildShapes(_q, s);
    s.cornersSeen = _q.corners;
    s.ready = false;
  }
  if (!s.ready || s.uvsSeen != _q.uvs.data() || s.uvsSize != _q.uvs.size() || s.uvVersion != _q.uvVersion ||
      !(s.grid == grid)) {
    BuildTypes(_q, grid, s);
    s.typesChanged = true;
    s.uvsSeen = _q.uvs.data();
    s.uvsSize = _q.uvs.size();
    s.uvVersion = _q.uvVersion;
    s.grid = grid;
    s.ready = true;
  }
  // One pass over the quads: checked against the tables, counted into buckets of facing group
  // and plane (the backs of two-sided faces too), and tiled when every triangle lies within one
  // tile; a quad whose triangles lie in two tiles is the post-pass's to sort out.
  bool tiled = grid.cols > 0;
  s.bucketStart.fill(0);
  s.quadBucket.resize(quads.size());
  const bool backs = _q.twoSided;
  for (size_t i = 0; i < quads.size(); ++i) {
    const ChunkQuad& q = quads[i];
    if (q.type >= s.types.size() || q.shape >= QUAD_SHAPES || q.x >= size.x || q.y >= size.y || q.z >= size.z)
      return false;
    const ShapeInfo& shape = s.shapes[q.shape];
    const bool back = backs && q.shape < CUBE_SHAPES;
    if (grid.cols > 0) {
      const TypeShape& t = s.types[q.type][q.shape];
      if (t.mixed) return false;
      const uint8_t front = static_cast<uint8_t>(1u << (q.flip ? 1 : 0));
      const uint8_t need = back ? static_cast<uint8_t>(front | front << 2) : front;
      if ((t.tileVariants & need) != need) tiled = false;
    }
    std::array<uint16_t, 2>& b = s.quadBucket[i];
    if (shape.group[0] == OTHER_GROUP) {
      b[0] = b[1] = OTHER_GROUP * MAX_SLICES;
    } else {
      const auto slice = static_cast<uint16_t>(Int3(q.x, q.y, q.z)[shape.axis] + shape.sliceAdd);
      b[0] = static_cast<uint16_t>(shape.group[0] * MAX_SLICES + slice);
      b[1] = static_cast<uint16_t>(shape.group[1] * MAX_SLICES + slice);
    }
    ++s.bucketStart[b[0] + 1u];
    if (back) ++s.bucketStart[b[1] + 1u];
  }
  _tiled = tiled;
  if (_tiled && !s.offsetsAgree) return false;

  DrawBuffers& g = _g;
  g.grid = grid;
  g.tiled = false;
  g.trimAlpha = 0;
  g.groupStart.fill(0);
  g.boundsMin = g.boundsMax = Vec3(0);
  if (quads.empty()) {
    _vertices.clear();
    _indices.clear();
    return true;
  }
  g.tiled = _tiled;
  _trim = _tiled && _in.keepAlpha > 0 && _in.boxes &&
          _in.boxes->size() >= static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows);
  if (_trim) {
    g.trimAlpha = _in.keepAlpha;
    _scale = 65535.0 / (static_cast<double>(TILE_SPAN) * grid.tile);
    // The plans made so far hold while the tables, the boxes and the scale are the same.
    const std::vector<TexelBox>& boxes = *_in.boxes;
    const bool sameBoxes =
        boxes.size() == s.planBoxes.size() &&
        std::equal(boxes.begin(), boxes.end(), s.planBoxes.begin(), [](const TexelBox& a, const TexelBox& b) {
          return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
        });
    if (s.typesChanged || !sameBoxes || s.planScale != _scale || s.plans.size() != s.types.size()) {
      s.plans.resize(s.types.size());
      if (++s.planMark == 0) {  // wrapped: no old mark may pass for the new one
        for (auto& type : s.plans)
          for (ChunkDrawScratch::PlanSlot& slot : type) slot.mark = 0;
        s.planMark = 1;
      }
      s.planBoxes = boxes;
      s.planScale = _scale;
      s.typesChanged = false;
    }
  }

  // Deal the quads into their buckets, in mesh order within each.
  for (size_t b = 0; b + 1 < s.bucketStart.size(); ++b) s.bucketStart[b + 1] += s.bucketStart[b];
  s.entries.resize(s.bucketStart.back());
  {
    std::array<uint32_t, FACE_GROUPS * MAX_SLICES> at{};
    std::copy_n(s.bucketStart.begin(), at.size(), at.begin());
    for (size_t i = 0; i < quads.size(); ++i) {
      const std::array<uint16_t, 2>& b = s.quadBucket[i];
      s.entries[at[b[0]]++] = static_cast<uint32_t>(i << 1);
      if (backs && quads[i].shape < CUBE_SHAPES) s.entries[at[b[1]]++] = static_cast<uint32_t>(i << 1 | 1);
    }
  }
  if (_q.twoSided) {
    s.quadBase.assign(quads.size(), NO_VERTEX);
    s.quadVariant.resize(quads.size());
  }

  g.planeMin.fill(std::numeric_limits<float>::max());
  g.planeMax.fill(std::numeric_limits<float>::lowest());
  g.groupMinVertex.fill(std::numeric_limits<uint32_t>::max());
  g.groupMaxVertex.fill(0);
  const size_t slices = static_cast<size_t>(std::max({size.x, size.y, size.z})) + 1;
  // At most four vertices and six indices for each side of a quad; untiled, the back of a
  // two-sided face shares the front's vertices (tiled, it may be cut or joined on its own).
  // Every place is written before it is read, so the buffers are resized as they stand (what
  // they held is not cleared first).
  _vertices.resize((_tiled ? s.entries.size() : quads.size()) * 4);
  _indices.resize(s.entries.size() * 6);
  _v = _vertices.data();
  _i = _indices.data();
  _nv = 0;
  _ni = 0;
  _lo = Vec3(std::numeric_limits<float>::max());
  _hi = Vec3(std::numeric_limits<float>::lowest());
  for (size_t k = 0; k < FACE_GROUPS; ++k) {
    g.groupStart[k] = static_cast<uint32_t>(_ni);
    _groupLo = std::numeric_limits<uint32_t>::max();
    _groupHi = 0;
    // Nearest planes first, whichever side the camera is on (a face is seen only from beyond its
    // plane): planes of faces that look up an axis from the top down.
    const bool downwards = k != OTHER_GROUP && k % 2 == 0;
    const size_t planes = k == OTHER_GROUP ? 1 : slices;
    for (size_t n = 0; n < planes; ++n) {
      const size_t slice = downwards ? planes - 1 - n : n;
      const size_t b = k * MAX_SLICES + slice;
      const uint32_t begin = s.bucketStart[b], end = s.bucketStart[b + 1];
      if (begin == end) continue;
      float plane = 0;
      if (k != OTHER_GROUP) {
        const ChunkQuad& q = quads[s.entries[begin] >> 1];
        const int axis = s.shapes[q.shape].axis;
        plane = static_cast<float>(Int3(q.x, q.y, q.z)[axis]) + (*_q.corners)[q.shape][0][axis];
        g.planeMin[k] = std::min(g.planeMin[k], plane);
        g.planeMax[k] = std::max(g.planeMax[k], plane);
      }
      // The quads left as they are first, then the joined ones.
      s.keys.clear();
      for (uint32_t e = begin; e < end; ++e) {
        const size_t q = s.entries[e] >> 1, side = s.entries[e] & 1;
        if (Joins(q)) {
          s.keys.push_back(JoinKey(q, k));
          continue;
        }
        EmitQuad(q, side * 2 + quads[q].flip);
      }
      if (!s.keys.empty()) EmitJoined(k, plane, downwards);
    }
    // A group may share vertices with an earlier one: its range is what its indices use.
    g.groupMinVertex[k] = _groupLo;
    g.groupMaxVertex[k] = _groupHi;
  }
  g.groupStart[FACE_GROUPS] = static_cast<uint32_t>(_ni);
  _vertices.resize(_nv);
  _indices.resize(_ni);
  g.boundsMin = _lo;
  g.boundsMax = _hi;
  return true;
}

}  // namespace

bool BuildChunkDrawBuffers(const ChunkQuadsInput& quads, const DrawFormatInput& input, ChunkDrawScratch& scratch,
                           DrawBuffers& out) {
  return DirectPass(quads, input, scratch, out).Build();
}
