// Chunk streaming, edits and block-update passes on the real game scene.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_data_folder.h"
#include "meshing/chunk_connectivity.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"

namespace {

struct GameScene {
  Engine engine;
  ChunkManager* manager = nullptr;
  explicit GameScene(bool start = true, std::optional<int> viewDistance = std::nullopt) {
    Log::SetEcho(false);
    StartOnEmptyDataFolder();
    GameScenes::Settings settings;
    settings.spawn = Vec3(8.5f, 80.0f, 8.5f);
    settings.viewDistance = viewDistance;
    GameScenes::Register(engine, settings);
    engine.LoadScene(GameScenes::GAME_SCENE);
    manager = engine.Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    if (start) engine.Frame(0.02f);
  }
};

}  // namespace

namespace {

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Set-up figures per iteration, in milliseconds: the real time until the start range is
// generated, lit, meshed and has its colliders (what the player waits for), this thread's CPU
// time in it, and that of every thread of the process (the workers beside it).
struct StartFigures {
  double wall = 0, main = 0, all = 0;
  void Time(ChunkManager& manager) {
    const double w0 = CpuSeconds(CLOCK_MONOTONIC), m0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID),
                 a0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    manager.Initialize();
    wall += CpuSeconds(CLOCK_MONOTONIC) - w0;
    main += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
    all += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - a0;
  }
  void Report(benchmark::State& state) const {
    const auto perIteration = [](double seconds) {
      return benchmark::Counter(seconds * 1000.0, benchmark::Counter::kAvgIterations);
    };
    state.counters["wall_ms"] = perIteration(wall);
    state.counters["main_cpu_ms"] = perIteration(main);
    state.counters["all_cpu_ms"] = perIteration(all);
  }
};

}  // namespace

// The manager's set-up: 176 chunks generated, lit, meshed and given colliders (the player's
// band of three layers, 139 chunks, and the layer below down to the lowest channel floors). The
// workers build beside this thread: Time is the real time the set-up takes, CPU this thread's
// share of the work (also in the counters, with every thread's).
static void BM_StartRange(benchmark::State& state) {
  std::unique_ptr<GameScene> scene;
  StartFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();  // the previous scene goes while the clock stands
    scene = std::make_unique<GameScene>(false);
    state.ResumeTiming();
    figures.Time(*scene->manager);
    benchmark::DoNotOptimize(scene->manager->LoadedChunkCount());
  }
  scene.reset();  // the loop has stopped the clock
  figures.Report(state);
}
BENCHMARK(BM_StartRange)->Unit(benchmark::kMillisecond)->Iterations(20);

// The start range at a view distance of 8 chunks (768 chunks).
static void BM_StartRangeView8(benchmark::State& state) {
  std::unique_ptr<GameScene> scene;
  StartFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();
    scene = std::make_unique<GameScene>(false);
    scene->manager->SetViewDistance(8);
    state.ResumeTiming();
    figures.Time(*scene->manager);
    benchmark::DoNotOptimize(scene->manager->LoadedChunkCount());
  }
  scene.reset();
  figures.Report(state);
}
BENCHMARK(BM_StartRangeView8)->Unit(benchmark::kMillisecond)->Iterations(5);

// A player-level edit of a cell on a chunk corner: saved, written, up to four chunks rebuilt
// with their colliders.
static void BM_EditCorner(benchmark::State& state) {
  GameScene scene;
  // The corner of chunk (1, 65, 1) at its top: x, y, z all on faces.
  // A solid cell on a chunk corner (chunk faces lie at cells 16 and 17 mod 16 of the grid).
  Int3 corner(0);
  std::optional<Block> before;
  for (int y : {80, 65, 64, 49}) {
    for (int x : {16, 17, 32, 33})
      for (int z : {16, 17, 32, 33}) {
        auto b = scene.manager->GetBlockAtPosition(Int3(x, y, z));
        if (!before && b && !b->IsTransparent()) {
          before = b;
          corner = Int3(x, y, z);
        }
      }
  }
  if (!before) {
    state.SkipWithError("the corner cell is not solid for this seed");
    return;
  }
  const Block original = *before;
  bool broken = false;
  size_t changed = 0;
  for (auto _ : state) {
    changed += scene.manager->ModifyAndUpdateBlock(corner, broken ? original : Block("Air")) ? 1 : 0;
    broken = !broken;
  }
  state.counters["changed_fraction"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditCorner)->Unit(benchmark::kMicrosecond);

// One update pass of a spreading flood of about 500 water cells on a stone floor.
static void BM_WaterPass(benchmark::State& state) {
  std::unique_ptr<GameScene> holder;
  for (auto _ : state) {
    state.PauseTiming();
    holder.reset();
    holder = std::make_unique<GameScene>();
    GameScene& scene = *holder;
    std::vector<Int3> floor;
    std::vector<Block> stone;
    for (int x = -30; x < 30; ++x)
      for (int z = -30; z < 30; ++z) {
        floor.push_back(Int3(x, 88, z));
        stone.push_back(Block("Stone"));
      }
    scene.manager->ModifyAndUpdateBlocks(floor, stone);
    for (int i = 0; i < 4; ++i) scene.engine.Frame(0.1f);
    // A 22 x 23 sheet of water (506 cells) poured at once: every cell and its neighbours wait.
    std::vector<Int3> sheet;
    std::vector<Block> water;
    for (int x = -11; x < 11; ++x)
      for (int z = -11; z < 12; ++z) {
        sheet.push_back(Int3(x, 89, z));
        water.push_back(Block("Water"));
      }
    const size_t start = scene.manager->UpdatePassCount();
    scene.manager->ModifyAndUpdateBlocks(sheet, water);
    state.counters["waiting_cells"] = static_cast<double>(scene.manager->BlocksToUpdate().size());
    state.ResumeTiming();
    // The measured pass: every waiting cell reacts, touched chunks rebuild.
    while (scene.manager->UpdatePassCount() < start + 1) scene.engine.Frame(0.1f);
  }
  holder.reset();
}
BENCHMARK(BM_WaterPass)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// Per-frame figures of a streaming run, in milliseconds: the manager's own streaming work and
// the whole headless frame (which also pays for the end-of-frame destruction of unloaded chunks).
struct FrameFigures {
  std::vector<double> streaming, frame;
  void Report(benchmark::State& state) {
    auto at = [](std::vector<double> v, double q) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    state.counters["frames"] = static_cast<double>(streaming.size());
    state.counters["stream_max_ms"] = at(streaming, 1.0);
    state.counters["stream_p99_ms"] = at(streaming, 0.99);
    state.counters["frame_max_ms"] = at(frame, 1.0);
    state.counters["frame_p99_ms"] = at(frame, 0.99);
  }
};

// Frames of 1/60 s until the queues are empty, each one's times recorded.
void RunUntilStreamed(GameScene& scene, FrameFigures& figures) {
  for (int i = 0; i < 10000 && !(scene.manager->LoadQueue().empty() && scene.manager->UnloadQueue().empty()); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    scene.engine.Frame(1.0f / 60.0f);
    const auto t1 = std::chrono::steady_clock::now();
    figures.frame.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    figures.streaming.push_back(scene.manager->LastStreamingSeconds() * 1000.0);
  }
  scene.engine.Frame(1.0f / 60.0f);  // the last unloads' objects go
}

}  // namespace

