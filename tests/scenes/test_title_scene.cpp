// The title scene as the game builds it, and the way from it into a world and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/io/window.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_text_mesh.h"
#include "platform/ui/ui_widget.h"
#include "scenes/game_scenes.h"
#include "scenes/title_scene.h"
#include "streaming/chunk_manager.h"
#include "support/fit_check.h"
#include "support/must.h"
#include "support/temp_folder.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "ui/name_field_hint.h"
#include "ui/ui_click_sound.h"

namespace {

// Runs the real title and game scenes in an engine stepped by hand, and checks both the live
// objects and the text files they leave. Every test gets its own engine, settings and data folder.
// A test that needs saved files writes them before it loads a scene, then runs frames and looks at
// the objects, since set-ups run with the frames. The title controller outlives a scene change, so
// a pointer to it stays good after the title is loaded again, while the rows of its worlds are
// made anew.
class TitleSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    Audio::UseSilentOutput();
  }
  void SetUp() override {
    // Some tests provoke warnings on purpose, so the echo is off while they run; a LogCapture
    // still sees what is logged.
    Log::SetEcho(false);
    dir = temp.Path();
    // The folder is shared static state. It is set before a scene can read or write a file, and
    // TearDown has to put the shared test folder back, or later tests would go on using this one.
    DataFiles::SetFolder(dir);
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    GameScenes::Register(engine, settings);
  }
  void TearDown() override {
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }
  // Looks the controller up by name on each call and gives null when the object or the component
  // is missing, so callers assert on the result before using it.
  TitleController* Title() const {
    SceneObject* o = engine.Find(TitleController::OBJECT_NAME);
    return o ? o->GetComponent<TitleController>() : nullptr;
  }
  // Frames of a tenth of a second until the scene is active (at most `limit` of them).
  bool RunUntilScene(const char* scene, int limit = 20) {
    // The scene is checked before each frame, so one that is already active costs no frame. The
    // default of 20 frames is two seconds of game time.
    for (int i = 0; i < limit; ++i) {
      if (engine.ActiveScene() == scene) return true;
      engine.Frame(0.1f);
    }
    // A scene that becomes active in the very last frame is seen only here, as the loop has no
    // check after that frame.
    return engine.ActiveScene() == scene;
  }
  std::string Read(const std::string& name) const {
    // Binary mode keeps line ends from being translated. getline drops the newline and the loop
    // puts it back, so a last line without one gains one. A missing file reads as an empty string.
    std::ifstream in(dir / name, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
  }

  // Members are destroyed in reverse order, so the engine goes first and the temporary folder
  // last.
  TempFolder temp{"titlescene"};
  std::filesystem::path dir;
  GameScenes::Settings settings;
  Engine engine;
};

}  // namespace

