// The panel's settings and world actions with a title controller behind the game scene: the
// world's name and date, the levels, what closing, save and exit, deletion and quitting write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "support/must.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"

namespace {

constexpr float DT = 1.0f / 60;
// The id is part of the names of the world's files, so one constant ties a line of game.dat to its
// player and world file. OTHER is a second listed world in one test and an unlisted one in
// another.
constexpr const char* WORLD = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
constexpr const char* OTHER = "11111111-2222-4333-8444-555555555555";

class CountingAdvertising : public Advertising {
 public:
  void RequestInterstitial() override { ++requests; }
  int requests = 0;
};

// Each test gets a fresh engine and a folder of its own. Play goes through the title; the last
// test loads the game scene directly and leaves title and music null.
class SettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  void SetUp() override {
    Log::SetEcho(false);
    dir = std::filesystem::temp_directory_path() /
          ("blockgame-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    DataFiles::SetFolder(dir);
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    GameScenes::Register(engine, settings);
    // The smallest title scene: just the controller, which reads the world list.
    engine.RegisterScene(GameScenes::TITLE_SCENE, [](Engine& e) {
      e.CreateObject(TitleController::OBJECT_NAME)->AddComponent<TitleController>();
    });
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    Log::SetEcho(true);
  }
  // The title scene reads "/game.dat", the world is chosen, and the game scene set up, with a
  // music source of its own for the hotbar to set.
  void Play(const std::string& gameData, const char* world = WORLD) {
    Write("game.dat", gameData);
    engine.LoadScene(GameScenes::TITLE_SCENE);
    title = &Must(TitleController::Instance(engine));
    // No frame is run between choosing the world and the lookups below, so the game scene must
    // already be set up when this returns.
    title->PlayWorld(world);
    hotbar = &Must(Must(engine.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>());
    SceneObject* musicObject = engine.CreateObject("Game Music");
    music = musicObject->AddComponent<AudioSource>();
    music->spatial = false;
    music->category = AudioCategory::Music;
    hotbar->gameMusic = music->GetRefAs<AudioSource>();
    advertising = std::make_shared<CountingAdvertising>();
    hotbar->advertising = advertising;
    controller = Must(engine.Find("Player")).GetComponent<PlayerController>();
    engine.Frame(DT);
  }
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // next call. Binary mode keeps every '\n' one byte, which the exact comparisons rely on.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  // A missing file reads as "(missing)" and an empty one as "", so a test can tell the two apart.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) return "(missing)";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(DT);
  }
  // Open and Close send the same selection: the slot toggles the panel. Calling Open twice would
  // shut it again, so the two have to be called in turn.
  void Open() {
    controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    Frames(1);
  }
  void Close() {
    controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    Frames(1);
  }
  // Index 0 is the sound level and 1 the music level, the same order as on the first line of
  // game.dat.
  UiSlider& Slider(int i) { return Must(hotbar->sliders[static_cast<size_t>(i)].Get()); }
  static std::string PlayerFile() { return std::string("player-") + WORLD + ".dat"; }
  static std::string WorldFile() { return std::string("world-") + WORLD + ".dat"; }

