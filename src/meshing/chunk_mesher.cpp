// The chunk mesher's pure core: cells and the six neighbour shells in, face lists, then vertex
// and index buffers out. No scene object is touched here (that is chunk_mesher_scene.cpp).
//
// The faces are written straight into the meshes' own buffers from per-type tables, so a
// rebuild costs one pass over the cells plus the visible faces and allocates nothing once a
// mesh and the mesher's buffers have reached their sizes.
#include "meshing/chunk_mesher.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "meshing/atlas_reader.h"
#include "meshing/block_geometry.h"
#include "meshing/chunk_draw_format.h"
#include "world/modified_blocks.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {

// What meshing needs of each block type, indexed by cell id (0 = empty cell).
struct TypeInfo {
  const BlockType* type = nullptr;
  bool transparent = true;
  bool billboard = false;
  bool opaqueMesh = false;
  bool waterMesh = false;
  bool foliageMesh = false;
  std::array<Int2, 6> cells{};
};

const std::vector<TypeInfo>& TypeTable() {
  static const std::vector<TypeInfo> table = [] {
    std::vector<TypeInfo> t(BlockType::Count() + 1);
    for (size_t id = 1; id < t.size(); ++id) {
      const BlockType* bt = BlockType::FromCellId(static_cast<Block::CellId>(id));
      if (!bt) continue;
      TypeInfo& info = t[id];
      info.type = bt;
      info.transparent = bt->isTransparent;
      info.billboard = bt->isBillboard;
      info.opaqueMesh = !bt->isTransparent && !bt->isSemiTransparent;
      info.waterMesh = bt->name == "Water";
      info.foliageMesh = bt->isBillboard || bt->isSemiTransparent;
      for (size_t f = 0; f < 6; ++f) {
        if (bt->atlasPositions.empty()) continue;
        info.cells[f] = bt->atlasPositions.size() == 1 || f >= bt->atlasPositions.size() ? bt->atlasPositions[0]
                                                                                         : bt->atlasPositions[f];
      }
    }
    return t;
  }();
  return table;
}

// Byte tables by cell id for the inner loops. An empty cell (id 0) counts as transparent.
struct Lookup {
  std::vector<uint8_t> transparent, opaque, billboard;
  const std::vector<uint8_t>* flags = nullptr;  // WorldChunk::CellRowFlags, for the row mesher
  std::array<std::vector<uint8_t>, 3> take;     // opaque, water, foliage builders
};

const Lookup& Lookups() {
  static const Lookup l = [] {
    const auto& types = TypeTable();
    Lookup t;
    const size_t n = types.size();
    t.transparent.assign(n, 1);
    t.opaque.assign(n, 0);
    t.billboard.assign(n, 0);
    for (auto& v : t.take) v.assign(n, 0);
    t.flags = &WorldChunk::CellRowFlags();
    for (size_t id = 1; id < n; ++id) {
      const TypeInfo& i = types[id];
      if (!i.type) continue;
      t.transparent[id] = i.transparent;
      t.opaque[id] = !i.transparent;
      t.billboard[id] = i.billboard;
      t.take[0][id] = i.opaqueMesh;
      t.take[1][id] = i.waterMesh;
      t.take[2][id] = i.foliageMesh;
    }
    return t;
  }();
  return l;
}

// Four floats or ints as one value (GCC and Clang vector extensions), for the vertex writer.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));
template <class V>
inline void Store(void* at, V value) {
  std::memcpy(at, &value, sizeof value);
}

constexpr uint8_t BILLBOARD = 0x40;  // in place of face bits: the whole billboard

// One block of the face list: its visible cube faces (bit f for face f), or its billboard.
struct FaceRecord {
  uint16_t x, y, z;  // local cell
  uint8_t faces;
  Block::CellId id;
};

// Visible faces by face bits.
constexpr std::array<uint8_t, 64> FACE_COUNT = [] {
  std::array<uint8_t, 64> n{};
  for (size_t i = 0; i < 64; ++i) n[i] = static_cast<uint8_t>(std::popcount(i));
  return n;
}();

// One category's face list: the first `count` records are the last search's; only ever grows.
struct CategoryFaces {
  std::vector<FaceRecord> records;
  size_t count = 0;
  size_t taken = 0;  // blocks the category took
  bool anyBillboard = false;
};

}  // namespace

// The mesher's buffers, kept from build to build; they only ever grow.
struct ChunkMesherBuffers {
  std::vector<uint8_t> opaque;     // cell holds a block that hides what lies behind it
  std::vector<uint8_t> mask;       // cell is external
  std::vector<uint32_t> external;  // external cells in walk order
  std::vector<Int3> externalCell;  // their local coordinates
  // The store with a one-cell shell around it: what lies across each face of the border, filled
  // from the neighbouring chunk or, cell by cell as meshing asks, from the terrain generator.
  std::vector<Block::CellId> padded;
  std::array<uint8_t, 6> sides{};    // how each side's shell is known (ShellSide)
  std::vector<uint32_t> askedShell;  // shell cells answered cell by cell in this pass
  // Bit rows of the padded store (bit z + 1 of row (x, y)), for the row mesher.
  std::vector<uint64_t> clear;
  std::vector<uint64_t> rowBits;                        // the chunk's row masks, for a chunk that keeps none
  std::vector<uint64_t> draws;                          // generator draws of the shell, keyed by block and face
  std::vector<uint64_t> sideBits;                       // solid cells of the border, per line across a side
  std::array<const WorldChunk*, 6> sideChunk{};         // the neighbour on each side, if in memory
  std::array<CategoryFaces, 3> faces;                   // opaque, water, foliage
  std::vector<std::array<std::array<Vec2, 4>, 6>> uvs;  // per cell id and face
  std::vector<VertexLight> light;                       // per vertex of the last WriteFaces, for the draw format
  std::vector<ChunkQuad> quads;                         // per quad of the last WriteFaces, for the draw format
  size_t lightCount = 0, quadCount = 0;                 // how much of those two the last WriteFaces wrote
  uint64_t uvVersion = 0;                               // moves whenever `uvs` is made again
  // Which cells of the store and its one-cell shell (edges and corners too) hide the light,
  // as far as asked in this build (OCCLUSION_UNKNOWN until then), for the corner occlusion;
  // the chunk and neighbours of the last face search answer the questions.
  std::vector<uint8_t> solid;
  bool solidFilled = false;  // the store's own cells are in `solid` (the shell is asked cell by cell)
  // For each face, the cells of CornerNeighbours without repeats, as steps in `solid` and as
  // offsets from the cell: first the four beside the cell in front, the one shared by corners
  // k and k + 1 (mod 4) at place k, then each corner's diagonal one. A face's corners go round
  // it, so corner k has the side cells at k - 1 and k.
  struct FaceRing {
    std::array<ptrdiff_t, 8> step{};
    std::array<Int3, 8> offset{};
  };
  std::array<FaceRing, 6> rings{};
  const WorldChunk* chunk = nullptr;
  ChunkNeighbours neighbours{};
  int uvDivisions = 0;
  std::shared_ptr<TerrainSampler> sampler;
};

namespace {

using Scratch = ChunkMesherBuffers;

// Lists a taken block: its billboard, or its visible faces when it has any. True for a billboard.
inline bool AddFaceRecord(CategoryFaces& out, Int3 c, Block::CellId id, bool billboard, uint8_t visible) {
  const auto x = static_cast<uint16_t>(c.x), y = static_cast<uint16_t>(c.y), z = static_cast<uint16_t>(c.z);
  if (billboard) {
    out.records[out.count++] = {x, y, z, BILLBOARD, id};
    return true;
  }
  if (visible) out.records[out.count++] = {x, y, z, visible, id};
  return false;
}

// Walk order is x outermost, then y, then z: the store's own index order. Two branch-free passes
// (a mask the compiler vectorises, then a compaction) since most cells are decided by a handful
// of byte loads.
void FindExternalCells(const std::vector<Block::CellId>& cells, Int3 size, Scratch& s) {
  const uint8_t* opaqueLut = Lookups().opaque.data();
  const size_t n = cells.size();
  s.opaque.resize(n);
  s.mask.resize(n);
  s.external.resize(n);
  uint8_t* o = s.opaque.data();
  uint8_t* m = s.mask.data();
  const Block::CellId* c = cells.data();
  for (size_t i = 0; i < n; ++i) o[i] = opaqueLut[c[i]];
  const size_t sz = static_cast<size_t>(size.z), syz = static_cast<size_t>(size.y) * sz;
  for (int x = 0; x < size.x; ++x) {
    for (int y = 0; y < size.y; ++y) {
      const size_t row = static_cast<size_t>(x) * syz + static_cast<size_t>(y) * sz;
      // A block on the chunk's border is external whatever the neighbouring chunk holds.
      if (x == 0 || y == 0 || x == size.x - 1 || y == size.y - 1 || size.z < 3) {
        for (size_t z = 0; z < sz; ++z) m[row + z] = c[row + z] != 0;
        continue;
      }
      m[row] = c[row] != 0;
      m[row + sz - 1] = c[row + sz - 1] != 0;
      for (size_t i = row + 1; i < row + sz - 1; ++i)
        m[i] = (c[i] != 0) & !(o[i - 1] & o[i + 1] & o[i - sz] & o[i + sz] & o[i - syz] & o[i + syz]);
    }
  }
  s.externalCell.resize(n);
  uint32_t* out = s.external.data();
  Int3* coord = s.externalCell.data();
  size_t count = 0;
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y)
      for (int z = 0; z < size.z; ++z) {
        const size_t i = (static_cast<size_t>(x) * static_cast<size_t>(size.y) + static_cast<size_t>(y)) * sz +
                         static_cast<size_t>(z);
        out[count] = static_cast<uint32_t>(i);
        coord[count] = Int3(x, y, z);
        count += m[i];
      }
  s.external.resize(count);
  s.externalCell.resize(count);
}