TEST_F(TitleSceneTest, HoldsTheNamedObjectsAndKeepsOneControllerWhenLoadedAgain) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  for (const char* name :
       {TitleController::OBJECT_NAME, TitleController::SPACER_NAME, TitleController::NEW_WORLD_BUTTON_NAME,
        TitleController::WORLD_LIST_ITEM_NAME, TitleController::WORLD_SELECT_NAME, TitleController::LOADING_SCREEN_NAME,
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
  // Gives the controller something to keep: the second load must find this world in the list and
  // make a new row for it.
  first->CreateNewWorld();

  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  size_t controllers = 0;
  // Find hands back a single object and would hide a duplicate, so the controllers are counted
  // over all objects with this tag.
  for (SceneObject* o : engine.FindAllWithTag("Untagged")) controllers += o->GetComponent<TitleController>() ? 1 : 0;
  EXPECT_EQ(controllers, 1u);
  EXPECT_EQ(Title(), first);
  ASSERT_EQ(first->worlds.size(), 1u);
  // The world's link to its row must point at a live row again, although the scene that held the
  // first row has been replaced.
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
  // Screen y grows upwards, so the row's top edge lying below the button's bottom edge means the
  // row is under the button.
  EXPECT_LT(rowBox->ScreenRect().max.y, button->ScreenRect().min.y);
}

TEST_F(TitleSceneTest, ANewWorldIsPlayedLeftAndFoundAgainAsItWasLeft) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  title->CreateNewWorld();
  title->CreateNewWorld();
  // A copy, taken before the rename: it keeps the id and seed whatever later happens to the entry
  // in the list. Two worlds exist, so the right one has to be picked by its id.
  const World chosen = title->worlds[0];
  title->UpdateName(chosen.id, "Hill");
  title->PlayWorld(chosen.id);
  // PlayWorld does not change the scene within the call: the loading screen is up first, and the
  // game scene becomes active in one of the frames that follow.
  EXPECT_TRUE(engine.Find(TitleController::LOADING_SCREEN_NAME)->ActiveSelf());
  ASSERT_TRUE(RunUntilScene(GameScenes::GAME_SCENE));
  engine.Frame(0.1f);

  // The chosen world's seed made the terrain.
  SceneObject* managerObject = engine.Find(ChunkManager::OBJECT_NAME);
  ASSERT_NE(managerObject, nullptr);
  const ChunkManager* manager = managerObject->GetComponent<ChunkManager>();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->seed, chosen.seed);
  EXPECT_EQ(Must(engine.FindComponent<SaveManager>()).PlayerFilepath(),
            (dir / ("player-" + chosen.id + ".dat")).string());

  // The first timed save keeps the scene's hotbar (Dirt, Stone, Plank, TNT), not fourteens.
  for (int i = 0; i < 101; ++i) engine.Frame(0.1f);
  const std::string saved = Read("player-" + chosen.id + ".dat");
  ASSERT_FALSE(saved.empty());
  // The first line of the player file is the position, which depends on the fall, so the
  // comparison starts after the first newline, at the hotbar line.
  EXPECT_EQ(saved.substr(saved.find('\n') + 1), "0,2,7,8\n");

  // Somewhere else, then the application quits.
  SceneObject* player = engine.Find("Player");
  ASSERT_NE(player, nullptr);
  // Finds the hotbar on each call instead of holding a pointer, because the game scene is built a
  // second time below and has a new hotbar then.
  const auto itemTypes = [this] {
    std::vector<SlotItemType> types;
    if (SceneObject* o = engine.Find(HotbarController::OBJECT_NAME))
      if (const HotbarController* h = o->GetComponent<HotbarController>())
        for (const SlotItem& item : h->Items()) types.push_back(item.Type);
    return types;
  };
  const std::vector<SlotItemType> before = itemTypes();
  const SaveFormats::HotbarEntries entries = Must(engine.FindComponent<SaveManager>()).hotbarItems();
  // All three numbers are exact in binary (quarters and halves), so they can be compared as text
  // in the file and with == after loading.
  player->SetPosition(Vec3(12.25f, 95.5f, -3.75f));
  engine.Quit();
  // Quit saves within the call; no frame runs before the file is read. The 17 characters are the
  // whole first line, 16 for "12.25,95.5,-3.75" and one for the newline.
  EXPECT_EQ(Read("player-" + chosen.id + ".dat").substr(0, 17), "12.25,95.5,-3.75\n");

  // Back on the title, the same world again: the player stands where it was left.
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  ASSERT_EQ(title->worlds.size(), 2u);
  EXPECT_EQ(title->worlds[0].name, "Hill");
  title->PlayWorld(chosen.id);
  ASSERT_TRUE(RunUntilScene(GameScenes::GAME_SCENE));
  // The frame is kept short so that the player's fall stays within the 0.05 allowed for y below.
  // Nothing moves it sideways, so x and z are compared exactly.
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
  // The seed is 2^31, one more than the largest 32-bit signed integer, so the line has the right
  // form but a value that does not fit.
  const std::string badSeed = "Big,11111111-2222-4333-8444-555555555555,2147483648,12/20/2026";
  // Opening an ofstream creates a file but no folders, so the folder has to exist first.
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "game.dat") << "0.5,nan\n" << badSeed << "\nshort\nGood," << id << ",-5,12/21/2026\n";
  // Both lines are damaged: the place has a nan, the hotbar an entry that is no number. The
  // scene's own place and hotbar must then stand in.
  std::ofstream(dir / ("player-" + id + ".dat")) << "20.5,nan,3\n99,2,x,7\n";
  // One good line between a line with too few fields and one with a coordinate that is no number;
  // reading must carry on past the first bad line.
  std::ofstream(dir / ("world-" + id + ".dat")) << "1,2\n8,70,8,q\nnan,1,1,q\n";
  // Capturing starts before the load, because the warnings about game.dat come while the title is
  // being set up.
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
  // Seven lines across the three files are damaged: three in game.dat, two in the player file and
  // two in the world file. At least six warnings are asked for, and two are then checked by line
  // and file.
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
  // The write puts the levels first, then the worlds it could read, then the unreadable lines in
  // their old order. The bad seed line therefore moves from second place to behind "Good", with
  // its text unchanged.
  EXPECT_EQ(Read("game.dat"), "0.5,0.5\nGood," + id + ",-5,12/21/2026\n" + badSeed + "\nshort\n");
}

