// Sky light: lighting a chunk as it comes into memory, and relighting after an edit.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {

constexpr int32_t SEED = 1234;

// Chunks of 16 on the game's grid (corners at 1 mod 16), found as the manager finds them.
struct LightGrid : ChunkManagerInterface {
  Engine engine;
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
  std::shared_ptr<TerrainSampler> terrain = std::make_shared<TerrainSampler>(world, SEED);
  SkyLighter lighter{*this, terrain, Int3(16), Int3(1)};
  std::unordered_map<Int3, WorldChunk*, Int3Hash> chunks;
  WorldChunk* GetNearestChunk(Int3 p) override {
    auto it = chunks.find(Int3(glm::floor((Vec3(p) - 1.0f) / 16.0f)) * 16 + 1);
    return it == chunks.end() ? nullptr : it->second;
  }
  WorldChunk* Add(Int3 corner) {
    auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    c->terrain = terrain;
    c->Initialize(corner, Int3(16), SEED);
    chunks[corner] = c;
    return c;
  }
};

// One fresh chunk lit with nothing else in memory: the columns above it and the cells around it
// come from the generator. arg 0: the surface chunk of the start range; arg 1: the same under a
// saved stone roof in the (unloaded) chunk above, so that its whole air space is flood-filled.
void BM_SkyLight(benchmark::State& state) {
  LightGrid g;
  const Int3 corner(1, 65, 1);
  if (state.range(0) == 1)
    for (int x = 4; x < 14; ++x)
      for (int z = 4; z < 14; ++z) g.world->modifiedBlocks.Set(Int3(x, 90, z), "Stone");
  WorldChunk* c = g.Add(corner);
  ChunkSet changed;
  for (auto _ : state) {
    c->skyLight.clear();
    g.lighter.LightChunk(*c, changed);
    benchmark::DoNotOptimize(c->skyLight.data());
  }
  int shaded = 0;
  for (uint8_t l : c->skyLight) shaded += l > 0 && l < SkyLight::MAX;
  state.counters["shaded_cells"] = shaded;
}
BENCHMARK(BM_SkyLight)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The relight part of an edit on a chunk corner with all 26 chunks around it in memory: a
// block taken out of the surface and put back, in turn (BM_EditCorner times the whole edit).
void BM_RelightCorner(benchmark::State& state) {
  LightGrid g;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) g.Add(Int3(1, 65, 1) + Int3(x, y, z) * 16);
  ChunkSet changed;
  for (auto& [id, c] : g.chunks) g.lighter.LightChunk(*c, changed);
  // The top solid cell of the column on the chunks' shared corner.
  const int top = g.lighter.SkyFloor(17, 17, 0) - 1;
  const Int3 cell(17, top, 17);
  WorldChunk* c = g.GetNearestChunk(cell);
  const Block original = *c->GetBlockAtPosition(cell);
  bool broken = false;
  size_t relit = 0;
  for (auto _ : state) {
    ChunkSet touched;
    c->ModifyBlocks({cell}, {broken ? original : Block("Air")}, touched);
    changed.clear();
    g.lighter.Relight({cell}, changed);
    relit += changed.size();
    broken = !broken;
  }
  state.counters["chunks_relit"] = static_cast<double>(relit) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RelightCorner)->Unit(benchmark::kMicrosecond);

}  // namespace
