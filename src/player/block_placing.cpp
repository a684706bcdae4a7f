#include "platform/audio.h"
#include "platform/character_controller.h"
#include "platform/scene_object.h"
#include "player/player_controller.h"
#include "streaming/chunk_manager.h"
#include "ui/monitor_controller.h"
#include "world/block_type.h"

namespace {

// The block name each placeable item puts down; nullptr for items that place no block.
const char* PlacedBlockName(SlotItemType item) {
  switch (item) {
    case SlotItemType::Dirt: return "Dirt";
    case SlotItemType::Grass: return "Grass";
    case SlotItemType::Stone: return "Stone";
    case SlotItemType::Gravel: return "Gravel";
    case SlotItemType::Sand: return "Sand";
    case SlotItemType::Cobblestone: return "Cobblestone";
    case SlotItemType::Bedrock: return "Bedrock";
    case SlotItemType::Plank: return "Plank";
    case SlotItemType::IronOre: return "Iron Ore";
    case SlotItemType::DiamondOre: return "Diamond Ore";
    case SlotItemType::Sandstone: return "Sandstone";
    case SlotItemType::Leaves: return "Leaves";
    case SlotItemType::Log: return "Log";
    default: return nullptr;
  }
}

bool LeavesHeadroom(const std::optional<Block>& above) {
  return !above || !above->type || above->type->name == "Air" || above->type->name == "Water";
}

}  // namespace

void PlayerController::HandlePlacement() {
  const SlotItemType item = SelectedItem();
  if (const char* name = PlacedBlockName(item)) {
    PlaceBlock(std::string_view(name));
    return;
  }
  // The TNT throw has no launcher yet, so a TNT tap does nothing rather than copy a block.
  if (item == SlotItemType::Blank || item == SlotItemType::TNT) return;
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
    if (position != feetCell) return;  // a block in the head would trap the player
    if (!LeavesHeadroom(manager->GetBlockAtPosition(feetCell + Int3(0, 2, 0)))) return;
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
  if (auto clip = AudioClip::Load(type->digClip)) PlayClipAtPoint(clip, Vec3(position), soundLevel ? soundLevel() : 1.0f);
}