TEST_F(TitleSceneTest, AWorldStartedByIdStandsInForTheSelection) {
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "game.dat") << "1,0.5\nCave," << id << ",-77,12/20/2026\n";
  // No scene has been loaded yet: the lookup reads game.dat by itself. The status tells a listed
  // world from one that is not listed, so no seed value has to stand for "not found".
  EXPECT_EQ(GameScenes::ListedSeed(id).status, GameScenes::SeedLookup::Found);
  EXPECT_EQ(GameScenes::ListedSeed(id).seed, -77);
  EXPECT_EQ(GameScenes::ListedSeed("11111111-2222-4333-8444-555555555555").status, GameScenes::SeedLookup::NotListed);
  // A second engine that goes straight to the game scene, so no title controller has selected a
  // world in it. The settings are copied and the fixture's own stay as they were.
  Engine direct;
  GameScenes::Settings s = settings;
  s.worldId = id;
  s.seed = GameScenes::ListedSeed(id).seed;
  GameScenes::Register(direct, s);
  LogCapture log;
  direct.LoadScene(GameScenes::GAME_SCENE);
  direct.Frame(0.1f);
  EXPECT_TRUE(log.Contains("start, world id: " + id));
  SceneObject* directManager = direct.Find(ChunkManager::OBJECT_NAME);
  ASSERT_NE(directManager, nullptr);
  ASSERT_NE(directManager->GetComponent<ChunkManager>(), nullptr);
  EXPECT_EQ(directManager->GetComponent<ChunkManager>()->seed, -77);
  // The settings page names it as the list does.
  const HotbarController& hotbar =
      Must(Must(direct.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>());
  // The settings were given an id and a seed but no name or date, so both texts must have come
  // from the line in game.dat.
  EXPECT_EQ(Must(hotbar.worldTitleField.Get()).Text(), "Cave");
  EXPECT_EQ(Must(hotbar.worldBirthdayText.Get()).text, "12/20/2026");
}

namespace {

// The first name is searched in the whole engine, each later one among the children of the object
// before it, so a plain name such as "Remove" is found under the right parent. A missing step, an
// empty path or an object without a button gives null.
UiButton* ButtonAt(Engine& e, std::initializer_list<const char*> path) {
  SceneObject* o = nullptr;
  for (const char* name : path) {
    o = o ? o->FindChild(name) : e.Find(name);
    if (!o) return nullptr;
  }
  return o ? o->GetComponent<UiButton>() : nullptr;
}

// An object that is active itself but stands under an inactive parent is not shown, so the whole
// chain above it counts. A missing object is not shown either.
bool Shown(Engine& e, const char* name) {
  const SceneObject* o = e.Find(name);
  return o && o->ActiveInHierarchy();
}

}  // namespace

