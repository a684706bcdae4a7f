// The player on the real game scene, headless: standing, stepping up, jumping, swimming and
// the fall-out reset, driven by injected keys and touches like a player would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
#include "player/sound_mix.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/player_scene_fixture.h"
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
    Vec2 pull;     // of the thumb on the stick, screen pixels, y up
    Vec3 heading;  // with the view looking along +z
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

// Walking on open ground and along walls: every grounded frame moves by what the stick asks
// along each axis that has room for it, and a flat floor holds the capsule a skin above it.
class WalkTest : public PlayerTest {
 protected:
  struct Tally {
    int checked = 0;  // grounded frames with room ahead along some axis
    int stalled = 0;  // of those, frames that moved less than 90 % along such an axis
    int longestRun = 0;
    int run = 0;
    float worstHeight = 0;  // largest distance of the capsule's bottom from a flat floor's top
    std::string first;      // where the first stall happened
  };

  void SetUp() override {
    PlayerTest::SetUp();
    stick = engine.Find(Joystick::OBJECT_NAME)->GetComponent<Joystick>();
  }
  bool Solid(Int3 cell) const {
    const auto b = manager->GetBlockAtPosition(cell);
    return b && b->type && !b->type->isTransparent && !b->type->isSemiTransparent;
  }
  static int Cell(float v) { return static_cast<int>(std::floor(v + 0.5f)); }
  float Bottom() const { return player->Position().y + capsule->center.y - capsule->height * 0.5f; }
  // Whether the capsule at p has room to move by d along the axis (0 = x, 2 = z): no solid
  // cell across its footprint and height lies within a skin beyond its leading side.
  bool RoomAlong(Vec3 p, float d, int axis) const {
    const int other = 2 - axis;
    const float r = capsule->radius;
    const float lead = p[axis] + (d > 0 ? 1.0f : -1.0f) * (r + std::abs(d) + capsule->skinWidth);
    const float bottom = p.y + capsule->center.y - capsule->height * 0.5f;
    for (int y = Cell(bottom + 0.05f); y <= Cell(bottom + capsule->height - 0.05f); ++y)
      for (int o = Cell(p[other] - r + 0.01f); o <= Cell(p[other] + r - 0.01f); ++o) {
        Int3 c(0, y, 0);
        c[axis] = Cell(lead);
        c[other] = o;
        if (Solid(c)) return false;
      }
    return true;
  }
  // Holds the stick in one direction for the frames (the view looks along +z) and counts.
  // floorTop is NaN on ground that is not flat.
  void Walk(Vec2 input, int frames, float floorTop, Tally& t) {
    stick->input = input;
    for (int i = 0; i < frames; ++i) {
      const Vec3 p0 = player->Position();
      const bool grounded = capsule->IsGrounded() && !controller->IsJumping() && !controller->IsInWater();
      const float speed = controller->Speed();
      engine.Frame(DT);
      const Vec3 moved = player->Position() - p0;
      if (!grounded || controller->IsJumping() || controller->IsInWater()) {
        t.run = 0;
        continue;
      }
      if (!std::isnan(floorTop)) t.worstHeight = std::max(t.worstHeight, std::abs(Bottom() - floorTop));
      const Vec3 want(-input.x * speed * controller->sidewaysSpeedModifier * DT, 0, input.y * speed * DT);
      bool room = false, stalled = false;
      for (int axis : {0, 2}) {
        if (std::abs(want[axis]) < 1e-4f || !RoomAlong(p0, want[axis], axis)) continue;
        room = true;
        if (moved[axis] / want[axis] < 0.9f) stalled = true;
      }
      if (!room) continue;
      ++t.checked;
      if (!stalled) {
        t.run = 0;
        continue;
      }
      ++t.stalled;
      t.longestRun = std::max(t.longestRun, ++t.run);
      if (t.first.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "stick (%.1f, %.1f) at (%.4f, %.4f, %.4f) moved (%.4f, %.4f) of (%.4f, %.4f)",
                      input.x, input.y, p0.x, p0.y, p0.z, moved.x, moved.z, want.x, want.z);
        t.first = text;
      }
    }
    stick->input = Vec2(0);
  }
  // A floor of the types (in a checkerboard of 2 x 2 when there are four) under the feet, 33
  // wide and deep, with three cells of air above it.
  void BuildFloor(Int3 f, std::vector<const char*> types) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int dx = -16; dx <= 16; ++dx)
      for (int dz = -16; dz <= 16; ++dz) {
        const size_t pick = types.size() == 1 ? 0 : static_cast<size_t>((dx & 1) + 2 * (dz & 1)) % types.size();
        Set(cells, blocks, Int3(f.x + dx, f.y - 1, f.z + dz), types[pick]);
        for (int dy = 0; dy < 3; ++dy) Set(cells, blocks, Int3(f.x + dx, f.y + dy, f.z + dz), "Air");
      }
    Apply(cells, blocks);
  }
  // A wall two blocks high across the floor: along z at x = f.x + at (axis 0), or along x at
  // z = f.z + at (axis 2).
  void BuildWall(Int3 f, int axis, int at) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int s = -16; s <= 16; ++s)
      for (int dy = 0; dy < 2; ++dy)
        Set(cells, blocks, axis == 0 ? Int3(f.x + at, f.y + dy, f.z + s) : Int3(f.x + s, f.y + dy, f.z + at), "Stone");
    Apply(cells, blocks);
  }

  Joystick* stick = nullptr;
};

