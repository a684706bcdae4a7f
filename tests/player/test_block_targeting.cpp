// Aiming at, placing and breaking blocks on the real game scene, headless: the look finger's
// state is set as the touch controls would leave it, and the camera is turned by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/physics/character_controller.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/player_scene_fixture.h"
#include "ui/desktop_controls.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "ui/monitor_controller.h"
#include "world/block.h"
#include "world/block_type.h"

namespace {

const Vec2 SCREEN_CENTRE{640, 360};  // the 1280 x 720 headless screen, UI pixels

class TargetingTest : public PlayerSceneTest {
 protected:
  void SetUp() override {
    PlayerSceneTest::SetUp();
    camera = engine.Find("First Person Camera");
    monitor = controller->monitorController.Get();
  }
  // Lands, then stands the player on a stone floor in a room of air, `headroom` cells high.
  Int3 StandInRoom(int headroom = 4) {
    EXPECT_TRUE(Land());
    // The spawn lies on a cell boundary; a centred player aims along the middle of its cells.
    const Vec3 at = player->Position();
    player->SetPosition(Vec3(std::round(at.x - 0.5f), at.y, std::round(at.z - 0.5f)));
    const Int3 f = FeetCell();
    Fill(f + Int3(-4, -1, -4), f + Int3(4, -1, 4), "Stone");
    Fill(f + Int3(-4, 0, -4), f + Int3(4, headroom - 1, 4), "Air");
    Frames(5);
    EXPECT_TRUE(capsule->IsGrounded());
    return FeetCell();
  }
  // Turns the view (pitch down positive) with the finger at the screen centre.
  void Look(float pitch) {
    camera->SetEulerAngles(Vec3(pitch, 0, 0));
    controller->Touch().lookFingerPos = SCREEN_CENTRE;
  }
  void Tap() {
    controller->Touch().placeTapped = true;
    engine.Frame(DT);
  }
  void PressAndHold() {
    controller->Touch().lookFingerDown = true;
    controller->Touch().holdCup = 0;
    controller->Touch().holdCanceled = false;
    controller->Touch().holdCommitted = false;
  }

  SceneObject* camera = nullptr;
  MonitorController* monitor = nullptr;
};

TEST_F(TargetingTest, AimGivesTheHitBlockOrTheCellInFrontOfItsFace) {
  const Int3 f = StandInRoom();
  const Int3 eye = RoundToCell(camera->Position());
  Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Stone");
  Look(0);
  Frames(1);
  Int3 p;
  // The flag chooses the answer: false gives the solid cell that was hit, true the empty cell
  // touching the face that was hit. With the eye at z = 10 the wall is at z = 12, so the answers
  // are 12 and 11.
  ASSERT_TRUE(controller->FingerRaycastToBlock(PlayerController::REACH, false, p));
  EXPECT_EQ(p, eye + Int3(0, 0, 2));
  ASSERT_TRUE(controller->FingerRaycastToBlock(PlayerController::REACH, true, p));
  EXPECT_EQ(p, eye + Int3(0, 0, 1));
  ASSERT_TRUE(controller->RaycastToBlock(PlayerController::REACH, true, p)) << "the view centre agrees";
  EXPECT_EQ(p, eye + Int3(0, 0, 1));
  // The camera is inside the eye cell, so the wall's near face is between one and two units away
  // and half a unit cannot reach it.
  EXPECT_FALSE(controller->FingerRaycastToBlock(0.5f, false, p)) << "the wall is out of a half-unit reach";
  // p still held the cell found by the call before, so this shows that a miss overwrites the
  // result.
  EXPECT_EQ(p, Int3(0)) << "a miss reports the origin";
  EXPECT_EQ(FeetCell(), f) << "aiming moves nothing";
}

TEST_F(TargetingTest, ShortTapPlacesTheSelectedItemAtTheFingersCell) {
  struct Case {
    const char* name;
    int slot;  // hotbar slot to select; -1: no hotbar, `item` instead
    SlotItemType item;
    const char* placed;  // nullptr: nothing is placed
  };
  // The scene's hotbar holds Dirt, Stone, Plank and Sand.
  const Case cases[] = {
      {"the first slot at the start", -2, SlotItemType::Blank, "Dirt"},
      {"the third slot", 2, SlotItemType::Blank, "Plank"},
      {"the inventory slot goes back to the item slot", 4, SlotItemType::Blank, "Plank"},
      {"without a hotbar", -1, SlotItemType::DiamondOre, "Diamond Ore"},
      {"the blank item", -1, SlotItemType::Blank, nullptr},
  };
  StandInRoom();
  const Int3 eye = RoundToCell(camera->Position());
  int placedCount = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(eye + Int3(-1, -1, 1), eye + Int3(1, 1, 1), "Air");
    Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Stone");
    if (c.slot >= 0) controller->HandleHotbarSelection(c.slot);
    if (c.slot == -1) {
      controller->hotbarController = {};
      controller->selectedItem = c.item;
    }
    Look(0);
    Frames(1);
    Int3 aimed;
    ASSERT_TRUE(controller->FingerRaycastToBlock(PlayerController::REACH, true, aimed));
    ASSERT_EQ(aimed, eye + Int3(0, 0, 1)) << aimed.x << "," << aimed.y << "," << aimed.z;
    Tap();
    if (c.placed) {
      EXPECT_EQ(NameAt(eye + Int3(0, 0, 1)), c.placed);
      ++placedCount;
    } else {
      EXPECT_EQ(NameAt(eye + Int3(0, 0, 1)), "Air");
    }
    EXPECT_EQ(monitor->BlocksPlacedCount(), placedCount);
  }
}

