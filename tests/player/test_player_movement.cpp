// The player on the real game scene, headless: standing, stepping up, jumping, swimming and
// the fall-out reset, driven by injected keys and touches like a player would.
#include <gtest/gtest.h>

#include "support/player_scene_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "persistence/save_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/ui/ui_system.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "ui/joystick.h"
#include "world/block.h"

namespace {

const Vec2 JUMP_CENTRE{1120, 160};  // the default layout's jump button on the 1280 x 720 screen

class PlayerTest : public PlayerSceneTest {
 protected:
  void Set(std::vector<Int3>& cells, std::vector<Block>& blocks, Int3 p, const char* type) {
    cells.push_back(p);
    blocks.emplace_back(type);
  }
  // Edits the cells (an edit that changes nothing is fine) and checks they hold the blocks.
  void Apply(const std::vector<Int3>& cells, const std::vector<Block>& blocks) {
    manager->ModifyAndUpdateBlocks(cells, blocks);
    for (size_t i = 0; i < cells.size(); ++i) {
      auto b = manager->GetBlockAtPosition(cells[i]);
      ASSERT_TRUE(b && b->type == blocks[i].type) << cells[i].x << "," << cells[i].y << "," << cells[i].z;
    }
  }
  // A flat stone floor under the feet, nine wide and deep, with four cells of air above it.
  void BuildArena(Int3 f) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int dx = -4; dx <= 4; ++dx)
      for (int dz = -4; dz <= 8; ++dz) {
        Set(cells, blocks, Int3(f.x + dx, f.y - 1, f.z + dz), "Stone");
        for (int dy = 0; dy < 4; ++dy) Set(cells, blocks, Int3(f.x + dx, f.y + dy, f.z + dz), "Air");
      }
    Apply(cells, blocks);
  }
  // A row across the arena, `high` blocks tall, `ahead` cells in front (+z) of f.
  void BuildRow(Int3 f, int ahead, int high, const char* type) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int dx = -4; dx <= 4; ++dx)
      for (int dy = 0; dy < high; ++dy) Set(cells, blocks, Int3(f.x + dx, f.y + dy, f.z + ahead), type);
    Apply(cells, blocks);
  }
  // Lands, flattens the ground around the player and looks along +z.
  Int3 StandInArena() {
    EXPECT_TRUE(Land());
    const Int3 f = FeetCell();
    BuildArena(f);
    Frames(5);
    EXPECT_TRUE(capsule->IsGrounded());
    return f;
  }
  void TapJump() {
    UiSystem& ui = UiSystem::For(engine);
    ui.InjectPointerDown(7, JUMP_CENTRE);
    engine.Frame(DT);
    ui.InjectPointerUp(7, JUMP_CENTRE);
  }
  float HorizontalSpeed() const {
    const Vec3 v = capsule->Velocity();
    return glm::length(Vec2(v.x, v.z));
  }

};

TEST_F(PlayerTest, SceneHasTheBodyPointsCameraAndTouchControls) {
  EXPECT_TRUE(player->CompareTag("Player"));
  EXPECT_EQ(player->Layer(), Layers::PLAYER);
  SceneObject* body = engine.Find("Body");
  ASSERT_NE(body, nullptr);
  const float feetY = feet->Position().y;
  const char* names[] = {"knees", "chest", "head"};
  for (int i = 0; i < 3; ++i) {
    SceneObject* point = engine.Find(names[i]);
    ASSERT_NE(point, nullptr) << names[i];
    EXPECT_EQ(point->Parent(), body) << names[i] << " turns with the body";
    EXPECT_NEAR(point->Position().y - feetY, static_cast<float>(i), 1e-4f) << names[i];
  }
  SceneObject* cam = engine.Find("First Person Camera");
  ASSERT_NE(cam, nullptr);
  EXPECT_NE(cam->GetComponent<Camera>(), nullptr);
  EXPECT_GT(cam->Position().y, feetY + 0.5f);
  EXPECT_LT(cam->Position().y, feetY + 1.5f);
  EXPECT_NE(engine.Find(Joystick::OBJECT_NAME), nullptr);
  EXPECT_EQ(manager->player.Get(), player) << "streaming follows the player";
}

