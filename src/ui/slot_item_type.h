// The items a hotbar slot can hold. The numbers are stored in the player file, so they never
// change; items past Blank copy the block under the view centre.
#pragma once

#include <cstdint>

enum class SlotItemType : int32_t {
  Dirt = 0,
  Grass = 1,
  Stone = 2,
  Gravel = 3,
  Sand = 4,
  Cobblestone = 5,
  Bedrock = 6,
  Plank = 7,
  TNT = 8,
  IronOre = 9,
  DiamondOre = 10,
  Sandstone = 11,
  Leaves = 12,
  Log = 13,
  Blank = 14,
};