constexpr Block::CellId UNRESOLVED = 0xFFFF;
enum ShellSide : uint8_t { SIDE_UNKNOWN, SIDE_NEIGHBOUR, SIDE_GENERATOR, SIDE_PER_CELL };

size_t PaddedIndex(Int3 l, Int3 size) {
  return (static_cast<size_t>(l.x + 1) * static_cast<size_t>(size.y + 2) + static_cast<size_t>(l.y + 1)) *
             static_cast<size_t>(size.z + 2) +
         static_cast<size_t>(l.z + 1);
}

void PreparePadded(const std::vector<Block::CellId>& cells, Int3 size, Scratch& s) {
  const size_t total =
      static_cast<size_t>(size.x + 2) * static_cast<size_t>(size.y + 2) * static_cast<size_t>(size.z + 2);
  s.padded.assign(total, UNRESOLVED);
  const size_t sz = static_cast<size_t>(size.z);
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y) {
      const Block::CellId* src =
          cells.data() + (static_cast<size_t>(x) * static_cast<size_t>(size.y) + static_cast<size_t>(y)) * sz;
      std::memcpy(s.padded.data() + PaddedIndex(Int3(x, y, 0), size), src, sz * sizeof(Block::CellId));
    }
  s.sides.fill(SIDE_UNKNOWN);
  s.askedShell.clear();
}

void ReadySampler(Scratch& s, int32_t seed) { s.sampler->SetSeed(seed); }

Int3 CellOf(uint32_t index, Int3 size) {
  const int z = static_cast<int>(index % static_cast<uint32_t>(size.z));
  const uint32_t rest = index / static_cast<uint32_t>(size.z);
  const int y = static_cast<int>(rest % static_cast<uint32_t>(size.y));
  const int x = static_cast<int>(rest / static_cast<uint32_t>(size.y));
  return Int3(x, y, z);
}

const BlockType* AirType() {
  static const BlockType* air = BlockType::GetBlockType("Air");
  return air;
}

constexpr uint8_t OCCLUSION_UNKNOWN = 2;

// Starts the occlusion questions of a build on `chunk` and its neighbours.
void BeginOcclusion(const WorldChunk& chunk, const ChunkNeighbours& neighbours, ChunkMesherBuffers& s) {
  const Int3 size = chunk._size;
  s.solid.assign(static_cast<size_t>(size.x + 2) * static_cast<size_t>(size.y + 2) * static_cast<size_t>(size.z + 2),
                 OCCLUSION_UNKNOWN);
  s.solidFilled = false;
  s.chunk = &chunk;
  s.neighbours = neighbours;
}

// Whether the cell at local position l (at most one cell outside the store on each axis) hides
// the light: the chunk's own cell, the neighbour's across a face, or else the generator's, as
// face culling looks past the border. The generator is asked for its categories only, which
// draw nothing, so the world's random sequence is the same with or without occlusion.
uint8_t SolidAt(Int3 l, ChunkMesherBuffers& s) {
  const WorldChunk& chunk = *s.chunk;
  const Int3 size = chunk._size;
  uint8_t& known = s.solid[PaddedIndex(l, size)];
  if (known != OCCLUSION_UNKNOWN) return known;
  const uint8_t* opaque = Lookups().opaque.data();
  if (chunk.LocalPositionIsInRange(l)) return known = opaque[chunk.Cells()[chunk.Index(l)]];
  const Int3 w = l + chunk.ID();
  // Faces in order up, down, right, left, forward, back: per axis x, y, z the face beyond its
  // high side and the one beyond its low side.
  static constexpr size_t HIGH[3] = {2, 0, 4}, LOW[3] = {3, 1, 5};
  int outside = 0;
  size_t face = 0;
  for (int a = 0; a < 3; ++a) {
    if (l[a] >= 0 && l[a] < size[a]) continue;
    ++outside;
    face = l[a] < 0 ? LOW[a] : HIGH[a];
  }
  if (outside == 1) {
    const WorldChunk* other = s.neighbours[face];
    if (other && other->LocalPositionIsInRange(other->WorldToLocalPosition(w)))
      return known = opaque[other->Cells()[other->Index(other->WorldToLocalPosition(w))]];
  }
  if (!TerrainSampler::CategoriesHold()) return known = 0;
  s.sampler->SetSeed(chunk.Seed());
  if (outside == 1 && face >= 2 && !s.neighbours[face] && size.y <= 64) {
    // An upright side with no chunk beside it: the generator answers for the whole column of
    // the side's cells through this one at once, for about what one cell costs (its answer
    // for a cell is the same however many it is asked about).
    const uint64_t clear = s.sampler->ColumnCategories(w.x, w.z, chunk.ID().y, size.y).clear;
    uint8_t* column = &known - static_cast<ptrdiff_t>(l.y) * (size.z + 2);
    for (int y = 0; y < size.y; ++y)
      column[static_cast<ptrdiff_t>(y) * (size.z + 2)] = static_cast<uint8_t>(((clear >> y) & 1) ^ 1);
    return known;
  }
  return known = (s.sampler->ColumnCategories(w.x, w.z, w.y, 1).clear & 1) ? 0 : 1;
}

// For each face and corner, the three cells in front of the face that shade the corner: the
// two beside it and the one diagonally across.
struct CornerNeighbours {
  std::array<std::array<std::array<Int3, 3>, 4>, 6> cells;
};
const CornerNeighbours& CornerTable() {
  static const CornerNeighbours table = [] {
    CornerNeighbours t{};
    for (size_t f = 0; f < 6; ++f) {
      const Int3 n = Block::FACE_OFFSETS[f];
      const int axis = n.x != 0 ? 0 : n.y != 0 ? 1 : 2;
      const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      for (size_t k = 0; k < 4; ++k) {
        const Vec3 c = FaceCorners()[f][k];
        Int3 s1(0), s2(0);
        s1[a1] = c[a1] > 0 ? 1 : -1;
        s2[a2] = c[a2] > 0 ? 1 : -1;
        t.cells[f][k] = {n + s1, n + s2, n + s1 + s2};
      }
    }
    return t;
  }();
  return table;
}

// Eight bits as eight bytes of 0 or 1, lowest bit first (in memory order on a little-endian
// machine, which std::endian checks where it is used).
constexpr std::array<uint64_t, 256> BIT_BYTES = [] {
  std::array<uint64_t, 256> t{};
  for (size_t b = 0; b < 256; ++b)
    for (size_t i = 0; i < 8; ++i) t[b] |= static_cast<uint64_t>((b >> i) & 1) << (8 * i);
  return t;
}();