TEST_F(TargetingTest, CopyingTheTargetPutsTheViewCentresTypeAtTheFingersCell) {
  StandInRoom();
  const Int3 eye = RoundToCell(camera->Position());
  Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Sandstone");
  Look(0);
  controller->Touch().lookFingerPos = Vec2(640, 20);  // low on the screen: the floor ahead of the feet
  Frames(1);
  Int3 cell;
  ASSERT_TRUE(controller->FingerRaycastToBlock(PlayerController::REACH, true, cell));
  ASSERT_NE(cell, eye + Int3(0, 0, 1)) << "the finger aims away from the view centre";
  ASSERT_EQ(NameAt(cell), "Air");
  controller->PlaceSameBlock();
  EXPECT_EQ(NameAt(cell), "Sandstone");
  EXPECT_EQ(monitor->BlocksPlacedCount(), 1);
}

TEST_F(TargetingTest, OneSecondHoldBreaksTheBlockAndCountsIt) {
  struct Case {
    const char* type;
    int diamonds;
  };
  StandInRoom();
  const Int3 eye = RoundToCell(camera->Position());
  const Int3 target = eye + Int3(0, 0, 2);
  SceneObject* highlight = controller->highlightBlock.Get();
  ASSERT_NE(highlight, nullptr);
  int destroyed = 0, diamonds = 0;
  for (const Case c : {Case{"Stone", 0}, Case{"Diamond Ore", 1}}) {
    SCOPED_TRACE(c.type);
    Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Stone");
    Fill(target, target, c.type);
    Look(0);
    Frames(1);
    PressAndHold();
    float largest = 0;
    bool broke = false;
    for (int i = 0; i < 90 && !broke; ++i) {
      engine.Frame(DT);
      largest = std::max(largest, highlight->LocalScale().x);
      broke = NameAt(target) == "Air";
      if (!broke) {
        EXPECT_TRUE(highlight->ActiveSelf());
        EXPECT_EQ(RoundToCell(highlight->Position()), target);
      }
    }
    controller->Touch().lookFingerDown = false;
    ASSERT_TRUE(broke);
    EXPECT_TRUE(controller->Touch().holdCommitted);
    EXPECT_LT(controller->Touch().holdCup, 0.1f) << "the hold starts again after a break";
    EXPECT_GT(largest, 1.4f) << "the outline swells towards the break";
    EXPECT_FLOAT_EQ(highlight->LocalScale().x, PlayerController::HIGHLIGHT_SCALE);
    destroyed += 1;
    diamonds += c.diamonds;
    EXPECT_EQ(monitor->BlocksDestroyedCount(), destroyed);
    EXPECT_EQ(monitor->DiamondCount(), diamonds);
  }
}

