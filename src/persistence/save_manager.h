// The per-world save files. The world file ("/world-<id>.dat") holds one line per changed block,
// "x,y,z,c" with c one character from the block code table; edits are appended as they happen
// and the file is condensed to one line per position each time the world is opened, which also
// fills the table of changed blocks that terrain generation reads.
//
// All state is static: one store for the whole process, outliving scene loads. The component
// only gives the scene an object to hang it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/types.h"
#include "world/edit_journal.h"
#include "world/modified_blocks.h"

// One queued edit.
struct BlockAndPos {
  Int3 pos;
  std::string name;  // block type name
};

class SaveManager : public Component {
 public:
  // Changed blocks of the open world as its file held them when opened (the terrain's table).
  static inline ModifiedBlockTable& modifiedBlocks = ModifiedBlocks();
  // Edits not yet appended to the world file, in order of arrival.
  static inline std::vector<BlockAndPos> blocksToSave;

  // The world file's part of the game scene's set-up: logs the queue and table sizes, empties
  // both, binds the world file to the id and condenses it into modifiedBlocks. An id that is
  // not a GUID is refused before any file name is made from it: returns false with a warning
  // and leaves no world open.
  static bool OpenWorld(std::string_view worldId);
  // Leaves no world open (nothing more is written) and empties the queue and the table.
  static void CloseWorld();
  static bool IsWorldOpen() { return !_worldFileName.empty(); }
  // Full path of the open world's file; empty when none is open.
  static std::string WorldFilepath();

  // Queues one edit; nothing is written.
  static void AddBlock(Int3 pos, std::string_view name);
  // Appends every queued edit to the world file (creating it when missing, even with an empty
  // queue) and empties the queue. Writes nothing while no world is open.
  static void SaveBlocks();
  // "x,y,z,c" and a line feed.
  static std::string BlockToSaveString(Int3 pos, std::string_view name);
  // The code character of a block type name: 'a' ("Air") for a name outside the table.
  static char GetBlockIndex(std::string_view name);
  // The block type name of a code character: "Air" for anything outside 'b'..'u'.
  static std::string_view GetBlockName(char code);
  // Shrinks the world file to the last line of each position (kept in the order of those
  // lines) and loads the result into modifiedBlocks. Does nothing when the file is missing.
  static void Condense();

  // What keeps this world's edits from being saved, as the game shows it on screen; empty
  // while saving works.
  static const std::string& SaveProblem() { return _saveProblem; }
  // At quit: one last attempt at the waiting edits, and a warning that counts any still lost.
  static void ReportAtQuit();

  // The chunk manager's view of AddBlock and SaveBlocks.
  static EditJournal& Journal();

  // The player file half (position and hotbar entries) lives beside this one.

  // Scene value: the world to open at set-up while no title controller chooses one.
  std::string worldId;

 protected:
  // Set-up, once before the first frame (before the chunk manager generates anything).
  void OnStart() override;
  void OnUpdate() override;  // shows SaveProblem()
  void OnQuit() override;

 private:
  static inline std::string _worldFileName;  // "/world-<id>.dat", as DataFiles takes it
  // The world file may end in a torn line (a crash or failed write in the middle of an
  // append): the next append starts with a line feed so its first record stays whole.
  static inline bool _worldFileNeedsLineBreak = false;
  // The file could not be read at opening: it is left untouched and nothing is appended.
  static inline bool _worldFileRefused = false;
  static inline size_t _droppedEdits = 0;  // edits not kept because the file was refused
  static inline std::string _saveProblem;
  static void ResetWorldState();
  static void RefuseWorldFile(const std::string& message);
};