// Readies the occlusion questions of WriteFaces: the store's own cells at once (one pass over
// the cells in store order), and the steps from a cell to the cells around its corners.
void FillOcclusion(ChunkMesherBuffers& s) {
  const WorldChunk& chunk = *s.chunk;
  const Int3 size = chunk._size;
  const uint8_t* opaque = Lookups().opaque.data();
  const Block::CellId* cells = chunk.Cells().data();
  const auto sz = static_cast<size_t>(size.z);
  if (chunk.HasRowBits() && size.z + 2 <= 64 && std::endian::native == std::endian::little) {
    // From the chunk's clear rows (a cell hides the light exactly when it is not clear): no
    // look-up per cell.
    for (int x = 0; x < size.x; ++x)
      for (int y = 0; y < size.y; ++y) {
        const uint64_t solid = ~chunk.RowBits(x, y)[WorldChunk::ROW_CLEAR] >> 1;
        uint8_t* dst = s.solid.data() + PaddedIndex(Int3(x, y, 0), size);
        size_t z = 0;
        for (; z + 8 <= sz; z += 8) std::memcpy(dst + z, &BIT_BYTES[(solid >> z) & 0xFF], 8);
        for (; z < sz; ++z) dst[z] = static_cast<uint8_t>((solid >> z) & 1);
      }
  } else {
    for (int x = 0; x < size.x; ++x)
      for (int y = 0; y < size.y; ++y) {
        const Block::CellId* src = cells + chunk.Index(Int3(x, y, 0));
        uint8_t* dst = s.solid.data() + PaddedIndex(Int3(x, y, 0), size);
        for (size_t z = 0; z < sz; ++z) dst[z] = opaque[src[z]];
      }
  }
  const auto stepY = static_cast<ptrdiff_t>(size.z) + 2, stepX = stepY * (static_cast<ptrdiff_t>(size.y) + 2);
  for (size_t f = 0; f < 6; ++f) {
    ChunkMesherBuffers::FaceRing& ring = s.rings[f];
    const auto& corner = CornerTable().cells[f];
    for (size_t k = 0; k < 4; ++k) {
      const auto& next = corner[(k + 1) % 4];
      ring.offset[k] = corner[k][0] == next[0] || corner[k][0] == next[1] ? corner[k][0] : corner[k][1];
      ring.offset[4 + k] = corner[k][2];
    }
    for (size_t r = 0; r < 8; ++r)
      ring.step[r] = ring.offset[r].x * stepX + ring.offset[r].y * stepY + ring.offset[r].z;
  }
  s.solidFilled = true;
}

// The light left at a corner by how open it is: 0 (both cells beside it in front of the face
// solid) to 3 (nothing in front of it).
constexpr uint8_t OCCLUSION_LEVELS[4] = {128, 170, 212, 255};

// What a face's ring of eight cells in front of it (FaceRing order) makes of its corners, by the
// ring's solid cells as bits (bit r for ring cell r): each corner's openness, its level without
// sky light, and which ring cells lend a corner their sky light (a side that is not solid, a
// diagonal that is not solid nor hidden behind two solid sides).
struct RingPattern {
  std::array<uint8_t, 4> open{};
  std::array<uint8_t, 4> unlit{};
  uint8_t lending = 0;
};
constexpr std::array<RingPattern, 256> RING_PATTERNS = [] {
  std::array<RingPattern, 256> t{};
  for (unsigned p = 0; p < 256; ++p) {
    RingPattern& r = t[p];
    r.lending = static_cast<uint8_t>(~p & 0xF);
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned side1 = (p >> ((k + 3) % 4)) & 1, side2 = (p >> k) & 1;
      // With both sides solid the diagonal cell is hidden: it counts as solid.
      const unsigned diagonal = (side1 & side2) | ((p >> (4 + k)) & 1);
      r.open[k] = static_cast<uint8_t>(3 - side1 - side2 - diagonal);
      r.unlit[k] = OCCLUSION_LEVELS[r.open[k]];
      if (!diagonal) r.lending = static_cast<uint8_t>(r.lending | (1u << (4 + k)));
    }
  }
  return t;
}();

// A lit corner's level by how open it is (which is also how many cells beside it it takes the
// sky light of, besides the one in front) and the sum of those cells' light: the occlusion's
// level times the brightness of their average. `full` holds the four corners' levels by ring
// pattern where every cell that lends its light is at full sky light, as most faces under the
// open sky are.
struct LitCornerLevels {
  std::array<std::array<uint8_t, 4 * SkyLight::MAX + 1>, 4> level{};
  std::array<std::array<uint8_t, 4>, 256> full{};
};
const LitCornerLevels& LitCorners() {
  static const LitCornerLevels table = [] {
    LitCornerLevels t;
    for (size_t open = 0; open < 4; ++open)
      for (int sum = 0; sum <= 4 * SkyLight::MAX; ++sum)
        t.level[open][static_cast<size_t>(sum)] = static_cast<uint8_t>(
            (OCCLUSION_LEVELS[open] * SkyLight::BrightnessByte(sum, static_cast<int>(open) + 1) + 127) / 255);
    for (size_t p = 0; p < 256; ++p)
      for (size_t k = 0; k < 4; ++k) {
        const size_t open = RING_PATTERNS[p].open[k];
        t.full[p][k] = t.level[open][SkyLight::MAX * (open + 1)];
      }
    return t;
  }();
  return table;
}

