#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/noise.h"
#include "platform/core/random.h"
#include "platform/io/resources.h"
#include "world/block.h"
#include "world/block_type.h"
#include "world/modified_blocks.h"
#include "world/terrain.h"
#include "world/world_state.h"

namespace {

constexpr int32_t SEED = 1234;

// Tests compare the returned pointers by identity, so a match means the very same catalogue entry
// and not just an equal name.
const BlockType* Type(const char* name) { return BlockType::Catalogue().FindByName(name); }
std::string NameOf(const BlockType* t) { return t ? t->name : std::string("(empty)"); }

// A 16-cube chunk at the corner filled by the chunk fill's two halves, for SEED.
void ChunkFill(WorldState& world, Int3 corner, std::vector<Block::CellId>& cells) {
  std::vector<Terrain::DrawSite> draws;
  Terrain::LoadTables();
  Terrain::FillChunkWithoutDraws(corner, Int3(16), Terrain::OffsetsForSeed(SEED), cells.data(), nullptr, draws);
  Terrain::FinishFill(world, corner, Int3(16), cells.data(), nullptr, draws);
}

// Column values worked out from the generator's rules with the public noise, independently of
// the generator's own code: height h, ground level C, solid top D, carved.
struct Shape {
  int h, c, d;
  // True whenever the ridge test fires, even if rounding leaves D equal to C at a channel's outer
  // edge. D alone therefore can't tell a carved column from a plain one.
  bool carved;
};

// Three noise samples decide the shape: one for height, one that allows channels, one for the
// ridge line. Take h = 10, so C = 73: on the ridge line (r below 0.1) D is 57, sixteen below C,
// and on the bank at r = 0.125 t is 0.5, so D = 73 - 8 = 65.
Shape ShapeOf(int x, int z, int32_t seed) {
  const Terrain::SeedOffsets o = Terrain::OffsetsForSeed(seed);
  const float n = PerlinNoise(static_cast<float>(x) * 0.03125f + static_cast<float>(o.ox),
                              static_cast<float>(z) * 0.03125f + static_cast<float>(o.oz));
  // Noise below zero is cut to 0 first, because a fractional power of a negative number is NaN and
  // converting that to int is undefined. The ground level is thus never under 63.
  const int h = n < 0.0f ? 0 : static_cast<int>(std::floor(std::pow(n, 1.5f) * 20.0f));
  Shape s{h, h + 63, h + 63, false};
  const float m = PerlinNoise(static_cast<float>(x + o.ox) / 60.0f, static_cast<float>(z + o.oz) / 60.0f);
  // Only columns with C of 67 or more can be carved, so low ground and the lowest hills stay
  // whole.
  if (m < 0.3f && s.c > 66) {
    const float r = Terrain::RidgeNoise(static_cast<float>(x) / 20.0f, static_cast<float>(z) / 20.0f);
    if (r < 0.1f) {
      s.d = h + 47;
      s.carved = true;
    } else if (r < 0.15f) {
      // Runs from 0 at the channel's inner edge to 1 at its outer edge. At r = 0.1 the depth is
      // 16, which joins the flat floor of the branch above without a step.
      const float t = std::fmin(std::fmax((r - 0.1f) / (0.15f - 0.1f), 0.0f), 1.0f);
      s.d = s.c - RoundHalfEven((1.0f - t) * 16.0f);
      s.carved = true;
    }
  }
  return s;
}

// CarvedShallowLow: a shallow channel whose floor D is at 65 or below, so it bears no grass.
enum class ColumnKind { Low, High, CarvedShallow, CarvedShallowLow, CarvedDeep, CarvedDeepByFour, COUNT };

// One column of each kind for a seed, found by scanning outwards from the origin.
struct FoundColumns {
  // The y member of each Int2 holds the world z coordinate; the tests pass it on as z throughout.
  // A slot stays empty if the scan met no column of that kind.
  std::optional<Int2> columns[static_cast<int>(ColumnKind::COUNT)];
  // Requires Has(k), since dereferencing an empty optional is undefined. TerrainTest::Column makes
  // that check for the tests.
  const Int2& Get(ColumnKind k) const { return *columns[static_cast<int>(k)]; }
  bool Has(ColumnKind k) const { return columns[static_cast<int>(k)].has_value(); }
};

// Sorts sampled columns into kinds by C and D and keeps the first hit for each, so one seed gives
// the same columns on each run. The test for completeness comes after a full strip of z values,
// and a kind still missing at the end of the scan is left empty for the caller to report.
FoundColumns FindColumns(int32_t seed) {
  FoundColumns found;
  auto note = [&](ColumnKind k, int x, int z) {
    auto& slot = found.columns[static_cast<int>(k)];
    if (!slot) slot = Int2(x, z);
  };
  for (int x = -1500; x <= 1500; x += 3) {
    for (int z = -1500; z <= 1500; z += 3) {
      const Shape s = ShapeOf(x, z, seed);
      if (!s.carved) {
        note(s.c <= 65 ? ColumnKind::Low : ColumnKind::High, x, z);
      } else if (s.d >= s.c - 3) {
        note(s.d > 65 ? ColumnKind::CarvedShallow : ColumnKind::CarvedShallowLow, x, z);
      } else {
        note(s.d == s.c - 4 ? ColumnKind::CarvedDeepByFour : ColumnKind::CarvedDeep, x, z);
      }
    }
    bool all = true;
    for (const auto& c : found.columns) all = all && c.has_value();
    if (all) break;
  }
  return found;
}

// Accepts the four types that can fill the ore band. Tests use it where the exact pick depends on
// noise or a draw and only membership of the band is certain.
bool IsOre(const BlockType* t) {
  return t == Type("Stone") || t == Type("Gravel") || t == Type("Iron Ore") || t == Type("Diamond Ore");
}
// Covers both outcomes of a plant cell, for tests that leave the random draw open.
bool IsPlantOrEmpty(const BlockType* t) { return t == nullptr || t->isPlant; }

// Finds the first (x, z) near `start` along +x whose shape satisfies `pred`.
template <class Pred>
Int2 FindColumnNear(Int2 start, int32_t seed, Pred pred) {
  for (int dx = 0; dx < 5000; ++dx)
    if (pred(ShapeOf(start.x + dx, start.y, seed))) return Int2(start.x + dx, start.y);
  ADD_FAILURE() << "no column found";
  return start;
}

// A state whose next raw outputs are `first` and then `second`. xoshiro128**'s output depends
// on s[1] only, through invertible steps, and the next s[1] is s[1] ^ s[2] ^ s[0].
Random::State StateWithOutputs(uint32_t first, uint32_t second) {
  auto rotr = [](uint32_t v, int k) { return (v >> k) | (v << (32 - k)); };
  auto s1For = [&](uint32_t output) { return rotr(output * 0x38E38E39u, 7) * 0xCCCCCCCDu; };
  Random::State s;
  // An arbitrary nonzero word, which also keeps the whole state from being all zero, the one state
  // xoshiro can't leave. The last word is arbitrary too, as it reaches neither of the first two
  // outputs.
  s.s[0] = 0x12345678u;
  s.s[1] = s1For(first);
  // Solves the update rule for s[2]: XORing it with s[1] and s[0] on the next step cancels both
  // and leaves exactly the s[1] that yields the second output.
  s.s[2] = s.s[1] ^ s.s[0] ^ s1For(second);
  s.s[3] = 0x9ABCDEF0u;
  return s;
}
// The raw output that world->random.Value() maps to (about) `value`.
uint32_t OutputFor(float value) {
  // Puts a 23-bit fraction in the top bits and leaves the low nine zero. 0.0 gives 0, 0.5 gives
  // 0x80000000 and 1.0 gives 0xFFFFFE00; the input must lie in 0 to 1 to fit. Double precision
  // keeps the product from being rounded before lround sees it.
  return static_cast<uint32_t>(std::lround(static_cast<double>(value) * 8388607.0)) << 9;
}

Random::State StateAfterDraws(Random::State s, int draws) {
  Random random;
  random.SetState(s);
  for (int i = 0; i < draws; ++i) (void)random.NextUInt32();
  return random.GetState();
}

class TerrainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    ASSERT_TRUE(BlockType::MissingRequiredTypes().empty());
    _found = new FoundColumns(FindColumns(SEED));
  }
  static void TearDownTestSuite() {
    delete _found;
    _found = nullptr;
  }
  void SetUp() override { world->random.InitState(2024); }

  static const FoundColumns& Found() { return *_found; }
  // Reports a missing kind as a failure but still returns a usable position, so the caller runs on
  // instead of dereferencing an empty optional.
  static Int2 Column(ColumnKind k) {
    EXPECT_TRUE(Found().Has(k)) << "seed " << SEED << " lacks a column of kind " << static_cast<int>(k);
    return Found().Has(k) ? Found().Get(k) : Int2(0, 0);
  }

 private:
  static inline FoundColumns* _found = nullptr;

 protected:
  // The world every generator call of the test draws from and takes saved changes from.
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
};

}  // namespace

