// Two games in one process: each engine opens its own world, and nothing of one
// (saved blocks, edits waiting for the file, random draws, the look finger, the
// title screen) reaches the other.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/must.h"
#include "support/temp_folder.h"
#include "ui/joystick.h"
#include "world/block.h"

namespace {

constexpr const char* WORLD_A = "0a0a0a0a-0000-4000-8000-00000000000a";
constexpr const char* WORLD_B = "0b0b0b0b-0000-4000-8000-00000000000b";
constexpr float DT = 1.0f / 60;

// One game: its own engine on the game scene of its own world.
struct Game {
  explicit Game(const char* worldId) { Register(worldId); }
  // The game scene from now on opens this world.
  void Register(const char* worldId) {
    GameScenes::Settings settings;
    settings.seed = 1234;
    settings.worldId = worldId;
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    settings.randomSeed = 99;  // both sequences start alike: any difference comes from sharing
    GameScenes::Register(engine, settings);
  }
  void Open() {
    engine.LoadScene(GameScenes::GAME_SCENE);
    engine.Frame(DT);
  }
  ChunkManager& Manager() const {
    return Must(Must(engine.Find(ChunkManager::OBJECT_NAME)).GetComponent<ChunkManager>());
  }
  PlayerController& Player() const { return Must(Must(engine.Find("Player")).GetComponent<PlayerController>()); }
  Joystick& Stick() const { return Must(Must(engine.Find(Joystick::OBJECT_NAME)).GetComponent<Joystick>()); }
  SaveManager& Saves() const { return Must(engine.FindComponent<SaveManager>()); }
  std::string NameAt(Int3 p) const {
    const auto b = Manager().GetBlockAtPosition(p);
    return b && b->type ? b->type->name : "";
  }

  Engine engine;
};

class TwoGamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    Audio::UseSilentOutput();
  }
  void SetUp() override {
    Log::SetEcho(false);
    DataFiles::SetFolder(temp.Path());
  }
  void TearDown() override {
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }
  std::string Read(const char* file) const {
    std::ifstream in(temp / file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const char* file, const std::string& text) const { std::ofstream(temp / file, std::ios::binary) << text; }
  static void FramesOfBoth(Game& a, Game& b, int n) {
    for (int i = 0; i < n; ++i) {
      a.engine.Frame(DT);
      b.engine.Frame(DT);
    }
  }

  TempFolder temp{"two-games"};
};

}  // namespace

TEST_F(TwoGamesTest, EachEngineKeepsItsOwnWorld) {
  // Underground in the start range: only A's file changes the cell.
  const Int3 saved(8, 60, 8);
  Write((std::string("world-") + WORLD_A + ".dat").c_str(), "8,60,8,m\n");
  Game a(WORLD_A), b(WORLD_B);
  a.Open();
  b.Open();
  FramesOfBoth(a, b, 30);

  EXPECT_EQ(a.NameAt(saved), "Plank") << "A's saved block";
  EXPECT_NE(b.NameAt(saved), "Plank") << "B's terrain knows nothing of A's file";
  EXPECT_EQ(a.Saves().modifiedBlocks().Size(), 1u);
  EXPECT_TRUE(b.Saves().modifiedBlocks().Empty());
  // The same seed and sequence start, stepped in turns: each world drew from its own sequence
  // (it moved on), and the same draws, so neither took the other's.
  EXPECT_NE(a.Manager().world->random.GetState(), Random(99).GetState());
  EXPECT_EQ(a.Manager().world->random.GetState(), b.Manager().world->random.GetState());
  for (const Int3 p : {saved + Int3(0, 16, 0), saved + Int3(16, 0, 0), saved - Int3(16, 0, 16)}) {
    const WorldChunk* chunkA = a.Manager().GetNearestChunk(p);
    const WorldChunk* chunkB = b.Manager().GetNearestChunk(p);
    ASSERT_TRUE(chunkA && chunkB);
    EXPECT_EQ(chunkA->Cells(), chunkB->Cells()) << "the same ores and plants away from A's saved block";
  }
  EXPECT_EQ(a.Player().world, a.Manager().world) << "the player and the terrain share A's world";
  EXPECT_NE(a.Manager().world, b.Manager().world);

  // An edit in B goes to B's file only.
  b.Manager().ModifyAndUpdateBlocks({Int3(9, 60, 9)}, {Block("Cobblestone")});
  FramesOfBoth(a, b, 2);
  EXPECT_EQ(Read((std::string("world-") + WORLD_B + ".dat").c_str()), "9,60,9,c\n");
  EXPECT_EQ(Read((std::string("world-") + WORLD_A + ".dat").c_str()), "8,60,8,m\n");
  EXPECT_NE(a.NameAt(Int3(9, 60, 9)), "Cobblestone");

  // A finger held on A's look area is A's alone.
  a.Stick().LookDown({0, Vec2(640, 400), Vec2(640, 400), Vec2(0)});
  FramesOfBoth(a, b, 6);
  EXPECT_TRUE(a.Player().Touch().lookFingerDown);
  EXPECT_GT(a.Player().Touch().holdCup, 0.05f);
  EXPECT_FALSE(b.Player().Touch().lookFingerDown);
  EXPECT_EQ(b.Player().Touch().holdCup, 0.0f);
}

