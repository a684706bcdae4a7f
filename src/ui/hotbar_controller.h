// The hotbar on "Hotbar": four slots of items the player places and a fifth that opens and
// closes the inventory panel. The player reads the selected item from here and forwards slot
// taps (and the number keys and the wheel on a desktop).
//
// The inventory panel itself (its grid, help and settings pages) hangs off inventorySlotParent
// and inventoryBlackBackground; while the scene has none, opening the panel only hides the
// touch controls and the choice of items stays what the scene put into the slots.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/component.h"
#include "persistence/hotbar_save_target.h"
#include "platform/core/ref.h"
#include "ui/slot.h"

class Joystick;
class SceneObject;

class HotbarController : public Component, public HotbarSaveTarget {
 public:
  static constexpr const char* OBJECT_NAME = "Hotbar";
  static constexpr int ITEM_SLOTS = 4;      // slots 0 to 3 hold items
  static constexpr int INVENTORY_SLOT = 4;  // the slot that opens and closes the panel

  Ref<Joystick> joystick;
  bool inventoryOpen = false;
  Ref<SceneObject> slotParent;
  Ref<SceneObject> inventoryBlackBackground;
  Ref<SceneObject> inventorySlotParent;
  // Called with (hotbar slot, inventory slot) when an inventory choice fills a hotbar slot,
  // then savePlayer: the player file keeps which inventory item each hotbar slot holds.
  std::function<void(int, int)> recordHotbarItem;
  std::function<void()> savePlayer;

  void Initialize();

  // The item of the selected hotbar slot (a Blank item when there are no slots).
  const SlotItem& SeletedItem() const;
  // The first inventory item (a Blank item when there is no inventory).
  const SlotItem& InventorySeletedItem() const;
  int SelectedIndex() const { return _selectedItemIndex; }
  int PreviousSelectedIndex() const { return _prevSelectedItemIndex; }
  const std::vector<SlotItem>& Items() const { return items; }
  const std::vector<Ref<Slot>>& Slots() const { return _slots; }

  // Out-of-range indices are ignored.
  void SelectItem(int index);
  void DeselectAll();
  void InventorySelectItem(int index);
  void InventoryDeselectAll();
  void OpenInventory();
  void CloseInventory();
  // Fills hotbar slots 0 to 3 with the items of the given inventory slots; the selection stays.
  void RestoreHotbar(const std::vector<int>& hotbarItems) override;
  int InventorySlotCount() const override { return static_cast<int>(_inventorySlots.size()); }
  SaveFormats::HotbarEntries HotbarEntriesNow() const override;

 protected:
  void OnStart() override;

 private:
  void SetPanelShown(bool shown);

  std::vector<SlotItem> items;
  int _selectedItemIndex = 0;
  std::vector<Ref<Slot>> _slots;
  int _prevSelectedItemIndex = 0;
  std::vector<SlotItem> inventoryItems;
  int _inventorySelectedItemIndex = 0;
  std::vector<Ref<Slot>> _inventorySlots;
};
