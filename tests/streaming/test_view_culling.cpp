// The game scene drawn through the real GL stack with and without leaving out the chunks the
// view walk finds hidden: the pictures must be the same to the pixel, above ground, below it, in
// a tunnel dug by the player and looking up a shaft, while the walk does leave chunks out. And
// the generated hills seen from many places: no sky shows through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/render_settings.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/io/window.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "platform/render/renderer.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/temp_folder.h"
#include "world/block.h"
#include "world/block_type.h"

namespace {

class ViewCullingTest : public ::testing::Test {
 protected:
  static constexpr int WIDTH = 320, HEIGHT = 180;

  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    WindowOptions o;
    o.width = WIDTH;
    o.height = HEIGHT;
    o.offscreen = true;
    o.vsync = false;
    window = SdlWindow::Open(o).release();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  void SetUp() override {
    if (!window) GTEST_SKIP() << "no GL context available";
    Log::SetEcho(false);
    dataDir = temp / "data";
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(dataDir);
    GameScenes::Settings settings;
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    settings.viewDistance = 5;
    GameScenes::Register(engine, settings);
    renderer = std::make_unique<GlRenderer>(engine, window->IsOpenGLES());
    engine.LoadScene(GameScenes::GAME_SCENE);
    engine.Frame(0.05f);
    manager = engine.Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    camera = Camera::Main(engine);
  }
  void TearDown() override {
    renderer.reset();
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }

  std::vector<uint8_t> Render() {
    renderer->Draw(WIDTH, HEIGHT);
    return renderer->ReadPixels(WIDTH, HEIGHT);
  }
  int TopSolid(int x, int z) {
    for (int y = 127; y > 0; --y) {
      auto b = manager->GetBlockAtPosition(Int3(x, y, z));
      if (b && !b->IsTransparent()) return y;
    }
    return 0;
  }
  void Dig(Int3 from, Int3 to) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int x = from.x; x <= to.x; ++x)
      for (int y = from.y; y <= to.y; ++y)
        for (int z = from.z; z <= to.z; ++z) {
          cells.emplace_back(x, y, z);
          blocks.emplace_back("Air");
        }
    manager->ModifyAndUpdateBlocks(cells, blocks);
  }

  static inline Window* window = nullptr;
  TempFolder temp{"culling"};
  std::filesystem::path dataDir;
  Engine engine;
  std::unique_ptr<Renderer> renderer;
  ChunkManager* manager = nullptr;
  Camera* camera = nullptr;
};

TEST_F(ViewCullingTest, LeavingOutHiddenChunksChangesNoPixel) {
  ASSERT_NE(camera, nullptr);
  const int g = TopSolid(8, 8);
  ASSERT_GT(g, 40);
  // A tunnel 30 below the ground running along +x, and at its far end a shaft up to the sky.
  Dig(Int3(-6, g - 32, 8), Int3(40, g - 30, 9));
  Dig(Int3(36, g - 30, 8), Int3(37, g + 2, 9));

  struct View {
    const char* name;
    Vec3 eye;
    Vec3 euler;  // pitch (down), yaw, roll in degrees
  };
  const float top = static_cast<float>(g);
  const View views[] = {
      {"standing, looking at the horizon", Vec3(8.5f, top + 2.1f, 8.5f), Vec3(0, 0, 0)},
      {"standing, looking down the slope", Vec3(8.5f, top + 2.1f, 8.5f), Vec3(30, 135, 0)},
      {"high above, looking down", Vec3(8.5f, top + 30, 8.5f), Vec3(55, 45, 0)},
      {"straight down over a chunk corner", Vec3(0.5f, top + 20, 0.5f), Vec3(89, 0, 0)},
      {"on a chunk border", Vec3(0.5f, top + 3, 8.5f), Vec3(20, 90, 0)},
      {"in the tunnel, looking along it to the shaft", Vec3(-4, top - 30.4f, 8.5f), Vec3(0, 90, 0)},
      {"in the tunnel, the shaft behind", Vec3(30, top - 30.4f, 8.5f), Vec3(5, -90, 0)},
      {"at the foot of the shaft, looking up", Vec3(36.5f, top - 30.4f, 8.5f), Vec3(-80, 30, 0)},
      {"inside the rock", Vec3(8.5f, top - 5, 3.5f), Vec3(10, 0, 0)},
      // Where the hills hide the land behind them.
      {"at eye height, looking across the hills", Vec3(8.5f, top + 1.6f, 8.5f), Vec3(0, 200, 0)},
      {"at eye height, the other way", Vec3(8.5f, top + 1.6f, 8.5f), Vec3(-3, 20, 0)},
      {"low on a chunk border, looking along it", Vec3(16.5f, top + 1.2f, 0.5f), Vec3(2, 0, 0)},
  };
  int occludedAbove = 0, occludedFacingAway = 0, drawnFacingAway = 0;
  for (const View& v : views) {
    camera->Object().SetPosition(v.eye);
    camera->Object().SetEulerAngles(v.euler);
    manager->occlusionCulling = true;
    const std::vector<uint8_t> culled = Render();
    const int occluded = renderer->LastFrame().occluded, drawn = renderer->LastFrame().visible;
    manager->occlusionCulling = false;
    const std::vector<uint8_t> all = Render();
    EXPECT_EQ(renderer->LastFrame().occluded, 0) << v.name;
    ASSERT_EQ(culled.size(), all.size());
    size_t differing = 0;
    for (size_t i = 0; i < culled.size(); i += 4)
      differing += culled[i] != all[i] || culled[i + 1] != all[i + 1] || culled[i + 2] != all[i + 2];
    EXPECT_EQ(differing, 0u) << v.name << " (" << occluded << " renderers left out)";
    if (std::string(v.name).find("shaft behind") != std::string::npos) {
      occludedFacingAway = occluded;
      drawnFacingAway = drawn;
    } else if (v.eye.y > top) {
      occludedAbove += occluded;
    }
  }
  // The walk does its work: in a tunnel facing away from its only opening, almost everything in
  // the view lies hidden; above ground, some hillside does.
  EXPECT_GT(occludedFacingAway, 4 * drawnFacingAway);
  EXPECT_GT(occludedAbove, 0);
}

