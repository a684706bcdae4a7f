// A TNT blast on the real game scene: the crater's listing, the world edit and the rebuilt
// meshes and colliders of every chunk it touches, as the frame of the explosion pays for them.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "bench_data_folder.h"
#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "player/player_controller.h"
#include "player/tnt_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "world/block.h"

// One blast on solid ground at the spawn column's surface: from Explode to the rebuilt meshes.
static void BM_Explosion(benchmark::State& state) {
  Log::SetEcho(false);
  StartOnEmptyDataFolder();
  Engine engine;
  GameScenes::Settings settings;
  settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
  GameScenes::Register(engine, settings);
  engine.LoadScene(GameScenes::GAME_SCENE);
  engine.Frame(0.02f);
  ChunkManager* manager = engine.Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
  PlayerController* player = engine.Find(PlayerController::OBJECT_NAME)->GetComponent<PlayerController>();

  // The centre: the highest solid cell of a column a little away from the player.
  Int3 centre(20, 0, 20);
  for (int y = 95; y > 0 && centre.y == 0; --y) {
    const std::optional<Block> b = manager->GetBlockAtPosition(Int3(centre.x, y, centre.z));
    if (b && b->type && !b->IsTransparent()) centre.y = y;
  }
  // The crater's cells as they were, to put back between blasts.
  std::vector<Int3> cells;
  std::vector<Block> original;
  for (const TNTBlast::Offset& o : TNTBlast::Offsets()) {
    const std::optional<Block> b = manager->GetBlockAtPosition(centre + o.offset);
    if (!b) continue;
    cells.push_back(centre + o.offset);
    original.push_back(*b);
  }
  size_t solid = 0;
  for (auto _ : state) {
    state.PauseTiming();
    manager->ModifyAndUpdateBlocks(cells, original);
    SceneObject* tnt = engine.Instantiate(player->tntTemplate, Vec3(centre), Quat(1, 0, 0, 0));
    TNTController* controller = tnt->GetComponent<TNTController>();
    controller->Launch(Vec3(0, 1, 0));
    state.ResumeTiming();
    controller->Explode();
    state.PauseTiming();
    engine.DestroyImmediate(tnt);
    while (SceneObject* effect = engine.Find("Explosion Effect")) engine.DestroyImmediate(effect);
    solid = cells.size();
    state.ResumeTiming();
  }
  state.counters["cells_with_blocks"] = static_cast<double>(solid);
}
BENCHMARK(BM_Explosion)->Unit(benchmark::kMillisecond);