TEST_F(TerrainTest, OffsetsComeFromReseedingAndLeaveTheSequenceAlone) {
  for (int32_t seed : {0, 1, SEED, -77, 2147483647}) {
    const Random::State before = world->random.GetState();
    const Terrain::SeedOffsets o = Terrain::OffsetsForSeed(seed);
    EXPECT_EQ(world->random.GetState(), before);
    world->random.InitState(seed);
    EXPECT_EQ(o.ox, world->random.RangeInt(-100, 100));
    EXPECT_EQ(o.oz, world->random.RangeInt(-100, 100));
    world->random.SetState(before);
  }
}

TEST_F(TerrainTest, CellsAtOrBelowZeroAreBedrock) {
  for (const Int3 p : {Int3(0, 0, 0), Int3(5, -1, 9), Int3(-300, -64, 411), Int3(12345, -1000000, -54321)}) {
    EXPECT_EQ(Terrain::GetBlockType(*world, p.x, p.y, p.z, SEED), Type("Bedrock")) << p.x << "," << p.y << "," << p.z;
  }
}

TEST_F(TerrainTest, ColumnsFollowTheirKind) {
  auto check = [this](ColumnKind kind, Int2 xz, int32_t seed) {
    const Shape s = ShapeOf(xz.x, xz.y, seed);
    SCOPED_TRACE("column (" + std::to_string(xz.x) + ", " + std::to_string(xz.y) + ") C=" + std::to_string(s.c) +
                 " D=" + std::to_string(s.d));
    for (int y = -3; y <= 100; ++y) {
      const BlockType* t = Terrain::GetBlockType(*world, xz.x, y, xz.y, seed);
      SCOPED_TRACE("y=" + std::to_string(y) + " got " + NameOf(t));
      if (y <= 0) {
        EXPECT_EQ(t, Type("Bedrock"));
        continue;
      }
      switch (kind) {
        case ColumnKind::Low:
          if (y <= s.c - 9)
            EXPECT_TRUE(IsOre(t));
          else if (y <= s.c - 4)
            EXPECT_EQ(t, Type("Sandstone"));
          else if (y <= s.c)
            EXPECT_EQ(t, Type("Sand"));
          else if (y <= 65)
            EXPECT_EQ(t, Type("Water"));
          else
            EXPECT_EQ(t, nullptr);
          break;
        case ColumnKind::High:
          if (y <= s.c - 4)
            EXPECT_TRUE(IsOre(t));
          else if (y <= s.c - 1)
            EXPECT_EQ(t, Type("Dirt"));
          else if (y == s.c)
            EXPECT_EQ(t, Type("Grass"));
          else if (y == s.c + 1)
            EXPECT_TRUE(IsPlantOrEmpty(t));
          else
            EXPECT_EQ(t, nullptr);
          break;
        case ColumnKind::CarvedShallow:
        case ColumnKind::CarvedShallowLow:
          if (y <= s.d - 1)
            EXPECT_TRUE(IsOre(t));
          else if (y == s.d)
            EXPECT_EQ(t, s.d > 65 ? Type("Grass") : nullptr);
          else if (y == s.d + 1 && y >= 67)
            EXPECT_TRUE(IsPlantOrEmpty(t));
          else
            EXPECT_EQ(t, nullptr);
          break;
        case ColumnKind::CarvedDeep:
        case ColumnKind::CarvedDeepByFour:
          if (y <= s.d - 1)
            EXPECT_TRUE(IsOre(t));
          else if (y == s.d + 1 && s.d == s.c - 4 && y >= 67)
            EXPECT_TRUE(IsPlantOrEmpty(t));
          else
            EXPECT_EQ(t, nullptr);
          break;
        case ColumnKind::COUNT:
          break;
      }
    }
  };
  for (int k = 0; k < static_cast<int>(ColumnKind::COUNT); ++k)
    check(static_cast<ColumnKind>(k), Column(static_cast<ColumnKind>(k)), SEED);
  // Channels are dry.
  for (ColumnKind k : {ColumnKind::CarvedShallow, ColumnKind::CarvedDeep}) {
    const Int2 xz = Column(k);
    for (int y = 1; y <= 90; ++y) EXPECT_NE(Terrain::GetBlockType(*world, xz.x, y, xz.y, SEED), Type("Water"));
  }
}