// The spawn is found on the generated ground before the world's file is read. A second world
// opened by the same engine finds it on its own ground too, not on the last world's edits.
TEST_F(TwoGamesTest, AWorldOpenedAfterAnotherSpawnsOnItsOwnGround) {
  Game fresh(WORLD_B);
  fresh.Open();
  const float ground = fresh.Player().Object().Position().y;
  // A pillar top over the spawn column (8, 8) in A's file.
  Write((std::string("world-") + WORLD_A + ".dat").c_str(), "8,110,8,q\n");
  Game game(WORLD_A);
  game.Open();
  game.Register(WORLD_B);
  game.Open();
  EXPECT_FLOAT_EQ(game.Player().Object().Position().y, ground);
}

// A refused world file leaves its edits unread: the saved place may be a tunnel that only they
// dug. The player is put on the ground of its column at once instead of falling through it.
TEST_F(TwoGamesTest, AWorldWhoseFileIsRefusedPutsThePlayerOnTheSurface) {
  Game fresh(WORLD_B);
  fresh.Open();
  const float ground = fresh.Player().Object().Position().y;  // standing on the spawn column (8, 8)

  struct Case {
    const char* label;
    bool refused;
    float expectedY;  // NaN: on the ground
  };
  const Case cases[] = {{"readable: the saved place stands", false, 40.5f}, {"refused", true, NAN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path worldFile = temp / (std::string("world-") + WORLD_A + ".dat");
    std::filesystem::remove_all(worldFile);
    if (c.refused)
      std::filesystem::create_directory(worldFile);  // not a file: it cannot be read
    else
      Write((std::string("world-") + WORLD_A + ".dat").c_str(), "8,40,8,a\n8,41,8,a\n");        // a dug pocket
    Write((std::string("player-") + WORLD_A + ".dat").c_str(), "8.5,40.5,8.5\n14,14,14,14\n");  // deep in stone
    Game game(WORLD_A);
    game.Open();
    EXPECT_EQ(game.Saves().SaveProblem().empty(), !c.refused);
    const Vec3 start = game.Player().Object().Position();
    EXPECT_NEAR(start.x, 8.5f, 1.0f);  // its own column (the capsule settles in the first frame)
    EXPECT_NEAR(start.z, 8.5f, 1.0f);
    if (std::isnan(c.expectedY)) {
      EXPECT_NEAR(start.y, ground, 1.0f);
      for (int i = 0; i < 60; ++i) game.engine.Frame(DT);
      EXPECT_NEAR(game.Player().Object().Position().y, ground, 1.0f) << "still standing a second later";
    } else {
      EXPECT_NEAR(start.y, c.expectedY, 0.5f);
    }
  }
}

TEST_F(TwoGamesTest, EachEngineHasItsOwnTitleController) {
  Game a(WORLD_A), b(WORLD_B);
  a.engine.LoadScene(GameScenes::TITLE_SCENE);
  b.engine.LoadScene(GameScenes::TITLE_SCENE);
  TitleController* titleA = TitleController::Instance(a.engine);
  TitleController* titleB = TitleController::Instance(b.engine);
  ASSERT_NE(titleA, nullptr);
  ASSERT_NE(titleB, nullptr);
  EXPECT_NE(titleA, titleB);
  // A second title scene in A keeps A's controller and leaves B's alone.
  a.engine.LoadScene(GameScenes::TITLE_SCENE);
  a.engine.Frame(DT);
  EXPECT_EQ(TitleController::Instance(a.engine), titleA);
  EXPECT_EQ(TitleController::Instance(b.engine), titleB);
}