// Looks at the hills around the start from a hundred places, at every field of view the player
// can choose, with a sky of a colour the world never shows (no fog, no painted sky, plants left
// out). Every pixel of that colour whose ray, and rays a third of a pixel off it each way, meet
// an opaque block of the loaded world is the sky showing through a crack between faces. The
// hills' edges are where joined faces meet single ones at every angle: the tops of ledges seen
// from a little above show only a sliver of themselves, and a crack along their edge is not
// covered unless the joined faces' corners are pushed far enough for that slant.
TEST_F(ViewCullingTest, NoSkyShowsThroughTheHills) {
  ASSERT_NE(camera, nullptr);
  constexpr int W = 640, H = 360;
  window->SetSize(W, H);
  RenderSettings& rs = engine.Render();
  rs.fog = false;
  rs.sky.enabled = false;
  camera->backgroundColor = Rgba{1, 0, 1, 1};
  camera->farClipPlane = 2000;
  for (MeshRenderer* r : engine.Renderables().MeshRenderers())
    if (r->material && r->material->renderMode == RenderMode::Cutout) r->material->alphaCutoff = 2;
  const auto isSky = [](const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * W + static_cast<size_t>(x)) * 4];
    return p[0] > 235 && p[1] < 20 && p[2] > 235;
  };
  // The distance along the ray through a screen point to the first opaque block, or nothing
  // when the ray leaves the loaded world first or meets water (drawn see-through) or leaves.
  const auto opaqueAlong = [&](Vec2 pixel) -> std::optional<float> {
    const Ray ray = camera->ScreenPointToRay(pixel, Vec2(W, H));
    const Vec3 o = ray.origin + Vec3(0.5f), d = ray.direction;  // cells centred on whole numbers
    Int3 cell(static_cast<int>(std::floor(o.x)), static_cast<int>(std::floor(o.y)), static_cast<int>(std::floor(o.z)));
    Vec3 next, step;
    for (int k = 0; k < 3; ++k) {
      step[k] = d[k] != 0 ? std::abs(1 / d[k]) : 1e30f;
      next[k] = d[k] != 0 ? (d[k] > 0 ? std::floor(o[k]) + 1 - o[k] : o[k] - std::floor(o[k])) * step[k] : 1e30f;
    }
    for (float t = 0; t < 400;) {
      const std::optional<Block> b = manager->GetBlockAtPosition(cell);
      if (!b && !manager->FindChunk(manager->GetNearestChunkPosition(cell))) return std::nullopt;
      if (b && b->type && (b->type->name == "Water" || b->type->isSemiTransparent)) return std::nullopt;
      if (b && !b->IsTransparent()) return t;
      const int k = next.x < next.y ? (next.x < next.z ? 0 : 2) : (next.y < next.z ? 1 : 2);
      t = next[k];
      next[k] += step[k];
      cell[k] += d[k] > 0 ? 1 : -1;
    }
    return std::nullopt;
  };
  // A fixed sequence of places, the same on every machine.
  uint32_t state = 12345;
  const auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  int cracks = 0;
  std::string where;
  for (int v = 0; v < 100; ++v) {
    const float x = 8.5f + (uniform() * 2 - 1) * 40, z = 8.5f + (uniform() * 2 - 1) * 40;
    const bool low = uniform() < 0.6f;
    const float above = low ? 1.6f + uniform() * 3 : 5 + uniform() * 40;
    const Vec3 eye(
        x,
        static_cast<float>(TopSolid(static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(z + 0.5f)))) +
            0.5f + above,
        z);
    camera->fieldOfView = 50 + uniform() * 60;
    camera->Object().SetPosition(eye);
    camera->Object().SetEulerAngles(Vec3(-5 + uniform() * 50, uniform() * 360, 0));
    renderer->Draw(W, H);
    const std::vector<uint8_t> px = renderer->ReadPixels(W, H);
    for (int y = 1; y + 1 < H; ++y)
      for (int x0 = 1; x0 + 1 < W; ++x0) {
        // A crack is a line of a pixel or so across: the world on both sides of it.
        if (!isSky(px, x0, y) ||
            ((isSky(px, x0 - 1, y) || isSky(px, x0 + 1, y)) && (isSky(px, x0, y - 1) || isSky(px, x0, y + 1))))
          continue;
        bool covered = true;
        for (const Vec2 off : {Vec2(0), Vec2(-0.3f, -0.3f), Vec2(0.3f, -0.3f), Vec2(-0.3f, 0.3f), Vec2(0.3f, 0.3f)})
          covered = covered && opaqueAlong(Vec2(static_cast<float>(x0) + 0.5f, static_cast<float>(y) + 0.5f) + off);
        if (!covered) continue;
        ++cracks;
        if (cracks <= 5)
          where += " view " + std::to_string(v) + " at (" + std::to_string(x0) + ", " + std::to_string(y) + ");";
      }
  }
  EXPECT_EQ(cracks, 0) << "sky pixels inside the hills:" << where;
  window->SetSize(WIDTH, HEIGHT);
}

}  // namespace
