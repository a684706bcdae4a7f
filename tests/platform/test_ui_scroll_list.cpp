#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

// A 300-high list of ten 100-high buttons in the middle of the 1280 x 720 screen.
TEST(UiScrollList, ScrollsWithTheWheelAndTheDragAndCutsWhatLiesOutside) {
  Engine engine;
  UiSystem& ui = UiSystem::For(engine);
  SceneObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<UiCanvas>();
  SceneObject* listObject = engine.CreateObject("List", canvas);
  auto* list = listObject->AddComponent<UiScrollList>();
  list->rect = UiRect::At(Vec2(0.5f), Vec2(0), Vec2(400, 300));
  list->padding = 0;
  list->spacing = 0;
  std::vector<UiButton*> buttons;
  for (int i = 0; i < 10; ++i) {
    auto* b = engine.CreateObject("Item", listObject)->AddComponent<UiButton>();
    b->rect.size = Vec2(400, 100);
    buttons.push_back(b);
  }
  buttons[4]->Object().SetActive(false);  // takes no room
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(list->MaxScroll(), 600);
  EXPECT_FLOAT_EQ(buttons[0]->ScreenRect().max.y, 510);
  EXPECT_FLOAT_EQ(buttons[5]->ScreenRect().max.y, 110);  // the fifth place
  // The fourth button lies below the list: not there to be touched.
  EXPECT_EQ(ui.WidgetAt(buttons[3]->ScreenRect().Center()), nullptr);
  EXPECT_EQ(ui.WidgetAt(buttons[1]->ScreenRect().Center()), buttons[1]);

  // Two steps of the wheel down over the list, one step away from it.
  engine.Input().InjectMouseMotion(Vec2(0), Vec2(640, 360));  // top-left pixels
  engine.Input().InjectWheel(-2);
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(list->Scroll(), 2 * list->wheelStep);
  engine.Input().InjectMouseMotion(Vec2(0), Vec2(20, 20));
  engine.Input().InjectWheel(-2);
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(list->Scroll(), 2 * list->wheelStep);

  // A drag up on the list's free space (below the last button: none there after scrolling to
  // the end) scrolls further, never past the end.
  list->SetScroll(600);
  engine.Frame(0.02f);
  EXPECT_EQ(ui.WidgetAt(buttons[9]->ScreenRect().Center()), buttons[9]);
  list->SetScroll(0);
  list->Layout();
  buttons[0]->Object().SetActive(false);
  buttons[1]->Object().SetActive(false);
  buttons[2]->Object().SetActive(false);
  buttons[3]->Object().SetActive(false);
  // Five buttons left (500 high): the list's own area takes the drag where no button is.
  for (int i = 5; i < 10; ++i) buttons[static_cast<size_t>(i)]->interactable = false;
  engine.Frame(0.02f);
  ui.InjectPointerDown(0, Vec2(640, 300));
  ui.InjectPointerMove(0, Vec2(640, 450));
  ui.InjectPointerUp(0, Vec2(640, 450));
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(list->Scroll(), 150);
  list->SetScroll(10000);
  EXPECT_FLOAT_EQ(list->Scroll(), list->MaxScroll());
}
