// Falling blocks: the per-step cost of many blocks in flight, and making one.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "entities/block_entity.h"
#include "entities/block_entity_template.h"
#include "entities/entity_manager.h"
#include "platform/core/engine.h"
#include "platform/render/texture.h"
#include "world/world_chunk.h"

namespace {

constexpr int32_t SEED = 1234;

// One empty sky chunk that every probe reads, as the chunk manager's lookup would.
class SkyChunks : public ChunkManagerInterface {
 public:
  WorldChunk* chunk = nullptr;
  WorldChunk* GetNearestChunk(Int3) override { return chunk; }
  std::optional<Block> GetBlockAtPosition(Int3 p) override {
    return chunk && chunk->LocalPositionIsInRange(chunk->WorldToLocalPosition(p)) ? chunk->GetBlockAtPosition(p)
                                                                                  : std::nullopt;
  }
};

struct Scene {
  Engine engine;
  SkyChunks chunks;
  EntityManager* manager = nullptr;
  const BlockType* sand = BlockType::GetBlockType("Sand");

  Scene() {
    chunks.chunk = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    chunks.chunk->Initialize(Int3(0, 240, 0), Int3(16), SEED);
    manager = engine.CreateObject("Entity Manager")->AddComponent<EntityManager>();
    manager->chunkManager = &chunks;
    manager->blockEntityTemplate = MakeBlockEntityTemplate();
    manager->blockMaterial = std::make_shared<Material>("Chunk Opaque");
    manager->blockMaterial->mainTexture = LoadBlockAtlas();
  }
  size_t Falling() const { return manager->Object().Children().size(); }
};

// One frame with one physics step while `range(0)` blocks fall.
void BM_FallingBlocksStep(benchmark::State& state) {
  Scene scene;
  const auto count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (scene.Falling() < count) {
      state.PauseTiming();
      for (size_t i = scene.Falling(); i < count; ++i)
        scene.manager->CreateBlockEntity(Int3(static_cast<int>(i % 16), 250, static_cast<int>(i / 16 % 16)),
                                         scene.sand);
      scene.engine.Frame(0.02f);  // their first frame runs their set-up
      state.ResumeTiming();
    }
    scene.engine.Frame(0.02f);
  }
  state.counters["blocks"] = static_cast<double>(count);
}
BENCHMARK(BM_FallingBlocksStep)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// CreateBlockEntity: the template copy, six private face meshes and the body.
void BM_CreateBlockEntity(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.manager->CreateBlockEntity(Int3(3, 250, 3), scene.sand);
    state.PauseTiming();
    for (SceneObject* o : std::vector<SceneObject*>(scene.manager->Object().Children()))
      scene.engine.DestroyImmediate(o);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateBlockEntity)->Unit(benchmark::kMicrosecond);

}  // namespace
