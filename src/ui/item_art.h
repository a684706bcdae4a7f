// The pictures of the hotbar: an icon for every item, drawn at start-up from the block atlas as
// a small three-sided cube (top lit, the two sides shaded), the slot frames and the inventory
// slot's own icon. All of it is made on the CPU, so headless runs have it too.
#pragma once

#include <array>

#include "platform/render/texture.h"
#include "platform/ui/ui_types.h"
#include "ui/slot.h"

struct ItemArt {
  static constexpr int ICON_SIZE = 48;       // pixels of one icon cell
  static constexpr int ICON_COLUMNS = 4;     // the sheet is 4 x 4 icons
  static constexpr int FRAME_SIZE = 24;      // pixels of one frame cell
  static constexpr int INVENTORY_ICON = 15;  // the sheet cell past the items

  TexturePtr iconSheet;
  TexturePtr frameSheet;
  UiSprite frame;
  UiSprite selectedFrame;
  UiSprite inventoryIcon;
  std::array<UiSprite, 15> icons;  // by SlotItemType value; Blank has none

  // Made from the block atlas on the first call and shared afterwards. Main thread only.
  static const ItemArt& Shared();
  // The same from a given atlas (a square 8 x 8 grid of cells).
  static ItemArt Build(const Texture& atlas);

  // The record of an item: its picture from here and a name for the screen.
  SlotItem Item(SlotItemType type) const;
};
