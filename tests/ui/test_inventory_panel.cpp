// The inventory panel in the game scene (its pages, the grid, the backdrop that keeps taps off
// the world, Esc) and the statistics overlay on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "support/fit_check.h"
#include "support/must.h"
#include "support/player_scene_fixture.h"
#include "ui/desktop_controls.h"
#include "ui/fps_display.h"
#include "ui/hotbar_controller.h"
#include "ui/inventory_view.h"
#include "ui/item_art.h"
#include "ui/monitor_controller.h"
#include "ui/screen_layout.h"

namespace {

// Stricter than FitCheck::Overlap, which forgives up to half a pixel. Here any shared area counts,
// yet touching edges do not: one rectangle ending at x = 100 and another starting there give 100 <
// 100, which is false.
bool Overlap(const UiPixelRect& a, const UiPixelRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

class PanelTest : public PlayerSceneTest {
 protected:
  void SetUp() override {
    PlayerSceneTest::SetUp();
    hotbar = &Must(Must(engine.Find(HotbarController::OBJECT_NAME)).GetComponent<HotbarController>());
    ui = &Must(engine.Ui());
  }
  // Selecting the inventory slot toggles the panel, so an open panel must be left alone or this
  // would close it. The frame afterwards lets the page be laid out before a test measures or taps
  // it.
  void Open() {
    if (!hotbar->inventoryOpen) controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    Frames(1);
  }
  // Press and release fall in separate frames, so the interface sees the finger down before it
  // sees it lifted.
  void Tap(Vec2 at) {
    ui->InjectPointerDown(0, at);
    Frames(1);
    ui->InjectPointerUp(0, at);
    Frames(1);
  }
  void Press(const char* key) {
    engine.Input().InjectKey(key, true);
    Frames(1);
    engine.Input().InjectKey(key, false);
    Frames(1);
  }
  // Looks at the object's own switch and not at its parents', so each part of the panel is judged
  // by itself.
  static bool Shown(const Ref<SceneObject>& o) { return Must(o.Get()).ActiveSelf(); }
  Vec2 CentreOf(const UiWidget& w) { return ui->ScreenRectOf(w).Center(); }
  // Ends the test program if the object or its button is missing, so callers can use the result
  // without a check.
  UiButton& ButtonNamed(const char* name) { return Must(Must(engine.Find(name)).GetComponent<UiButton>()); }

  HotbarController* hotbar = nullptr;
  UiSystem* ui = nullptr;
};

// Walks the pages by calling GoLeft and GoRight directly. Pages are numbered 0 for help, 1 for
// inventory and 2 for settings, and each step starts from the page the step before ended on.
TEST_F(PanelTest, ArrowsClampAndEveryPageShowsExactlyItsParts) {
  struct Step {
    const char* what;
    bool right;  // GoRight, else GoLeft
    int page;
  };
  // Opening shows the inventory page; the arrows stop at help and at settings.
  const Step steps[] = {{"left to help", false, 0},
                        {"left stays on help", false, 0},
                        {"right", true, 1},
                        {"right to settings", true, 2},
                        {"right stays on settings", true, 2}};
  Open();
  // Checks the whole state of a page at once: the one part that shows, the two that do not, the
  // arrow that is missing at either end, and the title and banner that go with the number.
  const auto expectPage = [&](int page) {
    EXPECT_EQ(hotbar->navIndex, page);
    EXPECT_EQ(Shown(hotbar->leftButton), page != 0);
    EXPECT_EQ(Shown(hotbar->rightButton), page != 2);
    EXPECT_EQ(Shown(hotbar->helpPage), page == 0);
    EXPECT_EQ(Shown(hotbar->inventoryGrid), page == 1);
    EXPECT_EQ(Shown(hotbar->settingsPage), page == 2);
    const auto p = static_cast<size_t>(page);
    const UiText& title = Must(hotbar->titleText.Get());
    EXPECT_EQ(title.text, hotbar->titleTexts[p]);
    EXPECT_EQ(title.color.g, hotbar->titleColors[p].g);
    EXPECT_EQ(Must(hotbar->titleBanner.Get()).color.r, hotbar->titleBannerColors[p].r);
  };
  {
    SCOPED_TRACE("opened");
    expectPage(1);
    EXPECT_FALSE(Shown(hotbar->confirmationDialog));
  }
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.right)
      hotbar->GoRight();
    else
      hotbar->GoLeft();
    expectPage(s.page);
  }
  // If all pages had the same title or colour, the comparisons in expectPage would pass without
  // proving that anything changed; these two lines rule that out for help and settings.
  EXPECT_NE(hotbar->titleTexts[0], hotbar->titleTexts[2]);
  EXPECT_NE(hotbar->titleBannerColors[0].r, hotbar->titleBannerColors[2].r) << "each page has its colour";

