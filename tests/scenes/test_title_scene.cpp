// The title scene as the game builds it, and the way from it into a world and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "support/must.h"
#include "support/temp_folder.h"
#include "platform/io/resources.h"
#include "platform/ui/ui_text_mesh.h"
#include "platform/ui/ui_widget.h"
#include "scenes/game_scenes.h"
#include "scenes/title_scene.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"

namespace {

class TitleSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    Audio::UseSilentOutput();
  }
  void SetUp() override {
    Log::SetEcho(false);
    dir = temp.Path();
    DataFiles::SetFolder(dir);
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    GameScenes::Register(engine, settings);
  }
  void TearDown() override {
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }
  TitleController* Title() const {
    SceneObject* o = engine.Find(TitleController::OBJECT_NAME);
    return o ? o->GetComponent<TitleController>() : nullptr;
  }
  // Frames of a tenth of a second until the scene is active (at most `limit` of them).
  bool RunUntilScene(const char* scene, int limit = 20) {
    for (int i = 0; i < limit; ++i) {
      if (engine.ActiveScene() == scene) return true;
      engine.Frame(0.1f);
    }
    return engine.ActiveScene() == scene;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
  }

  TempFolder temp{"titlescene"};
  std::filesystem::path dir;
  GameScenes::Settings settings;
  Engine engine;
};

}  // namespace

TEST_F(TitleSceneTest, HoldsTheNamedObjectsAndKeepsOneControllerWhenLoadedAgain) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  for (const char* name : {TitleController::OBJECT_NAME, TitleController::SPACER_NAME,
                           TitleController::NEW_WORLD_BUTTON_NAME, TitleController::WORLD_LIST_ITEM_NAME,
                           TitleController::WORLD_SELECT_NAME, TitleController::LOADING_SCREEN_NAME,
                           TitleController::TITLE_AUDIO_NAME, TitleScene::TITLE_TEXT_NAME})
    EXPECT_NE(engine.Find(name), nullptr) << name;
  if (SceneObject* audio = engine.Find(TitleController::TITLE_AUDIO_NAME)) {
    EXPECT_NE(audio->GetComponent<AudioSource>(), nullptr);
  }
  SceneObject* text = engine.Find(TitleScene::TITLE_TEXT_NAME);
  ASSERT_NE(text, nullptr);
  const UiTextMesh* mesh = text->GetComponent<UiTextMesh>();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Text(), TitleScene::TITLE_TEXT);
  TitleController* first = Title();
  ASSERT_NE(first, nullptr);
  first->CreateNewWorld();

  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  size_t controllers = 0;
  for (SceneObject* o : engine.FindAllWithTag("Untagged")) controllers += o->GetComponent<TitleController>() ? 1 : 0;
  EXPECT_EQ(controllers, 1u);
  EXPECT_EQ(Title(), first);
  ASSERT_EQ(first->worlds.size(), 1u);
  EXPECT_NE(first->worlds[0].world.Get(), nullptr);
  // The scene's rows are drawn inside the list: the row sits right under the new-world button.
  const WorldListItem* row = first->worlds[0].world.Get();
  ASSERT_NE(row, nullptr);
  SceneObject* buttonObject = engine.Find(TitleController::NEW_WORLD_BUTTON_NAME);
  ASSERT_NE(buttonObject, nullptr);
  const UiButton* button = buttonObject->GetComponent<UiButton>();
  ASSERT_NE(button, nullptr);
  const UiImage* rowBox = row->Object().GetComponent<UiImage>();
  ASSERT_NE(rowBox, nullptr);
  EXPECT_LT(rowBox->ScreenRect().max.y, button->ScreenRect().min.y);
}

