#include "ui/hotbar_controller.h"

#include <algorithm>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_widget.h"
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

void SetShown(const Ref<SceneObject>& object, bool shown) {
  if (SceneObject* o = object.Get()) o->SetActive(shown);
}

class LoggingAdvertising : public Advertising {
 public:
  void RequestInterstitial() override { Log::Info("Interstitial advertisement requested; this build shows none."); }
};

}  // namespace

std::shared_ptr<Advertising> MakeLoggingAdvertising() { return std::make_shared<LoggingAdvertising>(); }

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
  // The panel is built shown, so that everything in it finds its parts at creation; it starts
  // closed.
  SetPanelShown(inventoryOpen);
  ShowNav(inventoryOpen ? navIndex : -1);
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
  ShowNav(INVENTORY_PAGE);
  if (Joystick* j = joystick.Get()) j->HideControls();
  Log::Info("A1");
}

void HotbarController::CloseInventory() {
  SelectItem(_prevSelectedItemIndex);
  SetPanelShown(false);
  InventoryDeselectAll();
  inventoryOpen = false;
  ShowNav(-1);
  if (Joystick* j = joystick.Get()) j->ShowControls();
  Log::Info("A2");
  if (advertising) advertising->RequestInterstitial();
}

void HotbarController::GoLeft() {
  navIndex = std::max(navIndex - 1, 0);
  ShowNav(navIndex);
}

void HotbarController::GoRight() {
  navIndex = std::min(navIndex + 1, PAGE_COUNT - 1);
  ShowNav(navIndex);
}

void HotbarController::ShowNav(int index) {
  if (index < -1 || index >= PAGE_COUNT) return;
  if (index == -1) {
    for (const Ref<SceneObject>* o : {&leftButton, &rightButton, &helpPage, &inventoryGrid, &settingsPage,
                                      &confirmationDialog})
      SetShown(*o, false);
    return;
  }
  SetShown(leftButton, index > HELP_PAGE);
  SetShown(rightButton, index < SETTINGS_PAGE);
  SetShown(helpPage, index == HELP_PAGE);
  SetShown(inventoryGrid, index == INVENTORY_PAGE);
  SetShown(settingsPage, index == SETTINGS_PAGE);
  navIndex = index;
  const auto page = static_cast<size_t>(index);
  if (UiText* t = titleText.Get()) {
    t->text = titleTexts[page];
    t->color = titleColors[page];
  }
  if (UiImage* banner = titleBanner.Get()) banner->color = titleBannerColors[page];
}

bool HotbarController::ConfirmationShown() const {
  const SceneObject* dialog = confirmationDialog.Get();
  return dialog && dialog->ActiveSelf();
}

void HotbarController::DeleteWorld() { SetShown(confirmationDialog, true); }

void HotbarController::CancelDeletion() { SetShown(confirmationDialog, false); }

void HotbarController::ConfirmDeletion() {
  GetEngine().LoadScene(TITLE_SCENE);
}

void HotbarController::SaveAndExit() {
  GetEngine().LoadScene(TITLE_SCENE);
}

void HotbarController::OnChangeSound() {
  const UiSlider* slider = sliders.size() > 0 ? sliders[0].Get() : nullptr;
  if (!slider) return;
  for (const Ref<AudioSource>& r : gameAudios)
    if (AudioSource* source = r.Get()) source->volume = slider->Value();
}

void HotbarController::OnChangeMusic() {
  const UiSlider* slider = sliders.size() > 1 ? sliders[1].Get() : nullptr;
  if (!slider) return;
  if (AudioSource* music = gameMusic.Get()) music->volume = slider->Value();
}
