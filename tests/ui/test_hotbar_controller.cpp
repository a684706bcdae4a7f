// The hotbar: its slots and pictures, choosing a slot by tap, key and wheel, the inventory slot,
// and the inventory choices that fill the hotbar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "support/must.h"
#include "support/player_scene_fixture.h"
#include "ui/hotbar_controller.h"
#include "ui/item_art.h"
#include "ui/joystick.h"
#include "world/block_type.h"

namespace {

// ---------------------------------------------------------------- in the game scene

class HotbarSceneTest : public PlayerSceneTest {
 protected:
  // The base fixture loads the game scene and runs one frame first; only after that is there a
  // hotbar object to find. A missing object ends the program in Must.
  void SetUp() override {
    PlayerSceneTest::SetUp();
    hotbar = Must(engine.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>();
  }
  // The key goes down for one frame and up for the next, so a later Press of the same key counts
  // as a new press and not as one long hold.
  void Press(const char* key) {
    engine.Input().InjectKey(key, true);
    engine.Frame(DT);
    engine.Input().InjectKey(key, false);
    engine.Frame(DT);
  }
  void Wheel(float steps) {
    engine.Input().InjectWheel(steps);
    engine.Frame(DT);
  }
  // Asks each slot for its own selected flag instead of trusting SelectedIndex, so two highlighted
  // slots, or none, show up as a difference from the expected list.
  std::vector<bool> Selection() const {
    std::vector<bool> out;
    for (const Ref<Slot>& s : hotbar->Slots()) out.push_back(Must(s.Get()).IsSelected());
    return out;
  }

  HotbarController* hotbar = nullptr;
};

TEST_F(HotbarSceneTest, HoldsThreeBasicsAndTntWithPicturesAndTheInventorySlot) {
  // An ASSERT, because the lines below index up to slot 4: the four item slots, then the inventory
  // slot.
  ASSERT_EQ(hotbar->Slots().size(), 5u);
  const SlotItemType expected[] = {SlotItemType::Dirt, SlotItemType::Stone, SlotItemType::Plank, SlotItemType::TNT};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Slot& slot = Must(hotbar->Slots()[static_cast<size_t>(i)].Get());
    EXPECT_EQ(slot.item.Type, expected[i]);
    const UiImage& picture = Must(slot.itemImage.Get());
    EXPECT_TRUE(static_cast<bool>(picture.sprite)) << "the item's picture is shown";
    EXPECT_TRUE(picture.IsShown());
  }
  EXPECT_TRUE(static_cast<bool>(Must(Must(hotbar->Slots()[4].Get()).itemImage.Get()).sprite)) << "the inventory icon";
  EXPECT_EQ(Selection(), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(hotbar->SeletedItem().Type, SlotItemType::Dirt);
  const Slot& first = Must(hotbar->Slots()[0].Get());
  // Where a sprite starts in its texture tells which picture the frame shows, so equal uvMin
  // values mean the frame has switched to its selected look.
  EXPECT_EQ(Must(first.slotFrameImage.Get()).sprite.uvMin, first.selectedSlotFrameSprite.uvMin);
}

// The steps run in order on one scene, each starting from the slot the step before left selected.
// From slot 0, wheel +1 goes to 3 and not to 4, because the wheel passes over the inventory slot;
// -1 then goes from 3 to 0, and another -1 to 1. Reordering the table changes the expected
// numbers.
TEST_F(HotbarSceneTest, KeysAndWheelChooseItemSlots) {
  struct Step {
    const char* what;
    const char* key;  // or nullptr for the wheel
    float wheel;
    int selected;
  };
  const Step steps[] = {
      {"key 3", "3", 0, 2},
      {"key 1", "1", 0, 0},
      {"wheel up wraps to the last", nullptr, 1, 3},
      {"wheel down wraps to the first", nullptr, -1, 0},
      {"wheel down", nullptr, -1, 1},
      {"key 4", "4", 0, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.key)
      Press(s.key);
    else
      Wheel(s.wheel);
    EXPECT_EQ(hotbar->SelectedIndex(), s.selected);
    // Five flags with one set: besides the new slot being lit, the old one and the inventory slot
    // must be dark.
    std::vector<bool> expected(5, false);
    expected[static_cast<size_t>(s.selected)] = true;
    EXPECT_EQ(Selection(), expected);
  }
  EXPECT_EQ(hotbar->SeletedItem().Type, SlotItemType::TNT);
}

TEST_F(HotbarSceneTest, TappingASlotSelectsItWithoutPlacing) {
  UiSystem* ui = engine.Ui();
  ASSERT_NE(ui, nullptr);
  // The tap aims at the middle of the slot's frame as laid out on the current screen, so the test
  // does not depend on fixed pixel positions.
  const Vec2 slot2 = ui->ScreenRectOf(Must(Must(hotbar->Slots()[2].Get()).slotFrameImage.Get())).Center();
  ui->InjectPointerDown(0, slot2);
  Frames(1);
  ui->InjectPointerUp(0, slot2);
  Frames(1);
  EXPECT_EQ(hotbar->SelectedIndex(), 2);
  EXPECT_FALSE(controller->Touch().lookFingerDown) << "the slot keeps the finger off the look area";
  EXPECT_FALSE(controller->Touch().placeTapped);
}

// Selecting slot 4 toggles the panel and is not kept as the selection: the index falls back to the
// item slot chosen before. The test picks slot 1 first so that this differs from the starting slot
// 0.
TEST_F(HotbarSceneTest, InventorySlotOpensAndClosesThePanelAndKeepsTheItemSlot) {
  SceneObject& jump = Must(engine.Find(Joystick::JUMP_BUTTON_NAME));
  controller->HandleHotbarSelection(1);
  LogCapture log;
  controller->HandleHotbarSelection(4);
  EXPECT_TRUE(hotbar->inventoryOpen);
  EXPECT_EQ(hotbar->SelectedIndex(), 1) << "back on the item slot chosen before";
  EXPECT_FALSE(jump.ActiveSelf()) << "the touch controls hide behind the panel";
  EXPECT_TRUE(log.Contains("A1"));
  Press("2");
  EXPECT_EQ(hotbar->SelectedIndex(), 1) << "keys choose nothing while the panel is open";

  controller->HandleHotbarSelection(4);
  EXPECT_FALSE(hotbar->inventoryOpen);
  EXPECT_EQ(hotbar->SelectedIndex(), 1);
  EXPECT_TRUE(jump.ActiveSelf());
  EXPECT_TRUE(log.Contains("A2"));
  // Slot 1 holds Stone from the start, so the item in use has survived opening and closing the
  // panel.
  EXPECT_EQ(hotbar->SeletedItem().Type, SlotItemType::Stone);

  // E does the same from the keyboard, and lets a captured mouse go for the panel.
  engine.Input().SetPointerCaptured(true);
  Press("E");
  EXPECT_TRUE(hotbar->inventoryOpen);
  EXPECT_FALSE(engine.Input().PointerCaptured());
  EXPECT_EQ(hotbar->SelectedIndex(), 1);
  Press("E");
  EXPECT_FALSE(hotbar->inventoryOpen);
}

// ---------------------------------------------------------------- the inventory's choices

// A hotbar of five slots and an inventory of one slot per item, in item order, so inventory
// slot 14 is the Blank item.
class HotbarInventoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  // Builds a hotbar by hand without the game scene. The slot parents and callbacks are set before
  // the first frame runs, and the panel is already inactive by then, so each test starts with the
  // inventory closed.
  void SetUp() override {
    Log::SetEcho(false);
    const ItemArt& art = ItemArt::Shared();
    SceneObject* bar = engine.CreateObject("Slots");
    for (SlotItemType t :
         {SlotItemType::Dirt, SlotItemType::Stone, SlotItemType::Plank, SlotItemType::Sand, SlotItemType::Blank})
      MakeSlot(bar, art.Item(t));
    panel = engine.CreateObject("Inventory Panel");
    SceneObject* grid = engine.CreateObject("Inventory Slots", panel);
    // The bound is inclusive: Blank is the last item, number 14, so the grid gets fifteen slots
    // and a slot's index equals its item's number.
    for (int i = 0; i <= static_cast<int>(SlotItemType::Blank); ++i)
      MakeSlot(grid, art.Item(static_cast<SlotItemType>(i)));
    panel->SetActive(false);
    hotbar = engine.CreateObject(HotbarController::OBJECT_NAME)->AddComponent<HotbarController>();
    hotbar->slotParent = bar->GetRef();
    hotbar->inventorySlotParent = grid->GetRef();
    // Both callbacks write into the fixture instead of a save file, so a test can check which slot
    // and item were reported and how often a save was asked for.
    hotbar->recordHotbarItem = [this](int slot, int item) { recorded.emplace_back(slot, item); };
    hotbar->savePlayer = [this] { ++saves; };
    engine.Frame(1.0f / 60);
  }
  // Echo is a global switch that SetUp turned off; without this the tests that follow in the same
  // program would run with it still off.
  void TearDown() override { Log::SetEcho(true); }
  // Gives a slot the two pictures it looks for: an image on the slot object itself as the frame
  // and one on a child named "item". The Slot component is added last, when both are there. Blank
  // has no name, so its object gets one here.
  static void MakeSlot(SceneObject* parent, const SlotItem& item) {
    Engine& e = parent->GetEngine();
    SceneObject* o = e.CreateObject(item.name.empty() ? "Blank" : item.name, parent);
    o->AddComponent<UiImage>();
    e.CreateObject("item", o)->AddComponent<UiImage>();
    o->AddComponent<Slot>()->item = item;
  }
  // The item types of the four item slots; the fifth slot is the inventory slot and is left out.
  std::vector<SlotItemType> Types() const {
    std::vector<SlotItemType> out;
    for (int i = 0; i < 4; ++i) out.push_back(hotbar->Items()[static_cast<size_t>(i)].Type);
    return out;
  }

