// A game controller on the real game scene, headless: each pad control does what the touch it
// stands for does (same scene, same moment, same effect), its use hides the touch controls,
// and the D-pad with A and B works the pause panel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "support/must.h"
#include "support/player_scene_fixture.h"
#include "ui/desktop_controls.h"
#include "ui/hotbar_controller.h"
#include "ui/inventory_view.h"
#include "world/block.h"
#include "world/block_type.h"

namespace {

const Vec2 SCREEN_CENTRE{640, 360};  // the 1280 x 720 headless screen, UI pixels

class GamepadPlayTest : public PlayerSceneTest {
 protected:
  void SetUp() override {
    PlayerSceneTest::SetUp();
    engine.Input().InjectGamepadAdded();
    Find();
  }
  void Find() {
    manager = engine.Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    player = engine.Find("Player");
    controller = player->GetComponent<PlayerController>();
    capsule = player->GetComponent<CharacterController>();
    feet = player->FindChild("feet");
    camera = engine.Find(Joystick::CAMERA_NAME);
    joystick = engine.Find(Joystick::OBJECT_NAME)->GetComponent<Joystick>();
    hotbar = engine.Find(HotbarController::OBJECT_NAME)->GetComponent<HotbarController>();
  }
  // The same scene again from scratch: no saved edits, no touch state.
  void Restart() {
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(dataDir);
    engine.LoadScene(GameScenes::GAME_SCENE);
    engine.Frame(DT);
    Find();
  }
  // Lands, stands the player on a stone floor in a room of air with a stone wall two cells in
  // front of the eye, looking straight at it.
  void StandBeforeWall() {
    ASSERT_TRUE(Land());
    const Vec3 at = player->Position();
    player->SetPosition(Vec3(std::round(at.x - 0.5f), at.y, std::round(at.z - 0.5f)));
    const Int3 f = FeetCell();
    Fill(f + Int3(-4, -1, -4), f + Int3(4, -1, 4), "Stone");
    Fill(f + Int3(-4, 0, -4), f + Int3(4, 3, 4), "Air");
    controller->rotX = controller->rotY = 0;
    joystick->rotX = joystick->rotY = 0;
    camera->SetEulerAngles(Vec3(0));
    Frames(5);
    ASSERT_TRUE(capsule->IsGrounded());
    eye = RoundToCell(camera->Position());
    Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Stone");
    Frames(1);
  }
  void Button(GamepadButton b) {
    engine.Input().InjectGamepadButton(b, true);
    engine.Frame(DT);
    engine.Input().InjectGamepadButton(b, false);
    engine.Frame(DT);
  }
  UiPointerEvent At(Vec2 p) const { return {0, p, p, Vec2(0)}; }