TEST_F(TerrainTest, CarvedDeepByFourColumnCanGrowAPlantOverAGap) {
  const Int2 xz = Column(ColumnKind::CarvedDeepByFour);
  const Shape s = ShapeOf(xz.x, xz.y, SEED);
  ASSERT_EQ(s.d, s.c - 4);
  if (s.d + 1 < 67) GTEST_SKIP() << "this column's floor is too low for plants";
  world->random.SetState(StateWithOutputs(OutputFor(0.05f), 0));
  EXPECT_EQ(Terrain::GetBlockType(*world, xz.x, s.d + 1, xz.y, SEED), Type("Tall Grass"));
  EXPECT_EQ(Terrain::GetBlockType(*world, xz.x, s.d, xz.y, SEED), nullptr);
}

TEST_F(TerrainTest, PlantSelectionFollowsTheDraws) {
  const Int2 xz = Column(ColumnKind::High);
  const Shape s = ShapeOf(xz.x, xz.y, SEED);
  const int y = s.c + 1;
  ASSERT_GE(y, 67);
  struct Case {
    float v, w;
    const char* expected;  // nullptr: empty
    int draws;
  };
  const Case cases[] = {
      {0.0f, 0.5f, "Tall Grass", 1},     {0.05f, 0.5f, "Tall Grass", 1},   {0.11f, 0.0f, "Yellow Flower", 2},
      {0.11f, 0.1f, "Yellow Flower", 2}, {0.11f, 0.3f, "Daisy", 2},        {0.11f, 0.5f, "Red Tulip", 2},
      {0.11f, 0.7f, "Pink Tulip", 2},    {0.11f, 0.9f, "Orange Tulip", 2}, {0.11f, 0.9999f, "Orange Tulip", 2},
      {0.11f, 1.0f, nullptr, 2},         {0.5f, 0.0f, nullptr, 1},         {1.0f, 0.0f, nullptr, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE("v=" + std::to_string(tc.v) + " w=" + std::to_string(tc.w));
    const Random::State start = StateWithOutputs(OutputFor(tc.v), OutputFor(tc.w));
    world->random.SetState(start);
    const BlockType* t = Terrain::GetBlockType(*world, xz.x, y, xz.y, SEED);
    EXPECT_EQ(t, tc.expected ? Type(tc.expected) : nullptr) << NameOf(t);
    EXPECT_EQ(world->random.GetState(), StateAfterDraws(start, tc.draws));
  }
}

TEST_F(TerrainTest, DiamondOreComesFromOneDrawBelowTheDiamondBand) {
  const Int2 xz = Column(ColumnKind::High);
  const Shape s = ShapeOf(xz.x, xz.y, SEED);
  struct Case {
    int y;
    float v;
    bool diamond;
    int draws;
  };
  const Case cases[] = {
      {1, 0.0f, true, 1},         {s.h + 27, 0.0005f, true, 1},
      {s.h + 27, 0.5f, false, 1}, {s.h + 28, 0.0f, false, 0},  // no draw from y = h + 28 up
      {s.c - 4, 0.0f, false, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE("y=" + std::to_string(tc.y));
    const Random::State start = StateWithOutputs(OutputFor(tc.v), 0);
    world->random.SetState(start);
    const BlockType* t = Terrain::GetBlockType(*world, xz.x, tc.y, xz.y, SEED);
    EXPECT_EQ(t == Type("Diamond Ore"), tc.diamond) << NameOf(t);
    EXPECT_TRUE(IsOre(t)) << NameOf(t);
    EXPECT_EQ(world->random.GetState(), StateAfterDraws(start, tc.draws));
  }
}

TEST_F(TerrainTest, CellsWithoutDrawsLeaveTheSequenceAndRepeat) {
  const Int2 low = Column(ColumnKind::Low), high = Column(ColumnKind::High), deep = Column(ColumnKind::CarvedDeep);
  const Shape ls = ShapeOf(low.x, low.y, SEED), hs = ShapeOf(high.x, high.y, SEED), ds = ShapeOf(deep.x, deep.y, SEED);
  const Int3 cells[] = {
      Int3(high.x, -4, high.y),       Int3(high.x, 150, high.y),    Int3(low.x, 65, low.y),
      Int3(low.x, ls.c, low.y),       Int3(low.x, ls.c - 5, low.y), Int3(low.x, ls.c - 9, low.y),
      Int3(high.x, hs.c - 2, high.y), Int3(high.x, hs.c, high.y),   Int3(high.x, hs.h + 40, high.y),
      Int3(deep.x, ds.d + 1, deep.y), Int3(deep.x, ds.d, deep.y),   Int3(high.x, hs.c + 2, high.y),
  };
  for (const Int3& p : cells) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
    const Random::State before = world->random.GetState();
    const BlockType* first = Terrain::GetBlockType(*world, p.x, p.y, p.z, SEED);
    EXPECT_EQ(world->random.GetState(), before);
    EXPECT_EQ(Terrain::GetBlockType(*world, p.x, p.y, p.z, SEED), first);
  }
}

TEST_F(TerrainTest, SavedChangesWinButDrawsStillHappen) {
  const Int2 high = Column(ColumnKind::High);
  const Shape hs = ShapeOf(high.x, high.y, SEED);
  struct Case {
    Int3 p;
    const char* name;
  };
  const Case cases[] = {
      {Int3(high.x, -2, high.y), "Air"},         // bedrock
      {Int3(high.x, 120, high.y), "Stone"},      // sky
      {Int3(high.x, 3, high.y), "Air"},          // ore cell with a diamond draw
      {Int3(high.x, hs.c + 1, high.y), "Dirt"},  // plant cell
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    world->modifiedBlocks.Clear();
    const Random::State start = world->random.GetState();
    (void)Terrain::GetBlockType(*world, tc.p.x, tc.p.y, tc.p.z, SEED);
    const Random::State afterPlain = world->random.GetState();
    world->modifiedBlocks.Set(tc.p, tc.name);
    world->random.SetState(start);
    EXPECT_EQ(Terrain::GetBlockType(*world, tc.p.x, tc.p.y, tc.p.z, SEED), Type(tc.name));
    EXPECT_EQ(world->random.GetState(), afterPlain);
  }
}

TEST_F(TerrainTest, VectorPositionsRoundHalfToEven) {
  // Around the top of a hill column: C - 1 is dirt, C grass, C + 1 a plant or nothing.
  const Int2 high = Column(ColumnKind::High);
  const int c = ShapeOf(high.x, high.y, SEED).c;
  const float x = static_cast<float>(high.x), z = static_cast<float>(high.y), fc = static_cast<float>(c);
  const int evenTop = c % 2 == 0 ? c : c + 1;    // where C + 0.5 lands
  const int evenBelow = c % 2 == 0 ? c : c - 1;  // where C - 0.5 lands
  const std::pair<Vec3, Int3> cases[] = {
      {Vec3(x, fc - 0.5f, z), Int3(high.x, evenBelow, high.y)},
      {Vec3(x, fc + 0.5f, z), Int3(high.x, evenTop, high.y)},
      {Vec3(x, fc - 0.49f, z), Int3(high.x, c, high.y)},
      {Vec3(x, fc - 0.51f, z), Int3(high.x, c - 1, high.y)},
      {Vec3(x + 0.49f, fc + 0.3f, z - 0.49f), Int3(high.x, c, high.y)},
  };
  for (const auto& [v, cell] : cases) {
    SCOPED_TRACE("y " + std::to_string(v.y) + " -> cell " + std::to_string(cell.y));
    const BlockType* expected = cell.y == c ? Type("Grass") : cell.y < c ? Type("Dirt") : nullptr;
    // A draw of 0.5 grows nothing on the plant cell.
    world->random.SetState(StateWithOutputs(OutputFor(0.5f), 0));
    EXPECT_EQ(Terrain::GetBlockType(*world, v, SEED), expected);
  }
  // The documented example, against the integer form (draws included).
  const Random::State start = world->random.GetState();
  const BlockType* a = Terrain::GetBlockType(*world, Vec3(2.5f, 65.5f, -0.5f), SEED);
  const Random::State afterA = world->random.GetState();
  world->random.SetState(start);
  EXPECT_EQ(a, Terrain::GetBlockType(*world, 2, 66, 0, SEED));
  EXPECT_EQ(world->random.GetState(), afterA);
  // On a beach, C + 0.5 is sand when C is even and water above it when C is odd.
  const Int2 low = Column(ColumnKind::Low);
  const int lc = ShapeOf(low.x, low.y, SEED).c;
  EXPECT_EQ(
      Terrain::GetBlockType(
          *world, Vec3(static_cast<float>(low.x), static_cast<float>(lc) + 0.5f, static_cast<float>(low.y)), SEED),
      lc % 2 == 0 ? Type("Sand") : (lc + 1 <= 65 ? Type("Water") : nullptr));
}

TEST_F(TerrainTest, UndergroundHoldsStoneGravelIronAndRareDiamonds) {
  std::vector<Block::CellId> cells(16 * 16 * 16);
  int counts[4] = {};
  const char* names[4] = {"Stone", "Gravel", "Iron Ore", "Diamond Ore"};
  int total = 0;
  for (int cx = 0; cx < 4; ++cx)
    for (int cz = 0; cz < 4; ++cz) {
      ChunkFill(*world, Int3(cx * 16, 16, cz * 16), cells);
      for (Block::CellId id : cells) {
        for (int k = 0; k < 4; ++k) counts[k] += id == Type(names[k])->cellId;
        ++total;
      }
    }
  for (int k = 0; k < 4; ++k) EXPECT_GT(counts[k], 0) << names[k];
  EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], total);
  // y 16..31 lies below h + 28 everywhere, so every cell drew once.
  EXPECT_NEAR(static_cast<double>(counts[3]) / total, 0.001, 0.0008);
}

