// Builds the hotbar on the screen: a bar of slots at the bottom centre, four item slots and the
// inventory slot, each a frame with the item's picture inside, on a canvas above the touch
// controls. Each slot reports its taps with its index.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "ui/slot.h"

class Engine;
class HotbarController;
class UiImage;

struct HotbarLayout {
  int sortOrder = 2;    // above the touch controls
  float slotSize = 80;  // reference pixels
  float gap = 8;
  float bottomMargin = 14;
  // Where the screen is too narrow for the stick, the bar and the jump button side by side
  // (an upright phone, a 4:3 window), the bar rises above the touch controls while they are
  // shown (the stick reaches 330 reference pixels up).
  float raisedBottomMargin = 346;
  float minWidthBesideControls = 1040;  // reference pixels
  float pictureInset = 11;              // between the frame and the item's picture
};

// Keeps the bar clear of the touch controls; on the hotbar's object.
class HotbarPlacement : public Component {
 public:
  Ref<UiImage> bar;
  HotbarLayout layout;

  bool Raised() const { return _raised; }

 protected:
  void OnLateUpdate() override;

 private:
  Ref<UiImage> _jumpButton;
  bool _raised = false;
};

// `items` fills the item slots in order (missing ones are Blank); `onSlotTap` gets the slot
// index, 0 to 4.
HotbarController* BuildHotbar(Engine& engine, const std::vector<SlotItem>& items, std::function<void(int)> onSlotTap,
                              const HotbarLayout& layout = {});