TEST_F(TitleSceneTest, RemovingAsksCanBeUndoneAndARemovedWorldComesBackFromTheRemovedList) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  for (int i = 0; i < 3; ++i) title->CreateNewWorld();
  // The middle one of three, so that putting it back at either end of the list would be noticed.
  // It is a copy, which the checks after the restore still need once the entry has left the list.
  const World hill = title->worlds[1];
  title->UpdateName(hill.id, "Hill");
  // Nothing is played in this test, so the world's file is written by hand to show that removing a
  // world leaves it on disk.
  std::ofstream(dir / ("world-" + hill.id + ".dat")) << "1,2\n8,70,8,q\n";
  engine.Frame(0.1f);
  // Fetches the button anew on each call, since rows can be replaced when the list changes. A
  // world that has no row at the moment gives null.
  const auto removeButtonOf = [&](const std::string& id) -> UiButton* {
    for (const World& w : title->worlds)
      if (const WorldListItem* item = w.world.Get(); item && w.id == id) return item->removeButton.Get();
    return nullptr;
  };
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const World& w : title->worlds) out.push_back(w.id);
    return out;
  };
  // Comparing the whole list of ids checks the order as well as which worlds are there.
  const std::vector<std::string> before = ids();

  // × asks; Cancel keeps the world.
  ASSERT_NE(removeButtonOf(hill.id), nullptr);
  removeButtonOf(hill.id)->onClick.Invoke();
  engine.Frame(0.1f);
  EXPECT_TRUE(Shown(engine, "Remove Question"));
  EXPECT_EQ(ids(), before);
  ButtonAt(engine, {"Remove Question", "box", "Cancel"})->onClick.Invoke();
  engine.Frame(0.1f);
  EXPECT_FALSE(Shown(engine, "Remove Question"));
  EXPECT_EQ(ids(), before);

  // Remove takes it off the list and offers Undo, which puts it back where it stood.
  removeButtonOf(hill.id)->onClick.Invoke();
  ButtonAt(engine, {"Remove Question", "box", "Remove"})->onClick.Invoke();
  engine.Frame(0.1f);
  EXPECT_EQ(ids().size(), 2u);
  EXPECT_TRUE(Shown(engine, "Undo Bar"));
  EXPECT_TRUE(std::filesystem::exists(dir / ("world-" + hill.id + ".dat"))) << "removing leaves the files";
  ButtonAt(engine, {"Undo Bar", "Undo"})->onClick.Invoke();
  engine.Frame(0.1f);
  EXPECT_EQ(ids(), before);
  EXPECT_FALSE(Shown(engine, "Undo Bar"));
  // A world's line begins with its name and then its id, so this text shows that Undo has also
  // reached the file.
  EXPECT_NE(Read("game.dat").find("Hill," + hill.id), std::string::npos);

  // Removed again, the offer goes after a few seconds.
  removeButtonOf(hill.id)->onClick.Invoke();
  ButtonAt(engine, {"Remove Question", "box", "Remove"})->onClick.Invoke();
  // Ten seconds of game time, longer than the offer to undo lasts.
  for (int i = 0; i < 100; ++i) engine.Frame(0.1f);
  EXPECT_FALSE(Shown(engine, "Undo Bar"));
  EXPECT_EQ(Read("game.dat").find(hill.id), std::string::npos);

  // A world copied in by hand has files and no row either.
  const std::string copied = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  std::ofstream(dir / ("player-" + copied + ".dat")) << "1,80,1\n0,2,7,8\n";

  // A later start lists both under Removed worlds: Hill with its name, the copy by its id.
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  ASSERT_EQ(title->worlds.size(), 2u);
  UiButton* removed = ButtonAt(engine, {"Removed Worlds btn"});
  ASSERT_NE(removed, nullptr);
  EXPECT_TRUE(removed->IsShown());
  EXPECT_EQ(removed->label, "Removed (2)");
  removed->onClick.Invoke();
  engine.Frame(0.1f);
  ASSERT_TRUE(Shown(engine, "Removed Worlds"));
  std::vector<std::string> names;
  UiButton* restoreHill = nullptr;
  for (SceneObject* row : engine.Find("Removed List")->Children()) {
    // A row that has been destroyed can still be among the children for a while, and must not be
    // counted.
    if (row->IsDestroyed()) continue;
    names.push_back(row->FindChild("Name")->GetComponent<UiText>()->text);
    if (names.back() == "Hill") restoreHill = row->FindChild("Restore")->GetComponent<UiButton>();
  }
  // The copied world has no name stored anywhere, so it is listed by the first eight characters of
  // its id.
  EXPECT_EQ(names, (std::vector<std::string>{"Hill", "World 0f1e2d3c"}));
  ASSERT_NE(restoreHill, nullptr);
  restoreHill->onClick.Invoke();
  engine.Frame(0.1f);
  ASSERT_EQ(title->worlds.size(), 3u);
  // Unlike Undo, which gave Hill its middle place back, restoring adds it at the end of the
  // vector. The list shows the vector from back to front, so the end is the top.
  const World& back = title->worlds.back();  // newest first: at the top of the list
  EXPECT_EQ(back.id, hill.id);
  EXPECT_EQ(back.name, "Hill");
  // game.dat had lost Hill's line, as checked above, so the seed and birthday must have been kept
  // outside it.
  EXPECT_EQ(back.seed, hill.seed);
  EXPECT_EQ(back.birthday, hill.birthday);
  EXPECT_EQ(removed->label, "Removed (1)");

  // game.dat keeps its form: every line still reads as a world of the list.
  std::vector<SaveFormats::LineIssue> issues;
  const SaveFormats::GameData data = SaveFormats::ParseGameData(Read("game.dat"), issues);
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(data.worlds.size(), 3u);
  EXPECT_TRUE(data.keptLines.empty());
}