  // Paging leaves the dialog as it is; closing hides every part and keeps the page.
  hotbar->DeleteWorld();
  // From settings, page 2, this goes to page 1, which is the number expected to survive the
  // closing below.
  hotbar->GoLeft();
  EXPECT_TRUE(Shown(hotbar->confirmationDialog));
  controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
  EXPECT_FALSE(hotbar->inventoryOpen);
  // Pointers to the references, so that the list can be walked without copying the references
  // themselves.
  for (const Ref<SceneObject>* o : {&hotbar->leftButton, &hotbar->rightButton, &hotbar->helpPage,
                                    &hotbar->inventoryGrid, &hotbar->settingsPage, &hotbar->confirmationDialog})
    EXPECT_FALSE(Shown(*o));
  EXPECT_FALSE(Shown(hotbar->inventoryBlackBackground));
  EXPECT_EQ(hotbar->navIndex, 1);
  Open();
  EXPECT_TRUE(Shown(hotbar->inventoryGrid)) << "every opening starts on the inventory";
}

TEST_F(PanelTest, TheGridHoldsEveryItemInOrderAndATapFillsTheSelectedSlot) {
  // Chosen before opening, since a tap in the grid fills the slot that is selected at that time.
  controller->HandleHotbarSelection(2);
  Open();
  std::vector<Slot*> slots;
  // Children are taken in the order they hang under the grid, so comparing index with item type
  // below tests the order as well as the contents.
  for (SceneObject* child : Must(hotbar->inventorySlotParent.Get()).Children())
    if (Slot* s = child->GetComponent<Slot>()) slots.push_back(s);
  // Must hold before slots[5] is tapped further down.
  ASSERT_EQ(slots.size(), 15u);
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<size_t>(slots[i]->item.Type), i);
    const UiImage& picture = Must(slots[i]->itemImage.Get());
    EXPECT_EQ(static_cast<bool>(picture.sprite), i != 14) << "every item but Blank shows its picture";
    EXPECT_EQ(picture.IsShown(), i != 14);
  }
  // The slots were set up while shown and are still the scene's after the panel first closed.
  Tap(CentreOf(Must(slots[5]->slotFrameImage.Get())));
  EXPECT_EQ(hotbar->SelectedIndex(), 2);
  EXPECT_EQ(hotbar->Items()[2].Type, SlotItemType::Cobblestone);
  // The hotbar slot must show the same part of the icon sheet as the shared art has for
  // Cobblestone: the picture has to change along with the item.
  EXPECT_EQ(Must(Must(hotbar->Slots()[2].Get()).itemImage.Get()).sprite.uvMin,
            ItemArt::Shared().icons[static_cast<size_t>(SlotItemType::Cobblestone)].uvMin);
  EXPECT_TRUE(hotbar->inventoryOpen) << "choosing keeps the panel open";
}

TEST_F(PanelTest, TapsAndClicksOnTheOpenPanelNeverReachTheWorld) {
  Open();
  const MonitorController& monitor = Must(controller->monitorController.Get());
  // Taken before the touches, so the check at the end compares against this count and not against
  // an assumed zero.
  const int placed = monitor.BlocksPlacedCount();
  const UiPixelRect panel = ui->ScreenRectOf(Must(Must(engine.Find("Inventory Panel")).GetComponent<UiImage>()));
  // A point of the panel between its controls, and one on the backdrop beside it.
  const Vec2 points[] = {{panel.min.x + 6, panel.min.y + 6}, {panel.min.x / 2, 500}};
  // Each point gets a long hold and then a release, covering both ways a touch could act on the
  // world: holding to break and tapping to place. At 60 frames a second the 80 frames last about
  // 1.3 seconds.
  for (const Vec2& p : points) {
    SCOPED_TRACE(p.x);
    ui->InjectPointerDown(0, p);
    Frames(1);
    EXPECT_FALSE(controller->Touch().lookFingerDown) << "no finger on the look area";
    Frames(80);  // longer than a break
    ui->InjectPointerUp(0, p);
    Frames(1);
    EXPECT_FALSE(controller->Touch().placeTapped);
  }
  EXPECT_EQ(monitor.BlocksPlacedCount(), placed);
  EXPECT_EQ(monitor.BlocksDestroyedCount(), 0);
  EXPECT_TRUE(hotbar->inventoryOpen);

  // The hotbar stays above the backdrop: its last slot still closes the panel.
  Tap(CentreOf(Must(Must(hotbar->Slots()[4].Get()).slotFrameImage.Get())));
  EXPECT_FALSE(hotbar->inventoryOpen);
}

