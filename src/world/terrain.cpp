#include "world/terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/noise.h"
#include "platform/core/random.h"
#include "world/modified_blocks.h"
#include "world/world_state.h"

namespace {

// What a cell above its column's ore band holds (see AboveOre).
enum TopCell : uint8_t { TOP_EMPTY, TOP_SANDSTONE, TOP_SAND, TOP_WATER, TOP_DIRT, TOP_GRASS, TOP_PLANT, TOP_COUNT };
constexpr int PLANT_COUNT = 7;  // 0 nothing, 1 tall grass, 2..6 the flowers

// Catalogue records the generator names, looked up once (the catalogue never reloads).
struct TerrainTypes {
  const BlockType* bedrock;
  const BlockType* stone;
  const BlockType* gravel;
  const BlockType* ironOre;
  const BlockType* diamondOre;
  const BlockType* top[TOP_COUNT];  // TOP_PLANT stays null: the draw decides
  const BlockType* plants[PLANT_COUNT];
};

const TerrainTypes& LoadTypes() {
  static const TerrainTypes types = [] {
    auto get = [](const char* name) { return BlockType::GetBlockType(name); };
    TerrainTypes t{};
    t.bedrock = get("Bedrock");
    t.stone = get("Stone");
    t.gravel = get("Gravel");
    t.ironOre = get("Iron Ore");
    t.diamondOre = get("Diamond Ore");
    t.top[TOP_SANDSTONE] = get("Sandstone");
    t.top[TOP_SAND] = get("Sand");
    t.top[TOP_WATER] = get("Water");
    t.top[TOP_DIRT] = get("Dirt");
    t.top[TOP_GRASS] = get("Grass");
    const char* plants[PLANT_COUNT] = {nullptr,     "Tall Grass", "Yellow Flower", "Daisy",
                                       "Red Tulip", "Pink Tulip", "Orange Tulip"};
    for (int i = 1; i < PLANT_COUNT; ++i) t.plants[i] = get(plants[i]);
    return t;
  }();
  return types;
}

// Asked on every cell query: keep the check inline and the one-time load out of line.
const TerrainTypes* g_types = nullptr;
inline const TerrainTypes& Types() {
  if (!g_types) [[unlikely]]
    g_types = &LoadTypes();
  return *g_types;
}

Block::CellId IdOf(const BlockType* t) { return t ? t->cellId : Block::CellId{0}; }

// The same records as cell ids, for the chunk fill.
struct TerrainIds {
  Block::CellId bedrock, stone, gravel, ironOre, diamondOre;
  Block::CellId top[TOP_COUNT];
  Block::CellId plants[PLANT_COUNT];
};

const TerrainIds& Ids() {
  static const TerrainIds ids = [] {
    const TerrainTypes& t = Types();
    TerrainIds i{};
    i.bedrock = IdOf(t.bedrock);
    i.stone = IdOf(t.stone);
    i.gravel = IdOf(t.gravel);
    i.ironOre = IdOf(t.ironOre);
    i.diamondOre = IdOf(t.diamondOre);
    for (int k = 0; k < TOP_COUNT; ++k) i.top[k] = IdOf(t.top[k]);
    for (int k = 0; k < PLANT_COUNT; ++k) i.plants[k] = IdOf(t.plants[k]);
    return i;
  }();
  return ids;
}

// The plant draw for the cell above a column top: one or two values from the world's sequence.
// Returns an index into TerrainTypes::plants (0: nothing grows).
int DrawPlant(Random& random) {
  const float v = random.Value();
  if (v < 0.1f) return 1;
  if (v < 0.12f) {
    const float w = random.Value();
    if (w < 0.2f) return 2;
    if (w < 0.4f) return 3;
    if (w < 0.6f) return 4;
    if (w < 0.8f) return 5;
    if (w < 1.0f) return 6;
  }
  return 0;
}

// Offsets enter the noise as integer sums; widen so an extreme coordinate cannot overflow.
float Shifted(int v, int32_t offset) { return static_cast<float>(static_cast<int64_t>(v) + offset); }

// Noise coordinates of the fast paths, one function per noise so that the grid evaluation and
// the single-cell one feed the noise the very same floats.
float HeightCoord(int v, int32_t offset) { return static_cast<float>(v) * 0.03125f + static_cast<float>(offset); }
float ChannelCoord(int v, int32_t offset) { return Shifted(v, offset) / 60.0f; }
float GravelCoord(int v, int32_t offset) { return Shifted(v, offset) / 6.0f + 0.5f; }
float IronCoord(int v, int32_t offset) { return Shifted(v, offset) * 0.25f + 100.0f; }
float GravelLayerNoise(int y) { return PerlinNoiseInline(static_cast<float>(y) / 6.0f, 0.0f); }
float IronLayerNoise(int y) { return PerlinNoiseInline(static_cast<float>(y) * 0.25f, 0.0f); }

// floor(n^1.5 * 20) without powf in the common case. n * sqrt(n) * 20 and powf(n, 1.5) * 20
// both lie within a few ulps (< 1e-5 here) of the true value, so they can only floor
// differently next to an integer; there the exact expression decides.
int HeightOf(float n) {
  if (n < 0.0f) return 0;
  const float approx = n * std::sqrt(n) * 20.0f;
  const int whole = static_cast<int>(approx);
  const float frac = approx - static_cast<float>(whole);
  if (frac > 1e-3f && frac < 1.0f - 1e-3f) return whole;
  return static_cast<int>(std::floor(std::pow(n, 1.5f) * 20.0f));
}

struct ColumnShape {
  int h, c, d;  // height above 63, ground level C, solid top D
  bool carved;
};

// Steps 2 to 4 of the generator from the height noise n; channelNoise() is asked only when
// the column is high enough for a channel to matter.
template <class ChannelNoise>
ColumnShape ShapeFrom(int x, int z, float n, ChannelNoise&& channelNoise) {
  const int h = HeightOf(n);
  ColumnShape s{h, h + 63, h + 63, false};
  if (s.c > 66 && channelNoise() < 0.3f) {
    const float r = Terrain::RidgeNoise(static_cast<float>(x) / 20.0f, static_cast<float>(z) / 20.0f);
    if (r < 0.1f) {
      s.d = h + 47;
      s.carved = true;
    } else if (r < 0.15f) {
      const float t = std::clamp((r - 0.1f) / (0.15f - 0.1f), 0.0f, 1.0f);
      s.d = s.c - RoundHalfEven((1.0f - t) * 16.0f);
      s.carved = true;
    }
  }
  return s;
}

// End (exclusive) of the ore band: every cell 1 <= y < OreEnd runs the ore selection. Below a
// beach it stops under the sandstone, under a plain hill three cells below the top (dirt), and
// in a channel at the carved floor.
int OreEnd(const ColumnShape& s) {
  if (s.carved) return s.d;
  return s.c <= 65 ? s.c - 8 : s.c - 3;
}

// The content of a cell at or above OreEnd and above 0.
TopCell AboveOre(const ColumnShape& s, int y) {
  if (!s.carved) {
    if (s.c <= 65) {
      if (y < s.c - 3) return TOP_SANDSTONE;
      if (y <= s.c) return TOP_SAND;
      return y <= 65 ? TOP_WATER : TOP_EMPTY;
    }
    if (y < s.c) return TOP_DIRT;
    if (y == s.c) return TOP_GRASS;
    return y == s.c + 1 ? TOP_PLANT : TOP_EMPTY;
  }
  // A channel floor more than three cells below ground level is still inside the underground
  // band, which leaves it open and plantless.
  if (y == s.d) return (s.d >= s.c - 3 && s.d > 65) ? TOP_GRASS : TOP_EMPTY;
  if (y == s.d + 1) return (s.d + 1 >= s.c - 3 && s.d + 1 >= 67) ? TOP_PLANT : TOP_EMPTY;
  return TOP_EMPTY;
}

// Per-row (x) or per-column (z) shares of the four column noises.
struct ColumnAxes {
  PerlinAxis height, channel, gravel, iron;
};

ColumnAxes AxesOf(int v, int32_t offset) {
  return ColumnAxes{PerlinAxisOf(HeightCoord(v, offset)), PerlinAxisOf(ChannelCoord(v, offset)),
                    PerlinAxisOf(GravelCoord(v, offset)), PerlinAxisOf(IronCoord(v, offset))};
}

struct OreNoise {
  float gravel, iron;
};

// One slab's cells as flags (x fixed): a byte per (y, z) cell, with z up to 62 and a line of
// Stride() bytes per y. The fill writes the flags of the cells that hold a block; every other
// byte keeps the empty cell's flags.
class SlabPlane {
 public:
  SlabPlane(int height, int depth, uint8_t emptyFlags)
      : _height(static_cast<size_t>(height)),
        _stride((static_cast<size_t>(depth) + 15) / 16 * 16),
        _cells(((uint64_t{1} << depth) - 1) << 1),
        _empty(emptyFlags) {
    const size_t bytes = _height * _stride;
    if (bytes > _local.size()) {
      _big.assign(bytes, _empty);  // only boxes taller than 64 cells
      _plane = _big.data();
    } else {
      std::fill(_local.begin(), _local.begin() + static_cast<std::ptrdiff_t>(bytes), _empty);
      _plane = _local.data();
    }
  }
  // Cell (y, z): the line of column z, y lines up.
  uint8_t* Column(int z) { return _plane + z; }
  size_t Stride() const { return _stride; }
  // Bit m of the bytes of a line becomes mask m of the row (bit z + 1). Writes every row of the
  // slab and leaves the plane empty for the next one.
  void Finish(uint64_t* slab, size_t masks) {
    const size_t blocks = _stride / 16;
    for (size_t k = 0; k < _height; ++k) {
      uint8_t* line = _plane + k * _stride;
      uint64_t acc[8] = {};
      for (size_t q = 0; q < blocks; ++q) {
#if defined(__SSE2__)
        // Sixteen cells at once: bit m of each byte moved to its top, then gathered.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * q));
        for (size_t m = 0; m < masks; ++m) {
          const auto bits =
              static_cast<uint32_t>(_mm_movemask_epi8(_mm_sll_epi16(v, _mm_cvtsi32_si128(7 - static_cast<int>(m)))));
          acc[m] |= uint64_t{bits} << (16 * q + 1);
        }
#else
        for (size_t h = 0; h < 2; ++h) {
          uint64_t w;
          std::memcpy(&w, line + 16 * q + 8 * h, sizeof w);
          // Bit m of byte i to bit i: the product's top byte gathers the eight bits in order.
          for (size_t m = 0; m < masks; ++m)
            acc[m] |= ((((w >> m) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56) << (16 * q + 8 * h + 1);
        }
#endif
      }
      std::memset(line, _empty, _stride);
      uint64_t* row = slab + k * masks;
      for (size_t m = 0; m < masks; ++m) row[m] = acc[m] & _cells;  // the lines' padding is no cell
    }
  }

 private:
  size_t _height, _stride;
  uint64_t _cells;  // the row bits of the cells
  uint8_t _empty;
  uint8_t* _plane = nullptr;
  std::array<uint8_t, size_t{64} * 64> _local;
  std::vector<uint8_t> _big;
};

// The chunk fill over any source of column values: shapeAt(i, j, x, z) gives the column's shape,
// oreAt(i, j) its gravel and iron column noise (asked only after the same column's shape, and
// only where the column has ore cells in the box). Columns in x, then z, cells bottom up: the
// order of GetBlockType calls, whose draws it lists in that order for FinishFill.
// The rows a box can have: none deeper than 62 cells, at most 8 masks.
const Terrain::CellRows* UsableRows(const Terrain::CellRows* out, Int3 size) {
  return out && size.z <= 62 && out->masks > 0 && out->masks <= 8 ? out : nullptr;
}

uint32_t DiamondBits() {
  static const uint32_t bits = Random::CountValuesBelow(0.001f);
  return bits;
}

// One cell written after the fill, with its rows.
void SetCell(Int3 size, Block::CellId* cells, const Terrain::CellRows* out, Int3 l, Block::CellId id) {
  cells[Terrain::CellIndex(l.x, l.y, l.z, size)] = id;
  if (!out) return;
  const size_t masks = static_cast<size_t>(out->masks);
  uint64_t* row =
      out->rows + (static_cast<size_t>(l.x) * static_cast<size_t>(size.y) + static_cast<size_t>(l.y)) * masks;
  const uint64_t bit = uint64_t{1} << (l.z + 1);
  for (size_t m = 0; m < masks; ++m) row[m] = ((out->flags[id] >> m) & 1u) ? (row[m] | bit) : (row[m] & ~bit);
}

void ApplySavedChanges(const ModifiedBlockTable& modified, Int3 minCorner, Int3 size, Block::CellId* cells,
                       const Terrain::CellRows* out) {
  modified.ForEachInBox(minCorner, size, [&](const ModifiedBlock& e) {
    SetCell(size, cells, out, e.position - minCorner, IdOf(e.type));
  });
}

// `world` gives the draws and the saved changes; without one (defer given) both are left out.
template <class ShapeAt, class OreAt>
void FillBox(Int3 minCorner, Int3 size, Block::CellId* cells, const Terrain::CellRows* out,
             std::vector<Terrain::DrawSite>& draws, Terrain::ColumnValues* columns, ShapeAt&& shapeAt, OreAt&& oreAt) {
  const TerrainIds& ids = Ids();
  const size_t stride = static_cast<size_t>(size.z);  // one step up in y
  std::fill(cells, cells + static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * stride, Block::CellId{0});
  out = UsableRows(out, size);
  draws.clear();
  if (columns) std::fill(columns, columns + static_cast<size_t>(size.x) * stride, Terrain::ColumnValues{});
  // A diamond draw listed for later: the cell holds what it holds without it.
  auto diamondOr = [&](const Block::CellId* cell, Block::CellId otherwise) {
    draws.push_back({static_cast<uint32_t>(cell - cells), Terrain::DrawSite::DIAMOND});
    return otherwise;
  };
  const size_t masks = out ? static_cast<size_t>(out->masks) : 0;
  const size_t slabWords = static_cast<size_t>(size.y) * masks;
  // The band's four types mostly share their flags (all solid): one run then stands for the band.
  const bool bandRun = out && out->flags[ids.stone] == out->flags[ids.gravel] &&
                       out->flags[ids.stone] == out->flags[ids.ironOre] &&
                       out->flags[ids.stone] == out->flags[ids.diamondOre];

  const int y0 = minCorner.y;
  const int y1 = minCorner.y + size.y;  // exclusive

  // Layer noise of the ore selection. Ore never reaches above the highest ground level, far
  // below the table's end; layers beyond it are computed where met.
  constexpr int LAYER_TABLE = 128;
  float gravelLayer[LAYER_TABLE];
  float ironLayer[LAYER_TABLE];
  // The table's largest layer values: a column whose noise stays at or below the limits with
  // them has no gravel and no iron in the box (float addition rounds monotonically).
  float gravelLayerMax = -1e30f, ironLayerMax = -1e30f;
  for (int y = std::max(y0, 1); y < std::min(y1, LAYER_TABLE); ++y) {
    gravelLayer[y] = GravelLayerNoise(y);
    ironLayer[y] = IronLayerNoise(y);
    gravelLayerMax = std::max(gravelLayerMax, gravelLayer[y]);
    ironLayerMax = std::max(ironLayerMax, ironLayer[y]);
  }

  // One column's cells, and its rows when asked for.
  // `flags` is the column's line in the slab plane, or null without rows.
  auto fillColumn = [&](int i, int j, uint8_t* flags, size_t line) {
    auto mark = [&](int k0, int k1, uint8_t f) {
      for (int k = k0; k < k1; ++k) flags[static_cast<size_t>(k) * line] = f;
    };
    const int x = minCorner.x + i;
    const int z = minCorner.z + j;
    Block::CellId* column = cells + Terrain::CellIndex(i, 0, j, size);

    // Bedrock: no noise and no draws.
    const int bedrockEnd = std::min(y1, 1);
    for (int y = y0; y < bedrockEnd; ++y) column[static_cast<size_t>(y - y0) * stride] = ids.bedrock;
    if (flags) mark(0, bedrockEnd - y0, out->flags[ids.bedrock]);
    if (y1 <= 1) return;

    const ColumnShape s = shapeAt(i, j, x, z);
    if (columns)
      columns[static_cast<size_t>(i) * stride + static_cast<size_t>(j)] = {static_cast<int16_t>(s.h),
                                                                           static_cast<int16_t>(s.d), s.carved, true};
    // Nothing lies above the plant cell or the sea surface.
    if (y0 > std::max(s.c + 1, 65)) return;

    const int oreLo = std::max(y0, 1);
    const int oreHi = std::min(y1, OreEnd(s));
    if (oreLo < oreHi) {
      const OreNoise ore = oreAt(i, j);
      const int gravelTop = s.h + 57;
      const int ironTop = s.h + 58;
      auto layerOre = [&](int y, float gravelLayerValue, float ironLayerValue) {
        if (y <= gravelTop && ore.gravel + gravelLayerValue > 1.3f) return ids.gravel;
        if (y <= ironTop && ore.iron + ironLayerValue > 1.4f) return ids.ironOre;
        return ids.stone;
      };
      // Below h + 28 every cell draws for diamond first; above, none does.
      const int drawEnd = std::clamp(s.h + 28, oreLo, oreHi);
      const int tableEnd = std::max(std::min(oreHi, LAYER_TABLE), drawEnd);
      Block::CellId* cell = column + static_cast<size_t>(oreLo - y0) * stride;
      int y = oreLo;
      if (oreHi <= LAYER_TABLE && ore.gravel + gravelLayerMax <= 1.3f && ore.iron + ironLayerMax <= 1.4f) {
        // Most columns: stone throughout, but for the diamond draws.
        for (; y < drawEnd; ++y, cell += stride) *cell = diamondOr(cell, ids.stone);
        for (; y < oreHi; ++y, cell += stride) *cell = ids.stone;
      }
      for (; y < drawEnd; ++y, cell += stride)
        *cell = diamondOr(cell, y < LAYER_TABLE ? layerOre(y, gravelLayer[y], ironLayer[y])
                                                : layerOre(y, GravelLayerNoise(y), IronLayerNoise(y)));
      for (; y < tableEnd; ++y, cell += stride) *cell = layerOre(y, gravelLayer[y], ironLayer[y]);
      for (; y < oreHi; ++y, cell += stride) *cell = layerOre(y, GravelLayerNoise(y), IronLayerNoise(y));
      if (flags) {
        if (bandRun) {
          mark(oreLo - y0, oreHi - y0, out->flags[ids.stone]);
        } else {
          for (int k = oreLo - y0; k < oreHi - y0; ++k)
            flags[static_cast<size_t>(k) * line] = out->flags[column[static_cast<size_t>(k) * stride]];
        }
      }
    }

    // Above the ore band the column is a handful of fixed cells and at most one plant.
    const int topLo = std::max({y0, 1, OreEnd(s)});
    const int topHi = std::min(y1, std::max(s.c + 2, 66));
    for (int y = topLo; y < topHi; ++y) {
      const TopCell top = AboveOre(s, y);
      Block::CellId id = ids.top[top];
      if (top == TOP_PLANT) {
        draws.push_back(
            {static_cast<uint32_t>(column - cells) + static_cast<uint32_t>(y - y0) * static_cast<uint32_t>(stride),
             Terrain::DrawSite::PLANT});
        id = 0;  // nothing grows until the draw
      }
      column[static_cast<size_t>(y - y0) * stride] = id;
      if (flags) flags[static_cast<size_t>(y - y0) * line] = out->flags[id];
    }
  };

  std::optional<SlabPlane> plane;
  if (out) plane.emplace(size.y, size.z, out->flags[0]);
  for (int i = 0; i < size.x; ++i) {
    if (!plane) {
      for (int j = 0; j < size.z; ++j) fillColumn(i, j, nullptr, 0);
      continue;
    }
    for (int j = 0; j < size.z; ++j) fillColumn(i, j, plane->Column(j), plane->Stride());
    plane->Finish(out->rows + static_cast<size_t>(i) * slabWords, masks);
  }
}

}  // namespace

namespace Terrain {

SeedOffsets OffsetsForSeed(int32_t seed) {
  // One cache per thread: the workers' meshers and the loading thread ask at the same time.
  thread_local bool valid = false;
  thread_local int32_t cachedSeed = 0;
  thread_local SeedOffsets cached;
  if (valid && cachedSeed == seed) return cached;
  // A sequence of its own, so no world's sequence is touched.
  Random random(seed);
  SeedOffsets o;
  o.ox = random.RangeInt(-100, 100);
  o.oz = random.RangeInt(-100, 100);
  valid = true;
  cachedSeed = seed;
  cached = o;
  return o;
}

float RidgeNoise(float a, float b) { return std::fabs(PerlinNoiseInline(a, b) - 0.5f) * 2.0f; }

// Written step by step as the generator is defined; the fast paths are checked against it.
const BlockType* GetBlockType(WorldState& world, int x, int y, int z, int32_t seed) {
  const TerrainTypes& t = Types();
  const SeedOffsets o = OffsetsForSeed(seed);

  const float n = PerlinNoiseInline(static_cast<float>(x) * 0.03125f + static_cast<float>(o.ox),
                                    static_cast<float>(z) * 0.03125f + static_cast<float>(o.oz));
  const int h = n < 0.0f ? 0 : static_cast<int>(std::floor(std::pow(n, 1.5f) * 20.0f));

  const int c = h + 63;
  int d = c;
  bool carved = false;

  const float m = PerlinNoiseInline(Shifted(x, o.ox) / 60.0f, Shifted(z, o.oz) / 60.0f);
  if (m < 0.3f) {
    const float r = RidgeNoise(static_cast<float>(x) / 20.0f, static_cast<float>(z) / 20.0f);
    if (c > 66 && r < 0.1f) {
      d = h + 47;
      carved = true;
    } else if (c > 66 && r < 0.15f) {
      const float tt = std::clamp((r - 0.1f) / (0.15f - 0.1f), 0.0f, 1.0f);
      const int e = RoundHalfEven((1.0f - tt) * 16.0f);
      d = c - e;
      carved = true;
    }
  }

  const BlockType* result = nullptr;
  if (y <= 0) {
    result = t.bedrock;
  } else if (!carved && c <= 65 && d - 8 <= y && y <= d) {
    result = y < d - 3 ? t.top[TOP_SANDSTONE] : t.top[TOP_SAND];
  } else if (y < h + 60 || (carved && y < c && y < d)) {
    if (y < d) {
      if (y < h + 28 && world.random.Value() < 0.001f) {
        result = t.diamondOre;
      } else if (y <= h + 57 && PerlinNoiseInline(Shifted(x, o.ox) / 6.0f + 0.5f, Shifted(z, o.oz) / 6.0f + 0.5f) +
                                        PerlinNoiseInline(static_cast<float>(y) / 6.0f, 0.0f) >
                                    1.3f) {
        result = t.gravel;
      } else if (y <= h + 58 &&
                 PerlinNoiseInline(Shifted(x, o.ox) * 0.25f + 100.0f, Shifted(z, o.oz) * 0.25f + 100.0f) +
                         PerlinNoiseInline(static_cast<float>(y) * 0.25f, 0.0f) >
                     1.4f) {
        result = t.ironOre;
      } else {
        result = t.stone;
      }
    }
  } else if (!carved && c <= 65 && y <= 65) {
    result = t.top[TOP_WATER];
  } else if (y < d) {
    result = t.top[TOP_DIRT];
  } else if (y == d && y > 65) {
    result = t.top[TOP_GRASS];
  } else if (y == d + 1 && y >= 67) {
    result = t.plants[DrawPlant(world.random)];
  }

  const ModifiedBlockTable& modified = world.modifiedBlocks;
  if (!modified.Empty()) {
    if (const ModifiedBlock* e = modified.FindEntry(Int3(x, y, z))) result = e->type;
  }
  return result;
}

const BlockType* GetBlockType(WorldState& world, Vec3 position, int32_t seed) {
  const Int3 p = RoundToCell(position);
  return GetBlockType(world, p.x, p.y, p.z, seed);
}

void FillChunkPerCell(WorldState& world, Int3 minCorner, Int3 size, int32_t seed, Block::CellId* cells) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return;
  for (int i = 0; i < size.x; ++i)
    for (int j = 0; j < size.z; ++j)
      for (int k = 0; k < size.y; ++k)
        cells[CellIndex(i, k, j, size)] =
            IdOf(GetBlockType(world, minCorner.x + i, minCorner.y + k, minCorner.z + j, seed));
}

}  // namespace Terrain

namespace {

void FillDirect(Int3 minCorner, Int3 size, Terrain::SeedOffsets o, Block::CellId* cells, const Terrain::CellRows* rows,
                std::vector<Terrain::DrawSite>& draws, Terrain::ColumnValues* columns) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return;
  // The z shares of the column noises, once per chunk (recomputed per column for very long
  // boxes, with the same results); the x shares once per slab.
  constexpr int AXIS_TABLE = 64;
  ColumnAxes zTable[AXIS_TABLE];
  const bool haveZTable = size.z <= AXIS_TABLE;
  if (haveZTable)
    for (int j = 0; j < size.z; ++j) zTable[j] = AxesOf(minCorner.z + j, o.oz);
  ColumnAxes xa{};
  ColumnAxes za{};
  int slab = -1;
  FillBox(
      minCorner, size, cells, rows, draws, columns,
      [&](int i, int j, int x, int z) {
        if (i != slab) {
          xa = AxesOf(x, o.ox);
          slab = i;
        }
        za = haveZTable ? zTable[j] : AxesOf(z, o.oz);
        return ShapeFrom(x, z, PerlinNoiseAxes(xa.height, za.height),
                         [&] { return PerlinNoiseAxes(xa.channel, za.channel); });
      },
      // Asked right after the same column's shape.
      [&](int, int) {
        return OreNoise{PerlinNoiseAxes(xa.gravel, za.gravel), PerlinNoiseAxes(xa.iron, za.iron)};
      });
}

}  // namespace