TEST_F(TitleSceneTest, TenThousandWorldsBuildAScreenfulOfRowsAndDrawWithinTheDrawListsLimits) {
  std::filesystem::create_directories(dir);
  constexpr int WORLDS = 10000;
  {
    // The inner scope closes the stream, and so writes out all its text, before the scene is
    // loaded.
    std::ofstream out(dir / "game.dat");
    out << "1,1\n";
    char id[40];
    for (int i = 0; i < WORLDS; ++i) {
      // The index in eight hex digits makes each id unique and well formed: 10 gives
      // 0000000a-0000-4000-8000-000000000000. That is 36 characters and a terminating zero, within
      // the 40 of the buffer.
      std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", i);
      out << "World " << i << "," << id << "," << i << ",01/01/2027\n";
    }
  }
  UiSystem& ui = UiSystem::For(engine);
  engine.LoadScene(GameScenes::TITLE_SCENE);
  for (int i = 0; i < 3; ++i) engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->worlds.size(), static_cast<size_t>(WORLDS));
  SceneObject* listObject = engine.Find(TitleScene::WORLD_LIST_NAME);
  ASSERT_NE(listObject, nullptr);
  auto* list = listObject->GetComponent<UiScrollList>();
  // Collects the rows in use: inactive or destroyed children of the list are left out.
  const auto built = [&] {
    std::vector<const WorldListItem*> rows;
    for (SceneObject* child : listObject->Children())
      if (const auto* item = child->GetComponent<WorldListItem>(); item && child->ActiveSelf() && !child->IsDestroyed())
        rows.push_back(item);
    return rows;
  };
  const UiPixelRect view = ui.ScreenRectOf(*list);
  // Scrolled to the top, a middle and the end: a screenful of rows, and the rows in view are
  // the worlds at those places of the list.
  for (const float at : {0.0f, 0.5f, 1.0f}) {
    list->SetScroll(list->MaxScroll() * at);
    engine.Frame(0.1f);
    engine.Frame(0.1f);
    const std::vector<const WorldListItem*> rows = built();
    // The limit does not grow with the list: a row for each world would give 10000 here.
    EXPECT_LE(rows.size(), 20u);
    size_t inView = 0;
    for (const WorldListItem* row : rows) {
      const UiPixelRect r = ui.ScreenRectOf(*row->Object().GetComponent<UiImage>());
      // Two spans overlap when each begins before the other ends, so a row cut by the edge of the
      // view counts as in view.
      if (r.min.y < view.max.y && r.max.y > view.min.y) ++inView;
    }
    EXPECT_GE(inView, 2u) << "at " << at;
  }
  // At the end stands the oldest world.
  bool oldest = false;
  // The loop above ended scrolled to the very end. worlds[0] is the oldest and stands last, and
  // its bottom edge must not lie below the view, so the end of the list can really be reached.
  for (const WorldListItem* row : built()) {
    const UiPixelRect r = ui.ScreenRectOf(*row->Object().GetComponent<UiImage>());
    if (row->id == title->worlds[0].id && r.min.y >= view.min.y) oldest = true;
  }
  EXPECT_TRUE(oldest);

  // Drawn: far fewer vertices than 16-bit indices allow, however long the list.
  if (!std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "drawing needs SDL_VIDEODRIVER=offscreen";
  WindowOptions options;
  options.width = 1280;
  options.height = 720;
  options.vsync = false;
  auto window = SdlWindow::Open(options);
  if (!window) GTEST_SKIP() << "no GL context here";
  ui.NewFrame(window->Width(), window->Height(), 0.1f);
  ui.Render();
  // 16-bit indices can address 65536 vertices, so this limit is less than a third of that.
  EXPECT_LT(ui.LastVertexCount(), 20000u);
  // The renderer is shut down while the window is still open. The window closes at the end of the
  // test, before the fixture's engine is destroyed.
  ui.ShutdownRenderer();
}