TEST_F(WalkTest, GroundedFramesWithRoomAheadMoveAsTheStickAsks) {
  // Four axes, three diagonals, and forward and back once more (input.x counts to the left).
  const std::vector<Vec2> ALL = {{0, 1},         {0, -1},       {1, 0}, {-1, 0}, {0.6f, 0.8f},
                                 {-0.6f, -0.8f}, {0.8f, -0.6f}, {0, 1}, {0, -1}};
  const std::vector<Vec2> AXES = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
  const std::vector<Vec2> INTO_WALL = {{-0.6f, 0.8f}, {-0.6f, -0.8f}, {-0.8f, 0.6f}};
  const std::vector<Vec2> INTO_CORNER = {{-0.6f, 0.8f}, {-0.8f, 0.6f}};
  enum Ground { STONE, GENERATED, CHUNK_BORDER, MIXED, WALL, CORNER };
  struct Case {
    const char* name;
    Ground ground;
    const std::vector<Vec2>& sticks;
    int frames;
  };
  // The untouched ground first: every later case leaves a floor behind.
  for (const Case& c :
       {Case{"generated ground", GENERATED, AXES, 90}, Case{"flat stone", STONE, ALL, 45},
        Case{"along a chunk border", CHUNK_BORDER, ALL, 45}, Case{"mixed blocks", MIXED, ALL, 45},
        Case{"diagonally along a wall", WALL, INTO_WALL, 45}, Case{"into a corner", CORNER, INTO_CORNER, 45}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Land());
    const Int3 f = FeetCell();
    const Vec3 landing = player->Position();
    float top = static_cast<float>(f.y) - 0.5f;
    switch (c.ground) {
      case GENERATED:
        top = std::nanf("");
        break;
      case MIXED:
        BuildFloor(f, {"Stone", "Dirt", "Plank", "Cobblestone"});
        break;
      case WALL:
        BuildFloor(f, {"Stone"});
        BuildWall(f, 0, 2);
        break;
      case CORNER:
        BuildFloor(f, {"Stone"});
        BuildWall(f, 0, 2);
        BuildWall(f, 2, 3);
        break;
      default:
        BuildFloor(f, {"Stone"});
        break;
    }
    if (c.ground == CHUNK_BORDER) {
      const Int3 chunk = manager->GetNearestChunkPosition(f);
      const float border = static_cast<float>(chunk.x + manager->chunkSize.x) - 0.5f;
      ASSERT_NE(manager->GetNearestChunkPosition(Int3(Cell(border + 0.5f), f.y, f.z)), chunk);
      player->SetPosition(Vec3(border, landing.y, landing.z));
    }
    Frames(5);
    Tally t;
    for (const Vec2 s : c.sticks) {
      if (c.ground == GENERATED) {  // every leg from the landing spot
        player->SetPosition(landing);
        Frames(3);
      }
      Walk(s, c.frames, top, t);
    }
    EXPECT_GT(t.checked, 10) << "the walk had room to move";
    EXPECT_EQ(t.stalled, 0) << "of " << t.checked << " frames, longest run " << t.longestRun << "; first " << t.first;
    EXPECT_LE(t.worstHeight, capsule->skinWidth + 1e-4f) << "a resting capsule keeps a skin above the floor";
    if (c.ground == CORNER) {
      EXPECT_NEAR(player->Position().x, static_cast<float>(f.x) + 1.5f - capsule->radius, 2 * capsule->skinWidth);
      EXPECT_NEAR(player->Position().z, static_cast<float>(f.z) + 2.5f - capsule->radius, 2 * capsule->skinWidth);
    }
    // Back to the start for the next case.
    player->SetPosition(landing + Vec3(0, 1, 0));
    BuildFloor(f, {"Stone"});
    Frames(30);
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

  // The view is tinted: the chunk materials and the background take the water colour (each
  // material keeping its own opacity), and the fog closes in.
  const Rgba tint = controller->waterTintColor;
  auto sameColour = [](const Rgba& a, const Rgba& b) {
    return std::abs(a.r - b.r) < 1e-5f && std::abs(a.g - b.g) < 1e-5f && std::abs(a.b - b.b) < 1e-5f;
  };
  ASSERT_FALSE(controller->materialsToColor.empty());
  for (const auto& m : controller->materialsToColor) EXPECT_TRUE(sameColour(m->GetColor(), tint)) << m->name;
  EXPECT_TRUE(sameColour(engine.Render().fogColor, tint));
  EXPECT_TRUE(sameColour(Camera::Main(engine)->backgroundColor, tint));
  EXPECT_EQ(engine.Render().underwater, 1.0f);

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
  Frames(7);  // the view comes up over a tenth of a second
  EXPECT_EQ(engine.Render().fogColor, sky);
  EXPECT_EQ(engine.Render().underwater, 0.0f);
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
    EXPECT_FLOAT_EQ(shot.gain, 0.3f * (name.rfind("dig_", 0) == 0 ? SoundMix::BLOCK : SoundMix::STEP).volume) << name;
  }
  EXPECT_TRUE(step && dig);
  audio.SetSoundLevel(0.8f);
  for (const auto& shot : audio.SoundingOneShots()) {
    const bool isDig = shot.clip->Name().rfind("dig_", 0) == 0;
    EXPECT_FLOAT_EQ(shot.gain, 0.8f * (isDig ? SoundMix::BLOCK : SoundMix::STEP).volume) << shot.clip->Name();
  }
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