// Each case starts and ends with the panel closed, so the second key is tried from the same state
// as the first.
TEST_F(PanelTest, EscapePausesOnTheSettingsPageWithResumeFirstWhileEOpensTheItems) {
  struct Case {
    const char* key;
    int page;
  };
  for (const Case c : {Case{"Escape", HotbarController::SETTINGS_PAGE}, Case{"E", HotbarController::INVENTORY_PAGE}}) {
    SCOPED_TRACE(c.key);
    Press(c.key);
    ASSERT_TRUE(hotbar->inventoryOpen);
    EXPECT_EQ(hotbar->navIndex, c.page);
    if (c.page == HotbarController::SETTINGS_PAGE) {
      // The keys' selection starts on Resume, and Enter on it goes back to the game.
      Press("Down");
      Press("Up");
      Press("Return");
      EXPECT_FALSE(hotbar->inventoryOpen) << "Resume closes the panel";
    } else {
      Press(c.key);
      EXPECT_FALSE(hotbar->inventoryOpen);
    }
  }
}

TEST_F(PanelTest, EscapeClosesTheDialogFirstThenThePanel) {
  // Capture is switched on by hand so that both changes can be seen: the panel letting the mouse
  // go and, at the end, the view taking it back.
  engine.Input().SetPointerCaptured(true);
  Press("Escape");
  EXPECT_TRUE(hotbar->inventoryOpen);
  EXPECT_FALSE(engine.Input().PointerCaptured()) << "the open panel frees the mouse";
  // Escape has already opened the settings page, and the arrows stop there, so this leaves the
  // page as it is.
  hotbar->GoRight();
  // Below the fold of a 1280 x 720 page: the form scrolls it up first.
  Must(UiScrollList::Around(ButtonNamed("Delete World"))).ScrollIntoView(ButtonNamed("Delete World"));
  Tap(CentreOf(ButtonNamed("Delete World")));
  EXPECT_TRUE(hotbar->ConfirmationShown());
  // The same key does two things in turn: with the dialog up it closes only that, and the next
  // press closes the panel.
  Press("Escape");
  EXPECT_FALSE(hotbar->ConfirmationShown());
  EXPECT_TRUE(hotbar->inventoryOpen);
  Press("Escape");
  EXPECT_FALSE(hotbar->inventoryOpen);
  EXPECT_TRUE(engine.Input().PointerCaptured()) << "the view takes the mouse again";
  EXPECT_TRUE(Must(Must(engine.Find(DesktopControls::OBJECT_NAME)).GetComponent<DesktopControls>()).MousePlay())
      << "with the crosshair, not the touch controls";
  EXPECT_EQ(engine.ActiveScene(), GameScenes::GAME_SCENE);
}

TEST_F(PanelTest, ArrowKeysAndEnterWorkEveryPage) {
  controller->HandleHotbarSelection(1);
  Open();
  PanelCursor& cursor = Must(Must(engine.Find("Inventory Panel")).GetComponent<PanelCursor>());
  SceneObject& ring = Must(engine.Find("Selection Ring"));
  EXPECT_FALSE(ring.ActiveSelf()) << "no ring until a key is used";
  // The wide grid has five columns: two right and one down is item 7, Plank.
  for (const char* key : {"Right", "Right", "Down"}) Press(key);
  EXPECT_EQ(cursor.Selection(1), 7);
  EXPECT_TRUE(ring.ActiveSelf());
  Press("Return");
  EXPECT_EQ(hotbar->Items()[1].Type, SlotItemType::Plank);
  // Left along the row to its start, then once more: the help page.
  for (const char* key : {"Left", "Left", "Left"}) Press(key);
  EXPECT_EQ(hotbar->navIndex, 0);
  Press("Right");
  EXPECT_EQ(hotbar->navIndex, 1);
  EXPECT_EQ(cursor.Selection(1), 5) << "the grid keeps its selection";

  // Settings: from Resume down to the music slider, which the arrows move; then the two
  // buttons.
  hotbar->GoRight();
  UiSlider& music = Must(hotbar->sliders[1].Get());
  // A known value in the middle of the range, so that one step of 0.05 to the right gives exactly
  // the 0.55 expected below and cannot be cut off at an end.
  music.SetValue(0.5f);
  // Resume comes first, then the sound slider, then music, hence two presses.
  Press("Down");
  Press("Down");
  Press("Right");
  EXPECT_NEAR(music.Value(), 0.55f, 1e-5f);
  // Past the player's settings, four lines of them, to the two buttons.
  for (int i = 0; i < 5; ++i) Press("Down");
  Press("Right");
  Press("Return");
  EXPECT_TRUE(hotbar->ConfirmationShown()) << "Delete world asks first";
  // Moves to the other button and back before confirming, so Return falls on Cancel after both
  // directions have been used.
  Press("Right");
  Press("Left");
  Press("Return");
  EXPECT_FALSE(hotbar->ConfirmationShown()) << "Cancel";
  EXPECT_EQ(engine.ActiveScene(), GameScenes::GAME_SCENE);

  // A touch takes over from the keys.
  ui->InjectPointerDown(0, Vec2(5, 5));
  Frames(1);
  ui->InjectPointerUp(0, Vec2(5, 5));
  Frames(1);
  EXPECT_FALSE(ring.ActiveSelf());
}

