// Sky light on a small grid of chunks with a stand-in manager: how it falls off under cover, what
// an edit leaves behind compared with lighting the same cells afresh, and that the order in
// which chunks come into memory changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {

constexpr int32_t SEED = 1234;
const Int3 SIZE(16);

struct Int3Less {
  bool operator()(const Int3& a, const Int3& b) const { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); }
};

std::vector<Int3> Box(Int3 min, Int3 max) {
  std::vector<Int3> out;
  for (int x = min.x; x <= max.x; ++x)
    for (int y = min.y; y <= max.y; ++y)
      for (int z = min.z; z <= max.z; ++z) out.emplace_back(x, y, z);
  return out;
}

// Chunks of 16 cells on a grid with a corner at the origin, as a manager keeps them.
class Grid : public ChunkManagerInterface {
 public:
  Grid() : Grid(std::make_shared<WorldState>()) {}
  explicit Grid(std::shared_ptr<WorldState> w)
      : world(std::move(w)), terrain(std::make_shared<TerrainSampler>(world, SEED)) {}

  WorldChunk* GetNearestChunk(Int3 p) override {
    auto it = chunks.find(Corner(p));
    return it == chunks.end() ? nullptr : it->second;
  }
  static Int3 Corner(Int3 p) { return Int3(glm::floor(Vec3(p) / 16.0f)) * 16; }

  // Brings the chunk into memory and lights it, as the manager does on a load; with `prelit`,
  // from the light its generated cells alone give it, as the workers make it.
  WorldChunk* Load(Int3 corner) {
    auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    c->terrain = terrain;
    c->Initialize(corner, SIZE, SEED);
    chunks[corner] = c;
    ChunkSet changed;
    if (prelit) {
      WorldChunk::GeneratedCells cells;
      const Terrain::SeedOffsets offsets = Terrain::OffsetsForSeed(SEED);
      cells.Generate(corner, SIZE, offsets);
      PrelitBox start;
      start.allLit = generated.Light(corner, SIZE, offsets, cells.cells.data(), start.light);
      lighter.LightChunk(*c, changed, &start);
    } else {
      lighter.LightChunk(*c, changed);
    }
    order.push_back(c);
    return c;
  }
  bool prelit = false;
  GeneratedSkyLight generated;
  // Writes the blocks (nullptr: "Air") and relights the cells.
  void Edit(const std::vector<Int3>& positions, const char* name) {
    const std::vector<Block> blocks(positions.size(), Block(name ? name : "Air"));
    for (WorldChunk* c : order) {
      ChunkSet touched;
      c->ModifyBlocks(positions, blocks, touched);
    }
    ChunkSet changed;
    lighter.Relight(positions, changed);
  }
  // Forgets every chunk's light and lights them again in the order they came.
  void LightAfresh() {
    for (WorldChunk* c : order) c->skyLight.clear();
    ChunkSet changed;
    for (WorldChunk* c : order) lighter.LightChunk(*c, changed);
  }
  uint8_t Light(Int3 w) {
    const WorldChunk* c = GetNearestChunk(w);
    if (!c) {
      ADD_FAILURE() << "no chunk at " << w.x << "," << w.y << "," << w.z;
      return 0;
    }
    return c->skyLight[SkyLight::PaddedIndex(c->WorldToLocalPosition(w), c->_size)];
  }
  // Every cell's light, by world position.
  std::map<Int3, uint8_t, Int3Less> Snapshot() const {
    std::map<Int3, uint8_t, Int3Less> out;
    for (const auto& [corner, c] : chunks)
      for (const Int3& l : Box(Int3(0), SIZE - Int3(1))) out[corner + l] = c->skyLight[SkyLight::PaddedIndex(l, SIZE)];
    return out;
  }
  // Whether each chunk's copies of the cells around it hold what the neighbours in memory hold.
  int ShellMismatches() {
    int wrong = 0;
    for (const auto& [corner, c] : chunks)
      for (const Int3& l : Box(Int3(-1), SIZE)) {
        if (c->LocalPositionIsInRange(l)) continue;
        WorldChunk* n = GetNearestChunk(corner + l);
        if (n) wrong += c->skyLight[SkyLight::PaddedIndex(l, SIZE)] != Light(corner + l);
      }
    return wrong;
  }