TEST_F(TitleSceneTest, ANewWorldIsPlayedLeftAndFoundAgainAsItWasLeft) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  title->CreateNewWorld();
  title->CreateNewWorld();
  const World chosen = title->worlds[0];
  title->UpdateName(chosen.id, "Hill");
  title->PlayWorld(chosen.id);
  EXPECT_TRUE(engine.Find(TitleController::LOADING_SCREEN_NAME)->ActiveSelf());
  ASSERT_TRUE(RunUntilScene(GameScenes::GAME_SCENE));
  engine.Frame(0.1f);

  // The chosen world's seed made the terrain.
  SceneObject* managerObject = engine.Find(ChunkManager::OBJECT_NAME);
  ASSERT_NE(managerObject, nullptr);
  const ChunkManager* manager = managerObject->GetComponent<ChunkManager>();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->seed, chosen.seed);
  EXPECT_EQ(Must(engine.FindComponent<SaveManager>()).PlayerFilepath(), (dir / ("player-" + chosen.id + ".dat")).string());

  // The first timed save keeps the scene's hotbar (Dirt, Stone, Plank, TNT), not fourteens.
  for (int i = 0; i < 101; ++i) engine.Frame(0.1f);
  const std::string saved = Read("player-" + chosen.id + ".dat");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.substr(saved.find('\n') + 1), "0,2,7,8\n");

  // Somewhere else, then the application quits.
  SceneObject* player = engine.Find("Player");
  ASSERT_NE(player, nullptr);
  const auto itemTypes = [this] {
    std::vector<SlotItemType> types;
    if (SceneObject* o = engine.Find(HotbarController::OBJECT_NAME))
      if (const HotbarController* h = o->GetComponent<HotbarController>())
        for (const SlotItem& item : h->Items()) types.push_back(item.Type);
    return types;
  };
  const std::vector<SlotItemType> before = itemTypes();
  const SaveFormats::HotbarEntries entries = Must(engine.FindComponent<SaveManager>()).hotbarItems();
  player->SetPosition(Vec3(12.25f, 95.5f, -3.75f));
  engine.Quit();
  EXPECT_EQ(Read("player-" + chosen.id + ".dat").substr(0, 17), "12.25,95.5,-3.75\n");

  // Back on the title, the same world again: the player stands where it was left.
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  ASSERT_EQ(title->worlds.size(), 2u);
  EXPECT_EQ(title->worlds[0].name, "Hill");
  title->PlayWorld(chosen.id);
  ASSERT_TRUE(RunUntilScene(GameScenes::GAME_SCENE));
  engine.Frame(0.02f);  // the set-ups run before the scene's first frame
  SceneObject* again = engine.Find("Player");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Position().x, 12.25f);
  EXPECT_NEAR(again->Position().y, 95.5f, 0.05f);  // one frame of falling
  EXPECT_EQ(again->Position().z, -3.75f);
  EXPECT_EQ(Must(engine.FindComponent<SaveManager>()).hotbarItems(), entries);
  EXPECT_EQ(itemTypes(), before);
}

TEST_F(TitleSceneTest, DamagedFilesStartTheGameWithWarningsAndLoseNoGoodLine) {
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  const std::string badSeed = "Big,11111111-2222-4333-8444-555555555555,2147483648,12/20/2026";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "game.dat") << "0.5,nan\n" << badSeed << "\nshort\nGood," << id << ",-5,12/21/2026\n";
  std::ofstream(dir / ("player-" + id + ".dat")) << "20.5,nan,3\n99,2,x,7\n";
  std::ofstream(dir / ("world-" + id + ".dat")) << "1,2\n8,70,8,q\nnan,1,1,q\n";
  LogCapture log;
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->worlds.size(), 1u);
  EXPECT_FLOAT_EQ(title->soundLevel, 0.5f);
  title->PlayWorld(id);
  ASSERT_TRUE(RunUntilScene(GameScenes::GAME_SCENE));
  engine.Frame(0.02f);
  EXPECT_GE(log.Count(LogLevel::Warning), 6u);
  EXPECT_TRUE(log.Contains("line 2 of " + (dir / "game.dat").string()));
  EXPECT_TRUE(log.Contains("line 1 of " + (dir / ("player-" + id + ".dat")).string()));
  // The good world line, the saved block and the scene's place and hotbar are all there.
  const std::string* block = Must(engine.FindComponent<SaveManager>()).modifiedBlocks().Find(Int3(8, 70, 8));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*block, "Stone");
  EXPECT_EQ(Must(engine.FindComponent<SaveManager>()).hotbarItems(), (SaveFormats::HotbarEntries{0, 2, 7, 8}));
  // The unreadable world line goes back into the file with the next write.
  title->SaveGameData();
  EXPECT_EQ(Read("game.dat"), "0.5,0.5\nGood," + id + ",-5,12/21/2026\n" + badSeed + "\nshort\n");
}

TEST_F(TitleSceneTest, AWorldStartedByIdStandsInForTheSelection) {
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "game.dat") << "1,0.5\nCave," << id << ",-77,12/20/2026\n";
  EXPECT_EQ(GameScenes::ListedSeed(id), -77);
  EXPECT_EQ(GameScenes::ListedSeed("11111111-2222-4333-8444-555555555555"), std::nullopt);
  Engine direct;
  GameScenes::Settings s = settings;
  s.worldId = id;
  s.seed = *GameScenes::ListedSeed(id);
  GameScenes::Register(direct, s);
  LogCapture log;
  direct.LoadScene(GameScenes::GAME_SCENE);
  direct.Frame(0.1f);
  EXPECT_TRUE(log.Contains("start, world id: " + id));
  SceneObject* directManager = direct.Find(ChunkManager::OBJECT_NAME);
  ASSERT_NE(directManager, nullptr);
  ASSERT_NE(directManager->GetComponent<ChunkManager>(), nullptr);
  EXPECT_EQ(directManager->GetComponent<ChunkManager>()->seed, -77);
}