TEST_F(PanelTest, SlidersFollowTheWheelUnderThePointer) {
  Open();
  hotbar->GoRight();
  Frames(1);
  UiSlider& sound = Must(hotbar->sliders[0].Get());
  UiSlider& music = Must(hotbar->sliders[1].Get());
  sound.SetValue(0.5f);
  music.SetValue(0.5f);
  const Vec2 at = CentreOf(sound);
  // The mouse position counts y from the top of the screen and the interface from the bottom, so y
  // is flipped: on a screen 720 high, 500 becomes 220. Without this the wheel would act on another
  // spot.
  engine.Input().InjectMouseMotion(Vec2(0), Vec2(at.x, static_cast<float>(ui->ScreenHeight()) - at.y));
  // Two wheel steps of 0.05 each take the slider from 0.5 to 0.6.
  engine.Input().InjectWheel(2);
  Frames(1);
  EXPECT_NEAR(sound.Value(), 0.6f, 1e-5f);
  EXPECT_EQ(music.Value(), 0.5f) << "only the slider under the pointer moves";
}

TEST_F(PanelTest, OverlayCountsWhatThePlayerDoesAndHTogglesIt) {
  // Waits until the player stands, so that the ground is within reach and a fall does not mix with
  // the figures read next.
  ASSERT_TRUE(Land());
  MonitorController& monitor = Must(controller->monitorController.Get());
  const auto value = [&](const Ref<UiText>& t) { return Must(t.Get()).text; };
  Frames(1);
  EXPECT_EQ(value(monitor.placedCountText), "0");
  EXPECT_EQ(value(monitor.chunkCountText), std::to_string(manager->LoadedChunkCount()));
  EXPECT_NE(value(monitor.memoryUsedText).find(" MB"), std::string::npos);
  // Kept as text because only a change matters: the distance already covered at this point is not
  // fixed by the test.
  const std::string travelled = value(monitor.traveledCountText);

  // Look at the ground ahead, break a block and put one back; walk three cells on.
  Must(engine.Find("First Person Camera")).SetEulerAngles(Vec3(60, 0, 0));
  // The look finger's position is set directly to the middle of a 1280 x 720 screen, and breaking
  // and placing are called directly, so no hold or tap has to be timed.
  controller->Touch().lookFingerPos = Vec2(640, 360);
  Frames(1);
  controller->BreakBlock();
  controller->PlaceBlock("Stone");
  player->SetPosition(player->Position() + Vec3(3, 0, 0));
  Frames(2);
  EXPECT_EQ(value(monitor.destroyedCountText), "1");
  EXPECT_EQ(value(monitor.placedCountText), "1");
  EXPECT_NE(value(monitor.traveledCountText), travelled);

  // H hides the figures and the frame-rate label, and brings them back.
  SceneObject& overlay = Must(engine.Find("Statistics Overlay"));
  FPSDisplay& fps = Must(overlay.GetComponentInChildren<FPSDisplay>());
  // Walks the overlay's whole tree and counts the texts that are shown and not empty. Hidden
  // branches are walked too; IsShown keeps their texts out of the count.
  const auto shownTexts = [&] {
    int n = 0;
    std::vector<SceneObject*> stack{&overlay};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      for (UiText* t : o->GetComponents<UiText>()) n += t->IsShown() && !t->text.empty();
      for (SceneObject* c : o->Children()) stack.push_back(c);
    }
    return n;
  };
  EXPECT_EQ(shownTexts(), 14) << "seven captions and seven values";
  EXPECT_TRUE(fps.IsActiveAndEnabled());
  Press("H");
  EXPECT_EQ(shownTexts(), 0);
  EXPECT_FALSE(fps.IsActiveAndEnabled()) << "the frame-rate label goes with them";
  Press("H");
  EXPECT_EQ(shownTexts(), 14);
  EXPECT_TRUE(fps.IsActiveAndEnabled());
}

