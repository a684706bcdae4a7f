#include "ui/hotbar_controller.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "ui/joystick.h"

namespace {

const SlotItem& BlankItem() {
  static const SlotItem blank{"", {}, SlotItemType::Blank};
  return blank;
}

// The Slot components below `parent` in scene order, each initialised, with their items.
void CollectSlots(SceneObject* parent, std::vector<Ref<Slot>>& slots, std::vector<SlotItem>& items) {
  slots.clear();
  items.clear();
  if (!parent) return;
  const auto visit = [&](auto&& self, SceneObject& object) -> void {
    if (Slot* slot = object.GetComponent<Slot>()) {
      slot->Initialize();
      slots.push_back(slot->GetRefAs<Slot>());
      items.push_back(slot->item);
    }
    for (SceneObject* child : object.Children()) self(self, *child);
  };
  for (SceneObject* child : parent->Children()) visit(visit, *child);
}

}  // namespace

void HotbarController::OnStart() {
  if (SceneObject* o = GetEngine().Find(Joystick::OBJECT_NAME))
    if (Joystick* j = o->GetComponent<Joystick>()) joystick = j->GetRefAs<Joystick>();
  Initialize();
}

void HotbarController::Initialize() {
  CollectSlots(slotParent.Get(), _slots, items);
  SelectItem(_selectedItemIndex);
  CollectSlots(inventorySlotParent.Get(), _inventorySlots, inventoryItems);
  InventorySelectItem(_selectedItemIndex);  // nothing while the panel is closed
}

const SlotItem& HotbarController::SeletedItem() const {
  if (_selectedItemIndex < 0 || _selectedItemIndex >= static_cast<int>(items.size())) return BlankItem();
  return items[static_cast<size_t>(_selectedItemIndex)];
}

const SlotItem& HotbarController::InventorySeletedItem() const {
  if (inventoryItems.empty()) return BlankItem();
  return inventoryItems[static_cast<size_t>(_inventorySelectedItemIndex)];
}

void HotbarController::SelectItem(int index) {
  if (index < 0 || index >= static_cast<int>(_slots.size())) return;
  DeselectAll();
  _prevSelectedItemIndex = _selectedItemIndex;
  _selectedItemIndex = index;
  if (Slot* slot = _slots[static_cast<size_t>(index)].Get()) slot->Select();
}

void HotbarController::DeselectAll() {
  for (const Ref<Slot>& r : _slots)
    if (Slot* slot = r.Get()) slot->Deselect();
}

void HotbarController::InventorySelectItem(int index) {
  if (!inventoryOpen) return;
  if (index < 0 || index >= static_cast<int>(_inventorySlots.size())) return;
  InventoryDeselectAll();
  const auto selected = static_cast<size_t>(_selectedItemIndex);
  if (selected < _slots.size()) {
    if (Slot* chosen = _inventorySlots[static_cast<size_t>(index)].Get()) {
      items[selected] = chosen->item;
      if (Slot* slot = _slots[selected].Get()) {
        slot->item = chosen->item;
        slot->Initialize();
      }
    }
  }
  if (_selectedItemIndex < ITEM_SLOTS && recordHotbarItem) recordHotbarItem(_selectedItemIndex, index);
  if (savePlayer) savePlayer();
}

void HotbarController::InventoryDeselectAll() {
  for (const Ref<Slot>& r : _inventorySlots)
    if (Slot* slot = r.Get()) slot->Deselect();
}

void HotbarController::RestoreHotbar(const std::vector<int>& hotbarItems) {
  for (int i = 0; i < ITEM_SLOTS && i < static_cast<int>(hotbarItems.size()); ++i) {
    const int k = hotbarItems[static_cast<size_t>(i)];
    if (i >= static_cast<int>(_slots.size()) || k < 0 || k >= static_cast<int>(_inventorySlots.size())) {
      Log::Warning("The saved hotbar names inventory slot " + std::to_string(k) + " for slot " + std::to_string(i) +
                   ", which does not exist; the slot keeps its item");
      continue;
    }
    Slot* source = _inventorySlots[static_cast<size_t>(k)].Get();
    Slot* slot = _slots[static_cast<size_t>(i)].Get();
    if (!source || !slot) continue;
    items[static_cast<size_t>(i)] = slot->item = source->item;
    slot->Initialize();
  }
}

SaveFormats::HotbarEntries HotbarController::HotbarEntriesNow() const {
  SaveFormats::HotbarEntries entries{};
  for (size_t i = 0; i < entries.size(); ++i) {
    const SlotItemType type = i < items.size() ? items[i].Type : SlotItemType::Blank;
    entries[i] = static_cast<int32_t>(type);
    for (size_t k = 0; k < inventoryItems.size(); ++k)
      if (inventoryItems[k].Type == type) {
        entries[i] = static_cast<int32_t>(k);
        break;
      }
  }
  return entries;
}

void HotbarController::SetPanelShown(bool shown) {
  if (SceneObject* backdrop = inventoryBlackBackground.Get()) backdrop->SetActive(shown);
  if (SceneObject* slots = inventorySlotParent.Get())
    if (SceneObject* panel = slots->Parent()) panel->SetActive(shown);
}

void HotbarController::OpenInventory() {
  // The tap on the inventory slot selected it; go back to the item slot chosen before.
  SelectItem(_prevSelectedItemIndex);
  SetPanelShown(true);
  InventoryDeselectAll();
  inventoryOpen = true;
  if (Joystick* j = joystick.Get()) j->HideControls();
  Log::Info("A1");
}

void HotbarController::CloseInventory() {
  SelectItem(_prevSelectedItemIndex);
  SetPanelShown(false);
  InventoryDeselectAll();
  inventoryOpen = false;
  if (Joystick* j = joystick.Get()) j->ShowControls();
  Log::Info("A2");
}