namespace Terrain {

void LoadTables() {
  (void)Ids();
  (void)DiamondBits();
}

void FillChunkWithoutDraws(Int3 minCorner, Int3 size, SeedOffsets offsets, Block::CellId* cells, const CellRows* rows,
                           std::vector<DrawSite>& draws, ColumnValues* columns) {
  draws.clear();  // also for an empty box
  FillDirect(minCorner, size, offsets, cells, rows, draws, columns);
}

void FinishFill(WorldState& world, Int3 minCorner, Int3 size, Block::CellId* cells, const CellRows* rows,
                const std::vector<DrawSite>& draws) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return;
  rows = UsableRows(rows, size);
  const TerrainIds& ids = Ids();
  const auto sz = static_cast<uint32_t>(size.z), sy = static_cast<uint32_t>(size.y);
  auto local = [&](uint32_t index) {
    const uint32_t rest = index / sz;
    return Int3(static_cast<int>(rest / sy), static_cast<int>(rest % sy), static_cast<int>(index % sz));
  };
  for (const DrawSite& d : draws) {
    if (d.kind == DrawSite::DIAMOND) {
      if (world.random.NextValueBits() < DiamondBits()) SetCell(size, cells, rows, local(d.cell), ids.diamondOre);
    } else if (const Block::CellId plant = ids.plants[DrawPlant(world.random)]) {
      SetCell(size, cells, rows, local(d.cell), plant);
    }
  }
  ApplySavedChanges(world.modifiedBlocks, minCorner, size, cells, rows);
}