TEST_F(TargetingTest, KeepingTheFingerDownBreaksTheBlockBehindASecondLater) {
  StandInRoom();
  const Int3 front = RoundToCell(camera->Position()) + Int3(0, 0, 2);
  const Int3 behind = front + Int3(0, 0, 1);
  Fill(front, behind, "Stone");
  Look(0);
  Frames(1);
  PressAndHold();
  int firstBreak = -1, secondBreak = -1;
  for (int i = 0; i < 150 && secondBreak < 0; ++i) {
    engine.Frame(DT);
    if (firstBreak < 0 && NameAt(front) == "Air") firstBreak = i;
    if (secondBreak < 0 && NameAt(behind) == "Air") secondBreak = i;
  }
  controller->Touch().lookFingerDown = false;
  Frames(2);
  ASSERT_GE(firstBreak, 0);
  ASSERT_GE(secondBreak, 0);
  EXPECT_NEAR(static_cast<float>(secondBreak - firstBreak) * DT, 1.0f, 0.1f);
  EXPECT_EQ(monitor->BlocksDestroyedCount(), 2);
  SceneObject* highlight = controller->highlightBlock.Get();
  ASSERT_NE(highlight, nullptr);
  EXPECT_TRUE(highlight->ActiveSelf()) << "lifting the finger leaves the outline where it was";
  EXPECT_EQ(RoundToCell(highlight->Position()), behind);
}

TEST_F(TargetingTest, HoldCancelledEarlyBreaksNothing) {
  StandInRoom();
  const Int3 target = RoundToCell(camera->Position()) + Int3(0, 0, 2);
  Fill(target, target, "Stone");
  Look(0);
  Frames(1);
  PressAndHold();
  Frames(10);
  controller->Touch().holdCanceled = true;
  Frames(90);
  EXPECT_EQ(NameAt(target), "Stone");
  EXPECT_EQ(monitor->BlocksDestroyedCount(), 0);
  SceneObject* highlight = controller->highlightBlock.Get();
  ASSERT_NE(highlight, nullptr);
  EXPECT_FLOAT_EQ(highlight->LocalScale().x, PlayerController::HIGHLIGHT_SCALE);
}

TEST_F(TargetingTest, PlacingIntoTheFeetCellLiftsThePlayer) {
  const Int3 f = StandInRoom();
  // The ray meets the top of the floor, so the cell in front of that face is the one the feet are
  // in.
  Look(90);
  Frames(1);
  ASSERT_LT(camera->Forward().y, -0.99f) << "looking straight down";
  const float y = player->Position().y;
  Tap();
  EXPECT_EQ(NameAt(f), "Dirt");
  // Read straight after the tap's single frame, so the lift must come with the placement and not
  // from a later jump or push.
  EXPECT_GT(player->Position().y, y + 0.9f);
  // Lets the player come to rest before the feet cell is compared.
  ASSERT_TRUE(Land());
  EXPECT_EQ(FeetCell(), f + Int3(0, 1, 0)) << "stands on the new block";
  EXPECT_EQ(monitor->BlocksPlacedCount(), 1);
}

TEST_F(TargetingTest, NoBlockGoesIntoTheHeadOrUnderFeetWithoutHeadroom) {
  struct Case {
    const char* name;
    float pitch;  // straight up aims at the head cell under the ceiling, straight down at the feet
    Int3 aimed;
  };
  const Int3 f = StandInRoom(2);  // a ceiling right above the head
  // Lays the ceiling explicitly, because StandInRoom does not touch the layers above its headroom.
  Fill(f + Int3(-4, 2, -4), f + Int3(4, 2, 4), "Stone");
  Frames(2);
  // Looking up, the ray hits the ceiling at layer 2 and the cell before it is layer 1, the head.
  // Looking down, it hits the floor at layer -1 and gives layer 0, the feet. Both placements are
  // refused, so the second row finds the room unchanged.
  for (const Case c : {Case{"head cell", -90, f + Int3(0, 1, 0)}, Case{"feet cell under a ceiling", 90, f}}) {
    SCOPED_TRACE(c.name);
    Look(c.pitch);
    Frames(1);
    Int3 p;
    ASSERT_TRUE(controller->FingerRaycastToBlock(PlayerController::REACH, true, p));
    ASSERT_EQ(p, c.aimed);
    const float y = player->Position().y;
    Tap();
    EXPECT_EQ(NameAt(c.aimed), "Air");
    EXPECT_NEAR(player->Position().y, y, 0.05f) << "the player is not lifted";
    EXPECT_EQ(monitor->BlocksPlacedCount(), 0);
  }
}

}  // namespace