// Eight bytes of 0 or 1 (byte r of `bytes` for bit r) as eight bits.
inline unsigned ByteBits(uint64_t bytes) {
  return static_cast<unsigned>(((bytes & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
}

// The bytes at the eight steps from `at`, byte r of the result from step r: written out, as a
// loop here is left rolled with a shift by a register.
inline uint64_t GatherRing(const uint8_t* at, const std::array<ptrdiff_t, 8>& step) {
  const auto b = [&](size_t r) { return static_cast<uint64_t>(at[step[r]]) << (8 * r); };
  return b(0) | b(1) | b(2) | b(3) | b(4) | b(5) | b(6) | b(7);
}

// The four corners' light levels of one face of the cell at `cell` (`at` its place in `solid`
// and the sky light, FillOcclusion having run): each corner darkened by the solid cells that
// touch it in front of the face and, with sky light, lit by the open cells among those and the
// one in front (the diagonal one only when a side is open). Cells of the shell are asked only
// as they are needed.
inline void CornerLevels(Int3 cell, size_t at, size_t face, const uint8_t* sky, ptrdiff_t front, ChunkMesherBuffers& s,
                         const LitCornerLevels& lit, uint8_t (&level)[4]) {
  const ChunkMesherBuffers::FaceRing& ring = s.rings[face];
  const uint8_t* here = s.solid.data() + at;
  uint64_t known = GatherRing(here, ring.step);
  // A cell of the shell not asked about yet: the sides always, a diagonal only where it counts
  // (one hidden behind two solid sides may stay unknown: the patterns do not look at it).
  if (known & 0x0202020202020202u) [[unlikely]] {
    uint8_t solid[8];
    for (size_t r = 0; r < 8; ++r) solid[r] = static_cast<uint8_t>(known >> (8 * r));
    for (size_t r = 0; r < 4; ++r)
      if (solid[r] == OCCLUSION_UNKNOWN) solid[r] = SolidAt(cell + ring.offset[r], s);
    for (size_t k = 0; k < 4; ++k)
      if (solid[4 + k] == OCCLUSION_UNKNOWN && !(solid[(k + 3) % 4] && solid[k]))
        solid[4 + k] = SolidAt(cell + ring.offset[4 + k], s);
    known = 0;
    for (size_t r = 0; r < 8; ++r) known |= static_cast<uint64_t>(solid[r]) << (8 * r);
  }
  const unsigned pattern = ByteBits(known);
  const RingPattern& p = RING_PATTERNS[pattern];
  if (!sky) {
    for (size_t k = 0; k < 4; ++k) level[k] = p.unlit[k];
    return;
  }
  const uint8_t* skyHere = sky + at;
  const uint64_t ringSky = GatherRing(skyHere, ring.step);
  const int ahead = skyHere[front];
  // Every lending cell at full light (bytes of 0x0F, the light's most): one look-up for all four.
  const uint64_t lendingBytes = BIT_BYTES[p.lending] * 0xFF;
  if (ahead == SkyLight::MAX && ((ringSky ^ (0x0101010101010101u * SkyLight::MAX)) & lendingBytes) == 0) {
    for (size_t k = 0; k < 4; ++k) level[k] = lit.full[pattern][k];
    return;
  }
  const uint64_t lent = ringSky & lendingBytes;
  for (size_t k = 0; k < 4; ++k) {
    const size_t r1 = (k + 3) % 4, r2 = k;
    const auto cellLight = [lent](size_t r) { return static_cast<int>((lent >> (8 * r)) & 0xFF); };
    const int sum = ahead + cellLight(r1) + cellLight(r2) + cellLight(4 + k);
    level[k] = lit.level[p.open[k]][static_cast<size_t>(std::min(sum, 4 * static_cast<int>(SkyLight::MAX)))];
  }
}

using RowMask = WorldChunk::RowMask;
using enum WorldChunk::RowMask;

// One build (or one question) on one chunk: the chunk's store, its neighbours and the mesher's
// buffers. The members read as the chunk's own, so the walks below read as they would inside it.
class MeshPass {
 public:
  MeshPass(const WorldChunk& chunk, const ChunkNeighbours& neighbours, Scratch& s)
      : _chunk(chunk),
        _neighbours(neighbours),
        _s(s),
        _blocks(chunk.Cells()),
        _size(chunk._size),
        _minCorner(chunk.ID()),
        _seed(chunk.Seed()) {}

  std::array<bool, 6> GetVisibility(int i, int j, int k);
  // The external cells as store indices; also readies the padded store the builders read.
  std::vector<uint32_t> ExternalList(const std::vector<bool>& isExternalBlock);
  // One category's faces, block by block over the external cells (store indices in walk order).
  void BuildCategory(MeshCategory category, const std::vector<uint32_t>& external);
  // All three categories with the opaque one on bit rows (chunks up to 62 cells deep); false
  // when the size does not allow it.
  bool BuildMeshRows();
  // All three categories block by block.
  void BuildPerBlock();

 private:
  // The type across the border at world position w (neighbour chunk or generator; none = empty).
  const BlockType* BorderType(Int3 w, int face);
  // The shell cell across face `face` at local position `local`, resolved into the padded copy
  // of the store.
  Block::CellId ResolveShellCell(int face, Int3 local);
  // Before each builder pass: forget generator answers (they may draw random numbers, so each
  // pass asks again, as a pass over the blocks would).
  void BeginShellPass();
  // The clear bits of the row mesher's shell, from the neighbours' rows or the generator's
  // categories, with the generator's draws made as the per-block pass makes them. False when a
  // side needs its cells asked one by one.
  bool ShellFromSides();
  void Finish(MeshCategory category, size_t taken, bool anyBillboard) {
    CategoryFaces& f = _s.faces[static_cast<size_t>(category)];
    f.taken = taken;
    f.anyBillboard = anyBillboard;
  }

  Scratch& GetScratch() { return _s; }
  size_t Index(Int3 l) const { return _chunk.Index(l); }
  bool LocalPositionIsInRange(Int3 l) const { return _chunk.LocalPositionIsInRange(l); }
  Int3 LocalToWorldPosition(Int3 l) const { return l + _minCorner; }
  Int3 WorldToLocalPosition(Int3 w) const { return w - _minCorner; }
  bool HasRowBits() const { return _chunk.HasRowBits(); }
  const uint64_t* ChunkRowBits() const { return _chunk.RowBits(0, 0); }

  const WorldChunk& _chunk;
  const ChunkNeighbours& _neighbours;
  Scratch& _s;
  const std::vector<Block::CellId>& _blocks;
  const Int3 _size;
  const Int3 _minCorner;
  const int32_t _seed;
};

const BlockType* MeshPass::BorderType(Int3 w, int face) {
  // The neighbouring chunk on that side if it holds the position, else the terrain generator.
  const WorldChunk* other = _neighbours[static_cast<size_t>(face)];
  if (other && !other->LocalPositionIsInRange(other->WorldToLocalPosition(w))) other = nullptr;
  if (other) {
    const Block::CellId id = other->Cells()[other->Index(other->WorldToLocalPosition(w))];
    return id ? TypeTable()[id].type : AirType();
  }
  Scratch& s = GetScratch();
  s.sampler->SetSeed(_seed);
  return s.sampler->GetBlockType(w);
}

std::array<bool, 6> MeshPass::GetVisibility(int i, int j, int k) {
  const auto& types = TypeTable();
  const Int3 here(i, j, k);
  const Block::CellId self = _blocks[Index(here)];
  const BlockType* t = types[self].type;
  std::array<bool, 6> visible{};
  for (size_t f = 0; f < 6; ++f) {
    const Int3 l = here + Block::FACE_OFFSETS[f];
    if (LocalPositionIsInRange(l)) {
      const Block::CellId nid = _blocks[Index(l)];
      visible[f] = (nid == 0 || types[nid].transparent) && nid != self;
      continue;
    }
    const BlockType* n = BorderType(LocalToWorldPosition(l), static_cast<int>(f));
    visible[f] = (n == nullptr || n->isTransparent) && n != t;
  }
  return visible;
}

std::vector<uint32_t> MeshPass::ExternalList(const std::vector<bool>& isExternalBlock) {
  std::vector<uint32_t> list;
  // Also readies the padded store the builders read.
  PreparePadded(_blocks, _size, GetScratch());
  ReadySampler(GetScratch(), _seed);
  for (size_t i = 0; i < isExternalBlock.size() && i < _blocks.size(); ++i)
    if (isExternalBlock[i]) list.push_back(static_cast<uint32_t>(i));
  return list;
}

Block::CellId MeshPass::ResolveShellCell(int face, Int3 l) {
  Scratch& s = GetScratch();
  const size_t pi = PaddedIndex(l, _size);
  uint8_t& side = s.sides[static_cast<size_t>(face)];
  const Block::CellId airId = AirType() ? AirType()->cellId : 0;
  if (side == SIDE_UNKNOWN) {
    // The manager keeps chunks on one grid, so a side lies wholly in one neighbour (or none).
    const WorldChunk* other = _neighbours[static_cast<size_t>(face)];
    if (!other) {
      side = SIDE_GENERATOR;
    } else if (other->_size == _size &&
               other->ID() == _minCorner + Block::FACE_OFFSETS[static_cast<size_t>(face)] * _size) {
      // The neighbour has our size and sits one size along the face: its cells facing us are
      // copied into the shell (z rows are contiguous in both stores).
      const Block::CellId* theirs = other->Cells().data();
      const Int3 off = Block::FACE_OFFSETS[static_cast<size_t>(face)];
      const int sx = _size.x, sy = _size.y, sz = _size.z;
      auto put = [&](Int3 shell, Int3 their) {
        const Block::CellId id = theirs[Index(their)];
        s.padded[PaddedIndex(shell, _size)] = id ? id : airId;  // a neighbour's empty cell reads as Air
      };
      if (off.z != 0) {
        const int zs = off.z > 0 ? sz : -1, zt = off.z > 0 ? 0 : sz - 1;
        for (int x = 0; x < sx; ++x)
          for (int y = 0; y < sy; ++y) put(Int3(x, y, zs), Int3(x, y, zt));
      } else {
        const bool alongY = off.y != 0;
        const int fixedShell = alongY ? (off.y > 0 ? sy : -1) : (off.x > 0 ? sx : -1);
        const int fixedTheirs = alongY ? (off.y > 0 ? 0 : sy - 1) : (off.x > 0 ? 0 : sx - 1);
        const int other2 = alongY ? sx : sy;
        for (int a = 0; a < other2; ++a) {
          const Int3 shell = alongY ? Int3(a, fixedShell, 0) : Int3(fixedShell, a, 0);
          const Int3 their = alongY ? Int3(a, fixedTheirs, 0) : Int3(fixedTheirs, a, 0);
          Block::CellId* dst = s.padded.data() + PaddedIndex(shell, _size);
          const Block::CellId* src = theirs + Index(their);
          for (int z = 0; z < sz; ++z) dst[z] = src[z] ? src[z] : airId;
        }
      }
      side = SIDE_NEIGHBOUR;
      return s.padded[pi];
    } else {
      side = SIDE_PER_CELL;
    }
  }
  if (side == SIDE_NEIGHBOUR) return s.padded[pi];
  // No chunk on this side: the generator answers (its seed was set when the build began).
  const BlockType* t = side == SIDE_GENERATOR ? s.sampler->GetBlockType(LocalToWorldPosition(l))
                                              : BorderType(LocalToWorldPosition(l), face);
  const Block::CellId id = t ? t->cellId : 0;
  s.padded[pi] = id;
  s.askedShell.push_back(static_cast<uint32_t>(pi));  // forgotten before the next pass
  return id;
}

void MeshPass::BeginShellPass() {
  Scratch& s = GetScratch();
  for (uint32_t pi : s.askedShell) s.padded[pi] = UNRESOLVED;
  s.askedShell.clear();
  for (uint8_t& side : s.sides)
    if (side == SIDE_GENERATOR || side == SIDE_PER_CELL) side = SIDE_UNKNOWN;
}

void MeshPass::BuildCategory(MeshCategory category, const std::vector<uint32_t>& external) {
  Scratch& s = GetScratch();

  // 1. The parts in walk order: every taken block, with its visible faces (or its billboard).
  // Faces across the border look into the neighbour chunk or the generator through the padded
  // store; this is asked for billboards too (it may draw from the generator's random
  // sequence), then ignored.
  BeginShellPass();
  const bool ownList = &external == &s.external;  // BuildMesh's list comes with coordinates
  auto cellOf = [&](size_t e) { return ownList ? s.externalCell[e] : CellOf(external[e], _size); };
  const Lookup& lut = Lookups();
  const uint8_t* takeLut = lut.take[static_cast<size_t>(category)].data();
  const uint8_t* transparentLut = lut.transparent.data();
  const Block::CellId* cells = _blocks.data();
  Block::CellId* padded = s.padded.data();
  const auto pz = static_cast<ptrdiff_t>(_size.z) + 2, pyz = (static_cast<ptrdiff_t>(_size.y) + 2) * pz;
  // Neighbour offsets in the padded store, in face order: up, down, right, left, forward, back.
  const ptrdiff_t step[6] = {pz, -pz, pyz, -pyz, 1, -1};
  // At most one record per block taken.
  CategoryFaces& out = s.faces[static_cast<size_t>(category)];
  if (out.records.size() < external.size()) out.records.resize(external.size());
  out.count = 0;
  size_t taken = 0;
  bool anyBillboard = false;
  for (size_t e = 0; e < external.size(); ++e) {
    const uint32_t index = external[e];
    const Block::CellId id = cells[index];
    if (!takeLut[id]) continue;
    ++taken;
    const Int3 c = cellOf(e);
    const ptrdiff_t pi = static_cast<ptrdiff_t>(PaddedIndex(c, _size));
    uint8_t visible = 0;
    for (size_t f = 0; f < 6; ++f) {
      Block::CellId nid = padded[pi + step[f]];
      if (nid == UNRESOLVED) nid = ResolveShellCell(static_cast<int>(f), c + Block::FACE_OFFSETS[f]);
      if (transparentLut[nid] && nid != id) visible = static_cast<uint8_t>(visible | (1u << f));
    }
    anyBillboard |= AddFaceRecord(out, c, id, lut.billboard[id] != 0, visible);
  }
  Finish(category, taken, anyBillboard);
}

// The whole build with the opaque category done on bit rows: a z row of the padded store is one
// 64-bit word, so the six face tests of a row are six ANDs. For an opaque block a face shows
// exactly when the cell in front is empty or transparent (a transparent neighbour is never of
// the block's own type), which is all the rows need. Shell cells come first: from the
// neighbours' rows, or from the generator's categories with its random draws replayed in walk
// and face order, exactly as a pass over the blocks asks for them. Water and foliage blocks
// are few; they take the per-block path over the cells the rows mark external.
bool MeshPass::BuildMeshRows() {
  const int sx = _size.x, sy = _size.y, sz = _size.z;
  if (sz + 2 > 64) return false;
  Scratch& s = GetScratch();
  const Lookup& lut = Lookups();
  const size_t py = static_cast<size_t>(sy) + 2;
  const size_t rows = static_cast<size_t>(sx + 2) * py;
  auto row = [py](int x, int y) { return static_cast<size_t>(x + 1) * py + static_cast<size_t>(y + 1); };
  // The chunk keeps its rows in step with its cells; without them (a chunk generated before the
  // rows existed) they are gathered here in the same layout.
  if (!HasRowBits()) {
    s.rowBits.assign(static_cast<size_t>(sx) * static_cast<size_t>(sy) * ROW_MASKS, 0);
    const uint8_t* flags = lut.flags->data();
    for (int x = 0; x < sx; ++x)
      for (int y = 0; y < sy; ++y) {
        const Block::CellId* c = _blocks.data() + Index(Int3(x, y, 0));
        uint64_t* rb =
            s.rowBits.data() + (static_cast<size_t>(x) * static_cast<size_t>(sy) + static_cast<size_t>(y)) * ROW_MASKS;
        for (int z = 0; z < sz; ++z)
          // Qualified: clang 14 (the browser build's compiler) cannot compare with a name that
          // `using enum` brought in.
          for (int m = 0; m < WorldChunk::ROW_MASKS; ++m)
            rb[m] |= static_cast<uint64_t>((flags[c[z]] >> m) & 1) << (z + 1);
      }
  }
  const uint64_t* rowBits = HasRowBits() ? ChunkRowBits() : s.rowBits.data();
  // The face list reads the cells of its blocks; ask for them now, while the shell is worked out.
  {
    const auto* cellBytes = reinterpret_cast<const char*>(_blocks.data());
    for (size_t i = 0; i < _blocks.size() * sizeof(Block::CellId); i += 64) __builtin_prefetch(cellBytes + i);
  }
  auto bits = [rowBits, sy](int x, int y, RowMask m) {
    return rowBits[(static_cast<size_t>(x) * static_cast<size_t>(sy) + static_cast<size_t>(y)) * ROW_MASKS + m];
  };
  // Clear bits with the shell around them; the shell is filled below.
  s.clear.assign(rows, 0);
  for (int x = 0; x < sx; ++x)
    for (int y = 0; y < sy; ++y) s.clear[row(x, y)] = bits(x, y, ROW_CLEAR);
  ReadySampler(s, _seed);

  // Which filled cells are external: on the border, or next to an empty or transparent cell.
  const uint64_t inner = ((uint64_t{1} << sz) - 1) << 1;  // bits of z = 0 .. sz-1
  const uint64_t zBorder = (uint64_t{1} << 1) | (uint64_t{1} << sz);
  auto external = [&](int x, int y) {
    const uint64_t filled = bits(x, y, ROW_FILLED);
    if (x == 0 || y == 0 || x == sx - 1 || y == sy - 1) return filled;
    const size_t r = row(x, y);
    const uint64_t t = s.clear[r];
    const uint64_t open = s.clear[r + 1] | s.clear[r - 1] | s.clear[r + py] | s.clear[r - py] | (t >> 1) | (t << 1);
    return filled & ((open & inner) | zBorder);
  };

  // --- Opaque: the shell's clear bits, then the rows.
  const bool fromSides = ShellFromSides();
  if (!fromSides) {
    // A neighbour off the grid, or a catalogue the generator's categories cannot stand for:
    // the shell cells are asked one by one, in walk and face order.
    PreparePadded(_blocks, _size, s);
    BeginShellPass();
    for (int x = 0; x < sx; ++x)
      for (int y = 0; y < sy; ++y) {
        const uint64_t mine = bits(x, y, ROW_SOLID);
        const bool borderRow = x == 0 || y == 0 || x == sx - 1 || y == sy - 1;
        uint64_t border = borderRow ? mine : (mine & zBorder);
        while (border) {
          const int z = std::countr_zero(border) - 1;
          border &= border - 1;
          const Int3 c(x, y, z);
          // Only the faces that cross the border, still in face order.
          const bool out[6] = {y == sy - 1, y == 0, x == sx - 1, x == 0, z == sz - 1, z == 0};
          for (int face = 0; face < 6; ++face) {
            if (!out[face]) continue;
            const Int3 l = c + Block::FACE_OFFSETS[static_cast<size_t>(face)];
            Block::CellId id = s.padded[PaddedIndex(l, _size)];
            if (id == UNRESOLVED) id = ResolveShellCell(face, l);
            if (lut.transparent[id]) s.clear[row(l.x, l.y)] |= uint64_t{1} << (l.z + 1);
          }
        }
      }
  }
  size_t taken = 0;
  // At most one record per cell; the list only ever grows, so this allocates once.
  const size_t cellCount = _blocks.size();
  CategoryFaces& opaqueFaces = s.faces[static_cast<size_t>(MeshCategory::Opaque)];
  if (opaqueFaces.records.size() < cellCount) opaqueFaces.records.resize(cellCount);
  FaceRecord* out = opaqueFaces.records.data();
  size_t count = 0;
  for (int x = 0; x < sx; ++x)
    for (int y = 0; y < sy; ++y) {
      const uint64_t o = bits(x, y, ROW_SOLID);
      if (!o) continue;
      if (!taken && (o & external(x, y))) taken = 1;  // the builder needs to know if any block is taken
      const size_t r = row(x, y);
      const uint64_t t = s.clear[r];
      const uint64_t m[6] = {o & s.clear[r + 1],  o & s.clear[r - 1], o & s.clear[r + py],
                             o & s.clear[r - py], o & (t >> 1),       o & (t << 1)};
      uint64_t any = m[0] | m[1] | m[2] | m[3] | m[4] | m[5];
      const Block::CellId* c = _blocks.data() + Index(Int3(x, y, 0));
      while (any) {
        const int bit = std::countr_zero(any);
        any &= any - 1;
        const auto faces =
            static_cast<uint8_t>(((m[0] >> bit) & 1) | ((m[1] >> bit) & 1) << 1 | ((m[2] >> bit) & 1) << 2 |
                                 ((m[3] >> bit) & 1) << 3 | ((m[4] >> bit) & 1) << 4 | ((m[5] >> bit) & 1) << 5);
        const auto z = static_cast<uint16_t>(bit - 1);
        out[count++] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), z, faces, c[z]};
      }
    }
  opaqueFaces.count = count;
  Finish(MeshCategory::Opaque, taken, false);

  // --- Water and foliage: the external cells of their rows, per block.
  bool paddedReady = false;
  for (MeshCategory category : {MeshCategory::Water, MeshCategory::Foliage}) {
    const RowMask mask = category == MeshCategory::Water ? ROW_WATER : ROW_FOLIAGE;
    s.external.clear();
    s.externalCell.clear();
    for (int x = 0; x < sx; ++x)
      for (int y = 0; y < sy; ++y) {
        uint64_t mine = bits(x, y, mask);
        if (!mine) continue;
        mine &= external(x, y);
        while (mine) {
          const int z = std::countr_zero(mine) - 1;
          mine &= mine - 1;
          s.external.push_back(static_cast<uint32_t>(Index(Int3(x, y, z))));
          s.externalCell.push_back(Int3(x, y, z));
        }
      }
    CategoryFaces& faces = s.faces[static_cast<size_t>(category)];
    if (s.external.empty()) {
      faces.count = 0;
      Finish(category, 0, false);
      continue;
    }
    if (!fromSides) {
      if (!paddedReady) PreparePadded(_blocks, _size, s);
      paddedReady = true;
      BuildCategory(category, s.external);
      continue;
    }
    // As BuildCategory, without the padded store: a face looks into this chunk, the neighbour
    // on its side or the generator, whose questions come in walk and face order.
    const Block::CellId airId = AirType() ? AirType()->cellId : 0;
    const uint8_t* transparentLut = lut.transparent.data();
    const uint8_t* takeLut = lut.take[static_cast<size_t>(category)].data();
    if (faces.records.size() < s.external.size()) faces.records.resize(s.external.size());
    faces.count = 0;
    size_t takenBlocks = 0;
    bool anyBillboard = false;
    for (size_t e = 0; e < s.external.size(); ++e) {
      const Block::CellId id = _blocks[s.external[e]];
      if (!takeLut[id]) continue;
      ++takenBlocks;
      const Int3 c = s.externalCell[e];
      uint8_t visible = 0;
      for (size_t f = 0; f < 6; ++f) {
        const Int3 l = c + Block::FACE_OFFSETS[f];
        Block::CellId nid;
        if (LocalPositionIsInRange(l)) {
          nid = _blocks[Index(l)];
        } else if (const WorldChunk* other = s.sideChunk[f]) {
          const Block::CellId theirs = other->Cells()[other->Index(l - Block::FACE_OFFSETS[f] * _size)];
          nid = theirs ? theirs : airId;  // a neighbour's empty cell reads as Air
        } else {
          const BlockType* t = s.sampler->GetBlockType(LocalToWorldPosition(l));
          nid = t ? t->cellId : 0;
        }
        if (transparentLut[nid] && nid != id) visible = static_cast<uint8_t>(visible | (1u << f));
      }
      anyBillboard |= AddFaceRecord(faces, c, id, lut.billboard[id] != 0, visible);
    }
    Finish(category, takenBlocks, anyBillboard);
  }
  return true;
}

bool MeshPass::ShellFromSides() {
  const int sx = _size.x, sy = _size.y, sz = _size.z;
  Scratch& s = GetScratch();
  if (!TerrainSampler::CategoriesHold()) return false;
  const size_t py = static_cast<size_t>(sy) + 2;
  auto row = [py](int x, int y) { return static_cast<size_t>(x + 1) * py + static_cast<size_t>(y + 1); };
  const uint64_t* solidRows = (HasRowBits() ? ChunkRowBits() : s.rowBits.data()) + ROW_SOLID;
  auto solid = [solidRows, sy](int x, int y) {
    return solidRows[(static_cast<size_t>(x) * static_cast<size_t>(sy) + static_cast<size_t>(y)) * ROW_MASKS];
  };
  // The solid cells of the four sides across which z or x runs, as bits of y: per x for the
  // first and last z, per z for the first and last x.
  s.sideBits.assign(2 * static_cast<size_t>(sx) + 2 * static_cast<size_t>(sz), 0);
  uint64_t* zLow = s.sideBits.data();
  uint64_t* zHigh = zLow + sx;
  uint64_t* xLow = zHigh + sx;
  uint64_t* xHigh = xLow + sz;
  for (int x = 0; x < sx; ++x)
    for (int y = 0; y < sy; ++y) {
      const uint64_t r = solid(x, y);
      zLow[x] |= ((r >> 1) & 1) << y;
      zHigh[x] |= ((r >> sz) & 1) << y;
    }
  for (int y = 0; y < sy; ++y) {
    for (uint64_t r = solid(0, y); r; r &= r - 1) xLow[std::countr_zero(r) - 1] |= uint64_t{1} << y;
    for (uint64_t r = solid(sx - 1, y); r; r &= r - 1) xHigh[std::countr_zero(r) - 1] |= uint64_t{1} << y;
  }

  // How each side is known. The manager keeps chunks on one grid, so a side lies wholly in one
  // neighbour (or none).
  std::array<const WorldChunk*, 6> neighbour{};
  for (size_t f = 0; f < 6; ++f) {
    const Int3 off = Block::FACE_OFFSETS[f];
    const WorldChunk* other = _neighbours[f];
    if (!other) continue;
    if (other->_size != _size || other->ID() != _minCorner + off * _size || !other->HasRowBits()) return false;
    neighbour[f] = other;
  }
  s.sideChunk = neighbour;

  // Generator sides: the clear bits of the cells that the border's solid blocks look at, and
  // the draws those questions make, keyed by block (walk order) and face.
  s.draws.clear();
  auto noteDraws = [&](const TerrainSampler::Categories& c, uint64_t asked, int shift, auto&& cellOf, int face) {
    const uint64_t diamond = (c.diamond << shift) & asked, plant = (c.plant << shift) & asked;
    for (uint64_t d = diamond | plant; d; d &= d - 1) {
      const int bit = std::countr_zero(d);
      const uint64_t key = (static_cast<uint64_t>(Index(cellOf(bit))) * 8 + static_cast<uint64_t>(face)) * 2;
      s.draws.push_back(key | ((plant >> bit) & 1));
    }
  };
  const Int3 w0 = _minCorner;
  // Up and down: one row along z per x.
  for (int face : {0, 1}) {
    const int yb = face == 0 ? sy - 1 : 0, ys = face == 0 ? sy : -1;
    for (int x = 0; x < sx; ++x) {
      if (const WorldChunk* other = neighbour[static_cast<size_t>(face)]) {
        s.clear[row(x, ys)] = other->RowBits(x, face == 0 ? 0 : sy - 1)[ROW_CLEAR];
        continue;
      }
      const uint64_t asked = solid(x, yb);
      if (!asked) continue;
      const TerrainSampler::Categories c = s.sampler->RowCategories(w0.x + x, w0.y + ys, w0.z, sz);
      s.clear[row(x, ys)] = c.clear << 1;
      noteDraws(
          c, asked, 1, [&](int bit) { return Int3(x, yb, bit - 1); }, face);
    }
  }
  // Right and left: one column along y per z.
  for (int face : {2, 3}) {
    const int xb = face == 2 ? sx - 1 : 0, xs = face == 2 ? sx : -1;
    if (const WorldChunk* other = neighbour[static_cast<size_t>(face)]) {
      for (int y = 0; y < sy; ++y) s.clear[row(xs, y)] = other->RowBits(face == 2 ? 0 : sx - 1, y)[ROW_CLEAR];
      continue;
    }
    const uint64_t* askedOf = face == 2 ? xHigh : xLow;
    for (int z = 0; z < sz; ++z) {
      const uint64_t asked = askedOf[z];
      if (!asked) continue;
      const int zbit = z + 1;
      const TerrainSampler::Categories c = s.sampler->ColumnCategories(w0.x + xs, w0.z + zbit - 1, w0.y, sy);
      for (uint64_t cl = c.clear & asked; cl; cl &= cl - 1)
        s.clear[row(xs, std::countr_zero(cl))] |= uint64_t{1} << zbit;
      noteDraws(
          c, asked, 0, [&](int bit) { return Int3(xb, bit, zbit - 1); }, face);
    }
  }
  // Forward and back: one column along y per x.
  for (int face : {4, 5}) {
    const int zb = face == 4 ? sz - 1 : 0, zs = face == 4 ? sz : -1;
    const uint64_t shellBit = uint64_t{1} << (zs + 1);
    if (const WorldChunk* other = neighbour[static_cast<size_t>(face)]) {
      const int theirs = face == 4 ? 0 : sz - 1;
      for (int x = 0; x < sx; ++x)
        for (int y = 0; y < sy; ++y)
          if ((other->RowBits(x, y)[ROW_CLEAR] >> (theirs + 1)) & 1) s.clear[row(x, y)] |= shellBit;
      continue;
    }
    for (int x = 0; x < sx; ++x) {
      const uint64_t asked = (face == 4 ? zHigh : zLow)[x];
      if (!asked) continue;
      const TerrainSampler::Categories c = s.sampler->ColumnCategories(w0.x + x, w0.z + zs, w0.y, sy);
      for (uint64_t cl = c.clear & asked; cl; cl &= cl - 1) s.clear[row(x, std::countr_zero(cl))] |= shellBit;
      noteDraws(
          c, asked, 0, [&](int bit) { return Int3(x, bit, zb); }, face);
    }
  }

  // Saved changes replace the generated cells (their draws still happen).
  s.sampler->World().modifiedBlocks.ForEachInBox(_minCorner - Int3(1), _size + Int3(2), [&](const ModifiedBlock& e) {
    const Int3 l = WorldToLocalPosition(e.position);
    int face = -1, outside = 0;
    for (int f = 0; f < 6; ++f) {
      const Int3 off = Block::FACE_OFFSETS[static_cast<size_t>(f)];
      const Int3 in = l - off;
      if (LocalPositionIsInRange(in) && !LocalPositionIsInRange(l)) {
        face = f;
        ++outside;
      }
    }
    if (outside != 1 || neighbour[static_cast<size_t>(face)]) return;  // an edge or corner, or a neighbour's cell
    const uint64_t bit = uint64_t{1} << (l.z + 1);
    uint64_t& r = s.clear[row(l.x, l.y)];
    r = Lookups().transparent[e.type ? e.type->cellId : 0] ? (r | bit) : (r & ~bit);
  });

  // The draws, in the order the questions come.
  std::sort(s.draws.begin(), s.draws.end());
  Random& random = s.sampler->World().random;
  for (uint64_t d : s.draws) {
    if (d & 1)
      Terrain::DrawAsPlantCell(random);
    else
      Terrain::DrawAsDiamondCell(random);
  }
  return true;
}

void MeshPass::BuildPerBlock() {
  Scratch& s = GetScratch();
  FindExternalCells(_blocks, _size, s);
  PreparePadded(_blocks, _size, s);
  ReadySampler(s, _seed);
  // The three builders read the same list; nothing in between changes it.
  BuildCategory(MeshCategory::Opaque, s.external);
  BuildCategory(MeshCategory::Water, s.external);
  BuildCategory(MeshCategory::Foliage, s.external);
}

}  // namespace