// From a small landscape window to a 4K screen, both ways up, and the shapes between.
constexpr Int2 WINDOW_SIZES[] = {{640, 360},   {360, 640},   {1000, 600},  {1280, 720},  {720, 1280},
                                 {800, 600},   {1024, 768},  {1366, 768},  {2208, 1080}, {1080, 2208},
                                 {2560, 1080}, {3840, 2160}, {2160, 3840}, {3840, 1200}, {640, 1136}};

// Runs through every page at each size, then the question. The panel is closed at the end of each
// round, so the next Open starts on the inventory again and the same arrow steps fit.
TEST_F(PanelTest, EveryPageAndTheDeleteQuestionKeepTheirControlsInsideThePanelAtEverySize) {
  UiImage& panel = Must(Must(engine.Find("Inventory Panel")).GetComponent<UiImage>());
  SceneObject& dialog = Must(engine.Find("Confirmation Dialog"));
  SceneObject& dialogBox = Must(dialog.FindChild("box"));
  UiScrollList& form = Must(Must(engine.Find("Form")).GetComponent<UiScrollList>());
  for (const Int2 size : WINDOW_SIZES) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    // Tells the interface the new screen size; the frame after it lays everything out before any
    // rectangle is read.
    ui->NewFrame(size.x, size.y, DT);
    Frames(1);
    Open();
    const UiPixelRect p = ui->ScreenRectOf(panel);
    std::vector<UiPixelRect> slots;
    for (const Ref<Slot>& s : hotbar->Slots())
      slots.push_back(ui->ScreenRectOf(Must(Must(s.Get()).slotFrameImage.Get())));
    const auto check = [&](const char* page) {
      const std::vector<FitCheck::Control> controls = FitCheck::ControlsUnder(*ui, panel.Object());
      // An empty list has no problems to report, so without this a page whose controls went
      // missing would pass.
      EXPECT_FALSE(controls.empty());
      EXPECT_EQ(FitCheck::Join(FitCheck::Problems(controls, p)), "") << page;
      for (const UiPixelRect& slot : slots)
        EXPECT_FALSE(FitCheck::Overlap(slot, p)) << page << ": the hotbar stays clear";
    };
    // Opening lands on page 1, so one step left gives help, and two steps right then pass
    // inventory and settings.
    hotbar->GoLeft();
    Frames(1);
    check("help");
    hotbar->GoRight();
    Frames(1);
    check("inventory");
    hotbar->GoRight();
    // The form is checked at both ends because ControlsUnder cuts controls to the list's box and
    // leaves out those scrolled out of view; one position would leave some of them unchecked.
    form.SetScroll(0);
    Frames(1);
    check("settings, top");
    form.SetScroll(form.MaxScroll());
    Frames(1);
    check("settings, scrolled to the end");
    // The question covers the whole panel and keeps its own buttons inside its box.
    hotbar->DeleteWorld();
    Frames(1);
    const UiPixelRect box = ui->ScreenRectOf(Must(dialogBox.GetComponent<UiImage>()));
    EXPECT_TRUE(FitCheck::Inside(box, p)) << "the question fits the panel";
    // The order is reversed on purpose: here the panel must lie inside the dialog's backdrop.
    EXPECT_TRUE(FitCheck::Inside(p, ui->ScreenRectOf(Must(dialog.GetComponent<UiImage>())))) << "and dims all of it";
    // Starts at the box and not at the panel, so the settings controls covered by the question are
    // not counted as overlapping its two buttons.
    const std::vector<FitCheck::Control> asked = FitCheck::ControlsUnder(*ui, dialogBox);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(FitCheck::Join(FitCheck::Problems(asked, box)), "");
    hotbar->CancelDeletion();
    controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    Frames(1);
  }
}