// ---- the fast fill against the per-cell reference ----

namespace {

struct FillCase {
  std::string label;
  int32_t seed;
  Int3 corner;
  Int3 size;
};

// A flags table unlike any real one, so that the ore band's types differ and each of eight
// masks gets its own pattern.
const std::vector<uint8_t>& TestFlags() {
  static const std::vector<uint8_t> flags = [] {
    std::vector<uint8_t> f(BlockType::Count() + 1);
    // 37 is odd, so ids less than 256 apart get different bytes after the wrap. Ids 0, 1 and 2
    // give 11, 48 and 85.
    for (size_t id = 0; id < f.size(); ++id) f[id] = static_cast<uint8_t>(id * 37 + 11);
    return f;
  }();
  return flags;
}

// Row r, mask m of a box as the cells say (bit z + 1 when the cell's flags hold bit m).
uint64_t ExpectedRow(const std::vector<Block::CellId>& cells, Int3 size, int x, int y, int m) {
  uint64_t row = 0;
  for (int z = 0; z < size.z; ++z)
    if ((TestFlags()[cells[Terrain::CellIndex(x, y, z, size)]] >> m) & 1) row |= uint64_t{1} << (z + 1);
  return row;
}

// Fills the box per cell, then from the same generator state with the chunk fill's two halves
// into buffers that earlier boxes used (stale cells, rows, draw list), rows included; then a
// column cache handed the fill's column shapes answers cell by cell as the reference did.
// Returns whether any draw was made. `cache` is kept across cases: warm and cold columns.
bool ExpectFillsAgree(const FillCase& c, const std::shared_ptr<WorldState>& world, TerrainSampler* cache) {
  SCOPED_TRACE(c.label);
  static std::vector<Terrain::DrawSite> draws;  // kept across cases, as a worker's box
  const size_t n = static_cast<size_t>(c.size.x) * static_cast<size_t>(c.size.y) * static_cast<size_t>(c.size.z);
  std::vector<Block::CellId> reference(n, 0xFFFF);
  const Random::State start = world->random.GetState();
  Terrain::FillChunkPerCell(*world, c.corner, c.size, c.seed, reference.data());
  const Random::State afterReference = world->random.GetState();
  const bool withRows = c.size.z <= 62;
  {
    std::vector<Block::CellId> fast(n, 0xEEEE);
    std::vector<uint64_t> rows(static_cast<size_t>(c.size.x) * static_cast<size_t>(c.size.y) * 8, 0xDEADBEEF);
    std::vector<Terrain::ColumnValues> columns(static_cast<size_t>(c.size.x) * static_cast<size_t>(c.size.z),
                                               Terrain::ColumnValues{77, 77, true, true});
    const Terrain::CellRows out{rows.data(), TestFlags().data(), 8};
    world->random.SetState(start);
    Terrain::LoadTables();
    Terrain::FillChunkWithoutDraws(c.corner, c.size, Terrain::OffsetsForSeed(c.seed), fast.data(),
                                   withRows ? &out : nullptr, draws, columns.data());
    EXPECT_EQ(world->random.GetState(), start) << "the first half draws nothing";
    Terrain::FinishFill(*world, c.corner, c.size, fast.data(), withRows ? &out : nullptr, draws);
    EXPECT_EQ(world->random.GetState(), afterReference) << "different random draws";
    int mismatches = 0;
    for (int x = 0; x < c.size.x; ++x)
      for (int y = 0; y < c.size.y; ++y)
        for (int z = 0; z < c.size.z; ++z) {
          const size_t i = Terrain::CellIndex(x, y, z, c.size);
          if (reference[i] != fast[i] && ++mismatches <= 5) {
            ADD_FAILURE() << "cell " << c.corner.x + x << "," << c.corner.y + y << "," << c.corner.z + z
                          << ": per-cell " << NameOf(BlockType::FromCellId(reference[i])) << " (" << reference[i]
                          << "), fast " << NameOf(BlockType::FromCellId(fast[i])) << " (" << fast[i] << ")";
          }
        }
    EXPECT_EQ(mismatches, 0);
    for (int x = 0; x < c.size.x && withRows; ++x)
      for (int y = 0; y < c.size.y; ++y)
        for (int m = 0; m < 8; ++m)
          if (rows[(static_cast<size_t>(x) * static_cast<size_t>(c.size.y) + static_cast<size_t>(y)) * 8 +
                   static_cast<size_t>(m)] != ExpectedRow(reference, c.size, x, y, m) &&
              ++mismatches <= 5)
            ADD_FAILURE() << "row " << x << "," << y << " mask " << m;
    EXPECT_EQ(mismatches, 0);
    cache->SetSeed(c.seed);
    for (int x = 0; x < c.size.x; ++x)
      for (int z = 0; z < c.size.z; ++z)
        cache->Remember(c.corner.x + x, c.corner.z + z,
                        columns[static_cast<size_t>(x) * static_cast<size_t>(c.size.z) + static_cast<size_t>(z)]);
    world->random.SetState(start);
    for (int x = 0; x < c.size.x && mismatches <= 5; ++x)
      for (int z = 0; z < c.size.z; ++z)
        for (int y = 0; y < c.size.y; ++y)
          if (const BlockType* t = cache->GetBlockType(c.corner + Int3(x, y, z));
              (t ? t->cellId : Block::CellId{0}) != reference[Terrain::CellIndex(x, y, z, c.size)] && ++mismatches <= 5)
            ADD_FAILURE() << "cached column at " << c.corner.x + x << "," << c.corner.y + y << "," << c.corner.z + z;
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(world->random.GetState(), afterReference) << "the cache's answers draw as the reference";
  }
  return !(afterReference == start);
}

// Rounds down to a multiple of 16, also below zero, where plain division would round towards zero
// and put -1 in chunk 0. Here -1 and -16 both give -16, -17 gives -32, and 17 gives 16.
int Floor16(int v) { return v >= 0 ? v / 16 * 16 : -((-v + 15) / 16) * 16; }

}  // namespace