// ---------------------------------------------------------------- mouse and keyboard play

class DesktopPlayTest : public TargetingTest {
 protected:
  // The room and aiming helpers stay usable here, as the base set-up runs before the desktop
  // objects are looked up.
  void SetUp() override {
    TargetingTest::SetUp();
    desktop = engine.Find(DesktopControls::OBJECT_NAME)->GetComponent<DesktopControls>();
    touchCanvas = engine.Find("Touch Controls")->GetComponent<UiCanvas>();
    crosshair = engine.Find(DesktopControls::CROSSHAIR_NAME)->GetComponent<UiCanvas>();
    ui = engine.Ui();
  }
  // A left click as the window delivers it: to the UI first, to the game's input as well.
  void Click(int button, bool down, Vec2 at = Vec2(900, 500)) {
    // Capture is tested on each call. The click that takes the pointer sends its press to the UI,
    // but by its release the pointer is captured and the game's input alone receives it.
    if (button == 0 && !engine.Input().PointerCaptured()) {
      if (down)
        ui->InjectPointerDown(UiPointerEvent::MOUSE_POINTER_ID, at);
      else
        ui->InjectPointerUp(UiPointerEvent::MOUSE_POINTER_ID, at);
    }
    engine.Input().InjectMouseButton(button, down, at);
    // Each call costs one frame, so a press and its release are two frames apart; timing checks
    // have to allow for that.
    engine.Frame(DT);
  }
  // The captured mouse turns the view through the player's own angles.
  void MouseLook(float pitch) {
    // Sets the controller's angles instead of turning the camera as Look does; the frame then
    // carries them to the view. Yaw 0 faces +z, towards the walls.
    controller->rotX = pitch;
    controller->rotY = 0;
    Frames(1);
  }

  DesktopControls* desktop = nullptr;
  UiCanvas* touchCanvas = nullptr;
  UiCanvas* crosshair = nullptr;
  UiSystem* ui = nullptr;
};

TEST_F(DesktopPlayTest, MouseTakesOverFromTouchAndATouchGivesItBack) {
  Frames(1);
  EXPECT_TRUE(touchCanvas->Visible()) << "the game starts with the touch controls";
  EXPECT_FALSE(crosshair->Visible());

  Click(0, true);
  EXPECT_TRUE(desktop->MousePlay());
  EXPECT_TRUE(engine.Input().PointerCaptured());
  EXPECT_FALSE(touchCanvas->Visible());
  EXPECT_TRUE(crosshair->Visible());
  EXPECT_FALSE(controller->Touch().lookFingerDown) << "the click that captures the pointer is not a finger";
  Click(0, false);
  EXPECT_FALSE(controller->Touch().placeTapped);

  // Esc pauses: the panel opens and the pointer goes; the controls stay hidden while the mouse
  // is in use. Esc again closes the panel and takes the pointer back.
  const auto escape = [&] {
    engine.Input().InjectKey("Escape", true);
    Frames(1);
    engine.Input().InjectKey("Escape", false);
    Frames(1);
  };
  escape();
  HotbarController* hotbar = controller->hotbarController.Get();
  ASSERT_NE(hotbar, nullptr);
  const bool opened = hotbar->inventoryOpen;
  EXPECT_TRUE(opened);
  EXPECT_FALSE(engine.Input().PointerCaptured());
  EXPECT_FALSE(touchCanvas->Visible());
  escape();
  const bool stillOpen = hotbar->inventoryOpen;
  EXPECT_FALSE(stillOpen);
  EXPECT_TRUE(engine.Input().PointerCaptured());

  ui->InjectPointerDown(0, Vec2(900, 400));
  Frames(1);
  EXPECT_FALSE(desktop->MousePlay());
  EXPECT_TRUE(touchCanvas->Visible());
  EXPECT_FALSE(crosshair->Visible());
  EXPECT_TRUE(controller->Touch().lookFingerDown) << "the touch itself reaches the look area";
  ui->InjectPointerUp(0, Vec2(900, 400));
  Frames(1);

  engine.Input().InjectKey("W", true);
  Frames(1);
  EXPECT_TRUE(desktop->MousePlay()) << "walking with the keys hides the touch controls";
  EXPECT_FALSE(touchCanvas->Visible());
  EXPECT_FALSE(engine.Input().PointerCaptured()) << "keys alone do not take the pointer";
  engine.Input().InjectKey("W", false);
}