  Engine engine;
  std::shared_ptr<WorldState> world;
  std::shared_ptr<TerrainSampler> terrain;
  SkyLighter lighter{*this, terrain, SIZE, Int3(0)};
  std::unordered_map<Int3, WorldChunk*, Int3Hash> chunks;
  std::vector<WorldChunk*> order;
};

class SkyLightTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
};

// Four chunks side by side and two high, high in the empty sky, under one stone roof that
// covers them all. The chunks around them are not in memory: their cells are open sky.
class RoofTest : public SkyLightTest {
 protected:
  static constexpr int ROOF = 250;
  void SetUp() override {
    for (int x : {0, 16})
      for (int y : {224, 240})
        for (int z : {0, 16}) grid.Load(Int3(x, y, z));
    grid.Edit(Box(Int3(0, ROOF, 0), Int3(31, ROOF, 31)), "Stone");
  }
  // Under the roof the light comes in from the open sides, one level less per block.
  static int UnderRoof(Int3 p) {
    const int d = std::min({p.x + 1, 32 - p.x, p.z + 1, 32 - p.z});
    return std::max(0, 15 - d);
  }
  void ExpectFreshFill() {
    EXPECT_EQ(grid.ShellMismatches(), 0);
    const auto edited = grid.Snapshot();
    grid.LightAfresh();
    EXPECT_TRUE(edited == grid.Snapshot()) << "the edit's light differs from a fresh fill of the same cells";
  }
  Grid grid;
};

TEST_F(RoofTest, ShadeFallsOffFromTheOpenSidesAcrossChunks) {
  int wrong = 0;
  for (const Int3& p : Box(Int3(0, 224, 0), Int3(31, ROOF - 1, 31)))
    if (grid.Light(p) != UnderRoof(p) && ++wrong < 5)
      ADD_FAILURE() << "light " << int(grid.Light(p)) << " at " << p.x << "," << p.y << "," << p.z << ", expected "
                    << UnderRoof(p);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(grid.Light(Int3(5, ROOF, 5)), 0);  // the roof itself
  EXPECT_EQ(grid.Light(Int3(5, ROOF + 1, 5)), SkyLight::MAX);
  ExpectFreshFill();
}

TEST_F(RoofTest, OpeningAndSealingAHoleRelightsWhatChanges) {
  // A hole over the corner where the four columns of chunks meet: a shaft of full light below
  // it, fading sideways.
  const std::vector<Int3> hole = Box(Int3(15, ROOF, 15), Int3(16, ROOF, 16));
  grid.Edit(hole, nullptr);
  for (int y = 224; y <= ROOF; ++y) EXPECT_EQ(grid.Light(Int3(15, y, 16)), SkyLight::MAX) << y;
  EXPECT_EQ(grid.Light(Int3(13, 240, 16)), 13);
  EXPECT_EQ(grid.Light(Int3(16, 230, 19)), 12);
  ExpectFreshFill();
  // Sealed again: exactly the light before the hole.
  grid.Edit(hole, "Stone");
  for (const Int3& p : Box(Int3(8, 224, 8), Int3(23, ROOF - 1, 23))) ASSERT_EQ(grid.Light(p), UnderRoof(p));
  ExpectFreshFill();
}