void DrawAsDiamondCell(Random& random) { (void)random.NextUInt32(); }
void DrawAsPlantCell(Random& random) { (void)DrawPlant(random); }

}  // namespace Terrain

namespace {

bool ClearType(const BlockType* t) { return t == nullptr || t->isTransparent; }

// Which generated cells are clear (empty or transparent), by what the column puts there.
struct CategoryClear {
  bool hold = false;  // see TerrainSampler::CategoriesHold
  bool bedrock = false, band = false;
  bool top[TOP_COUNT] = {};
};

const CategoryClear& ClearOfCategories() {
  static const CategoryClear c = [] {
    const TerrainTypes& t = Types();
    CategoryClear k;
    k.bedrock = ClearType(t.bedrock);
    k.band = ClearType(t.stone);
    k.hold = ClearType(t.gravel) == k.band && ClearType(t.ironOre) == k.band && ClearType(t.diamondOre) == k.band;
    for (int i = 1; i < PLANT_COUNT; ++i) k.hold = k.hold && ClearType(t.plants[i]);  // nothing grown is clear too
    for (int i = 0; i < TOP_COUNT; ++i) k.top[i] = ClearType(t.top[i]);
    k.top[TOP_PLANT] = true;
    return k;
  }();
  return c;
}

// Bits k of a mask for the cells y0 + k (k < n) with lo <= y0 + k < hi.
uint64_t Span(int64_t lo, int64_t hi, int64_t y0, int n) {
  lo = std::max(lo, y0);
  hi = std::min(hi, y0 + n);
  if (lo >= hi) return 0;
  auto ones = [](int64_t k) { return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; };
  return ones(hi - y0) & ~ones(lo - y0);
}

// The categories of a column's cells y0 .. y0 + n - 1 from its shape, following OreEnd and
// AboveOre range by range.
TerrainSampler::Categories CategoriesOf(const ColumnShape& s, int64_t y0, int n) {
  const CategoryClear& k = ClearOfCategories();
  TerrainSampler::Categories r;
  auto put = [&](int64_t lo, int64_t hi, bool clear) {
    if (clear) r.clear |= Span(lo, hi, y0, n);
  };
  constexpr int64_t LOWEST = INT64_MIN / 2, HIGHEST = INT64_MAX / 2;
  const int64_t oreEnd = OreEnd(s);
  put(LOWEST, 1, k.bedrock);
  put(1, oreEnd, k.band);
  r.diamond = Span(1, std::min<int64_t>(oreEnd, s.h + 28), y0, n);
  int64_t plant = LOWEST, open = HIGHEST;  // the plant cell, and where the open air begins
  if (!s.carved && s.c <= 65) {
    put(oreEnd, s.c - 3, k.top[TOP_SANDSTONE]);
    put(s.c - 3, s.c + 1, k.top[TOP_SAND]);
    put(s.c + 1, 66, k.top[TOP_WATER]);
    open = std::max(s.c + 1, 66);
  } else if (!s.carved) {
    put(oreEnd, s.c, k.top[TOP_DIRT]);
    put(s.c, s.c + 1, k.top[TOP_GRASS]);
    plant = s.c + 1;
    open = s.c + 2;
  } else {
    const bool grass = s.d >= s.c - 3 && s.d > 65;
    put(s.d, s.d + 1, grass ? k.top[TOP_GRASS] : true);
    if (s.d + 1 >= s.c - 3 && s.d + 1 >= 67) plant = s.d + 1;
    open = s.d + 1;
  }
  if (plant != LOWEST) {
    r.plant = Span(plant, plant + 1, y0, n);
    r.clear |= r.plant;  // whatever grows, or nothing
  }
  put(open, HIGHEST, true);
  return r;
}

}  // namespace