  SceneObject* camera = nullptr;
  Joystick* joystick = nullptr;
  HotbarController* hotbar = nullptr;
  Int3 eye{0};
};

// What one run leaves behind, to compare the touch run with the pad run.
struct Effect {
  Vec3 position{0};
  float yaw = 0, pitch = 0;
  std::string inFront, wall;  // the cell before the wall, the wall's middle cell
  int frames = 0;             // frames until the effect showed, where the case waits for one
};

TEST_F(GamepadPlayTest, PadControlsDoWhatTheirTouchesDo) {
  using Step = std::function<void()>;
  struct Case {
    const char* name;
    Step touch, pad;
    bool waitForBreak;  // count frames until the cell in front of the eye turns to Air
  };
  const auto frames = [this](int n) { return [this, n]() { Frames(n); }; };
  const auto axis = [this](GamepadAxis a, float v) {
    return [this, a, v]() { engine.Input().InjectGamepadAxis(a, v); };
  };
  const auto seq = [](std::vector<Step> steps) {
    return [steps]() {
      for (const Step& s : steps) s();
    };
  };
  const Case cases[] = {
      {"walk forward",
       seq({[this]() {
              const Vec2 c{150, 150};
              joystick->JoyDown(At(c));
              joystick->JoyMove(At(c + Vec2(0, 60)));
            },
            frames(30), [this]() { joystick->JoyUp(At(Vec2(150, 150))); }, frames(1)}),
       seq({axis(GamepadAxis::LeftY, 1), frames(30), axis(GamepadAxis::LeftY, 0), frames(1)}), false},
      {"walk sideways at half speed",
       seq({[this]() {
              const Vec2 c{150, 150};
              joystick->JoyDown(At(c));
              joystick->JoyMove(At(c + Vec2(60, 0)));
            },
            frames(20), [this]() { joystick->JoyUp(At(Vec2(150, 150))); }, frames(1)}),
       seq({axis(GamepadAxis::LeftX, 1), frames(20), axis(GamepadAxis::LeftX, 0), frames(1)}), false},
      {"jump", seq({[this]() { joystick->Jump(); }, frames(12)}),
       seq({[this]() { engine.Input().InjectGamepadButton(GamepadButton::A, true); }, frames(1),
            [this]() { engine.Input().InjectGamepadButton(GamepadButton::A, false); }, frames(11)}),
       false},
      {"tap places at the centre",
       seq({[this]() {
              joystick->LookDown(At(SCREEN_CENTRE));
              joystick->LookUp(At(SCREEN_CENTRE));
            },
            frames(2)}),
       seq({axis(GamepadAxis::LeftTrigger, 1), frames(1), axis(GamepadAxis::LeftTrigger, 0), frames(1)}), false},
      {"hold breaks at the centre", [this]() { joystick->LookDown(At(SCREEN_CENTRE)); },
       axis(GamepadAxis::RightTrigger, 1), true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Effect got[2], start;
    for (int run = 0; run < 2; ++run) {
      Restart();
      StandBeforeWall();
      if (::testing::Test::HasFatalFailure()) return;
      if (c.waitForBreak) Fill(eye + Int3(0, 0, 1), eye + Int3(0, 0, 1), "Dirt");
      start.position = player->Position();
      start.inFront = NameAt(eye + Int3(0, 0, 1));
      (run == 0 ? c.touch : c.pad)();
      Effect& e = got[run];
      if (c.waitForBreak) {
        while (NameAt(eye + Int3(0, 0, 1)) != "Air" && e.frames < 120) {
          engine.Frame(DT);
          ++e.frames;
        }
      }
      e.position = player->Position();
      e.yaw = camera->EulerAngles().y;
      e.pitch = camera->EulerAngles().x;
      e.inFront = NameAt(eye + Int3(0, 0, 1));
      e.wall = NameAt(eye + Int3(0, 0, 2));
      if (run == 1) engine.Input().InjectGamepadAxis(GamepadAxis::RightTrigger, 0);
    }
    EXPECT_NEAR(glm::length(got[1].position - got[0].position), 0.0f, 1e-3f)
        << "touch ended at " << got[0].position.x << "," << got[0].position.y << "," << got[0].position.z << "; pad at "
        << got[1].position.x << "," << got[1].position.y << "," << got[1].position.z;
    EXPECT_EQ(got[1].inFront, got[0].inFront);
    EXPECT_EQ(got[1].wall, got[0].wall);
    // A finger reaches the look area before the frame's steps, the pad's trigger during them
    // (as the mouse's button does): the hold may start one frame later, never more.
    EXPECT_LE(std::abs(got[1].frames - got[0].frames), 1);
    // Each case does something: the player moved or the cell in front of the wall changed.
    EXPECT_TRUE(glm::length(got[1].position - start.position) > 0.3f || got[1].inFront != start.inFront)
        << "moved " << glm::length(got[1].position - start.position) << ", cell " << start.inFront << " -> "
        << got[1].inFront;
  }
}

TEST_F(GamepadPlayTest, RightStickLooksAsADragDoesAndHonoursSensitivityAndInvert) {
  StandBeforeWall();
  // A drag to the right and up on the look area turns right and up (yaw grows, pitch falls).
  joystick->LookDown(At({900, 400}));
  joystick->LookMove(At({940, 440}));
  Frames(1);
  const float touchYaw = joystick->rotY, touchPitch = joystick->rotX;
  ASSERT_GT(touchYaw, 0);
  ASSERT_LT(touchPitch, 0);
  joystick->LookUp(At({940, 440}));
  Frames(1);

  struct Case {
    float sensitivity;
    bool invert;
    float pitchSign;  // of the pitch change with the stick up
  } cases[] = {{150, false, -1}, {60, false, -1}, {150, true, +1}};
  for (const Case& c : cases) {
    controller->gamepadSensitivity = c.sensitivity;
    controller->invertLook = c.invert;
    const float yaw0 = controller->rotY;
    controller->rotX = 0;
    // Half a second at full tilt to the right, then half a second at full tilt up.
    engine.Input().InjectGamepadAxis(GamepadAxis::RightX, 1);
    Frames(30);
    engine.Input().InjectGamepadAxis(GamepadAxis::RightX, 0);
    engine.Input().InjectGamepadAxis(GamepadAxis::RightY, 1);
    Frames(30);
    engine.Input().InjectGamepadAxis(GamepadAxis::RightY, 0);
    Frames(1);
    EXPECT_NEAR(controller->rotY - yaw0, c.sensitivity * 0.5f, 1e-3f);
    EXPECT_NEAR(controller->rotX, c.pitchSign * c.sensitivity * 0.5f, 1e-3f);
    EXPECT_NEAR(camera->EulerAngles().x, std::fmod(controller->rotX + 360.0f, 360.0f), 1e-2f);
    EXPECT_FLOAT_EQ(joystick->rotY, controller->rotY) << "a touch continues from the pad's angles";
  }
}

TEST_F(GamepadPlayTest, PadUseHidesTheTouchControlsAndATouchBringsThemBack) {
  UiCanvas* touchCanvas = engine.Find("Touch Controls")->GetComponent<UiCanvas>();
  UiCanvas* crosshair = engine.Find(DesktopControls::CROSSHAIR_NAME)->GetComponent<UiCanvas>();
  Frames(1);
  ASSERT_TRUE(touchCanvas->Visible());
  engine.Input().InjectGamepadAxis(GamepadAxis::LeftX, 0.1f);  // inside the dead zone: resting
  Frames(2);
  EXPECT_TRUE(touchCanvas->Visible()) << "a resting stick is not use";
  engine.Input().InjectGamepadAxis(GamepadAxis::LeftX, 0);
  Button(GamepadButton::RightShoulder);
  EXPECT_FALSE(touchCanvas->Visible());
  EXPECT_TRUE(crosshair->Visible());
  EXPECT_EQ(hotbar->SelectedIndex(), 1) << "the right bumper steps along the hotbar";
  Button(GamepadButton::LeftShoulder);
  Button(GamepadButton::LeftShoulder);
  EXPECT_EQ(hotbar->SelectedIndex(), 3) << "and the left one back, round the end";

  UiSystem* ui = engine.Ui();
  ui->InjectPointerDown(0, Vec2(900, 400));
  Frames(1);
  ui->InjectPointerUp(0, Vec2(900, 400));
  Frames(1);
  EXPECT_TRUE(touchCanvas->Visible());
}

TEST_F(GamepadPlayTest, DPadAndAWorkTheGridAndTheSettingsPageAndBBacksOut) {
  Frames(1);
  Button(GamepadButton::Y);
  ASSERT_TRUE(hotbar->inventoryOpen);
  PanelCursor* cursor = engine.Find("Inventory Panel")->GetComponent<PanelCursor>();
  ASSERT_NE(cursor, nullptr);
  // The wide grid has five columns: two right and one down is item 7, Plank.
  for (GamepadButton b : {GamepadButton::DPadRight, GamepadButton::DPadRight, GamepadButton::DPadDown}) Button(b);
  EXPECT_EQ(cursor->Selection(HotbarController::INVENTORY_PAGE), 7);
  Button(GamepadButton::A);
  EXPECT_EQ(hotbar->Items()[0].Type, SlotItemType::Plank);
  EXPECT_TRUE(hotbar->inventoryOpen) << "A on the panel does not jump or close it";

  // Right past the row's end turns to the settings page; down from Resume to the sound
  // slider's row, which the D-pad moves sideways.
  for (int i = 0; i < 3; ++i) Button(GamepadButton::DPadRight);
  ASSERT_EQ(hotbar->navIndex, HotbarController::SETTINGS_PAGE);
  UiSlider& sound = Must(hotbar->sliders[0].Get());
  sound.SetValue(0.5f);
  Button(GamepadButton::DPadDown);
  Button(GamepadButton::DPadRight);
  EXPECT_NEAR(sound.Value(), 0.55f, 1e-5f);

  // Delete world asks first; B cancels the dialog, B again closes the panel.
  hotbar->DeleteWorld();
  Frames(1);
  ASSERT_TRUE(hotbar->ConfirmationShown());
  Button(GamepadButton::B);
  EXPECT_FALSE(hotbar->ConfirmationShown());
  EXPECT_TRUE(hotbar->inventoryOpen);
  Button(GamepadButton::B);
  EXPECT_FALSE(hotbar->inventoryOpen);
  EXPECT_FALSE(engine.Input().PointerCaptured()) << "closed from the pad, the mouse stays free";

  // Start pauses as Esc does, and resumes.
  Button(GamepadButton::Start);
  EXPECT_TRUE(hotbar->inventoryOpen);
  Button(GamepadButton::Start);
  EXPECT_FALSE(hotbar->inventoryOpen);
}

TEST_F(GamepadPlayTest, UnpluggingThePadLetsGoOfAHeldTrigger) {
  StandBeforeWall();
  engine.Input().InjectGamepadAxis(GamepadAxis::RightTrigger, 1);
  engine.Input().InjectGamepadAxis(GamepadAxis::LeftY, 1);
  Frames(2);
  EXPECT_TRUE(controller->Touch().lookFingerDown);
  engine.Input().InjectGamepadRemoved();
  Frames(2);
  EXPECT_FALSE(controller->Touch().lookFingerDown);
  EXPECT_EQ(engine.Input().GamepadStick(false), Vec2(0));
  const Vec3 p = player->Position();
  Frames(10);
  EXPECT_NEAR(glm::length(player->Position() - p), 0.0f, 1e-3f) << "the player stops walking";
}

TEST_F(GamepadPlayTest, XThrowsAPearlAndBUsesBoneMealButNotOnThePressThatClosesThePanel) {
  ASSERT_TRUE(Land());
  // Look down at the grass in front of the feet.
  controller->rotX = 60;
  camera->SetEulerAngles(Vec3(60, 0, 0));
  Frames(1);
  ASSERT_FALSE(engine.Input().PointerCaptured()) << "the pad needs no captured mouse";
  Button(GamepadButton::B);
  SceneObject* growth = engine.Find("Growth Effect");
  EXPECT_NE(growth, nullptr) << "B grows plants on the grass under the view";
  if (growth) engine.DestroyImmediate(growth);

  Button(GamepadButton::Y);
  ASSERT_TRUE(hotbar->inventoryOpen);
  Button(GamepadButton::B);
  EXPECT_FALSE(hotbar->inventoryOpen);
  EXPECT_EQ(engine.Find("Growth Effect"), nullptr) << "the press that closed the panel grew nothing";

  Button(GamepadButton::X);
  EXPECT_NE(engine.Find("Ender Pearl"), nullptr);
}

}  // namespace