// ---------------------------------------------------------------- the mesher

ChunkMesher::ChunkMesher(std::shared_ptr<TerrainSampler> terrain) : _s(std::make_unique<ChunkMesherBuffers>()) {
  // Without a sampler to share, the mesher's looks past a border draw from a world of its own.
  _s->sampler = terrain ? std::move(terrain) : std::make_shared<TerrainSampler>(std::make_shared<WorldState>());
}
ChunkMesher::~ChunkMesher() = default;

std::vector<bool> ChunkMesher::GetExternalBlockMatrix(const WorldChunk& chunk) {
  FindExternalCells(chunk.Cells(), chunk._size, *_s);
  std::vector<bool> m(chunk.Cells().size(), false);
  for (uint32_t i : _s->external) m[i] = true;
  return m;
}

std::array<bool, 6> ChunkMesher::GetVisibility(const WorldChunk& chunk, const ChunkNeighbours& neighbours, Int3 cell) {
  return MeshPass(chunk, neighbours, *_s).GetVisibility(cell.x, cell.y, cell.z);
}

void ChunkMesher::FindFaces(const WorldChunk& chunk, const ChunkNeighbours& neighbours) {
  BeginOcclusion(chunk, neighbours, *_s);
  MeshPass pass(chunk, neighbours, *_s);
  if (!pass.BuildMeshRows()) pass.BuildPerBlock();
}

