// The game scene drawn through the real GL stack with and without leaving out the chunks the
// view walk finds hidden: the pictures must be the same to the pixel, above ground, below it, in
// a tunnel dug by the player and looking up a shaft, while the walk does leave chunks out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/io/window.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/temp_folder.h"
#include "world/block.h"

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

}  // namespace