TEST_F(TitleSceneTest, EveryControlStaysInsideItsPanelAtEverySizeWithNoneOneOrThirtyWorlds) {
  const Int2 sizes[] = {{640, 360},  {360, 640},   {1000, 600},  {1280, 720},  {720, 1280},  {800, 600},
                        {1024, 768}, {2560, 1080}, {3840, 2160}, {2160, 3840}, {3840, 1200}, {640, 1136}};
  UiSystem& ui = UiSystem::For(engine);
  std::filesystem::create_directories(dir);
  for (const int count : {0, 1, 30}) {
    {
      std::ofstream out(dir / "game.dat");
      out << "1,1\n";
      char id[40];
      for (int i = 0; i < count; ++i) {
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", i);
        out << "A world with a name long enough to be cut " << i << "," << id << "," << i << ",01/01/2027\n";
      }
    }
    // The rounds use the same ids, so a record of removed worlds left by the round before would
    // upset this one. It has to go before the scene is loaded.
    std::filesystem::remove(dir / "removed-worlds.dat");
    engine.LoadScene(GameScenes::TITLE_SCENE);
    engine.Frame(0.1f);
    TitleController* title = Title();
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->worlds.size(), static_cast<size_t>(count));
    SceneObject& select = Must(engine.Find(TitleController::WORLD_SELECT_NAME));
    const UiImage& panel = Must(select.GetComponent<UiImage>());
    for (const Int2 size : sizes) {
      SCOPED_TRACE(std::to_string(count) + " worlds at " + std::to_string(size.x) + "x" + std::to_string(size.y));
      // There is no window to ask, so the screen size is given by hand, and the frames after it
      // lay the controls out for that size.
      ui.NewFrame(size.x, size.y, 0.1f);
      engine.Frame(0.1f);
      engine.Frame(0.1f);
      const UiPixelRect screen{{0, 0}, Vec2(size)};
      const UiPixelRect p = ui.ScreenRectOf(panel);
      EXPECT_TRUE(FitCheck::Inside(p, screen)) << "the panel is on the screen";
      // The problems are joined into one text and compared with an empty one, so a failure prints
      // which controls do not fit.
      EXPECT_EQ(FitCheck::Join(FitCheck::Problems(FitCheck::ControlsUnder(ui, select), p)), "");
      const UiPixelRect quit =
          ui.ScreenRectOf(Must(Must(engine.Find(TitleScene::QUIT_BUTTON_NAME)).GetComponent<UiButton>()));
      EXPECT_TRUE(FitCheck::Inside(quit, screen));
      EXPECT_FALSE(FitCheck::Overlap(quit, p)) << "Quit stands clear of the panel";
      // The loading screen's words fit across.
      SceneObject& loading = Must(engine.Find(TitleController::LOADING_SCREEN_NAME));
      // Shown just long enough to be measured, then hidden again so that the following checks see
      // the title screen without it.
      loading.SetActive(true);
      for (const char* text : {"Loading Text", "Loading Hint"}) {
        const UiText& t = Must(Must(engine.Find(text)).GetComponent<UiText>());
        EXPECT_TRUE(FitCheck::Inside(ui.ScreenRectOf(t), screen)) << text;
        // Font sizes are in the UI's own units; the scale turns them into screen pixels, the unit
        // of the rectangle.
        EXPECT_LE(ui.MeasureText(t.text, t.fontSize * ui.ScaleOf(t)).x, ui.ScreenRectOf(t).Size().x) << text;
      }
      loading.SetActive(false);
      // Without worlds there is nothing to remove, and back() on an empty vector is undefined.
      if (count == 0) continue;
      // The question and the removed worlds, each inside its own box.
      title->RequestRemove(title->worlds.back().id);
      engine.Frame(0.1f);
      SceneObject& questionBox = Must(Must(engine.Find("Remove Question")).FindChild("box"));
      const UiPixelRect q = ui.ScreenRectOf(Must(questionBox.GetComponent<UiImage>()));
      EXPECT_TRUE(FitCheck::Inside(q, screen));
      EXPECT_EQ(FitCheck::Join(FitCheck::Problems(FitCheck::ControlsUnder(ui, questionBox), q)), "");
      Must(ButtonAt(engine, {"Remove Question", "box", "Remove"})).onClick.Invoke();
      engine.Frame(0.1f);
      EXPECT_EQ(FitCheck::Join(FitCheck::Problems(FitCheck::ControlsUnder(ui, select), p)), "") << "with Undo shown";
      Must(ButtonAt(engine, {"Removed Worlds btn"})).onClick.Invoke();
      engine.Frame(0.1f);
      SceneObject& removedBox = Must(Must(engine.Find("Removed Worlds")).FindChild("box"));
      const UiPixelRect r = ui.ScreenRectOf(Must(removedBox.GetComponent<UiImage>()));
      EXPECT_TRUE(FitCheck::Inside(r, screen));
      const std::vector<FitCheck::Control> restore = FitCheck::ControlsUnder(ui, removedBox);
      // Exactly one world is removed at this point, which gives one Restore button beside the one
      // that closes the page.
      EXPECT_EQ(restore.size(), 2u) << "Restore and the close button";
      EXPECT_EQ(FitCheck::Join(FitCheck::Problems(restore, r)), "");
      // Brings the removed world back and closes the page, so that the next size starts from the
      // same list. The count is checked right after.
      Must(ButtonAt(engine, {"Undo Bar", "Undo"})).onClick.Invoke();
      Must(ButtonAt(engine, {"Removed Worlds", "box", "Close"})).onClick.Invoke();
      engine.Frame(0.1f);
      ASSERT_EQ(title->worlds.size(), static_cast<size_t>(count));
    }
  }
}