TEST_F(PanelTest, OverlayAndPanelStayClearOfTheHotbarAndTouchControlsAtEverySize) {
  const auto& sizes = WINDOW_SIZES;
  SceneObject& overlay = Must(engine.Find("Statistics Overlay"));
  // Gathers every widget under the root, hidden ones included, so the overlay's full area has to
  // stay clear whatever it shows at the moment.
  const auto widgetsUnder = [](SceneObject& root) {
    std::vector<UiWidget*> out;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      for (UiWidget* w : o->GetComponents<UiWidget>()) out.push_back(w);
      for (SceneObject* c : o->Children()) stack.push_back(c);
    }
    return out;
  };
  std::vector<UiWidget*> controls;
  for (const char* name : {Joystick::OBJECT_NAME, Joystick::JUMP_BUTTON_NAME, Joystick::PEARL_BUTTON_NAME,
                           Joystick::BONE_MEAL_BUTTON_NAME})
    controls.push_back(Must(engine.Find(name)).GetComponent<UiImage>());
  for (const Ref<Slot>& s : hotbar->Slots()) controls.push_back(Must(s.Get()).slotFrameImage.Get());
  UiImage& panel = Must(Must(engine.Find("Inventory Panel")).GetComponent<UiImage>());
  for (const Int2 size : sizes) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    ui->NewFrame(size.x, size.y, DT);
    Frames(1);
    const UiPixelRect screen{{0, 0}, Vec2(size)};
    // No slack here, unlike FitCheck::Inside: a control reaching even a fraction of a pixel past
    // the edge fails.
    const auto onScreen = [&](const UiPixelRect& r) {
      return r.min.x >= 0 && r.min.y >= 0 && r.max.x <= screen.max.x && r.max.y <= screen.max.y;
    };
    // Playing: the controls, the hotbar and the overlay side by side.
    // A thumb finds every target: at least about 7 mm across on a phone whose short side of
    // 720 reference pixels is some 63 mm (80 reference pixels).
    const float minTarget = 80 * ui->CanvasScale() - 0.5f;
    for (UiWidget* c : controls) {
      const UiPixelRect r = ui->ScreenRectOf(Must(c));
      EXPECT_TRUE(onScreen(r)) << c->Object().Name() << " stays on the screen";
      EXPECT_GE(std::min(r.Size().x, r.Size().y), minTarget) << c->Object().Name();
      for (UiWidget* other : controls)
        if (other != c) {
          EXPECT_FALSE(Overlap(r, ui->ScreenRectOf(*other))) << c->Object().Name() << " / " << other->Object().Name();
        }
      for (UiWidget* w : widgetsUnder(overlay)) EXPECT_FALSE(Overlap(r, ui->ScreenRectOf(*w))) << w->Object().Name();
      // The frame-rate label's rectangle is worked out from the window size and not read from a
      // widget, so it is checked apart from the overlay's widgets.
      EXPECT_FALSE(Overlap(r, FPSDisplay::LabelRect(size.x, size.y)));
    }
    // Paused: the panel over the world, above the hotbar, on the screen.
    Open();
    const UiPixelRect p = ui->ScreenRectOf(panel);
    EXPECT_TRUE(onScreen(p)) << "the panel fits";
    for (const Ref<Slot>& s : hotbar->Slots()) {
      const UiPixelRect r = ui->ScreenRectOf(Must(Must(s.Get()).slotFrameImage.Get()));
      EXPECT_TRUE(onScreen(r));
      EXPECT_FALSE(Overlap(r, p)) << "the panel ends above the hotbar";
    }
    // Closes the panel so that the next size again measures the controls as they are during play.
    controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
  }
}

TEST(SlotTest, ASlotUsedBeforeItsCreationStillFindsItsPictures) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  Engine engine;
  SceneObject* hidden = engine.CreateObject("hidden");
  // With an inactive parent and no frame run, the slot has to find its images through the direct
  // Initialize call below; nothing else in this test prepares it.
  hidden->SetActive(false);
  SceneObject* o = engine.CreateObject("slot", hidden);
  o->AddComponent<UiImage>();
  engine.CreateObject("item", o)->AddComponent<UiImage>();
  Slot* slot = o->AddComponent<Slot>();
  slot->item = ItemArt::Shared().Item(SlotItemType::Log);
  slot->Initialize();
  slot->Select();
  EXPECT_EQ(slot->itemImage.Get(), Must(o->FindChild("item")).GetComponent<UiImage>());
  EXPECT_TRUE(static_cast<bool>(Must(slot->itemImage.Get()).sprite));
  EXPECT_EQ(Must(slot->slotFrameImage.Get()).sprite.uvMin, slot->selectedSlotFrameSprite.uvMin);
}

}  // namespace