  std::filesystem::path dir;
  GameScenes::Settings settings;
  Engine engine;
  // Fetched once in Play and still read after the game scene has replaced the title scene, so the
  // controller has to survive scene changes.
  TitleController* title = nullptr;
  HotbarController* hotbar = nullptr;
  PlayerController* controller = nullptr;
  AudioSource* music = nullptr;
  std::shared_ptr<CountingAdvertising> advertising;
};

// One world's line in game.dat: name, id, a number and the date, parted by commas. The newline
// belongs to it, so a whole file is the levels' line with such lines joined on.
const std::string HILL = std::string("Hill,") + WORLD + ",1234,12/20/2026\n";

TEST_F(SettingsTest, TheWorldAndTheLevelsShowAndReachTheSourcesAtOnce) {
  // A music level of 0 is where a slider starts: setting it there raises no change.
  Play("0.3,0\n" + HILL);
  EXPECT_EQ(Must(hotbar->worldTitleField.Get()).Text(), "Hill");
  EXPECT_EQ(Must(hotbar->worldBirthdayText.Get()).text, "12/20/2026");
  EXPECT_FLOAT_EQ(Slider(0).Value(), 0.3f);
  EXPECT_FLOAT_EQ(Slider(1).Value(), 0.0f);
  EXPECT_FLOAT_EQ(Audio::Get().MusicLevel(), 0.0f)
      << "a stored level equal to the slider's start still reaches the music";
  EXPECT_FLOAT_EQ(Audio::Get().SoundLevel(), 0.3f);
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(hotbar->gameAudios.empty());
  for (const Ref<AudioSource>& s : hotbar->gameAudios)
    EXPECT_FLOAT_EQ(Must(s.Get()).volume, 1.0f) << "sources keep their own volume";

  // Moving the sliders changes the levels everywhere at once.
  Open();
  Slider(0).SetValue(0.8f);
  Slider(1).SetValue(0.6f);
  // No frame runs between moving the sliders and these checks, so each change has to be passed on
  // within SetValue itself.
  EXPECT_FLOAT_EQ(title->soundLevel, 0.8f);
  EXPECT_FLOAT_EQ(Must(engine.FindComponent<SaveManager>()).SoundLevel(), 0.8f) << "what effect sounds play at";
  EXPECT_FLOAT_EQ(title->musicLevel, 0.6f);
  EXPECT_FLOAT_EQ(Audio::Get().MusicLevel(), 0.6f);
  EXPECT_FLOAT_EQ(Audio::Get().SoundLevel(), 0.8f);
  EXPECT_FLOAT_EQ(music->volume, 1.0f) << "the level is applied once, by the audio, not folded into the volume";
}

TEST_F(SettingsTest, ClosingWritesTheLevelsLogsA2AndAsksForOneAdvertisement) {
  Play("1,0.5\n" + HILL);
  Open();
  EXPECT_EQ(advertising->requests, 0) << "opening asks for nothing";
  Slider(0).SetValue(0.25f);
  Slider(1).SetValue(0.75f);
  EXPECT_EQ(Read("game.dat"), "1,0.5\n" + HILL) << "nothing is written while the panel is open";
  LogCapture log;
  Close();
  EXPECT_EQ(Read("game.dat"), "0.25,0.75\n" + HILL);
  EXPECT_TRUE(log.Contains("A2"));
  EXPECT_EQ(advertising->requests, 1);
}

TEST_F(SettingsTest, AnInventoryChoiceIsKeptInThePlayerFileOnlyWhileOpen) {
  Play("1,0.5\n" + HILL);
  controller->HandleHotbarSelection(2);
  // Anything written so far is removed, so a file found afterwards can only come from the call
  // below.
  std::filesystem::remove(dir / PlayerFile());
  hotbar->InventorySelectItem(5);
  EXPECT_EQ(Read(PlayerFile()), "(missing)") << "a closed panel writes nothing";
  EXPECT_EQ(hotbar->Items()[2].Type, SlotItemType::Plank);

  Open();
  hotbar->InventorySelectItem(5);
  EXPECT_EQ(Must(engine.FindComponent<SaveManager>()).hotbarItems()[2], 5);
  const std::string file = Read(PlayerFile());
  // This check comes first because "(missing)" holds no newline: find gives npos, adding 1 wraps
  // to 0, and the whole text would be compared as items.
  ASSERT_NE(file, "(missing)");
  // The player file's first line is skipped. The items start as 0,2,7,8; slot 2 is selected, so
  // choosing item 5 replaces the 7 (plank) and gives 0,2,5,8.
  EXPECT_EQ(file.substr(file.find('\n') + 1), "0,2,5,8\n") << "Dirt, Stone, Cobblestone, TNT";
}

TEST_F(SettingsTest, SaveAndExitWritesBothFilesAndGoesToTheTitle) {
  Play("1,0.5\n" + HILL);
  Open();
  Slider(1).SetValue(0.2f);
  // The panel is still open here, so the moved music level has to be written on this way out and
  // not by closing.
  hotbar->SaveAndExit();
  Frames(1);
  EXPECT_EQ(engine.ActiveScene(), GameScenes::TITLE_SCENE);
  EXPECT_EQ(Read("game.dat"), "1,0.2\n" + HILL);
  const std::string file = Read(PlayerFile());
  ASSERT_NE(file, "(missing)");
  EXPECT_EQ(file.substr(file.find('\n') + 1), "0,2,7,8\n");
  ASSERT_EQ(title->worlds.size(), 1u) << "the world is still on the list";
}

TEST_F(SettingsTest, ConfirmingDeletionRemovesTheSelectedWorldOnTheTitle) {
  Write(PlayerFile(), "1,80,1\n0,2,7,4\n");
  Write(WorldFile(), "1,2,3,q\n");
  const std::string other = std::string("Other,") + OTHER + ",7,12/21/2026\n";
  Play("1,0.5\n" + HILL + other);
  Open();
  hotbar->GoRight();
  hotbar->DeleteWorld();
  EXPECT_TRUE(hotbar->ConfirmationShown());
  hotbar->CancelDeletion();
  EXPECT_FALSE(hotbar->ConfirmationShown());
  EXPECT_EQ(engine.ActiveScene(), GameScenes::GAME_SCENE) << "cancel stays in the game";
  hotbar->DeleteWorld();
  hotbar->ConfirmDeletion();
  Frames(1);
  EXPECT_EQ(engine.ActiveScene(), GameScenes::TITLE_SCENE);
  EXPECT_EQ(Read("game.dat"), "1,0.5\n" + other);
  EXPECT_EQ(Read(PlayerFile()), "(missing)");
  EXPECT_EQ(Read(WorldFile()), "(missing)");
  EXPECT_TRUE(title->worldToDeleteId.empty());
}

TEST_F(SettingsTest, ConfirmingWithoutASelectedWorldSavesAndDeletesNothing) {
  Write(WorldFile(), "1,2,3,q\n");
  const std::string file = "1,0.5\n" + HILL;
  Play(file, OTHER);  // a world the list does not hold
  Open();
  Slider(0).SetValue(0.1f);
  hotbar->ConfirmDeletion();
  Frames(1);
  EXPECT_EQ(engine.ActiveScene(), GameScenes::TITLE_SCENE);
  // The sound level was moved to 0.1, yet the file still starts with 1: this way out drops the
  // levels as well.
  EXPECT_EQ(Read("game.dat"), file);
  EXPECT_EQ(Read(WorldFile()), "1,2,3,q\n");
}

TEST_F(SettingsTest, QuittingWithThePanelOpenKeepsTheLevels) {
  Play("1,0.5\n" + HILL);
  Open();
  Slider(0).SetValue(0.4f);
  engine.Quit();
  // Read right after Quit with no frame between, so the write has to happen inside that call.
  EXPECT_EQ(Read("game.dat"), "0.4,0.5\n" + HILL);
}

TEST_F(SettingsTest, TheWorldsNameIsEditedThroughTheTitlesRule) {
  Play("1,0.5\n" + HILL);
  Open();
  hotbar->GoRight();
  Frames(1);
  UiTextInput& field = Must(hotbar->worldTitleField.Get());
  ASSERT_TRUE(field.interactable);
  UiSystem& ui = Must(engine.Ui());
  const Vec2 at = field.ScreenRect().Center();
  ui.InjectPointerDown(0, at);
  ui.InjectPointerUp(0, at);
  Frames(1);
  ASSERT_TRUE(field.IsFocused());
  // Typed at the end of "Hill" this makes "Hill, Top". A comma parts the fields of a line in
  // game.dat, so one inside the name would break the line up; it is dropped and the space stays.
  ui.InjectText(", Top");
  ui.InjectKey(UiKey::Enter);
  Frames(1);
  ASSERT_EQ(title->worlds.size(), 1u);
  EXPECT_EQ(title->worlds[0].name, "Hill Top") << "the ',' goes, the rest is kept";
  EXPECT_EQ(field.Text(), "Hill Top");
  // The new name is on disk while the panel is still open, unlike the levels, which wait for
  // closing, leaving or quitting.
  EXPECT_EQ(Read("game.dat"), std::string("1,0.5\nHill Top,") + WORLD + ",1234,12/20/2026\n");
}

TEST_F(SettingsTest, WithoutATitleTheFilesLevelsAreUsedAndItsWorldsKept) {
  // With no title to choose a world, the id comes from the settings. SetUp registered the scenes
  // before it was set, so they are registered again.
  settings.worldId = WORLD;
  Write("game.dat", "0.4,0.6\n" + HILL);
  GameScenes::Register(engine, settings);
  engine.LoadScene(GameScenes::GAME_SCENE);
  hotbar = &Must(Must(engine.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>());
  controller = Must(engine.Find("Player")).GetComponent<PlayerController>();
  Frames(2);
  EXPECT_EQ(hotbar->title.Get(), nullptr);
  EXPECT_FLOAT_EQ(Slider(0).Value(), 0.4f);
  EXPECT_FLOAT_EQ(Slider(1).Value(), 0.6f);
  EXPECT_FALSE(Must(hotbar->worldTitleField.Get()).interactable) << "no list to rename it in";
  Open();
  Slider(0).SetValue(0.9f);
  EXPECT_FLOAT_EQ(Must(engine.FindComponent<SaveManager>()).SoundLevel(), 0.9f);
  Close();
  EXPECT_EQ(Read("game.dat"), "0.9,0.6\n" + HILL);
}

}  // namespace
