// Aiming at the world's blocks: the view centre's ray or the look finger's, to the block hit
// or the empty cell in front of the face hit; and the outline on the block under the finger,
// which swells while the finger holds and breaks the block after a second. The player
// controller's RaycastToBlock, HighlightBlock and the rest reach these.
#pragma once

#include <optional>

#include "platform/core/types.h"
#include "world/block.h"

class PlayerController;

class BlockTargeting {
 public:
  explicit BlockTargeting(PlayerController& player) : _player(player) {}

  // A hit gives the block hit or, with getEmptyBlock, the cell in front of the face hit; a miss
  // gives (0, 0, 0) and false. The view centre aims any distance and then checks the reach.
  bool RaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const;
  bool FingerRaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const;
  std::optional<Block> GetTargetBlock(float maxDistance) const;
  void HighlightBlock();

 private:
  PlayerController& _player;
};
