// Where player-level edits are recorded for saving (implemented by the save manager).
#pragma once

#include <string_view>

#include "platform/types.h"

class EditJournal {
 public:
  virtual ~EditJournal() = default;
  virtual void AddBlock(Int3 pos, std::string_view name) = 0;
  virtual void SaveBlocks() = 0;
};