// The player raises the view distance from 2 to the argument in game: the range fills frame by
// frame within the streaming budget (0.02 s per frame). Time: the whole fill.
static void BM_StreamingFill(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  std::unique_ptr<GameScene> scene;
  FrameFigures figures;
  size_t chunks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();
    scene = std::make_unique<GameScene>(true, 2);
    state.ResumeTiming();
    scene->manager->SetViewDistance(view);
    RunUntilStreamed(*scene, figures);
    chunks += scene->manager->LoadedChunkCount();
  }
  scene.reset();
  figures.Report(state);
  state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamingFill)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2);

// At the argument's view distance the player walks: four chunks along x, one border a frame
// for the first, then the range catches up; then the view drops to 2 and the far chunks go.
static void BM_StreamingWalk(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  std::unique_ptr<GameScene> scene;
  FrameFigures figures;
  double planMax = 0;  // planning the range anew at a border, in the player's movement step
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();
    scene = std::make_unique<GameScene>(true, view);
    SceneObject* player = scene->engine.Find("Player");
    state.ResumeTiming();
    for (int step = 1; step <= 4; ++step) {
      player->SetPosition(Vec3(8.5f + 16.0f * static_cast<float>(step), 80.0f, 8.5f));
      const auto t0 = std::chrono::steady_clock::now();
      scene->manager->UpdateLoadedChunks();
      planMax =
          std::max(planMax, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      RunUntilStreamed(*scene, figures);
    }
    scene->manager->SetViewDistance(2);
    RunUntilStreamed(*scene, figures);
  }
  scene.reset();
  figures.Report(state);
  state.counters["plan_max_ms"] = planMax;
}
BENCHMARK(BM_StreamingWalk)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2);

// The view walk on the main thread before each frame is drawn, at view N: the grid set up from
// the loaded chunks, the walk from the eye (on the spawn's ground, looking along +z), the
// renderers marked. Counters: chunks in memory, chunks left out.
static void BM_ViewWalk(benchmark::State& state) {
  GameScene scene(true, static_cast<int>(state.range(0)));
  const Vec3 eye(8.5f, 80.0f, 8.5f);
  const Mat4 viewProj = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 1000.0f) *
                        glm::lookAt(eye, eye + Vec3(0, -0.2f, 1), Vec3(0, 1, 0));
  for (auto _ : state) scene.manager->CullView(eye, viewProj);
  state.counters["chunks"] = static_cast<double>(scene.manager->LoadedChunkCount());
  state.counters["occluded"] = static_cast<double>(scene.manager->OccludedChunkCount());
}
BENCHMARK(BM_ViewWalk)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

// Finding the face links of every chunk of the view-8 range, as each meshing does; per chunk.
static void BM_FaceLinks(benchmark::State& state) {
  GameScene scene(true, 8);
  std::vector<const WorldChunk*> chunks;
  for (const Int3& id : scene.manager->PlannedChunkPositions(Int3(1, 65, 1)))
    if (const WorldChunk* c = scene.manager->FindChunk(id)) chunks.push_back(c);
  for (auto _ : state)
    for (const WorldChunk* c : chunks) benchmark::DoNotOptimize(FindFaceLinks(*c));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * chunks.size()));
}
BENCHMARK(BM_FaceLinks)->Unit(benchmark::kMillisecond);