// ---- TerrainSampler ----

bool TerrainSampler::CategoriesHold() { return ClearOfCategories().hold; }

TerrainSampler::Categories TerrainSampler::ColumnCategories(int x, int z, int y0, int n) {
  const Column& c = ColumnAt(x, z);
  return CategoriesOf(ColumnShape{c.h, c.h + 63, c.d, c.carved}, y0, n);
}

TerrainSampler::Categories TerrainSampler::RowCategories(int x, int y, int z0, int n) {
  const CategoryClear& k = ClearOfCategories();
  Categories r;
  if (y <= 0) {
    if (k.bedrock) r.clear = Span(0, n, 0, n);
    return r;
  }
  // One cell per column: the same ranges as CategoriesOf, as single comparisons.
  for (int i = 0; i < n; ++i) {
    const Column& c = ColumnAt(x, z0 + i);
    const ColumnShape s{c.h, c.h + 63, c.d, c.carved};
    const uint64_t b = uint64_t{1} << i;
    if (y < OreEnd(s)) {
      if (k.band) r.clear |= b;
      if (y < s.h + 28) r.diamond |= b;
    } else {
      const TopCell top = AboveOre(s, y);
      if (k.top[top]) r.clear |= b;
      if (top == TOP_PLANT) r.plant |= b;
    }
  }
  return r;
}