  Engine engine;
  HotbarController* hotbar = nullptr;
  SceneObject* panel = nullptr;
  std::vector<std::pair<int, int>> recorded;
  int saves = 0;
};

// The same choice, inventory slot 5, is made with the panel closed and then open. Closed, it must
// leave slot 2 as Plank with nothing recorded or saved; open, it turns slot 2 into Cobblestone,
// records the pair (2, 5) and saves once.
TEST_F(HotbarInventoryTest, AChoiceFillsTheSelectedSlotAndIsSavedOnlyWhileOpen) {
  hotbar->SelectItem(2);
  hotbar->InventorySelectItem(5);
  EXPECT_EQ(hotbar->Items()[2].Type, SlotItemType::Plank) << "a closed panel changes nothing";
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(saves, 0);

  // Going through slot 4 must not make it the target of the choice: opening puts the selection
  // back on slot 2, which the checks below rely on.
  hotbar->SelectItem(4);
  hotbar->OpenInventory();
  EXPECT_TRUE(panel->ActiveSelf());
  ASSERT_EQ(hotbar->SelectedIndex(), 2);
  hotbar->InventorySelectItem(5);
  EXPECT_EQ(hotbar->Items()[2].Type, SlotItemType::Cobblestone);
  EXPECT_EQ(Must(hotbar->Slots()[2].Get()).item.Type, SlotItemType::Cobblestone);
  EXPECT_EQ(hotbar->SeletedItem().Type, SlotItemType::Cobblestone);
  EXPECT_EQ(recorded, (std::vector<std::pair<int, int>>{{2, 5}}));
  EXPECT_EQ(saves, 1);

  hotbar->InventorySelectItem(14);
  EXPECT_FALSE(Must(Must(hotbar->Slots()[2].Get()).itemImage.Get()).Enabled()) << "a blank slot shows no picture";
  hotbar->SelectItem(4);
  hotbar->CloseInventory();
  EXPECT_FALSE(panel->ActiveSelf());
}

TEST_F(HotbarInventoryTest, RestoringFillsTheSlotsAndKeepsTheSelection) {
  hotbar->SelectItem(1);
  // One item number for each item slot, from the left: 14 is Blank and 2 is Stone.
  hotbar->RestoreHotbar({14, 2, 14, 14});
  EXPECT_EQ(Types(), (std::vector<SlotItemType>{SlotItemType::Blank, SlotItemType::Stone, SlotItemType::Blank,
                                                SlotItemType::Blank}));
  EXPECT_EQ(hotbar->SelectedIndex(), 1);

  // The capture starts after the first restore, so the warnings counted below belong to the second
  // call.
  LogCapture log;
  // Valid numbers run from 0 to 14. 99 and -1 lie outside, so slots 1 and 2 keep the Stone and
  // Blank of the first restore, with one warning for each; 0 and 13 set Dirt and Log.
  hotbar->RestoreHotbar({0, 99, -1, 13});
  EXPECT_EQ(Types(), (std::vector<SlotItemType>{SlotItemType::Dirt, SlotItemType::Stone, SlotItemType::Blank,
                                                SlotItemType::Log}))
      << "entries past the inventory leave their slot as it was";
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

// ---------------------------------------------------------------- pictures

TEST(ItemArt, IconsAreLitCubesOfTheBlocksFaces) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  // A tiny atlas: every cell one flat colour that names it.
  Texture atlas(8 * 16, 8 * 16);
  for (int y = 0; y < atlas.Height(); ++y)
    for (int x = 0; x < atlas.Width(); ++x) {
      // Pixel rows count up from the bottom while atlas rows count down from the top: y = 0 lies
      // in row 7 and y = 127 in row 0.
      const int column = x / 16, rowFromTop = 7 - y / 16;
      // Red carries the column and green the row, from 10 up to 7 * 30 + 10 = 220, which fits a
      // byte. Blue is the same in every cell, so a difference in blue can only come from shading.
      atlas.SetPixel(x, y,
                     {static_cast<uint8_t>(column * 30 + 10), static_cast<uint8_t>(rowFromTop * 30 + 10), 200, 255});
    }
  const ItemArt art = ItemArt::Build(atlas);
  const BlockType* grass = BlockType::GetBlockType("Grass");
  ASSERT_NE(grass, nullptr);
  ASSERT_TRUE(static_cast<bool>(art.icons[static_cast<size_t>(SlotItemType::Grass)]));
  EXPECT_FALSE(static_cast<bool>(art.icons[static_cast<size_t>(SlotItemType::Blank)]));

  // Grass is item 1: the second icon of the sheet's top row.
  const Texture& sheet = *art.iconSheet;
  // The sheet's pixels also count from the bottom, so the top row of icons starts one icon height
  // below the sheet's height. One icon width across skips item 0.
  const int ox = ItemArt::ICON_SIZE, oy = sheet.Height() - ItemArt::ICON_SIZE;
  const auto at = [&](int x, int y) { return sheet.GetPixelBytes(ox + x, oy + y); };
  const Int2 top = grass->atlasPositions[0], side = grass->atlasPositions[2];
  // One sample from the middle of each visible face, the left and right ones mirrored about x =
  // 24, and one from a corner the cube does not reach.
  const auto topPixel = at(24, 36), leftPixel = at(12, 18), rightPixel = at(36, 18), corner = at(1, 46);
  EXPECT_EQ(topPixel[0], top.x * 30 + 10);
  EXPECT_EQ(topPixel[1], top.y * 30 + 10);
  EXPECT_LT(rightPixel[2], leftPixel[2]) << "the right side is the darker";
  EXPECT_LT(leftPixel[2], topPixel[2]);
  // The right face is the side cell's colour times 0.62: a cell in column 3 has red 100 and would
  // come out as 62. The tolerance of 1 allows for rounding to a byte.
  EXPECT_NEAR(rightPixel[0], (side.x * 30 + 10) * 0.62f, 1.0f);
  EXPECT_EQ(corner[3], 0) << "outside the cube the icon is clear";

  const SlotItem item = art.Item(SlotItemType::DiamondOre);
  EXPECT_EQ(item.name, "Diamond Ore");
  EXPECT_EQ(item.Type, SlotItemType::DiamondOre);
}

}  // namespace