TEST_F(TerrainTest, FastFillMatchesPerCellFill) {
  std::vector<FillCase> cases = {
      {"surface", SEED, Int3(0, 48, 0), Int3(16)},
      {"surface above", SEED, Int3(0, 64, 0), Int3(16)},
      {"negative corner", SEED, Int3(-32, 64, -48), Int3(16)},
      {"negative surface low", SEED, Int3(-16, 48, -16), Int3(16)},
      {"deep underground", SEED, Int3(160, 16, -96), Int3(16)},
      {"bedrock layer", SEED, Int3(-64, -8, 32), Int3(16)},
      {"below the world", SEED, Int3(0, -64, 0), Int3(16)},
      {"sky", SEED, Int3(16, 96, 16), Int3(16)},
      {"other seed", 0, Int3(0, 64, 0), Int3(16)},
      {"negative seed", -987654321, Int3(48, 48, -80), Int3(16)},
      {"max seed", 2147483647, Int3(-1000, 64, 1000), Int3(16)},
      {"unaligned", 42, Int3(7, 55, -9), Int3(16)},
      {"non-cubic", SEED, Int3(-5, 40, 3), Int3(7, 33, 5)},
      {"tall", 77, Int3(-3, -10, 11), Int3(3, 150, 2)},
      {"single cell", SEED, Int3(1, 70, 1), Int3(1, 1, 1)},
      {"flat slab", SEED, Int3(-40, 62, -40), Int3(40, 8, 40)},
  };
  // Areas of interest for this seed: the chunks around a basin and around channels.
  for (ColumnKind k : {ColumnKind::Low, ColumnKind::CarvedShallow, ColumnKind::CarvedShallowLow, ColumnKind::CarvedDeep,
                       ColumnKind::CarvedDeepByFour}) {
    const Int2 xz = Column(k);
    const Shape s = ShapeOf(xz.x, xz.y, SEED);
    for (int y : {s.d - 8, s.d + 1}) {
      cases.push_back({"kind " + std::to_string(static_cast<int>(k)) + " at y " + std::to_string(Floor16(y)), SEED,
                       Int3(Floor16(xz.x), Floor16(y), Floor16(xz.y)), Int3(16)});
    }
  }
  int withDraws = 0;
  auto cache = std::make_unique<TerrainSampler>(world);  // 400 KB: not on the stack
  for (const FillCase& c : cases) withDraws += ExpectFillsAgree(c, world, cache.get());
  EXPECT_GT(withDraws, 10) << "the comparison must cover chunks that draw";
}