TEST_F(TitleSceneTest, ANameRefusesACommaAsItIsTypedNamesItsLimitAndShowsItsStartAtRest) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  TitleController* title = Title();
  ASSERT_NE(title, nullptr);
  title->CreateNewWorld();
  engine.Frame(0.1f);
  engine.Frame(0.1f);
  // The row and its parts are held by reference through the test, which works because the scene is
  // not loaded again and no world is added or removed.
  const WorldListItem& row = Must(title->worlds[0].world.Get());
  UiTextInput& field = Must(row.input.Get());
  const UiText& date = Must(row.birthdayText.Get());
  const UiText& hint = Must(Must(row.Object().FindChild("Name Hint")).GetComponent<UiText>());
  UiSystem& ui = UiSystem::For(engine);
  // Injected text reaches the focused field with the next frame, so each call runs one.
  const auto type = [&](const char* text) {
    ui.InjectText(text);
    engine.Frame(0.1f);
  };
  field.Focus();
  EXPECT_FALSE(hint.Object().ActiveSelf());
  // A comma separates the fields of a line in game.dat, so one inside a name would shift the
  // fields after it. The other 15 characters are taken even though one is refused.
  type("Hill, by the sea");
  EXPECT_EQ(field.Text(), "Hill by the sea") << "the comma never enters";
  EXPECT_TRUE(hint.Object().ActiveSelf());
  EXPECT_EQ(hint.text, NameFieldHint::Why(',', 32));
  EXPECT_FALSE(date.Object().ActiveSelf()) << "the hint stands where the date was";
  // Three seconds of game time, longer than the hint stays.
  for (int i = 0; i < 30; ++i) engine.Frame(0.1f);
  EXPECT_FALSE(hint.Object().ActiveSelf()) << "a refusal is said for a moment";
  EXPECT_TRUE(date.Object().ActiveSelf());
  type(" and the hills beyond it all");  // past 32 characters
  // The field held 15 characters, so 17 of the 28 typed still fit, up to the "be" of "beyond". The
  // rest is dropped and the start is kept.
  EXPECT_EQ(field.Text(), "Hill by the sea and the hills be");
  EXPECT_TRUE(hint.Object().ActiveSelf());
  // A zero in place of the refused character asks for the words about the length limit.
  EXPECT_EQ(hint.text, NameFieldHint::Why(0, 32));
  field.EndEdit();
  engine.Frame(0.1f);
  EXPECT_EQ(title->worlds[0].name, "Hill by the sea and the hills be");
  // At rest a name too long for its box shows its start, cut with an ellipsis.
  const UiPixelRect box = ui.ScreenRectOf(field);
  const float size = field.fontSize * ui.ScaleOf(field);
  // Half the box's width forces a cut whatever the real width is; four times the width, further
  // down, leaves room for the whole name.
  const std::string shown = field.FittedText(box.Size().x * 0.5f, size);
  EXPECT_EQ(shown.rfind("Hill by", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  // The width is measured with the dots included: they have to fit into the space too.
  EXPECT_LE(ui.MeasureText(shown, size).x, box.Size().x * 0.5f);
  EXPECT_EQ(field.FittedText(box.Size().x * 4, size), field.Text()) << "whole where it fits";
}

// A button clicked with the pointer clicks audibly, once, on the title screen as in the game;
// a press that slides off the button is no click and makes no sound.
TEST_F(TitleSceneTest, ButtonsClickAudibly) {
  engine.LoadScene(GameScenes::TITLE_SCENE);
  engine.Frame(0.1f);
  SceneObject* soundObject = engine.Find(UiClickSound::OBJECT_NAME);
  ASSERT_NE(soundObject, nullptr);
  UiClickSound* sound = soundObject->GetComponent<UiClickSound>();
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(sound->clip, nullptr) << "the click clip ships";
  // The shipped click lasts a few hundredths of a second, which a slow frame can outlast before
  // the check below; a two-second stand-in keeps "it is heard" about the click, not the clock.
  const std::vector<int16_t> hum(44100 * 2, 64);
  sound->clip = AudioClip::FromSamples("long click", hum, 1, 44100);
  ASSERT_NE(sound->clip, nullptr);
  const AudioSource* source = soundObject->GetComponent<AudioSource>();
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->spatial);
  const UiButton* button = engine.Find(TitleController::NEW_WORLD_BUTTON_NAME)->GetComponent<UiButton>();
  ASSERT_NE(button, nullptr);
  UiSystem& ui = UiSystem::For(engine);
  const Vec2 on = button->ScreenRect().Center();
  ui.InjectPointerDown(0, on);
  // Screen y grows upwards from 0, so -50 lies below the screen and off the button. Press and
  // release are both injected before the frame that handles them.
  ui.InjectPointerUp(0, Vec2(on.x, -50));  // slid off
  engine.Frame(0.02f);
  EXPECT_EQ(sound->Clicks(), 0);
  ui.InjectPointerDown(0, on);
  ui.InjectPointerUp(0, on);
  engine.Frame(0.02f);
  EXPECT_EQ(sound->Clicks(), 1);
  // The click count above holds without any audio output, but whether the source is playing can be
  // asked only where output is available.
  if (Audio::Get().Available()) {
    EXPECT_TRUE(source->IsPlaying()) << "and it is heard";
  }
}
