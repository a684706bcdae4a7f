// The title screen worked with a pad's D-pad and A (and the arrow keys with Enter): create a
// world, step down to it and play it, without a pointer.
#include <gtest/gtest.h>

#include <string>

#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "scenes/game_scenes.h"
#include "support/temp_folder.h"
#include "ui/joystick.h"

namespace {

class TitleCursorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    Audio::UseSilentOutput();
  }
  void SetUp() override {
    Log::SetEcho(false);
    DataFiles::SetFolder(temp.Path());
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);
    GameScenes::Register(engine, settings);
    engine.LoadScene(GameScenes::TITLE_SCENE);
    engine.Frame(0.1f);
  }
  void TearDown() override {
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }
  void Press(GamepadButton b) {
    engine.Input().InjectGamepadButton(b, true);
    engine.Frame(0.1f);
    engine.Input().InjectGamepadButton(b, false);
    engine.Frame(0.1f);
  }
  void Key(const char* key) {
    engine.Input().InjectKey(key, true);
    engine.Frame(0.1f);
    engine.Input().InjectKey(key, false);
    engine.Frame(0.1f);
  }
  bool Ring() const {
    const SceneObject* r = engine.Find("Selection Ring");
    return r && r->ActiveSelf();
  }

  TempFolder temp{"titlecursor"};
  GameScenes::Settings settings;
  Engine engine;
};

TEST_F(TitleCursorTest, DPadAndACreateAWorldAndPlayIt) {
  TitleController* title = TitleController::Instance(engine);
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(title->worlds.empty());
  EXPECT_FALSE(Ring());
  Press(GamepadButton::A);
  EXPECT_TRUE(Ring()) << "the first press only shows the ring";
  EXPECT_TRUE(title->worlds.empty());
  Press(GamepadButton::A);
  ASSERT_EQ(title->worlds.size(), 1u) << "A on Create New World";
  // The arrow keys and Enter do the same: down to the new world's Play, right to its remove
  // button and back, and play it.
  Key("Down");
  Key("Right");
  Key("Left");
  Key("Return");
  EXPECT_EQ(title->selectedWorldId, title->worlds[0].id);
  for (int i = 0; i < 20 && engine.ActiveScene() != GameScenes::GAME_SCENE; ++i) engine.Frame(0.1f);
  EXPECT_EQ(engine.ActiveScene(), GameScenes::GAME_SCENE);
}

TEST_F(TitleCursorTest, TheRemoveButtonAsksBeforeItRemovesAndQuitIsLast) {
  TitleController* title = TitleController::Instance(engine);
  ASSERT_NE(title, nullptr);
  Press(GamepadButton::A);
  Press(GamepadButton::A);
  Press(GamepadButton::A);
  ASSERT_EQ(title->worlds.size(), 2u);
  const std::string first = title->worlds[1].id;  // newest, shown first
  Press(GamepadButton::DPadDown);
  Press(GamepadButton::DPadRight);
  Press(GamepadButton::A);
  EXPECT_EQ(title->worlds.size(), 2u) << "the remove button only asks";
  Press(GamepadButton::A);  // the ring starts on Cancel
  EXPECT_EQ(title->worlds.size(), 2u);
  Press(GamepadButton::A);  // back on the same remove button: asks again
  Press(GamepadButton::B);  // B backs out as Cancel does
  EXPECT_EQ(title->worlds.size(), 2u);
  Press(GamepadButton::A);
  Press(GamepadButton::DPadRight);
  Press(GamepadButton::A);
  ASSERT_EQ(title->worlds.size(), 1u) << "Remove in the question";
  EXPECT_NE(title->worlds[0].id, first);
  // Far down, past the removed worlds' button, is Quit; it asks the engine to quit.
  for (int i = 0; i < 6; ++i) Press(GamepadButton::DPadDown);
  Press(GamepadButton::A);
  EXPECT_TRUE(engine.QuitRequested());
}

}  // namespace