TEST_F(TerrainTest, FastFillMatchesPerCellFillWithSavedChanges) {
  const Int2 high = Column(ColumnKind::High);
  const Shape hs = ShapeOf(high.x, high.y, SEED);
  const Int3 corner(Floor16(high.x), Floor16(hs.c), Floor16(high.y));
  const Int3 inside[] = {
      Int3(high.x, hs.c + 1, high.y),  // a plant cell
      Int3(high.x, hs.c, high.y),      // grass
      corner,                          // a corner of the chunk
      corner + Int3(15, 15, 15),       // the opposite corner
      corner + Int3(3, 0, 9),
  };
  const char* names[] = {"Air", "Stone", "Water", "TNT", "Marble"};  // "Marble" is unknown: an empty cell
  Log::SetEcho(false);
  {
    LogCapture quiet;
    for (size_t i = 0; i < std::size(inside); ++i) world->modifiedBlocks.Set(inside[i], names[i]);
  }
  Log::SetEcho(true);
  // Entries just outside the box must not leak in.
  world->modifiedBlocks.Set(corner - Int3(1, 0, 0), "Stone");
  world->modifiedBlocks.Set(corner + Int3(16, 0, 0), "Stone");
  world->modifiedBlocks.Set(corner + Int3(0, 16, 0), "Stone");
  auto cache = std::make_unique<TerrainSampler>(world);
  for (const Int3 c : {corner, corner - Int3(0, 16, 0), corner + Int3(0, 16, 0), corner - Int3(16, 0, 16)})
    ExpectFillsAgree({"with saved changes", SEED, c, Int3(16)}, world, cache.get());
  ExpectFillsAgree({"unaligned with saved changes", SEED, corner + Int3(5, -3, -7), Int3(16, 20, 16)}, world,
                   cache.get());

  std::vector<Block::CellId> cells(16 * 16 * 16);
  ChunkFill(*world, corner, cells);
  const Int3 l = inside[0] - corner;
  EXPECT_EQ(cells[Terrain::CellIndex(l.x, l.y, l.z, Int3(16))], Type("Air")->cellId) << "Air is a block, not empty";
}

