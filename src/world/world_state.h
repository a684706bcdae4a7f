// Everything that belongs to one open world: its saved block changes (which
// terrain generation reads), the edits waiting to be appended to its file, the
// hotbar entries of its player file, the names and state of its two files, and
// its random sequence. Made when a world opens and handed to the chunk manager,
// the terrain, the save manager and the player; two worlds in one process never
// share any of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "platform/core/types.h"
#include "world/modified_blocks.h"

// One queued edit.
struct BlockAndPos {
  Int3 pos;
  std::string name;  // block type name
};

struct WorldState {
  // Entries for the four hotbar item slots; 14 is the Blank item's inventory
  // slot.
  static constexpr int32_t DEFAULT_HOTBAR_ENTRY = 14;

  // The world's sequence: ore and plant draws, bone meal, music.
  Random random;
  // Changed blocks of the world as its file held them when opened (the
  // terrain's table).
  ModifiedBlockTable modifiedBlocks;
  // Edits not yet appended to the world file, in order of arrival.
  std::vector<BlockAndPos> blocksToSave;
  // For each hotbar item slot, the inventory slot index whose item it holds.
  std::array<int32_t, 4> hotbarItems{DEFAULT_HOTBAR_ENTRY, DEFAULT_HOTBAR_ENTRY, DEFAULT_HOTBAR_ENTRY,
                                     DEFAULT_HOTBAR_ENTRY};

  // The files, as the save manager keeps them.
  std::string worldFileName;   // "/world-<id>.dat", as DataFiles takes it; empty
                               // while none is open
  std::string playerFileName;  // "/player-<id>.dat"
  // The world file may end in a torn line (a crash or failed write in the
  // middle of an append): the next append starts with a line feed so its first
  // record stays whole.
  bool worldFileNeedsLineBreak = false;
  // The file could not be read at opening: it is left untouched and nothing is
  // appended.
  bool worldFileRefused = false;
  size_t droppedEdits = 0;  // edits not kept because the file was refused
  std::string saveProblem;  // what keeps edits from being saved, as shown on screen
};