TEST_F(SkyLightTest, DiggingDownAndAlongLightsTheShaftFully) {
  Grid grid;
  for (int y : {224, 240}) grid.Load(Int3(0, y, 0));
  grid.Edit(Box(Int3(2, 226, 2), Int3(13, 245, 13)), "Stone");
  // A shaft from the top down across the chunk border, then a tunnel along x at its foot.
  grid.Edit(Box(Int3(7, 232, 7), Int3(7, 245, 7)), nullptr);
  grid.Edit(Box(Int3(8, 232, 7), Int3(11, 232, 7)), nullptr);
  const std::vector<std::pair<Int3, int>> cases = {
      {Int3(7, 245, 7), 15},  {Int3(7, 240, 7), 15}, {Int3(7, 239, 7), 15},
      {Int3(7, 232, 7), 15},  {Int3(8, 232, 7), 14}, {Int3(9, 232, 7), 13},
      {Int3(11, 232, 7), 11}, {Int3(7, 231, 7), 0},  {Int3(6, 240, 7), 0},  // stone beside the shaft
  };
  for (const auto& [p, level] : cases) EXPECT_EQ(grid.Light(p), level) << p.x << "," << p.y << "," << p.z;
  EXPECT_EQ(grid.ShellMismatches(), 0);
  const auto edited = grid.Snapshot();
  grid.LightAfresh();
  EXPECT_TRUE(edited == grid.Snapshot());
  // Filling the shaft's top takes the light out of all of it.
  grid.Edit({Int3(7, 245, 7)}, "Stone");
  EXPECT_EQ(grid.Light(Int3(7, 240, 7)), 0);
  EXPECT_EQ(grid.Light(Int3(10, 232, 7)), 0);
}

// The ground of the generator with saved changes in it and over it (a roof floating in a chunk
// that is never loaded, a tunnel into a hill across chunk borders), loaded in three orders.
TEST_F(SkyLightTest, LightDoesNotDependOnTheLoadOrder) {
  auto world = std::make_shared<WorldState>();
  for (const Int3& p : Box(Int3(8, 100, 8), Int3(24, 100, 24))) world->modifiedBlocks.Set(p, "Stone");
  std::vector<Int3> corners;
  for (int x : {0, 16, 32})
    for (int y : {48, 64, 80})
      for (int z : {0, 16, 32}) corners.emplace_back(x, y, z);
  // A tunnel two high through the ground along x, its floor at the lowest column's top: it opens
  // to the sky there and runs into the hills on either side.
  Grid probe(world);
  int low = 1000;
  for (int x = 0; x < 48; ++x) low = std::min(low, probe.lighter.SkyFloor(x, 20, 0) - 1);
  for (const Int3& p : Box(Int3(0, low, 20), Int3(47, low + 1, 20))) world->modifiedBlocks.Set(p, "Air");

  std::vector<std::vector<Int3>> orders = {corners, corners, corners};
  std::reverse(orders[1].begin(), orders[1].end());
  std::sort(orders[2].begin(), orders[2].end(), [](const Int3& a, const Int3& b) {
    return std::tie(a.y, a.z, a.x) > std::tie(b.y, b.z, b.x);  // top layer first
  });
  std::vector<std::unique_ptr<Grid>> grids;
  for (const auto& order : orders) {
    grids.push_back(std::make_unique<Grid>(world));
    for (const Int3& c : order) grids.back()->Load(c);
  }
  // Something to compare: cells in the shade, neither dark nor in the open.
  int shaded = 0;
  for (const Int3& p : Box(Int3(0, 48, 0), Int3(47, 95, 47))) {
    const int l = grids[0]->Light(p);
    shaded += l > 0 && l < SkyLight::MAX;
  }
  EXPECT_GT(shaded, 1000);
  const auto first = grids[0]->Snapshot();
  for (size_t i = 1; i < grids.size(); ++i) EXPECT_TRUE(first == grids[i]->Snapshot()) << "order " << i;
  for (auto& g : grids) EXPECT_EQ(g->ShellMismatches(), 0);
  // The floating roof shades the ground in the middle of the grid.
  EXPECT_LT(grids[0]->Light(Int3(16, 95, 16)), SkyLight::MAX);
}

