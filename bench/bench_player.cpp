// Walking on the real game scene: the player's frame together with the streaming it causes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <filesystem>
#include <vector>

#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"

// Sixty seconds of game time at 60 fps with the stick held forward at full speed: about 600
// blocks of walking, across many chunk borders. Each frame is timed on its own, since the
// frames that cross a border are the ones a player feels.
static void BM_WalkFrames(benchmark::State& state) {
  constexpr float DT = 1.0f / 60;
  constexpr int FRAMES = 60 * 60;
  std::vector<double> ms;
  ms.reserve(FRAMES);
  double walked = 0;
  int borders = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Log::SetEcho(false);
    const auto folder = std::filesystem::temp_directory_path() / "blockgame-bench-walk";
    std::filesystem::remove_all(folder);
    DataFiles::SetFolder(folder);
    auto engine = std::make_unique<Engine>();
    GameScenes::Settings settings;
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    GameScenes::Register(*engine, settings);
    engine->LoadScene(GameScenes::GAME_SCENE);
    engine->Frame(DT);  // set-up and the start range
    SceneObject* player = engine->Find("Player");
    SceneObject* view = engine->Find("First Person Camera");
    SceneObject* body = engine->Find("Body");
    engine->Input().InjectKey("W", true);
    auto* manager = engine->Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    Int3 lastChunk = manager->GetNearestChunkPosition(RoundToCell(player->Position()));
    float yaw = 0;
    int stuck = 0;
    state.ResumeTiming();
    for (int i = 0; i < FRAMES; ++i) {
      const Vec3 before = player->Position();
      const auto t0 = std::chrono::steady_clock::now();
      engine->Frame(DT);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      const Vec3 after = player->Position();
      const double step = std::hypot(after.x - before.x, after.z - before.z);
      walked += step;
      const Int3 chunk = manager->GetNearestChunkPosition(RoundToCell(after));
      if (chunk != lastChunk) ++borders;
      lastChunk = chunk;
      // A cliff higher than a step-up stops the walk; turn away from it like a player would.
      stuck = step < 0.05 ? stuck + 1 : 0;
      if (stuck > 10) {
        yaw += 90;
        view->SetEulerAngles(Vec3(0, yaw, 0));
        body->SetEulerAngles(Vec3(0, yaw, 0));
        stuck = 0;
      }
    }
    state.PauseTiming();
    SaveManager::CloseWorld();
    engine.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["walked_blocks"] = walked / static_cast<double>(state.iterations());
  state.counters["borders_crossed"] = borders / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WalkFrames)->Unit(benchmark::kMillisecond)->Iterations(3);