TEST_F(TerrainTest, SamplerMatchesGetBlockTypeCallByCall) {
  const Int2 high = Column(ColumnKind::High);
  const Shape hs = ShapeOf(high.x, high.y, SEED);
  const Int3 corner(Floor16(high.x), Floor16(hs.c), Floor16(high.y));
  world->modifiedBlocks.Set(corner + Int3(-1, 3, 4), "Air");
  world->modifiedBlocks.Set(corner + Int3(4, 16, 4), "Stone");

  // The border ring meshing asks about, in its face order, then a scatter that forces cache
  // slot reuse, then the ring of a deeper chunk.
  std::vector<Int3> cells;
  auto ring = [&](Int3 c) {
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) {
        cells.push_back(c + Int3(a, 16, b));
        cells.push_back(c + Int3(a, -1, b));
        cells.push_back(c + Int3(16, a, b));
        cells.push_back(c + Int3(-1, a, b));
        cells.push_back(c + Int3(a, b, 16));
        cells.push_back(c + Int3(a, b, -1));
      }
  };
  ring(corner);
  for (int i = 0; i < 3000; ++i)
    cells.push_back(Int3((i * 7919) % 4001 - 2000, (i * 31) % 100 - 5, (i * 104729) % 3001 - 1500));
  // Columns sharing x (or z) must not be taken for one another when they meet in a cache slot.
  for (int i = 0; i < 1500; ++i) {
    cells.push_back(Int3(high.x, (i * 37) % 90, high.y + i - 750));
    cells.push_back(Int3(high.x + i - 750, (i * 41) % 90, high.y));
  }
  ring(corner - Int3(0, 48, 0));
  ring(corner);  // again, from the cache

  TerrainSampler sampler(world, 5);
  for (int32_t seed : {SEED, 99}) {
    sampler.SetSeed(seed);  // the second change must drop the first seed's columns
    int mismatches = 0;
    for (const Int3& p : cells) {
      const Random::State start = world->random.GetState();
      const BlockType* expected = Terrain::GetBlockType(*world, p.x, p.y, p.z, seed);
      const Random::State afterExpected = world->random.GetState();
      world->random.SetState(start);
      const BlockType* got = sampler.GetBlockType(p);
      if ((got != expected || !(world->random.GetState() == afterExpected)) && ++mismatches <= 5) {
        ADD_FAILURE() << "seed " << seed << " cell " << p.x << "," << p.y << "," << p.z << ": expected "
                      << NameOf(expected) << ", sampler " << NameOf(got);
      }
      world->random.SetState(afterExpected);
    }
    EXPECT_EQ(mismatches, 0);
  }
  sampler.SetSeed(SEED);
  const Vec3 v(2.5f, 65.5f, -0.5f);
  const Random::State start = world->random.GetState();
  const BlockType* expected = Terrain::GetBlockType(*world, v, SEED);
  world->random.SetState(start);
  EXPECT_EQ(sampler.GetBlockType(v), expected);
}