TEST_F(PlayerTest, LandsOnGeneratedGroundAndStaysGroundedWhileStanding) {
  ASSERT_TRUE(Land());
  const Int3 f = FeetCell();
  auto ground = manager->GetBlockAtPosition(f - Int3(0, 1, 0));
  ASSERT_TRUE(ground.has_value());
  EXPECT_FALSE(ground->IsTransparent()) << "the feet stand in the cell above a solid block";
  const float y = player->Position().y;
  for (int i = 0; i < 120; ++i) {
    engine.Frame(DT);
    ASSERT_TRUE(capsule->IsGrounded()) << "frame " << i;
    EXPECT_FALSE(controller->IsJumping());
  }
  EXPECT_NEAR(player->Position().y, y, 0.05f);
  EXPECT_EQ(FeetCell(), f);
}

TEST_F(PlayerTest, StepsUpAOneBlockLedgeButNotATwoBlockWall) {
  struct Case {
    const char* name;
    int high;
    bool climbs;
  };
  for (const Case c : {Case{"one-block ledge", 1, true}, Case{"two-block wall", 2, false}}) {
    SCOPED_TRACE(c.name);
    const Int3 f = StandInArena();
    BuildRow(f, 2, c.high, "Stone");
    Frames(2);
    engine.Input().InjectKey("W", true);
    int highest = f.y;
    float furthest = player->Position().z;
    for (int i = 0; i < 90; ++i) {
      engine.Frame(DT);
      highest = std::max(highest, FeetCell().y);
      furthest = std::max(furthest, player->Position().z);
      if (FeetCell().z >= f.z + 2 && capsule->IsGrounded()) break;
    }
    engine.Input().InjectKey("W", false);
    if (c.climbs) {
      EXPECT_EQ(highest, f.y + 1) << "stands on the ledge";
      EXPECT_GT(furthest, static_cast<float>(f.z) + 1.5f);
    } else {
      EXPECT_EQ(highest, f.y) << "a wall is never stepped up";
      EXPECT_LT(furthest, static_cast<float>(f.z) + 1.5f) << "the wall stops the capsule";
    }
    // Back to the start for the next case.
    player->SetPosition(Vec3(static_cast<float>(f.x), player->Position().y + 1, static_cast<float>(f.z)));
    BuildRow(f, 2, 2, "Air");
    Frames(30);
  }
}

TEST_F(PlayerTest, StickWalksAlongTheViewSidewaysAtHalfSpeed) {
  struct Case {
    const char* name;
    Vec2 pull;      // of the thumb on the stick, screen pixels, y up
    Vec3 heading;   // with the view looking along +z
    float speed;
  };
  const Vec2 stick{200, 200};  // the default layout's stick centre
  for (const Case c : {Case{"forward", {0, 60}, {0, 0, 1}, 10}, Case{"right", {60, 0}, {1, 0, 0}, 5},
                       Case{"left", {-60, 0}, {-1, 0, 0}, 5}, Case{"back", {0, -60}, {0, 0, -1}, 10}}) {
    SCOPED_TRACE(c.name);
    StandInArena();
    UiSystem& ui = UiSystem::For(engine);
    ui.InjectPointerDown(3, stick);
    ui.InjectPointerMove(3, stick + c.pull);
    Frames(6);
    const Vec3 v = capsule->Velocity();
    EXPECT_NEAR(glm::dot(Vec3(v.x, 0, v.z), c.heading), c.speed, 0.5f);
    EXPECT_NEAR(HorizontalSpeed(), c.speed, 0.5f);
    ui.InjectPointerUp(3, stick + c.pull);
    Frames(2);
    EXPECT_LT(HorizontalSpeed(), 0.01f) << "stops when the stick is let go";
  }
}