TerrainSampler::TerrainSampler(std::shared_ptr<WorldState> world, int32_t seed)
    : _world(std::move(world)), _seed(seed), _offsets(Terrain::OffsetsForSeed(seed)) {}

void TerrainSampler::UseOffsets(Terrain::SeedOffsets offsets) {
  if (offsets.ox == _offsets.ox && offsets.oz == _offsets.oz) return;
  _offsets = offsets;
  for (Column& c : _columns) c.valid = false;
  for (AxisEntry& a : _xAxes) a.valid = false;
  for (AxisEntry& a : _zAxes) a.valid = false;
}

void TerrainSampler::SetSeed(int32_t seed) {
  if (seed == _seed) return;
  _seed = seed;
  _offsets = Terrain::OffsetsForSeed(seed);
  for (Column& c : _columns) c.valid = false;
  for (AxisEntry& a : _xAxes) a.valid = false;
  for (AxisEntry& a : _zAxes) a.valid = false;
}

const TerrainSampler::AxisEntry& TerrainSampler::AxisAt(std::array<AxisEntry, AXIS_SLOTS>& table, int v,
                                                        int32_t offset) {
  AxisEntry& a = table[static_cast<uint32_t>(v) & (AXIS_SLOTS - 1)];
  if (!a.valid || a.v != v) {
    const ColumnAxes axes = AxesOf(v, offset);
    a.v = v;
    a.valid = true;
    a.height = axes.height;
    a.channel = axes.channel;
    a.gravel = axes.gravel;
    a.iron = axes.iron;
  }
  return a;
}

