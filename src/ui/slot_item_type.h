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

// The block type an item stands for (the block it places, or TNT's own block); nullptr for
// Blank and for values past it.
inline const char* SlotItemBlockName(SlotItemType item) {
  switch (item) {
    case SlotItemType::Dirt:
      return "Dirt";
    case SlotItemType::Grass:
      return "Grass";
    case SlotItemType::Stone:
      return "Stone";
    case SlotItemType::Gravel:
      return "Gravel";
    case SlotItemType::Sand:
      return "Sand";
    case SlotItemType::Cobblestone:
      return "Cobblestone";
    case SlotItemType::Bedrock:
      return "Bedrock";
    case SlotItemType::Plank:
      return "Plank";
    case SlotItemType::TNT:
      return "TNT";
    case SlotItemType::IronOre:
      return "Iron Ore";
    case SlotItemType::DiamondOre:
      return "Diamond Ore";
    case SlotItemType::Sandstone:
      return "Sandstone";
    case SlotItemType::Leaves:
      return "Leaves";
    case SlotItemType::Log:
      return "Log";
    default:
      return nullptr;
  }
}
