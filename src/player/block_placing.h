// Building: what a tap on the look area does with the selected item (place its block, copy the
// block aimed at, or throw TNT), placing with the rules that keep the player from being walled
// in, breaking, and the sounds of both. The player controller's PlaceBlock and the rest reach
// these.
#pragma once

#include <string_view>

#include "platform/core/types.h"
#include "world/block.h"

class PlayerController;
struct BlockType;

class BlockPlacing {
 public:
  explicit BlockPlacing(PlayerController& player) : _player(player) {}

  void HandlePlacement();
  void PlaceBlock(std::string_view blockTypeName);
  void PlaceBlock(const BlockType* blockType);
  void PlaceBlock(const Block& block);
  void PlaceSameBlock();
  void BreakBlock();
  void PlayBlockSound(std::string_view blockTypeName, Int3 position) const;

 private:
  PlayerController& _player;
};