TEST_F(PlayerTest, JumpTapLiftsThePlayerMoreThanABlock) {
  const Int3 f = StandInArena();
  const float y0 = player->Position().y;
  TapJump();
  EXPECT_TRUE(controller->IsJumping());
  float peak = y0;
  for (int i = 0; i < 60; ++i) {
    engine.Frame(DT);
    peak = std::max(peak, player->Position().y);
  }
  EXPECT_GT(peak - y0, 1.2f);
  EXPECT_TRUE(Land(1));
  EXPECT_EQ(FeetCell(), f) << "lands where it jumped";
}

TEST_F(PlayerTest, WaterSlowsWalkingTintsTheViewAndTurnsJumpsIntoSwimUps) {
  const Int3 f = StandInArena();
  engine.Input().InjectKey("W", true);
  Frames(6);
  EXPECT_NEAR(HorizontalSpeed(), controller->baseSpeed, 0.5f);
  engine.Input().InjectKey("W", false);
  Frames(2);
  const Int3 start = FeetCell();
  // A pool ahead: three cells of water on the floor, across the arena.
  BuildRow(start, 2, 3, "Water");
  BuildRow(start, 3, 3, "Water");
  BuildRow(start, 4, 3, "Water");
  const Rgba sky = engine.Render().fogColor;
  Frames(1);
  EXPECT_FALSE(controller->IsInWater());

  engine.Input().InjectKey("W", true);
  for (int i = 0; i < 60 && FeetCell().z < start.z + 3; ++i) engine.Frame(DT);
  ASSERT_TRUE(controller->IsInWater());
  SceneObject* splashObject = engine.Find("Splash");
  ASSERT_NE(splashObject, nullptr) << "entering water splashes";
  const Ref<SceneObject> splash = splashObject->GetRef();
  Frames(3);
  EXPECT_NEAR(HorizontalSpeed(), controller->baseSpeed * controller->waterSpeedModifier, 0.5f);
  engine.Input().InjectKey("W", false);
  Frames(2);

  // The view is tinted: the chunk materials and the background take the water colour.
  ASSERT_FALSE(controller->materialsToColor.empty());
  for (const auto& m : controller->materialsToColor) EXPECT_EQ(m->GetColor(), controller->waterTintColor);
  EXPECT_EQ(engine.Render().fogColor, controller->waterTintColor);
  EXPECT_EQ(Camera::Main(engine)->backgroundColor, controller->waterTintColor);

  // A jump tap while standing in water swims up instead of jumping.
  ASSERT_TRUE(capsule->IsGrounded());
  const float y0 = player->Position().y;
  TapJump();
  EXPECT_TRUE(controller->IsWaterJumping());
  EXPECT_FALSE(controller->IsJumping()) << "no jump from the ground in water";
  Frames(10);
  EXPECT_GT(player->Position().y, y0 + 0.1f);
  Frames(40);
  EXPECT_FALSE(controller->IsWaterJumping()) << "a swim-up lasts half a second";

  // Walking back out clears the tint and gives the sky back.
  engine.Input().InjectKey("S", true);
  for (int i = 0; i < 120 && controller->IsInWater(); ++i) engine.Frame(DT);
  engine.Input().InjectKey("S", false);
  EXPECT_FALSE(controller->IsInWater());
  EXPECT_EQ(controller->Speed(), controller->baseSpeed);
  EXPECT_EQ(engine.Render().fogColor, sky);
  EXPECT_NE(controller->materialsToColor[0]->GetColor(), controller->waterTintColor);
  Frames(90);
  EXPECT_FALSE(splash) << "the splash goes after 1.5 s";
  (void)f;
}

TEST_F(PlayerTest, FootstepsSoundOnlyWhileWalking) {
  StandInArena();
  Audio& audio = Audio::Get();
  if (!audio.Available()) GTEST_SKIP() << "no audio output";
  audio.StopAllOneShots();
  Frames(60);
  EXPECT_EQ(audio.ActiveOneShots(), 0) << "standing still makes no steps";
  engine.Input().InjectKey("W", true);
  Frames(15);  // 2.5 blocks: one step
  engine.Input().InjectKey("W", false);
  EXPECT_GE(audio.ActiveOneShots(), 1) << "walking on stone is heard";
}