void ChunkMesher::FindCategoryFaces(const WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                                    const std::vector<bool>& isExternalBlock) {
  BeginOcclusion(chunk, neighbours, *_s);
  MeshPass pass(chunk, neighbours, *_s);
  pass.BuildCategory(category, pass.ExternalList(isExternalBlock));
}

size_t ChunkMesher::TakenBlocks(MeshCategory category) const { return _s->faces[static_cast<size_t>(category)].taken; }

void ChunkMesher::WriteFaces(MeshCategory category, Mesh& mesh, const AtlasReader& reader) {
  const auto& types = TypeTable();
  Scratch& s = *_s;
  const CategoryFaces& faces = s.faces[static_cast<size_t>(category)];
  const bool anyBillboard = faces.anyBillboard;
  // The foliage mesh is drawn with back faces culled: a billboard already holds both sides of
  // each plane, while a leaf face (seen from inside through the cutout holes) gets its reverse
  // as two more triangles on the same corners.
  const bool twoSidedFaces = category == MeshCategory::Foliage;
  size_t quadCount = 0, cubeFaceCount = 0;
  const FaceRecord* records = faces.records.data();
  const FaceRecord* recordsEnd = records + faces.count;
  for (const FaceRecord* f = records; f != recordsEnd; ++f) {
    if (f->faces == BILLBOARD) {
      quadCount += 4;
    } else {
      quadCount += FACE_COUNT[f->faces];
      cubeFaceCount += FACE_COUNT[f->faces];
    }
  }
  const size_t vertexCount = quadCount * 4;
  auto& pos = mesh.VertexBuffer();
  auto& nrm = mesh.NormalBuffer();
  auto& uv = mesh.UVBuffer();
  auto& col = mesh.ColorBuffer();
  auto& tri = mesh.TriangleBuffer();
  pos.resize(vertexCount);
  nrm.resize(vertexCount);
  uv.resize(vertexCount);
  col.resize(anyBillboard ? vertexCount : 0);
  // These two only ever grow (each place is written before it is read), so a build that writes
  // more than the last fills nothing first.
  if (s.light.size() < vertexCount) s.light.resize(vertexCount);
  if (s.quads.size() < quadCount) s.quads.resize(quadCount);
  s.lightCount = vertexCount;
  s.quadCount = quadCount;
  tri.resize((quadCount + (twoSidedFaces ? cubeFaceCount : 0)) * 6);

  // UV corners per type and face; every chunk's reader has the same grid, so they are kept.
  if (s.uvDivisions != reader.Divisions()) {
    s.uvDivisions = reader.Divisions();
    ++s.uvVersion;
    s.uvs.resize(types.size());
    for (size_t id = 1; id < types.size(); ++id)
      for (size_t f = 0; f < 6; ++f) s.uvs[id][f] = reader.GetUVCorners(types[id].cells[f].x, types[id].cells[f].y);
  }

  // Each face's and billboard quad's four corners and normals as vectors of four floats, in
  // the layout of the vertex buffers (twelve floats a quad).
  static const struct QuadBlocks {
    V4 corners[6][3];
    V4 normals[6][3];
    V4 billboardCorners[4][3];
    V4 billboardNormals[3];
  } quads = [] {
    static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Vec2) == 2 * sizeof(float) &&
                  sizeof(Rgba) == 4 * sizeof(float));
    QuadBlocks q{};
    auto block = [](V4* out, const std::array<Vec3, 4>& v) {
      float f[12];
      for (size_t k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) f[k * 3 + static_cast<size_t>(a)] = v[k][a];
      std::memcpy(out, f, sizeof f);
    };
    for (size_t f = 0; f < 6; ++f) {
      const Vec3 n = Block::FACE_DIRECTIONS[f];
      block(q.corners[f], FaceCorners()[f]);
      block(q.normals[f], {n, n, n, n});
    }
    for (size_t b = 0; b < 4; ++b)
      block(q.billboardCorners[b], {BillboardCorners()[b * 4], BillboardCorners()[b * 4 + 1],
                                    BillboardCorners()[b * 4 + 2], BillboardCorners()[b * 4 + 3]});
    const Vec3 up(0, 0, 1);
    block(q.billboardNormals, {up, up, up, up});
    return q;
  }();
  const auto& billboardColors = BillboardQuadColors();
  const Rgba white{1, 1, 1, 1};
  Vec3* P = pos.data();
  Vec3* N = nrm.data();
  Vec2* U = uv.data();
  Rgba* C = col.data();
  VertexLight* L = s.light.data();
  ChunkQuad* Q = s.quads.data();
  FaceRecord block{};  // the one being written
  int32_t* T = tri.data();
  size_t v = 0;
  // One quad: positions at `a` (the cell's coordinates repeated, three vectors of four) plus
  // the corners, then normals, texture corners, indices and (with billboards) colours.
  const Rgba whites[4] = {white, white, white, white};
  // Plants are lit as if they faced up, a little darker at the foot, and their tops sway.
  static constexpr VertexLight CUBE_LIGHT{255, 255, 0, 0};
  static constexpr VertexLight PLANT_FOOT{255, 199, 0, LIGHT_FACES_UP}, PLANT_TOP{255, 255, 255, LIGHT_FACES_UP};
  const bool shadeFaces = category != MeshCategory::Water;
  // Water keeps an even look, its surface a little lighter than the sides and the underside
  // that show its depth.
  static constexpr VertexLight WATER_DEPTH{255, 214, 0, 0};
  static constexpr VertexLight PLANT_QUAD[4] = {PLANT_FOOT, PLANT_TOP, PLANT_TOP, PLANT_FOOT};
  auto writeQuad = [&](const V4(&a)[3], const V4* corner, const V4* normal, const Vec2* uvCorners, const Rgba* colours,
                       const VertexLight* light, bool bothSides, size_t shape, bool flip = false)
      __attribute__((always_inline)) {
    auto* p = reinterpret_cast<unsigned char*>(P + v);
    auto* n = reinterpret_cast<unsigned char*>(N + v);
    for (size_t i = 0; i < 3; ++i) {
      Store(p + 16 * i, a[i] + corner[i]);
      Store(n + 16 * i, normal[i]);
    }
    std::memcpy(U + v, uvCorners, sizeof(Vec2) * 4);
    const auto b = static_cast<int32_t>(v);
    // Split along corners 0-2, or (flipped) along 1-3.
    const int32_t o = flip ? 1 : 0;
    Store(T, V4i{b, b, b, b} + V4i{0, 1, 2, 0} + o);
    T[4] = b + 2 + o;
    T[5] = b + (3 + o) % 4;
    T += 6;
    if (bothSides) {
      // The same two triangles wound the other way, so the same pixels are covered.
      Store(T, V4i{b, b, b, b} + V4i{0, 2, 1, 0} + o);
      T[4] = b + (3 + o) % 4;
      T[5] = b + 2 + o;
      T += 6;
    }
    if (anyBillboard) std::memcpy(C + v, colours, sizeof(Rgba) * 4);
    std::memcpy(L + v, light, sizeof(VertexLight) * 4);
    // Field by field: a whole record put together and then copied stalls on the partial stores.
    ChunkQuad& q = Q[v / 4];
    q.x = block.x;
    q.y = block.y;
    q.z = block.z;
    q.shape = static_cast<uint8_t>(shape);
    q.flip = flip ? 1 : 0;
    q.type = block.id;
    v += 4;
  };
  if (shadeFaces && s.chunk && !s.solidFilled) FillOcclusion(s);
  const Int3 occlusionSize = s.chunk ? s.chunk->_size : Int3(0);
  std::array<ptrdiff_t, 6> frontSteps{};  // to the cell in front of each face, in `solid` and the sky light
  for (size_t f = 0; f < 6; ++f) {
    const Int3 d = Block::FACE_OFFSETS[f];
    frontSteps[f] = (d.x * (occlusionSize.y + 2) + d.y) * (occlusionSize.z + 2) + d.z;
  }
  const uint8_t* sky = s.chunk && !s.chunk->skyLight.empty() ? s.chunk->skyLight.data() : nullptr;
  const LitCornerLevels& litCorners = LitCorners();
  for (const FaceRecord* record = records; record != recordsEnd; ++record) {
    block = *record;
    const FaceRecord& f = block;
    const Block::CellId id = f.id;
    const auto x = static_cast<float>(f.x), y = static_cast<float>(f.y), z = static_cast<float>(f.z);
    const V4 a[3] = {{x, y, z, x}, {y, z, x, y}, {z, x, y, z}};
    const Int3 cell(f.x, f.y, f.z);
    const size_t at = s.chunk ? PaddedIndex(cell, occlusionSize) : 0;
    // Sky light: a plant and a water cell are lit by their own cell, a block face's corner by
    // the open cells in front of it (smooth light) with its occlusion.
    const auto own = [&] { return sky ? SkyLight::BrightnessByte(sky[at], 1) : uint8_t{255}; };
    if (f.faces == BILLBOARD) {
      VertexLight plant[4] = {PLANT_QUAD[0], PLANT_QUAD[1], PLANT_QUAD[2], PLANT_QUAD[3]};
      for (VertexLight& l : plant) l.level = own();
      for (size_t q = 0; q < 4; ++q)
        writeQuad(a, quads.billboardCorners[q], quads.billboardNormals, s.uvs[id][0].data(), billboardColors.data(),
                  plant, false, CUBE_SHAPES + q);
      continue;
    }
    // The visible faces in face order; cube faces beside coloured billboards are white.
    for (uint32_t left = f.faces; left; left &= left - 1) {
      const auto face = static_cast<size_t>(std::countr_zero(left));
      if (!shadeFaces) {
        VertexLight water[4];
        for (VertexLight& l : water) l = VertexLight{own(), (face == 0 ? CUBE_LIGHT : WATER_DEPTH).shade, 0, 0};
        writeQuad(a, quads.corners[face], quads.normals[face], s.uvs[id][face].data(), whites, water, twoSidedFaces,
                  face);
        continue;
      }
      // Each corner darkened and lit by the cells in front of it (CornerLevels), and the quad
      // split along the diagonal whose corners are the brighter, so that the shade runs
      // smoothly across it instead of creasing along the split.
      uint8_t level[4] = {255, 255, 255, 255};
      if (s.chunk) CornerLevels(cell, at, face, sky, frontSteps[face], s, litCorners, level);
      VertexLight light[4];
      for (size_t k = 0; k < 4; ++k) light[k] = VertexLight{level[k], FACE_SHADES[face], 0, 0};
      writeQuad(a, quads.corners[face], quads.normals[face], s.uvs[id][face].data(), whites, light, twoSidedFaces, face,
                light[0].level + light[2].level < light[1].level + light[3].level);
    }
  }
  mesh.MarkChanged();
}

