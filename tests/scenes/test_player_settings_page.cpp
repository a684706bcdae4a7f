// The player's settings in the running game scene: read at start, applied at once when a row
// on the settings page changes, written back, and the view distance re-planning the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "persistence/player_settings.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_widget.h"
#include "scenes/player_settings_keeper.h"
#include "support/must.h"
#include "support/player_scene_fixture.h"
#include "ui/hotbar_controller.h"
#include "ui/inventory_view.h"

namespace {

class SettingsPageTest : public PlayerSceneTest {
 protected:
  PlayerSettingsKeeper& Keeper() {
    return Must(Must(engine.Find(PlayerSettingsKeeper::OBJECT_NAME)).GetComponent<PlayerSettingsKeeper>());
  }
  // The widget of a row on the settings page, by the row's name.
  template <class W>
  W* RowWidget(const char* row, const char* child) {
    SceneObject* o = engine.Find(row);
    SceneObject* c = o ? o->FindChild(child) : nullptr;
    W* w = c ? c->GetComponent<W>() : nullptr;
    if (!w) {
      ADD_FAILURE() << "no " << child << " in the row " << row;
      std::abort();
    }
    return w;
  }
  // Streams until nothing is waiting to load or unload.
  void Settle() {
    for (int i = 0; i < 600; ++i) engine.Frame(DT);
  }
  // Chunks within `r` chunks of the centre chunk horizontally, inside the sphere of radius r
  // chunks, from two layers below (the lowest channel floors) to one above (the highest
  // plants): what the range holds with no edits for a player standing on the spawn's ground.
  static size_t RangeCount(int r) {
    size_t n = 0;
    for (int a = -r; a <= r; ++a)
      for (int b = -2; b <= 1; ++b)
        for (int c = -r; c <= r; ++c) n += a * a + b * b + c * c <= r * r ? 1 : 0;
    return n;
  }
};

TEST_F(SettingsPageTest, ViewDistanceSetsTheChunksInMemoryAndTheFog) {
  Settle();
  EXPECT_EQ(manager->LoadedChunkCount(), RangeCount(4)) << "the scene's default";
  EXPECT_EQ(RangeCount(4), 176u);
  UiSlider* slider = RowWidget<UiSlider>("View distance", "slider");
  ASSERT_NE(slider, nullptr);
  for (int r : {2, 7, 3}) {
    slider->SetValue(static_cast<float>(r));
    Settle();
    EXPECT_EQ(manager->LoadedChunkCount(), RangeCount(r)) << r;
    EXPECT_FLOAT_EQ(engine.Render().fogEndDistance, 16.0f * static_cast<float>(r));
    EXPECT_LT(engine.Render().fogStartDistance, engine.Render().fogEndDistance);
  }
  EXPECT_EQ(PlayerSettings::Load().values.viewDistance, 3) << "written when it changed";
}

TEST_F(SettingsPageTest, RowsApplyAtOnceAndTheFileIsReadAtTheNextStart) {
  Frames(1);
  Camera* camera = &Must(Must(engine.Find("First Person Camera")).GetComponent<Camera>());
  RowWidget<UiSlider>("Field of view", "slider")->SetValue(80);
  RowWidget<UiSlider>("Mouse look", "slider")->SetValue(200);
  RowWidget<UiSlider>("Pad look", "slider")->SetValue(90);
  RowWidget<UiButton>("Invert look", "toggle")->onClick.Invoke();
  RowWidget<UiButton>("Full screen", "toggle")->onClick.Invoke();
  EXPECT_FLOAT_EQ(camera->fieldOfView, 80);
  EXPECT_FLOAT_EQ(controller->mouseSensitivity, 200);
  EXPECT_FLOAT_EQ(controller->gamepadSensitivity, 90);
  EXPECT_TRUE(controller->invertLook);
  EXPECT_TRUE(engine.Input().FullscreenWanted());
  Frames(1);
  EXPECT_EQ(RowWidget<UiButton>("Invert look", "toggle")->label, "On");
  RowWidget<UiButton>("Full screen", "toggle")->onClick.Invoke();
  EXPECT_FALSE(engine.Input().FullscreenWanted());
  Frames(1);
  EXPECT_FALSE(Keeper().Dirty()) << "written at the end of the frame";

  // A line of another build's, then the next start of the scene.
  DataFiles::Append(PlayerSettings::FILE_NAME, "hud_scale=1.5\n");
  engine.LoadScene(GameScenes::GAME_SCENE);
  Frames(1);
  controller = &Must(Must(engine.Find("Player")).GetComponent<PlayerController>());
  camera = &Must(Must(engine.Find("First Person Camera")).GetComponent<Camera>());
  EXPECT_FLOAT_EQ(camera->fieldOfView, 80);
  EXPECT_FLOAT_EQ(controller->mouseSensitivity, 200);
  EXPECT_TRUE(controller->invertLook);
  EXPECT_FLOAT_EQ(RowWidget<UiSlider>("Field of view", "slider")->Value(), 80) << "the page shows the file's values";
  RowWidget<UiSlider>("Mouse look", "slider")->SetValue(150);
  Frames(1);
  const std::vector<std::string> lines = DataFiles::ReadLines(PlayerSettings::FILE_NAME);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hud_scale=1.5"), lines.end()) << "unknown keys are kept";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "mouse_sensitivity=150"), lines.end());
}

TEST_F(SettingsPageTest, DPadWorksTheRows) {
  Frames(1);
  HotbarController* hotbar = &Must(Must(engine.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>());
  const auto press = [&](GamepadButton b) {
    engine.Input().InjectGamepadButton(b, true);
    Frames(1);
    engine.Input().InjectGamepadButton(b, false);
    Frames(1);
  };
  press(GamepadButton::Start);
  ASSERT_TRUE(hotbar->inventoryOpen);
  hotbar->GoRight();
  Frames(1);
  // Resume, sound, music, then the settings two to a line: down four times is Field of view,
  // right of it View distance, one line down the Full screen toggle.
  for (int i = 0; i < 4; ++i) press(GamepadButton::DPadDown);
  press(GamepadButton::DPadRight);
  EXPECT_FLOAT_EQ(RowWidget<UiSlider>("Field of view", "slider")->Value(), 63) << "a step is a twentieth of the range";
  EXPECT_FLOAT_EQ(Keeper().settings.values.fieldOfView, 63);
  press(GamepadButton::DPadUp);
  press(GamepadButton::DPadDown);
  press(GamepadButton::DPadDown);
  press(GamepadButton::A);
  EXPECT_TRUE(controller->invertLook) << "A toggles the row under the cursor";
  press(GamepadButton::DPadUp);
  press(GamepadButton::DPadUp);
  press(GamepadButton::DPadUp);
  EXPECT_EQ(manager->loadDistance.x, 4);
}

}  // namespace

namespace {
// The game started with a view distance from the command line.
class StartViewDistanceTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    settings.viewDistance = 6;
    SettingsPageTest::SetUp();
  }
};
}  // namespace

TEST_F(StartViewDistanceTest, TheStartRangeAndFogFollowItAndTheSettingStays) {
  EXPECT_EQ(manager->LoadedChunkCount(), RangeCount(6)) << "generated at once at the start";
  EXPECT_FLOAT_EQ(engine.Render().fogEndDistance, 96.0f);
  EXPECT_LT(engine.Render().fogStartDistance, engine.Render().fogEndDistance);
  Settle();
  EXPECT_EQ(manager->LoadedChunkCount(), RangeCount(6)) << "and kept while streaming";
  EXPECT_EQ(PlayerSettings::Load().values.viewDistance, 4) << "the player's own setting is not overwritten";
}