void TerrainSampler::FillColumn(Column& c, int x, int z) {
  static_assert(sizeof(Column) == 16, "four columns to a cache line");
  const AxisEntry& xa = AxisAt(_xAxes, x, _offsets.ox);
  const AxisEntry& za = AxisAt(_zAxes, z, _offsets.oz);
  const ColumnShape s =
      ShapeFrom(x, z, PerlinNoiseAxes(xa.height, za.height), [&] { return PerlinNoiseAxes(xa.channel, za.channel); });
  c.x = x;
  c.z = z;
  c.valid = true;
  c.oreNoise = false;
  c.h = static_cast<int16_t>(s.h);
  c.d = static_cast<int16_t>(s.d);
  c.carved = s.carved;
}

const TerrainSampler::ColumnOre& TerrainSampler::OreAt(Column& c, int x, int z) {
  ColumnOre& ore = _ore[SlotOf(x, z)];
  if (!c.oreNoise) {
    const AxisEntry& xa = AxisAt(_xAxes, x, _offsets.ox);
    const AxisEntry& za = AxisAt(_zAxes, z, _offsets.oz);
    ore.gravel = PerlinNoiseAxes(xa.gravel, za.gravel);
    ore.iron = PerlinNoiseAxes(xa.iron, za.iron);
    c.oreNoise = true;
  }
  return ore;
}