std::span<const VertexLight> ChunkMesher::WrittenLight() const {
  return std::span<const VertexLight>(_s->light).first(_s->lightCount);
}

bool ChunkMesher::WriteDirectDrawBuffers(MeshCategory category, const DrawFormatInput& input, DrawBuffers& out) {
  // The shapes' corners and normals as the vertex writer adds them to a cell's coordinates.
  static const struct Shapes {
    std::array<std::array<Vec3, 4>, QUAD_SHAPES> corners{};
    std::array<Vec3, QUAD_SHAPES> normals{};
  } shapes = [] {
    Shapes t;
    for (size_t f = 0; f < CUBE_SHAPES; ++f) {
      t.corners[f] = FaceCorners()[f];
      t.normals[f] = Block::FACE_DIRECTIONS[f];
    }
    for (size_t b = 0; b < 4; ++b) {
      for (size_t k = 0; k < 4; ++k) t.corners[CUBE_SHAPES + b][k] = BillboardCorners()[b * 4 + k];
      t.normals[CUBE_SHAPES + b] = Vec3(0, 0, 1);
    }
    return t;
  }();
  const Scratch& s = *_s;
  ChunkQuadsInput quads;
  quads.quads = std::span<const ChunkQuad>(s.quads).first(s.quadCount);
  quads.corners = &shapes.corners;
  quads.normals = &shapes.normals;
  quads.uvs = s.uvs;
  quads.uvVersion = s.uvVersion;
  quads.twoSided = category == MeshCategory::Foliage;
  quads.size = s.chunk ? s.chunk->_size : Int3(0);
  return BuildChunkDrawBuffers(quads, input, *_directScratch, out);
}