TEST_F(TerrainTest, SamplerCategoriesAgreeWithTypesAndDraws) {
  // For cells of every column kind, around their surfaces and underground: a cell is clear
  // exactly when GetBlockType gives no type or a transparent one, and the draw masks make the
  // very draws GetBlockType makes. Each cell starts from the running sequence and from states
  // whose first value picks tall grass, a flower (a second draw) or nothing.
  ASSERT_TRUE(TerrainSampler::CategoriesHold());
  TerrainSampler sampler(world, SEED);
  const Random::State starts[] = {world->random.GetState(), StateWithOutputs(OutputFor(0.05f), OutputFor(0.5f)),
                                  StateWithOutputs(OutputFor(0.11f), OutputFor(0.3f)),
                                  StateWithOutputs(OutputFor(0.5f), OutputFor(0.11f))};
  auto check = [&](Int3 p, const TerrainSampler::Categories& got, int bit) {
    const uint64_t b = uint64_t{1} << bit;
    for (const Random::State& start : starts) {
      world->random.SetState(start);
      const BlockType* t = Terrain::GetBlockType(*world, p.x, p.y, p.z, SEED);
      const Random::State expected = world->random.GetState();
      world->random.SetState(start);
      if (got.diamond & b) Terrain::DrawAsDiamondCell(world->random);
      if (got.plant & b) Terrain::DrawAsPlantCell(world->random);
      EXPECT_EQ(world->random.GetState(), expected) << "draws at " << p.x << "," << p.y << "," << p.z;
      EXPECT_EQ((got.clear & b) != 0, t == nullptr || t->isTransparent)
          << NameOf(t) << " at " << p.x << "," << p.y << "," << p.z;
    }
  };
  for (int k = 0; k < static_cast<int>(ColumnKind::COUNT); ++k) {
    const Int2 col = Column(static_cast<ColumnKind>(k));
    const Shape s = ShapeOf(col.x, col.y, SEED);
    // Windows of several lengths: one reaching below bedrock, one around the top, a full word.
    struct Window {
      int y0, n;
    };
    for (const Window w : {Window{-3, 40}, Window{s.d - 20, 24}, Window{s.c - 40, 64}, Window{s.d - 1, 3}}) {
      const TerrainSampler::Categories got = sampler.ColumnCategories(col.x, col.y, w.y0, w.n);
      EXPECT_EQ(got.clear >> (w.n - 1) >> 1, 0u) << "no bits beyond the window";
      for (int i = 0; i < w.n; ++i) check(Int3(col.x, w.y0 + i, col.y), got, i);
    }
    // Along z, at the heights where the column's neighbours change kind.
    for (int y : {s.c - 4, s.d, s.d + 1, s.c + 1, 65, 66}) {
      const TerrainSampler::Categories got = sampler.RowCategories(col.x, y, col.y - 8, 16);
      for (int i = 0; i < 16; ++i) check(Int3(col.x, y, col.y - 8 + i), got, i);
    }
  }
}

// The load plan takes chunk layers only as far down and up as the ground can show a surface:
// below the lowest, every cell is opaque (nothing there can be seen or seen through); above the
// highest, every cell is empty.
TEST_F(TerrainTest, SurfacesLieWithinTheirHeightRange) {
  std::vector<Int2> columns;
  for (int k = 0; k < static_cast<int>(ColumnKind::COUNT); ++k) columns.push_back(Column(static_cast<ColumnKind>(k)));
  for (int x = -40; x < 40; x += 3)
    for (int z = -40; z < 40; z += 3) columns.emplace_back(x * 7, z * 5);
  for (const Int2 c : columns) {
    for (int y = 1; y <= Terrain::LOWEST_SURFACE_Y; ++y) {
      const BlockType* t = Terrain::GetBlockType(*world, c.x, y, c.y, SEED);
      ASSERT_TRUE(t && !t->isTransparent && !t->isSemiTransparent) << c.x << "," << y << "," << c.y << " " << NameOf(t);
    }
    for (int y = Terrain::HIGHEST_SURFACE_Y + 1; y < Terrain::HIGHEST_SURFACE_Y + 8; ++y)
      ASSERT_EQ(Terrain::GetBlockType(*world, c.x, y, c.y, SEED), nullptr) << c.x << "," << y << "," << c.y;
  }
}