// The workers light each generated box as if nothing else were in memory, and the lighter
// finishes that start with the chunks that are. Each scene is loaded twice, once lighting every
// chunk from nothing and once from the generated start where it may: every cell, shells
// included, must come out the same, and the start must have been taken.
TEST_F(SkyLightTest, AStartFromTheGeneratedLightEndsAsAFillFromNothing) {
  std::vector<Int3> corners;
  for (int x : {0, 16, 32})
    for (int y : {48, 64, 80})
      for (int z : {0, 16, 32}) corners.emplace_back(x, y, z);
  const std::vector<Int3> firstHalf(corners.begin(), corners.begin() + 13);
  const std::vector<Int3> secondHalf(corners.begin() + 13, corners.end());
  struct Scene {
    const char* name;
    bool savedRoof;    // a saved roof over one corner of the grid: the chunks under it start from nothing
    bool editBetween;  // half loaded, a roof built over the middle, the rest loaded
    // A chunk in memory holds less light than the generator gives it, as an edit far above
    // can leave it: the chunks next to it take that into their shells.
    bool darkNeighbour;
  };
  const Scene scenes[] = {
      {"generated terrain", false, false, false},
      {"saved roof", true, false, false},
      {"roof built between loads", false, true, false},
      {"neighbour darker than the generator", false, false, true},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto world = std::make_shared<WorldState>();
    if (scene.savedRoof)
      for (const Int3& p : Box(Int3(30, 100, 30), Int3(47, 100, 47))) world->modifiedBlocks.Set(p, "Stone");
    Grid full(world), started(world);
    started.prelit = true;
    for (Grid* g : {&full, &started}) {
      for (const Int3& c : firstHalf) g->Load(c);
      if (scene.editBetween) g->Edit(Box(Int3(12, 90, 12), Int3(20, 90, 20)), "Stone");
      if (scene.darkNeighbour) {
        // Light taken from the top of a column, as an edit far above leaves it before the
        // chunks below are told: the next chunks see less than the generator's estimate.
        WorldChunk* c = g->GetNearestChunk(Int3(16, 64, 0));
        for (int x = 0; x < 16; ++x)
          for (int z = 0; z < 16; ++z) c->skyLight[SkyLight::PaddedIndex(Int3(x, 15, z), SIZE)] = 0;
      }
      for (const Int3& c : secondHalf) g->Load(c);
    }
    EXPECT_GT(started.lighter.FillsFromGenerated(), 0u);
    if (scene.savedRoof || scene.editBetween) {
      EXPECT_LT(started.lighter.FillsFromGenerated(), corners.size());
    }
    int differ = 0;
    for (const Int3& corner : corners) {
      const std::vector<uint8_t>& a = full.chunks.at(corner)->skyLight;
      const std::vector<uint8_t>& b = started.chunks.at(corner)->skyLight;
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ++differ <= 3)
          ADD_FAILURE() << "chunk " << corner.x << "," << corner.y << "," << corner.z << " index " << i << ": "
                        << int(b[i]) << ", from nothing " << int(a[i]);
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(SkyLightTest, BrightnessKeepsCavesFaintlyVisible) {
  EXPECT_EQ(SkyLight::BrightnessByte(SkyLight::MAX, 1), 255);
  EXPECT_EQ(SkyLight::BrightnessByte(4 * SkyLight::MAX, 4), 255);
  EXPECT_GT(SkyLight::BrightnessByte(0, 1), 0);
  for (int l = 1; l <= SkyLight::MAX; ++l)
    EXPECT_GT(SkyLight::BrightnessByte(l, 1), SkyLight::BrightnessByte(l - 1, 1)) << l;
  // An average of two cells lies between them.
  EXPECT_GT(SkyLight::BrightnessByte(15, 2), SkyLight::BrightnessByte(7, 1));
  EXPECT_LT(SkyLight::BrightnessByte(15, 2), SkyLight::BrightnessByte(8, 1));
}

}  // namespace