void ChunkMesher::BuildDetached(const WorldChunk& chunk, const ChunkNeighbours& neighbours, const ChunkDrawSetup& setup,
                                DetachedChunkMeshes& out) {
  FindFaces(chunk, neighbours);
  for (size_t c = 0; c < 3; ++c) {
    const auto category = static_cast<MeshCategory>(c);
    Mesh& mesh = out.meshes[c];
    WriteFaces(category, mesh, *setup.reader);
    DrawFormatInput input;
    input.light = WrittenLight();
    input.grid = setup.grid[c];
    if (setup.keepAlpha[c] > 0) {
      input.boxes = &setup.boxes[c];
      input.keepAlpha = setup.keepAlpha[c];
    }
    if (!_direct || !WriteDirectDrawBuffers(category, input, mesh.DrawBuffer()))
      BuildDrawBuffers(mesh, input, *_drawScratch, mesh.DrawBuffer());
    out.taken[c] = TakenBlocks(category);
  }
  // The collider's grid, from the opaque mesh as the collider will hold it: the same build the
  // collider would make from it when handed the mesh alone.
  const Mesh& opaque = out.meshes[static_cast<size_t>(MeshCategory::Opaque)];
  out.collider.Build(opaque.Vertices(), opaque.Triangles(), _colliderScratch);
  // The copies read here are the caller's; nothing of them is kept past the build.
  _s->chunk = nullptr;
  _s->neighbours = {};
}
