/*
 * Builds the object tree of the touch controls and connects its pointer areas to one Joystick.
 * Each visible control pairs an image with a pointer area on the same object, and both hold their
 * own copy of the box, so moving a control means changing both. The joystick component is made
 * with the stick, before the handles that the callbacks capture are taken from it. The tree is
 * built once; afterwards only the bone meal button is placed anew, by a callback registered with
 * ScreenLayout. The returned pointers let the caller reach the parts.
 */
#include "ui/touch_controls.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/joystick.h"
#include "ui/screen_layout.h"
#include "ui/tool_icons.h"

TouchControls BuildTouchControls(Engine& engine, const TouchControlsLayout& layout, SceneObject* parent) {
  TouchControls out;
  UiSystem::For(engine);

  SceneObject* canvasObject = engine.CreateObject("Touch Controls", parent);
  out.canvas = canvasObject->AddComponent<UiCanvas>();
  out.canvas->sortOrder = layout.sortOrder;

  // First child, so it lies under the stick and the button: a finger only looks where neither
  // of them is.
  SceneObject* lookObject = engine.CreateObject("look area", canvasObject);
  out.lookArea = lookObject->AddComponent<UiPointerArea>();
  out.lookArea->rect = UiRect::Fill();

  SceneObject* stick = engine.CreateObject(Joystick::OBJECT_NAME, canvasObject);
  out.stickArea = stick;
  auto* stickImage = stick->AddComponent<UiImage>();
  // Anchored and pivoted at the bottom-left corner, so the margin is the gap to the box itself.
  // With the defaults it spans 70 to 330 on both axes, and the radius of 130 makes it a circle.
  stickImage->rect = UiRect::At({0, 0}, layout.stickMargin, Vec2(layout.stickSize), {0, 0});
  stickImage->color = layout.stickColor;
  stickImage->cornerRadius = layout.stickSize * 0.5f;
  auto* stickTouches = stick->AddComponent<UiPointerArea>();
  stickTouches->rect = stickImage->rect;  // same object, same parent: the same box
  out.joystick = stick->AddComponent<Joystick>();

  SceneObject* knobObject = engine.CreateObject(Joystick::KNOB_NAME, stick);
  out.knob = knobObject->AddComponent<UiImage>();
  // The knob is a child of the stick and anchored to its middle, so a zero offset is its resting
  // place.
  out.knob->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, Vec2(layout.knobSize));
  out.knob->color = layout.knobColor;
  out.knob->cornerRadius = layout.knobSize * 0.5f;

  SceneObject* jump = engine.CreateObject(Joystick::JUMP_BUTTON_NAME, canvasObject);
  out.jumpButton = jump;
  auto* jumpImage = jump->AddComponent<UiImage>();
  // The anchor and pivot are at the bottom right, hence the negated x: the default box lies 90 to
  // 230 units in from the right edge.
  jumpImage->rect = UiRect::At({1, 0}, {-layout.jumpMargin.x, layout.jumpMargin.y}, Vec2(layout.jumpSize), {1, 0});
  jumpImage->color = layout.jumpColor;
  jumpImage->cornerRadius = layout.jumpSize * 0.5f;
  auto* jumpTouches = jump->AddComponent<UiPointerArea>();
  jumpTouches->rect = jumpImage->rect;

  // Two smaller round buttons in a row left of the jump button, level with its centre.
  const ToolIcons& icons = ToolIcons::Shared();
  // Makes one round button with a centred icon and returns its pointer area, through which the
  // code below reaches both the object and the callbacks.
  auto itemButton = [&](const char* name, int index, const UiSprite& icon) {
    SceneObject* button = engine.CreateObject(name, canvasObject);
    const float size = layout.itemButtonSize;
    // Distance from the screen's right edge to the button's right edge. With the defaults, index 0
    // gives 90 + 140 + 24 = 254 and index 1 adds 92 + 24, giving 370.
    const float right = layout.jumpMargin.x + layout.jumpSize + layout.itemButtonGap +
                        static_cast<float>(index) * (size + layout.itemButtonGap);
    // Half the size difference lifts the smaller button to the jump button's centre: 90 + (140 -
    // 92) / 2 = 114, and 114 + 46 equals 90 + 70.
    const float bottom = layout.jumpMargin.y + (layout.jumpSize - size) * 0.5f;
    auto* plate = button->AddComponent<UiImage>();
    plate->rect = UiRect::At({1, 0}, {-right, bottom}, Vec2(size), {1, 0});
    plate->color = layout.jumpColor;
    plate->cornerRadius = size * 0.5f;
    SceneObject* iconObject = engine.CreateObject("icon", button);
    auto* image = iconObject->AddComponent<UiImage>();
    image->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, Vec2(size * 0.62f));
    image->sprite = icon;
    auto* touches = button->AddComponent<UiPointerArea>();
    touches->rect = plate->rect;
    return touches;
  };
  UiPointerArea* pearlTouches = itemButton(Joystick::PEARL_BUTTON_NAME, 0, icons.pearl);
  UiPointerArea* boneMealTouches = itemButton(Joystick::BONE_MEAL_BUTTON_NAME, 1, icons.boneMeal);
  out.pearlButton = &pearlTouches->Object();
  out.boneMealButton = &boneMealTouches->Object();

  // Where the row of the two would reach into the stick (an upright phone), the bone meal
  // button goes above the pearl button instead, still clear of the raised hotbar.
  UiImage* boneMealImage = boneMealTouches->Object().GetComponent<UiImage>();
  // If there is no image the handle stays empty, and the layout callback below then returns
  // without moving anything.
  const Ref<UiImage> boneMealPlate = boneMealImage ? boneMealImage->GetRefAs<UiImage>() : Ref<UiImage>();
  const Ref<UiPointerArea> boneMealArea = boneMealTouches->GetRefAs<UiPointerArea>();
  // The layout is captured by value because the callback outlives this call, and the parts through
  // handles because they may be destroyed first.
  ScreenLayout::For(engine).Add([layout, boneMealPlate, boneMealArea](const ScreenShape& shape) {
    UiImage* plate = boneMealPlate.Get();
    UiPointerArea* area = boneMealArea.Get();
    if (!plate || !area) return;
    const float size = layout.itemButtonSize, gap = layout.itemButtonGap;
    const float pearlRight = layout.jumpMargin.x + layout.jumpSize + gap;
    const float bottom = layout.jumpMargin.y + (layout.jumpSize - size) * 0.5f;
    // Left edge of the bone meal button if it stood in the row. At a reference width of 1280 this
    // is 1280 - 254 - 184 - 24 = 818, far right of the stick's limit of 354; the buttons stack
    // once the width falls below 816.
    const float rowLeft = shape.reference.x - pearlRight - 2 * size - gap;
    const bool stacked = rowLeft < layout.stickMargin.x + layout.stickSize + gap;
    // Stacked, it keeps the pearl button's right edge and sits one button and one gap higher, at
    // 230 by default. Otherwise it returns to the place itemButton gave it for index 1, so a
    // change of shape works in both directions.
    plate->rect.offset = stacked ? Vec2(-pearlRight, bottom + size + gap) : Vec2(-(pearlRight + size + gap), bottom);
    // The pointer area has its own copy of the box; without this line touches would still land at
    // the old place.
    area->rect = plate->rect;
  });

  // Handles, not pointers: the controls may go before the callbacks do.
  const Ref<Joystick> j = out.joystick->GetRefAs<Joystick>();
  stickTouches->onPointerDown = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->JoyDown(e);
  };
  stickTouches->onPointerMove = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->JoyMove(e);
  };
  stickTouches->onPointerUp = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->JoyUp(e);
  };
  out.lookArea->onPointerDown = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->LookDown(e);
  };
  out.lookArea->onPointerMove = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->LookMove(e);
  };
  out.lookArea->onPointerUp = [j](const UiPointerEvent& e) {
    if (Joystick* s = j.Get()) s->LookUp(e);
  };
  // A jump should not wait for the finger to come up.
  jumpTouches->onPointerDown = [j](const UiPointerEvent&) {
    if (Joystick* s = j.Get()) s->Jump();
  };
  // The two item buttons also act on the press and have no release handler, so holding one does
  // not repeat the action from here.
  pearlTouches->onPointerDown = [j](const UiPointerEvent&) {
    if (Joystick* s = j.Get()) s->ThrowPearl();
  };
  boneMealTouches->onPointerDown = [j](const UiPointerEvent&) {
    if (Joystick* s = j.Get()) s->UseBoneMeal();
  };
  return out;
}