TEST_F(DesktopPlayTest, RightClickPlacesAndHeldLeftButtonBreaksAtTheCentre) {
  StandInRoom();
  const Int3 eye = RoundToCell(camera->Position());
  const Int3 wall = eye + Int3(0, 0, 2);
  Fill(eye + Int3(-1, -1, 2), eye + Int3(1, 1, 2), "Stone");
  Click(0, true);
  Click(0, false);
  ASSERT_TRUE(engine.Input().PointerCaptured());
  MouseLook(0);

  // A short left click neither places nor breaks.
  Click(0, true);
  Frames(10);
  Click(0, false);
  Frames(2);
  EXPECT_EQ(NameAt(eye + Int3(0, 0, 1)), "Air");
  EXPECT_EQ(NameAt(wall), "Stone");

  // A right click places the first slot's Dirt in front of the wall, at the crosshair.
  Click(1, true);
  Click(1, false);
  EXPECT_EQ(NameAt(eye + Int3(0, 0, 1)), "Dirt");
  EXPECT_EQ(monitor->BlocksPlacedCount(), 1);

  // Holding the left button breaks it a second later, and keeps going.
  Click(0, true);
  int frames = 0;
  while (NameAt(eye + Int3(0, 0, 1)) != "Air" && frames < 90) {
    engine.Frame(DT);
    ++frames;
  }
  EXPECT_NEAR(static_cast<float>(frames) * DT, PlayerController::BREAK_HOLD, 0.1f);
  for (int i = 0; i < 70 && NameAt(wall) != "Air"; ++i) engine.Frame(DT);
  EXPECT_EQ(NameAt(wall), "Air");
  Click(0, false);
  EXPECT_FALSE(controller->Touch().lookFingerDown);
  EXPECT_EQ(monitor->BlocksDestroyedCount(), 2);
}

// With a crosshair the block in reach at the centre is marked with no button held, follows the
// view, and goes when nothing is in reach; touch play keeps the last target marked instead.
TEST_F(DesktopPlayTest, TheCrosshairAlwaysMarksTheBlockInReach) {
  const Int3 f = StandInRoom();
  SceneObject* outline = controller->highlightBlock.Get();
  ASSERT_NE(outline, nullptr);
  Click(0, true);
  Click(0, false);
  ASSERT_TRUE(desktop->MousePlay());
  struct Case {
    const char* name;
    float pitch;
    bool marked;
    Int3 at;
  };
  const Case cases[] = {
      {"straight down", 90, true, f + Int3(0, -1, 0)},
      {"up into the open room", -90, false, Int3(0)},  // no ceiling: the sky is out of reach
      {"down again", 90, true, f + Int3(0, -1, 0)},
  };
  Fill(f + Int3(-4, 0, -4), f + Int3(4, 12, 4), "Air");  // nothing overhead within reach
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseLook(c.pitch);
    Frames(1);  // the outline follows on the frame after the view turns
    EXPECT_FALSE(controller->Touch().lookFingerDown);
    EXPECT_EQ(outline->ActiveSelf(), c.marked);
    if (c.marked) {
      EXPECT_EQ(RoundToCell(outline->Position()), c.at);
    }
  }
  // Touch play: the outline stays where it was marked while the finger is up.
  ui->InjectPointerDown(0, Vec2(900, 400));
  Frames(1);
  ui->InjectPointerUp(0, Vec2(900, 400));
  Frames(1);
  ASSERT_FALSE(desktop->MousePlay());
  const bool before = outline->ActiveSelf();
  const Vec3 where = outline->Position();
  camera->SetEulerAngles(Vec3(-90, 0, 0));
  Frames(2);
  EXPECT_EQ(outline->ActiveSelf(), before);
  EXPECT_EQ(outline->Position(), where);
}