void TerrainSampler::Remember(int x, int z, const Terrain::ColumnValues& v) {
  if (!v.known) return;
  Column& c = _columns[SlotOf(x, z)];
  if (c.valid && c.x == x && c.z == z) return;
  c.x = x;
  c.z = z;
  c.valid = true;
  c.oreNoise = false;
  c.h = v.h;
  c.d = v.d;
  c.carved = v.carved;
}

const TerrainSampler::Layer& TerrainSampler::LayerAt(int y) {
  Layer& l = _layers[static_cast<uint32_t>(y) & (LAYER_SLOTS - 1)];
  if (!l.valid || l.y != y) {
    l.y = y;
    l.valid = true;
    l.gravel = GravelLayerNoise(y);
    l.iron = IronLayerNoise(y);
  }
  return l;
}

const BlockType* TerrainSampler::GetBlockType(int x, int y, int z) {
  const TerrainTypes& t = Types();
  const BlockType* result = nullptr;
  if (y <= 0) {
    result = t.bedrock;
  } else {
    Column& c = ColumnAt(x, z);
    const ColumnShape s{c.h, c.h + 63, c.d, c.carved};
    if (y < OreEnd(s)) {
      if (y < s.h + 28 && _world->random.Value() < 0.001f) {
        result = t.diamondOre;
      } else {
        const ColumnOre& ore = OreAt(c, x, z);
        const Layer& l = LayerAt(y);
        if (y <= s.h + 57 && ore.gravel + l.gravel > 1.3f)
          result = t.gravel;
        else if (y <= s.h + 58 && ore.iron + l.iron > 1.4f)
          result = t.ironOre;
        else
          result = t.stone;
      }
    } else {
      const TopCell top = AboveOre(s, y);
      result = top == TOP_PLANT ? t.plants[DrawPlant(_world->random)] : t.top[top];
    }
  }
  const ModifiedBlockTable& modified = _world->modifiedBlocks;
  if (!modified.Empty()) {
    if (const ModifiedBlock* e = modified.FindEntry(Int3(x, y, z))) result = e->type;
  }
  return result;
}

const BlockType* TerrainSampler::GetBlockType(Vec3 position) {
  const Int3 p = RoundToCell(position);
  return GetBlockType(p.x, p.y, p.z);
}
