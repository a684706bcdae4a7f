// Builds the hotbar on the screen: a bar of slots at the bottom centre, four item slots and the
// inventory slot, each a frame with the item's picture inside, on a canvas above the touch
// controls. Each slot reports its taps with its index.
#pragma once

#include <functional>
#include <vector>

#include "ui/slot.h"

class Engine;
class HotbarController;

struct HotbarLayout {
  int sortOrder = 2;        // above the touch controls
  float slotSize = 80;      // reference pixels
  float gap = 8;
  float bottomMargin = 14;
  // On an upright screen the bar sits above the touch controls instead (their stick reaches
  // 330 reference pixels up).
  float portraitBottomMargin = 346;
  float pictureInset = 11;  // between the frame and the item's picture
};

// `items` fills the item slots in order (missing ones are Blank); `onSlotTap` gets the slot
// index, 0 to 4.
HotbarController* BuildHotbar(Engine& engine, const std::vector<SlotItem>& items, std::function<void(int)> onSlotTap,
                              const HotbarLayout& layout = {});
