/*
 * Lays out a row of five tappable slots on a canvas of its own and attaches the controller that
 * works with them. BuildHotbar creates the slots first, each with a frame, a picture child and a
 * touch area, and then gives the controller their parent object. HotbarPlacement runs later, in
 * the late update, and moves the bar up or down according to the jump button's visibility and the
 * screen's width.
 */
#include "ui/hotbar_view.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/hotbar_controller.h"
#include "ui/item_art.h"
#include "ui/joystick.h"

HotbarController* BuildHotbar(Engine& engine, const std::vector<SlotItem>& items, std::function<void(int)> onSlotTap,
                              const HotbarLayout& layout) {
  UiSystem::For(engine);
  const ItemArt& art = ItemArt::Shared();
  constexpr int SLOTS = HotbarController::ITEM_SLOTS + 1;

  SceneObject* canvasObject = engine.CreateObject("Hotbar Canvas");
  canvasObject->AddComponent<UiCanvas>()->sortOrder = layout.sortOrder;

  SceneObject* bar = engine.CreateObject("Slots", canvasObject);
  auto* barRect = bar->AddComponent<UiImage>();
  // With the default layout 5 * 80 + 4 * 8 = 432 reference pixels: there is no gap after the last
  // slot, which runs from 352 to 432.
  const float width = SLOTS * layout.slotSize + (SLOTS - 1) * layout.gap;
  barRect->rect = UiRect::At({0.5f, 0}, {0, layout.bottomMargin}, {width, layout.slotSize}, {0.5f, 0});
  barRect->color = Rgba{0, 0, 0, 0};

  // One callable shared by the five tap handlers, so state kept inside it is common to the slots.
  // It may be empty, which is why the handler tests it.
  auto shared = std::make_shared<std::function<void(int)>>(std::move(onSlotTap));
  for (int i = 0; i < SLOTS; ++i) {
    SceneObject* slotObject = engine.CreateObject("Slot " + std::to_string(i), bar);
    auto* frame = slotObject->AddComponent<UiImage>();
    frame->rect = UiRect::At({0, 0.5f}, {static_cast<float>(i) * (layout.slotSize + layout.gap), 0},
                             Vec2(layout.slotSize), {0, 0.5f});
    frame->sprite = art.frame;
    auto* touches = slotObject->AddComponent<UiPointerArea>();
    touches->rect = frame->rect;  // same object, same parent: the same box
    touches->onPointerDown = [shared, i](const UiPointerEvent&) {
      if (*shared) (*shared)(i);
    };
    SceneObject* pictureObject = engine.CreateObject("item", slotObject);
    pictureObject->AddComponent<UiImage>()->rect = UiRect::Fill(layout.pictureInset);

    auto* slot = slotObject->AddComponent<Slot>();
    slot->slotFrameSprite = art.frame;
    slot->selectedSlotFrameSprite = art.selectedFrame;
    if (i == HotbarController::INVENTORY_SLOT) {
      slot->item = SlotItem{"Inventory", art.inventoryIcon, SlotItemType::Blank};
    } else {
      slot->item =
          static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)] : art.Item(SlotItemType::Blank);
    }
  }

  SceneObject* hotbarObject = engine.CreateObject(HotbarController::OBJECT_NAME, canvasObject);
  auto* hotbar = hotbarObject->AddComponent<HotbarController>();
  hotbar->slotParent = bar->GetRef();
  auto* placement = hotbarObject->AddComponent<HotbarPlacement>();
  placement->bar = barRect->GetRefAs<UiImage>();
  placement->layout = layout;
  return hotbar;
}

void HotbarPlacement::OnLateUpdate() {
  UiImage* b = bar.Get();
  if (!b) return;
  Engine& engine = GetEngine();
  const UiSystem& ui = UiSystem::For(engine);
  const float referenceWidth = static_cast<float>(ui.ScreenWidth()) / ui.CanvasScale();
  // The jump button is hidden with the controls (the open panel) and their canvas in mouse play.
  if (!_jumpButton)
    if (const SceneObject* jump = engine.Find(Joystick::JUMP_BUTTON_NAME))
      if (UiImage* image = jump->GetComponent<UiImage>()) _jumpButton = image->GetRefAs<UiImage>();
  const UiImage* jumpImage = _jumpButton.Get();
  const bool controlsShown = jumpImage && jumpImage->IsShown();
  // A screen 1920 pixels wide at a canvas scale of 2 is 960 reference pixels, below 1040, so the
  // bar rises to 346 while the button shows; at scale 1 it stays at 14.
  _raised = controlsShown && referenceWidth < layout.minWidthBesideControls;
  b->rect.offset.y = _raised ? layout.raisedBottomMargin : layout.bottomMargin;
}
