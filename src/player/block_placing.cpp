/*
 * Turns the selected slot item into a change of the world's blocks, and takes blocks away.
 * HandlePlacement picks the action, and the placing overloads all end in the one that takes a
 * Block, which casts the finger's ray, refuses a cell that would trap the player and writes
 * through the chunk manager. BreakBlock uses the same ray but asks for the block hit instead of
 * the empty cell before it. Both play the block type's dig sound and report to the monitor when
 * there is one.
 */
#include "player/block_placing.h"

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

// No block, or a block without a type, counts as room, as do air and water; any other type blocks
// the head, plants included.
bool LeavesHeadroom(const std::optional<Block>& above) {
  return !above || !above->type || above->type->name == "Air" || above->type->name == "Water";
}

}  // namespace

void BlockPlacing::HandlePlacement() {
  const SlotItemType item = _player.SelectedItem();
  if (item == SlotItemType::TNT) {
    _player.LaunchTNT();  // thrown, never placed
    return;
  }
  if (item == SlotItemType::Blank) return;
  if (const char* name = SlotItemBlockName(item)) {
    PlaceBlock(std::string_view(name));
    return;
  }
  // An item that has no block name ends up here and copies the block aimed at.
  PlaceSameBlock();
}

void BlockPlacing::PlaceBlock(std::string_view blockTypeName) { PlaceBlock(Block(blockTypeName)); }

void BlockPlacing::PlaceBlock(const BlockType* blockType) { PlaceBlock(Block(blockType)); }

void BlockPlacing::PlaceBlock(const Block& block) {
  ChunkManager* manager = _player.chunkManager.Get();
  if (!manager || !block.type) return;
  Int3 position;
  if (!_player.FingerRaycastToBlock(PlayerController::REACH, true, position)) return;

  // With the feet in cell (4, 10, 7), a block at (4, 11, 7) is refused outright, while one at (4,
  // 10, 7) is allowed if (4, 12, 7) leaves headroom, because the player is then lifted on top of
  // it. Without a feet object the player's own position stands in.
  const Int3 feetCell = RoundToCell(_player.feet ? _player.feet->Position() : _player.Object().Position());
  if (position == feetCell || position == feetCell + Int3(0, 1, 0)) {
    // A block in the head, or one under the feet with no room above, would trap the player.
    if (position != feetCell || !LeavesHeadroom(manager->GetBlockAtPosition(feetCell + Int3(0, 2, 0)))) {
      if (_player.refusedClip)
        _player.GetEngine().Audio().PlayClipAtPoint(_player.refusedClip, Vec3(position),
                                                    _player.SoundLevel() * SoundMix::REFUSED.volume,
                                                    AudioCategory::Effects, SoundMix::REFUSED.referenceDistance);
      return;
    }
    // The capsule would resist being moved into the new block; the after-frame step turns it
    // back on once the player stands on top.
    if (CharacterController* controller = _player.characterController.Get()) controller->SetEnabled(false);
    _player.Object().SetPosition(_player.Object().Position() + Vec3(0, PlayerController::PLACE_LIFT, 0));
  }

  if (SceneObject* outline = _player.highlightBlock.Get()) outline->SetPosition(Vec3(position));
  manager->ModifyAndUpdateBlocks({position}, {block});
  PlayBlockSound(block.type->name, position);
  if (MonitorController* monitor = _player.monitorController.Get()) monitor->OnBlockPlaced();
}

void BlockPlacing::PlaceSameBlock() {
  const std::optional<Block> target = _player.GetTargetBlock(PlayerController::REACH);
  // Plants are not copied, nor is a cell without a typed block.
  if (!target || !target->type || target->type->isPlant) return;
  PlaceBlock(target->type);
}

void BlockPlacing::BreakBlock() {
  ChunkManager* manager = _player.chunkManager.Get();
  if (!manager) return;
  Int3 position;
  if (!_player.FingerRaycastToBlock(PlayerController::REACH, false, position)) return;

  // A collider off the grid (a falling block) still clears its cell, but counts nothing.
  const std::optional<Block> broken = manager->GetBlockAtPosition(position);
  if (broken && broken->type) {
    // The type is taken before the cell turns to air below, since the sound, the particles and the
    // monitor's counts depend on it.
    const BlockType* type = broken->type;
    PlayBlockSound(type->name, position);
    if (_player.breakEffect)
      if (Template effect = _player.breakEffect(type))
        _player.GetEngine().Instantiate(effect, Vec3(position), Quat(1, 0, 0, 0));
    if (MonitorController* monitor = _player.monitorController.Get()) {
      monitor->OnBlockDestroyed();
      if (type->name == "Diamond Ore") monitor->OnDiamondMined();
    }
  }
  manager->ModifyAndUpdateBlocks({position}, {Block("Air")});
}

void BlockPlacing::PlayBlockSound(std::string_view blockTypeName, Int3 position) const {
  // One clip per type serves both placing and breaking; an unknown name or a type without a clip
  // stays silent.
  const BlockType* type = BlockType::GetBlockType(blockTypeName);
  if (!type || type->digClip.empty()) return;
  if (auto clip = AudioClip::Load(type->digClip))
    _player.GetEngine().Audio().PlayClipAtPoint(clip, Vec3(position), _player.SoundLevel() * SoundMix::BLOCK.volume,
                                                AudioCategory::Effects, SoundMix::BLOCK.referenceDistance);
}