// The player's sound level reaches the footsteps and the digs, and a change is heard at once on
// what still sounds.
TEST_F(PlayerTest, SoundLevelReachesStepsAndDigs) {
  const Int3 f = StandInArena();
  Audio& audio = Audio::Get();
  if (!audio.Available()) GTEST_SKIP() << "no audio output";
  audio.StopAllOneShots();
  audio.SetSoundLevel(0.3f);
  engine.Input().InjectKey("W", true);
  Frames(15);
  engine.Input().InjectKey("W", false);
  controller->PlayBlockSound("Stone", f + Int3(0, -1, 0));
  bool step = false, dig = false;
  for (const auto& shot : audio.SoundingOneShots()) {
    const std::string& name = shot.clip->Name();
    step = step || name.rfind("step_", 0) == 0;
    dig = dig || name.rfind("dig_", 0) == 0;
    EXPECT_FLOAT_EQ(shot.gain, 0.3f) << name;
  }
  EXPECT_TRUE(step && dig);
  audio.SetSoundLevel(0.8f);
  for (const auto& shot : audio.SoundingOneShots()) EXPECT_FLOAT_EQ(shot.gain, 0.8f) << shot.clip->Name();
  audio.SetSoundLevel(1);
}

TEST_F(PlayerTest, MouseTurnsViewAndBodyOnlyWhileCaptured) {
  SceneObject* cam = engine.Find("First Person Camera");
  SceneObject* body = engine.Find("Body");
  InputService& input = engine.Input();
  input.InjectMouseMotion(Vec2(120, 0), Vec2(300, 300));
  engine.Frame(DT);
  EXPECT_NEAR(cam->EulerAngles().y, 0, 1e-3f) << "a free mouse does not turn the view";

  input.InjectMouseButton(0, true, Vec2(300, 300));
  engine.Frame(DT);
  input.InjectMouseButton(0, false, Vec2(300, 300));
  ASSERT_TRUE(input.PointerCaptured());
  input.InjectMouseMotion(Vec2(120, 0), Vec2(420, 300));
  engine.Frame(DT);
  const float yaw = cam->EulerAngles().y;
  EXPECT_NEAR(yaw, 120 * controller->mouseSensitivity * PlayerController::MOUSE_DEGREES_PER_PIXEL, 1e-3f);
  EXPECT_NEAR(body->EulerAngles().y, yaw, 1e-3f);
  // Far down the screen: the view pitches down (positive) and stops at the clamp.
  input.InjectMouseMotion(Vec2(0, 100000), Vec2(420, 300));
  engine.Frame(DT);
  EXPECT_FLOAT_EQ(controller->rotX, controller->clampAngle);
  EXPECT_NEAR(body->EulerAngles().x, 0, 1e-3f) << "the body only takes the yaw";
  EXPECT_NEAR(body->EulerAngles().y, yaw, 1e-3f);

  input.InjectKey("Escape", true);
  engine.Frame(DT);
  input.InjectKey("Escape", false);
  EXPECT_FALSE(input.PointerCaptured());
}

TEST_F(PlayerTest, SavesThePlayerEveryTenSeconds) {
  int saves = 0;
  controller->savePlayer = [&] { ++saves; };
  Frames(9 * 60);
  EXPECT_EQ(saves, 0);
  Frames(2 * 60);
  EXPECT_EQ(saves, 1);
  Frames(10 * 60);
  EXPECT_EQ(saves, 2);
}

TEST_F(PlayerTest, FallingOutOfTheWorldPutsThePlayerBackAtHeight100) {
  ASSERT_TRUE(Land());
  player->SetPosition(Vec3(3.25f, -250.0f, -7.75f));
  engine.Frame(DT);
  EXPECT_EQ(player->Position(), Vec3(3.25f, 100.0f, -7.75f)) << "x and z kept; nothing moved it further";
  EXPECT_TRUE(capsule->Enabled()) << "the controller is back on after the frame";
  Frames(2);
  EXPECT_LT(player->Position().y, 100.0f) << "and it falls again";
}

}  // namespace
