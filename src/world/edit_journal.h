// Where the chunk manager records player-level edits so they survive the session. The save
// manager implements it; the world layer only sees this interface.
#pragma once

#include <string_view>

#include "platform/core/types.h"

class EditJournal {
 public:
  virtual ~EditJournal() = default;
  // Queues one changed position with the name of its new block type. Nothing is written yet.
  virtual void AddBlock(Int3 pos, std::string_view name) = 0;
  // Writes every queued change now, in queue order, and empties the queue.
  virtual void SaveBlocks() = 0;
};
