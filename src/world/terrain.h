// The terrain generator: the content of any cell from its position and the world seed.
// Hills of grass and dirt, basins of water edged with sand, dry channels, ores, bedrock, plants.
//
// Diamond ore and plants are drawn from the open world's random sequence, so the order
// in which cells are evaluated matters: a chunk is filled x outermost, then z, then y (bottom
// up). The chunk fill (FillChunkWithoutDraws, then FinishFill) computes column and layer values
// once but reproduces, cell for cell and draw for draw, what calling GetBlockType in that order
// gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/noise.h"
#include "platform/core/types.h"
#include "world/block.h"

class Random;
struct WorldState;

namespace Terrain {

// The heights between which the generated ground can show a surface: the top of the lowest
// solid cell that can lie open (a channel floor) and the highest plant. Below, the ground is
// solid through to the bedrock; above, there is only sky.
inline constexpr int LOWEST_SURFACE_Y = 47;
inline constexpr int HIGHEST_SURFACE_Y = 84;

// Per-seed noise offsets: the first two draws of RangeInt(-100, 100) after seeding with the
// seed, from a sequence of their own. Cached; no world's sequence is touched.
struct SeedOffsets {
  int32_t ox = 0;
  int32_t oz = 0;
};
SeedOffsets OffsetsForSeed(int32_t seed);

// The type the generator puts at (x, y, z) for the seed, or nullptr for an empty cell. The
// world's saved changes (world.modifiedBlocks) take precedence. Advances the world's random
// sequence by 0, 1 or 2 draws, depending on the position only.
const BlockType* GetBlockType(WorldState& world, int x, int y, int z, int32_t seed);
// Rounds each coordinate half to even first.
const BlockType* GetBlockType(WorldState& world, Vec3 position, int32_t seed);
// |P(a, b) - 0.5| * 2: 0 along the middle line of the noise.
float RidgeNoise(float a, float b);

// Index of local cell (x, y, z) in a chunk's cell array.
inline size_t CellIndex(int x, int y, int z, Int3 size) {
  return (static_cast<size_t>(x) * static_cast<size_t>(size.y) + static_cast<size_t>(y)) * static_cast<size_t>(size.z) +
         static_cast<size_t>(z);
}

// Bit rows of a filled box, written by the fill beside its cells from the column values (no
// second pass over the cells): for each (x, y) row, `masks` words at rows[(x * size.y + y) *
// masks], where bit z + 1 of word m is set when flags[id of cell (x, y, z)] has bit m (id 0 for an
// empty cell). For boxes up to 62 cells deep in z and up to 8 masks.
struct CellRows {
  uint64_t* rows = nullptr;
  const uint8_t* flags = nullptr;  // by cell id
  int masks = 0;
};

// The chunk fill, in two halves so that boxes can be filled on several threads at once. The
// first fills cells[CellIndex(x, y, z, size)] for the box at minCorner (0 for an empty cell,
// else the type's cellId) and the bit rows when asked, and touches neither the running random
// sequence nor the saved changes: cells that need a draw are listed in `draws`, in draw order,
// and hold what they hold without it (the band's type for a diamond draw, empty for a plant).
// Call LoadTables() on the main thread before the first one. The second makes those draws and
// applies the saved changes, on the thread that owns the sequence, box by box in queue order.
// Together: the same cells and random draws as FillChunkPerCell; no allocation after the draw
// list has grown to a box's draws.
struct DrawSite {
  enum Kind : uint8_t { DIAMOND, PLANT };
  uint32_t cell;  // index into the box's cells
  Kind kind;
};
// A column's shape as the fill works it out (see TerrainSampler::Remember).
struct ColumnValues {
  int16_t h = 0, d = 0;  // height above 63, solid top
  bool carved = false;
  bool known = false;  // false for a column the box did not need (it lies wholly in the bedrock)
};
void LoadTables();
// `columns`, when given, receives the shapes of the box's columns, at index x * size.z + z.
void FillChunkWithoutDraws(Int3 minCorner, Int3 size, SeedOffsets offsets, Block::CellId* cells, const CellRows* rows,
                           std::vector<DrawSite>& draws, ColumnValues* columns = nullptr);
void FinishFill(WorldState& world, Int3 minCorner, Int3 size, Block::CellId* cells, const CellRows* rows,
                const std::vector<DrawSite>& draws);

// One GetBlockType call per cell in the chunk's loop order: what the chunk fill must equal, for
// tests and benchmarks.
void FillChunkPerCell(WorldState& world, Int3 minCorner, Int3 size, int32_t seed, Block::CellId* cells);

// The random draws GetBlockType makes for a cell of the diamond band (one) and for a plant cell
// (one, or two when the first lands among the flowers), without deciding anything else.
void DrawAsDiamondCell(Random& random);
void DrawAsPlantCell(Random& random);

}  // namespace Terrain

