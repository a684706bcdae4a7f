// Hotbar and inventory slots. A SlotItem is the record of one item (its picture and its type);
// a Slot is one slot on the screen: a frame image with the item's picture as its child, the
// frame drawn in one of two sprites for selected and not.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/ui_types.h"
#include "ui/slot_item_type.h"

class UiImage;

struct SlotItem {
  std::string name;  // what the item is called on the screen
  UiSprite Image;    // the item's picture; none for Blank
  SlotItemType Type = SlotItemType::Blank;
};

class Slot : public Component {
 public:
  Ref<UiImage> slotFrameImage;
  Ref<UiImage> itemImage;
  UiSprite slotFrameSprite;
  UiSprite selectedSlotFrameSprite;
  SlotItem item;

  void Select();
  void Deselect();
  // Shows the item's picture (nothing for an item without one).
  void Initialize();
  bool IsSelected() const { return _selected; }

 protected:
  // Takes the first two images of the slot and its children in scene order: frame, picture.
  void OnCreate() override;

 private:
  // The same, for a slot used before its creation hook ran (built on a hidden object); the
  // images the scene or an earlier call set are kept.
  void FindImages();
  bool _selected = false;
};
