#include <algorithm>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/character_controller.h"
#include "player/player_controller.h"
#include "player/sound_mix.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/monitor_controller.h"
#include "world/block_type.h"

namespace {

bool LeavesHeadroom(const std::optional<Block>& above) {
  return !above || !above->type || above->type->name == "Air" || above->type->name == "Water";
}

}  // namespace

SlotItemType PlayerController::SelectedItem() const {
  if (const HotbarController* hotbar = hotbarController.Get()) return hotbar->SeletedItem().Type;
  return selectedItem;
}

void PlayerController::HandleHotbarSelection(int index) {
  HotbarController* hotbar = hotbarController.Get();
  if (!hotbar) return;
  hotbar->SelectItem(index);
  if (index != HotbarController::INVENTORY_SLOT) return;
  if (hotbar->inventoryOpen)
    hotbar->CloseInventory();
  else
    hotbar->OpenInventory();
}

void PlayerController::HandleInventorySelection(int index) {
  if (HotbarController* hotbar = hotbarController.Get()) hotbar->InventorySelectItem(index);
}

void PlayerController::HandleHotbarKeys() {
  HotbarController* hotbar = hotbarController.Get();
  if (!hotbar) return;
  InputService& input = GetEngine().Input();
  // Esc is the pause key: it opens the panel on its settings page, and with the panel open it closes the
  // confirmation dialog first, then the panel. E opens and closes the panel as its slot does.
  // On a pad Start pauses as Esc does, Y is E, and B backs out of the open panel.
  const bool escape = input.GetKeyDown("Escape") || input.GetGamepadButtonDown(GamepadButton::Start) ||
                      (hotbar->inventoryOpen && input.GetGamepadButtonDown(GamepadButton::B));
  if (escape && hotbar->inventoryOpen && hotbar->ConfirmationShown()) {
    hotbar->CancelDeletion();
    return;
  }
  if (escape || input.GetKeyDown("E") || input.GetGamepadButtonDown(GamepadButton::Y)) {
    // Esc and Start pause (the settings page, Resume first); E, Y and the slot open the items.
    if (escape && !hotbar->inventoryOpen) {
      hotbar->SelectItem(HotbarController::INVENTORY_SLOT);  // as its tap does: the item slot stays chosen
      hotbar->OpenPause();
    } else {
      HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    }
    // The open panel is worked with the pointer, so the mouse comes free; closed from the
    // keyboard, the view takes the mouse again (closed from the pad, the mouse stays free).
    const bool fromKeys = input.GetKeyDown("Escape") || input.GetKeyDown("E");
    if (fromKeys || hotbar->inventoryOpen) input.SetPointerCaptured(!hotbar->inventoryOpen);
    return;
  }
  if (hotbar->inventoryOpen) return;
  static constexpr const char* KEYS[HotbarController::ITEM_SLOTS] = {"1", "2", "3", "4"};
  for (int i = 0; i < HotbarController::ITEM_SLOTS; ++i)
    if (input.GetKeyDown(KEYS[i])) {
      HandleHotbarSelection(i);
      return;
    }
  const float wheel = input.GetAxis("Mouse ScrollWheel");
  // Wheel down (negative) moves right along the bar, as in most games; so do the bumpers.
  const int step = input.GetGamepadButtonDown(GamepadButton::RightShoulder)  ? 1
                   : input.GetGamepadButtonDown(GamepadButton::LeftShoulder) ? -1
                   : wheel < 0                                               ? 1
                   : wheel > 0                                               ? -1
                                                                             : 0;
  if (step == 0) return;
  const int n = HotbarController::ITEM_SLOTS;
  const int current = std::clamp(hotbar->SelectedIndex(), 0, n - 1);
  HandleHotbarSelection(((current + step) % n + n) % n);
}

void PlayerController::HandlePlacement() {
  const SlotItemType item = SelectedItem();
  if (item == SlotItemType::TNT) {
    LaunchTNT();  // thrown, never placed
    return;
  }
  if (item == SlotItemType::Blank) return;
  if (const char* name = SlotItemBlockName(item)) {
    PlaceBlock(std::string_view(name));
    return;
  }
  PlaceSameBlock();
}

void PlayerController::PlaceBlock(std::string_view blockTypeName) { PlaceBlock(Block(blockTypeName)); }

void PlayerController::PlaceBlock(const BlockType* blockType) { PlaceBlock(Block(blockType)); }

void PlayerController::PlaceBlock(const Block& block) {
  ChunkManager* manager = chunkManager.Get();
  if (!manager || !block.type) return;
  Int3 position;
  if (!FingerRaycastToBlock(REACH, true, position)) return;

  const Int3 feetCell = RoundToCell(feet ? feet->Position() : Object().Position());
  if (position == feetCell || position == feetCell + Int3(0, 1, 0)) {
    // A block in the head, or one under the feet with no room above, would trap the player.
    if (position != feetCell || !LeavesHeadroom(manager->GetBlockAtPosition(feetCell + Int3(0, 2, 0)))) {
      if (refusedClip)
        GetEngine().Audio().PlayClipAtPoint(refusedClip, Vec3(position), SoundLevel() * SoundMix::REFUSED.volume,
                                            AudioCategory::Effects, SoundMix::REFUSED.referenceDistance);
      return;
    }
    // The capsule would resist being moved into the new block; the after-frame step turns it
    // back on once the player stands on top.
    if (CharacterController* controller = characterController.Get()) controller->SetEnabled(false);
    Object().SetPosition(Object().Position() + Vec3(0, PLACE_LIFT, 0));
  }

  if (SceneObject* outline = highlightBlock.Get()) outline->SetPosition(Vec3(position));
  manager->ModifyAndUpdateBlocks({position}, {block});
  PlayBlockSound(block.type->name, position);
  if (MonitorController* monitor = monitorController.Get()) monitor->OnBlockPlaced();
}

void PlayerController::PlaceSameBlock() {
  const std::optional<Block> target = GetTargetBlock(REACH);
  if (!target || !target->type || target->type->isPlant) return;
  PlaceBlock(target->type);
}

void PlayerController::BreakBlock() {
  ChunkManager* manager = chunkManager.Get();
  if (!manager) return;
  Int3 position;
  if (!FingerRaycastToBlock(REACH, false, position)) return;

  // A collider off the grid (a falling block) still clears its cell, but counts nothing.
  const std::optional<Block> broken = manager->GetBlockAtPosition(position);
  if (broken && broken->type) {
    const BlockType* type = broken->type;
    PlayBlockSound(type->name, position);
    if (breakEffect)
      if (Template effect = breakEffect(type)) GetEngine().Instantiate(effect, Vec3(position), Quat(1, 0, 0, 0));
    if (MonitorController* monitor = monitorController.Get()) {
      monitor->OnBlockDestroyed();
      if (type->name == "Diamond Ore") monitor->OnDiamondMined();
    }
  }
  manager->ModifyAndUpdateBlocks({position}, {Block("Air")});
}

void PlayerController::PlayBlockSound(std::string_view blockTypeName, Int3 position) const {
  const BlockType* type = BlockType::GetBlockType(blockTypeName);
  if (!type || type->digClip.empty()) return;
  if (auto clip = AudioClip::Load(type->digClip))
    GetEngine().Audio().PlayClipAtPoint(clip, Vec3(position), SoundLevel() * SoundMix::BLOCK.volume,
                                        AudioCategory::Effects, SoundMix::BLOCK.referenceDistance);
}
