// Walking on the real game scene: the player's frame together with the streaming it causes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "bench_data_folder.h"
#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/character_controller.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "ui/joystick.h"

namespace {

// Whether anything solid stands within a step of the capsule's front, at the height of its
// body: a frame that moves less than half its step with nothing there has stalled.
bool RoomAhead(ChunkManager& manager, const CharacterController& capsule, Vec3 centre, Vec3 dir, float step) {
  const Vec3 side(dir.z, 0, -dir.x);
  const float bottom = centre.y + capsule.center.y - capsule.height * 0.5f;
  for (float up = 0.05f; up < capsule.height; up += 0.5f)
    for (float across : {-0.95f, 0.0f, 0.95f}) {
      const Vec3 probe = Vec3(centre.x, bottom + up, centre.z) + dir * (capsule.radius + step + capsule.skinWidth) +
                         side * (across * capsule.radius);
      const auto block = manager.GetBlockAtPosition(RoundToCell(probe));
      if (block && block->type && !block->type->isTransparent && !block->type->isSemiTransparent) return false;
    }
  return true;
}

}  // namespace

// Sixty seconds of game time at 60 fps from standing on the ground the player fell to, each
// frame timed on its own (the frames that cross a chunk border are the ones a player feels), at
// the view distance given (the scene's own without). Forward holds the stick forward at full speed, onto ground
// nobody has generated yet; Around goes round nine directions, 45 frames each, like a player
// looking for a place to build; Still leaves the stick alone, the frames a walk is held against.
// stalled_share counts the grounded frames on dry land with room ahead that moved less than half
// the step the stick asks; stream_* are the chunk manager's own streaming time on this thread.
enum class Motion { Still, Forward, Around };
static void RunWalk(benchmark::State& state, Motion motion, std::optional<int> viewDistance = std::nullopt) {
  constexpr float DT = 1.0f / 60;
  constexpr int FRAMES = 60 * 60;
  const Vec2 STICKS[] = {{0, 1},         {0, -1},       {1, 0}, {-1, 0}, {0.6f, 0.8f},
                         {-0.6f, -0.8f}, {0.8f, -0.6f}, {0, 1}, {0, -1}};
  std::vector<double> ms, streaming;
  ms.reserve(size_t{FRAMES} * 3);
  streaming.reserve(size_t{FRAMES} * 3);
  double walked = 0;
  int borders = 0;
  int open = 0;
  int stalled = 0;
  int waiting = 0;  // frames after which chunks were still queued to load
  for (auto _ : state) {
    state.PauseTiming();
    Log::SetEcho(false);
    StartOnEmptyDataFolder();
    auto engine = std::make_unique<Engine>();
    GameScenes::Settings settings;
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    settings.viewDistance = viewDistance;
    GameScenes::Register(*engine, settings);
    engine->LoadScene(GameScenes::GAME_SCENE);
    engine->Frame(DT);  // set-up and the start range
    SceneObject* player = engine->Find("Player");
    SceneObject* view = engine->Find("First Person Camera");
    SceneObject* body = engine->Find("Body");
    auto* capsule = player->GetComponent<CharacterController>();
    auto* walker = player->GetComponent<PlayerController>();
    auto* stick = engine->Find(Joystick::OBJECT_NAME)->GetComponent<Joystick>();
    auto* manager = engine->Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    // The player lands first and the range it lands in fills: every run starts standing, with
    // nothing waiting to load.
    for (int i = 0; i < 600 && !(capsule->IsGrounded() && manager->LoadQueue().empty()); ++i) engine->Frame(DT);
    Int3 lastChunk = manager->GetNearestChunkPosition(RoundToCell(player->Position()));
    float yaw = 0;
    int stuck = 0;
    state.ResumeTiming();
    for (int i = 0; i < FRAMES; ++i) {
      const Vec2 in = motion == Motion::Around    ? STICKS[(i / 45) % 9]
                      : motion == Motion::Forward ? Vec2(0, 1)
                                                  : Vec2(0);
      stick->input = in;
      const Vec3 before = player->Position();
      const bool standing = capsule->IsGrounded() && !walker->IsJumping() && !walker->IsInWater();
      // What the stick asks, with the view turned by yaw (x of the stick counts to the left).
      const float radians = glm::radians(yaw);
      const Vec2 local(-in.x * walker->sidewaysSpeedModifier, in.y);
      const Vec3 ask = Vec3(local.x * std::cos(radians) + local.y * std::sin(radians), 0,
                            -local.x * std::sin(radians) + local.y * std::cos(radians)) *
                       (walker->Speed() * DT);
      const auto t0 = std::chrono::steady_clock::now();
      engine->Frame(DT);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      streaming.push_back(manager->LastStreamingSeconds() * 1000.0);
      if (!manager->LoadQueue().empty()) ++waiting;
      const Vec3 after = player->Position();
      const double step = std::hypot(after.x - before.x, after.z - before.z);
      walked += step;
      const float want = glm::length(ask);
      if (want <= 0) continue;
      // Standing before the frame and still on dry land after it (no step-up started).
      if (standing && !walker->IsJumping() && !walker->IsInWater() &&
          RoomAhead(*manager, *capsule, before, ask / want, want)) {
        ++open;
        if (glm::dot(Vec3(after.x - before.x, 0, after.z - before.z), ask / want) < 0.5f * want) ++stalled;
      }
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
    engine.reset();
    state.ResumeTiming();
  }
  const double streamingMean = std::accumulate(streaming.begin(), streaming.end(), 0.0) /
                               static_cast<double>(std::max<size_t>(streaming.size(), 1));
  std::sort(ms.begin(), ms.end());
  std::sort(streaming.begin(), streaming.end());
  auto at = [](const std::vector<double>& v, double q) {
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  state.counters["p50_ms"] = at(ms, 0.5);
  state.counters["p99_ms"] = at(ms, 0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["stream_mean_ms"] = streamingMean;
  state.counters["stream_p99_ms"] = at(streaming, 0.99);
  state.counters["stream_max_ms"] = streaming.back();
  state.counters["frames_queued"] = waiting / static_cast<double>(state.iterations());
  state.counters["walked_blocks"] = walked / static_cast<double>(state.iterations());
  state.counters["borders_crossed"] = borders / static_cast<double>(state.iterations());
  state.counters["stalled_share"] = open > 0 ? stalled / static_cast<double>(open) : 0.0;
}

static void BM_WalkFrames(benchmark::State& state) { RunWalk(state, Motion::Forward); }
BENCHMARK(BM_WalkFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// Forward onto new ground, and standing still, at view distances of 4, 8 and 12 chunks.
static void BM_WalkNewGround(benchmark::State& state) {
  RunWalk(state, Motion::Forward, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_WalkNewGround)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_StandStill(benchmark::State& state) { RunWalk(state, Motion::Still, static_cast<int>(state.range(0))); }
BENCHMARK(BM_StandStill)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_WalkAround(benchmark::State& state) { RunWalk(state, Motion::Around); }
BENCHMARK(BM_WalkAround)->Unit(benchmark::kMillisecond)->Iterations(3);
