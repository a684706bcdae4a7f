// What the save manager needs of the hotbar, which lives in a layer above it: restoring the
// saved entries into the slots, and reading which inventory item each slot holds now (for a
// world that has no player file yet, or a saved entry that names no inventory slot).
#pragma once

#include <vector>

#include "persistence/save_formats.h"

class HotbarSaveTarget {
 public:
  virtual ~HotbarSaveTarget() = default;
  // Fills hotbar slots 0 to 3 with the items of the given inventory slots; the selection stays.
  virtual void RestoreHotbar(const std::vector<int>& hotbarItems) = 0;
  // How many inventory slots there are (valid entries are 0 to this minus one).
  virtual int InventorySlotCount() const = 0;
  // For each item slot, the index of the inventory slot holding the same item; where none does,
  // the item's type number (the inventory's order when it lists the items by type).
  virtual SaveFormats::HotbarEntries HotbarEntriesNow() const = 0;
};