// Single-cell queries for meshing, which asks the generator about the cells just outside a
// chunk, and chunk fills: column values are cached per (x, z), layer values per y, so a chunk's
// border ring costs little more than its cells' classification. Answers and random draws are
// exactly Terrain::GetBlockType's, on the world it is given. Keep one per chunk manager (its
// chunks' fills hand it their columns, its mesher reads them) and reuse it; it owns about 400 KB
// of cache.
class TerrainSampler {
 public:
  explicit TerrainSampler(std::shared_ptr<WorldState> world, int32_t seed = 0);
  // The world whose sequence the draws come from and whose saved changes apply.
  WorldState& World() const { return *_world; }
  void SetSeed(int32_t seed);  // forgets the cache when the seed changes
  // As SetSeed for a sampler that is only asked for categories (ColumnCategories,
  // RowCategories), which need no more of the seed than its offsets: a worker given a box.
  void UseOffsets(Terrain::SeedOffsets offsets);
  int32_t Seed() const { return _seed; }

  const BlockType* GetBlockType(int x, int y, int z);
  const BlockType* GetBlockType(Int3 p) { return GetBlockType(p.x, p.y, p.z); }
  const BlockType* GetBlockType(Vec3 position);

  // Takes a column worked out elsewhere for this sampler's seed (a chunk fill, maybe on another
  // thread), as if it had been asked for here: meshing's looks past a loaded chunk's border
  // then find most of its columns worked out.
  void Remember(int x, int z, const Terrain::ColumnValues& column);

  // Generated cells as face tests see them, without the exact types: bit k of each mask stands
  // for one cell. Nothing is drawn and saved changes are not applied; the draw masks say which
  // cells GetBlockType would draw for (Terrain::DrawAsDiamondCell, Terrain::DrawAsPlantCell).
  struct Categories {
    uint64_t clear = 0;    // empty or transparent, whatever the cell's draws give
    uint64_t diamond = 0;  // one draw for diamond ore
    uint64_t plant = 0;    // the plant draw
  };
  // Cells (x, y0 + k, z) for 0 <= k < n <= 64.
  Categories ColumnCategories(int x, int z, int y0, int n);
  // Cells (x, y, z0 + k) for 0 <= k < n <= 64.
  Categories RowCategories(int x, int y, int z0, int n);
  // Whether the catalogue lets categories stand for types: the underground band's stone, gravel,
  // iron ore and diamond ore agree on transparency, and so do all plants and an empty cell.
  static bool CategoriesHold();

 private:
  // Sixteen bytes, four to a cache line: the mesher walks a chunk's columns one by one. Heights
  // stay far inside int16_t (the noise lies in [0, 1], so h is at most 20 and D at most h + 63).
  struct Column {
    int x = 0, z = 0;
    int16_t h = 0, d = 0;  // ground level C is h + 63
    bool valid = false;
    bool carved = false;
    bool oreNoise = false;  // gravel and iron column noise computed (in _ore)
  };
  struct ColumnOre {
    float gravel = 0.0f, iron = 0.0f;
  };
  struct Layer {
    int y = 0;
    bool valid = false;
    float gravel = 0.0f, iron = 0.0f;
  };
  // One coordinate's share of the four column noises (see PerlinAxis): a chunk's border
  // columns share a few dozen distinct x and z values.
  struct AxisEntry {
    int v = 0;
    bool valid = false;
    PerlinAxis height, channel, gravel, iron;
  };
  // Slots are indexed by (x & 127, z & 127): the four chunks around a chunk corner, with their
  // border rings, fit without evicting each other when an edit rebuilds them one after another,
  // and a start range's columns mostly stay until the chunks above and below them are filled.
  static constexpr int COLUMN_BITS = 7;
  static constexpr size_t COLUMN_SLOTS = size_t{1} << (2 * COLUMN_BITS);
  static constexpr size_t LAYER_SLOTS = 128;
  static constexpr size_t AXIS_SLOTS = 64;

  static size_t SlotOf(int x, int z) {
    constexpr uint32_t MASK = (1u << COLUMN_BITS) - 1;
    return (static_cast<uint32_t>(x) & MASK) << COLUMN_BITS | (static_cast<uint32_t>(z) & MASK);
  }
  Column& ColumnAt(int x, int z) {
    Column& c = _columns[SlotOf(x, z)];
    if (!c.valid || c.x != x || c.z != z) [[unlikely]]
      FillColumn(c, x, z);
    return c;
  }
  void FillColumn(Column& c, int x, int z);
  // The gravel and iron column noise of a column already in the cache.
  const ColumnOre& OreAt(Column& c, int x, int z);
  const Layer& LayerAt(int y);
  const AxisEntry& AxisAt(std::array<AxisEntry, AXIS_SLOTS>& table, int v, int32_t offset);

  std::shared_ptr<WorldState> _world;
  int32_t _seed = 0;
  Terrain::SeedOffsets _offsets;
  std::array<Column, COLUMN_SLOTS> _columns;
  std::array<ColumnOre, COLUMN_SLOTS> _ore;
  std::array<Layer, LAYER_SLOTS> _layers;
  std::array<AxisEntry, AXIS_SLOTS> _xAxes;
  std::array<AxisEntry, AXIS_SLOTS> _zAxes;
};
