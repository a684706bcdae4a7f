// The per-world save files. The world file ("/world-<id>.dat") holds one line per changed block,
// "x,y,z,c" with c one character from the block code table; edits are appended as they happen
// and the file is condensed to one line per position each time the world is opened, which also
// fills the table of changed blocks that terrain generation reads. The player file
// ("/player-<id>.dat") holds the player's position and the four hotbar entries, rewritten whole
// (through a temporary file) on every save.
//
// The save manager also hands out the sound and music levels that the title controller keeps.
//
// All state is static: one store for the whole process, outliving scene loads. The component
// only gives the scene an object to hang it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_formats.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"
#include "world/edit_journal.h"
#include "world/modified_blocks.h"

// One queued edit.
struct BlockAndPos {
  Int3 pos;
  std::string name;  // block type name
};

class HotbarSaveTarget;
class SceneObject;
class TitleController;

class SaveManager : public Component {
 public:
  // Changed blocks of the open world as its file held them when opened (the terrain's table).
  static inline ModifiedBlockTable& modifiedBlocks = ModifiedBlocks();
  // Edits not yet appended to the world file, in order of arrival.
  static inline std::vector<BlockAndPos> blocksToSave;
  // For each hotbar item slot, the inventory slot index whose item it holds.
  static inline SaveFormats::HotbarEntries hotbarItems{14, 14, 14, 14};

  // The files' part of the game scene's set-up: logs the queue and table sizes, empties both,
  // binds the two files to the id, reads the player file (GetPlayer) and condenses the world
  // file into modifiedBlocks. An id that is not a GUID is refused before any file name is made
  // from it: returns false with a warning and leaves no world open.
  static bool OpenWorld(std::string_view worldId);
  // Leaves no world open (nothing more is written), empties the queue and the table and lets
  // go of the player, the hotbar and the title controller.
  static void CloseWorld();
  static bool IsWorldOpen() { return !_worldFileName.empty(); }
  // Full paths of the open world's files; empty when none is open.
  static std::string WorldFilepath();
  static std::string PlayerFilepath();

  // Who the player file is about: the player object (its position) and the hotbar. Set-up
  // finds them by name; tests may bind them directly.
  static void BindPlayer(SceneObject* player, HotbarSaveTarget* hotbar);
  // Puts the player at its saved position and restores the saved hotbar entries. Without a
  // player file (a new world) the entries become what the hotbar holds, so the first save
  // keeps the scene's items.
  static void GetPlayer();
  // Writes the player's position and hotbarItems as the whole player file. Writes nothing
  // without a player or an open world; a failed write keeps the old file and says so.
  static bool SavePlayer();

  // The levels of effect sounds and of music (0..1): the title controller's, or those of the
  // game data file when the game started straight in a world. Setting one (the settings page's
  // sliders) also hands it to the sound output, which applies it at once to everything of its
  // kind that is playing (Audio::SetSoundLevel, SetMusicLevel); the game scene's set-up hands
  // both over before the first sound.
  static float SoundLevel();
  static float MusicLevel();
  static void SetSoundLevel(float level);
  static void SetMusicLevel(float level);
  // The surviving title controller found at set-up, or nullptr.
  static TitleController* Title();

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
  // Lines that are no record are first appended to "/world-<id>.rejected" beside it (and the
  // player told, Notice()); when that fails the file is loaded but left as it is.
  static void Condense();

  // What keeps this world's edits from being saved, as the game shows it on screen; empty
  // while saving works.
  static const std::string& SaveProblem() { return _saveProblem; }
  // A word for the player about the world's files that is shown once, for a few seconds (the
  // damaged lines set aside at opening); empty when there is none.
  static const std::string& Notice() { return _notice; }
  // At quit: one last attempt at the waiting edits, and a warning that counts any still lost.
  static void ReportAtQuit();

  // The chunk manager's view of AddBlock and SaveBlocks.
  static EditJournal& Journal();

  // Scene value: the world to open at set-up while no title controller chooses one.
  std::string worldId;

 protected:
  // Set-up, once before the first frame (after the hotbar's, before the chunk manager's).
  void OnStart() override;
  void OnUpdate() override;  // shows SaveProblem()
  // The application quits (the window closed included): the player file is written, and the
  // block changes still waiting get a last attempt (ReportAtQuit).
  void OnQuit() override;

 private:
  static inline std::string _worldFileName;   // "/world-<id>.dat", as DataFiles takes it
  static inline std::string _playerFileName;  // "/player-<id>.dat"
  static inline Ref<TitleController> _title;
  static inline Ref<SceneObject> _player;
  static inline Ref<Component> _hotbar;  // a HotbarSaveTarget
  // The levels while no title controller exists.
  static inline float _soundLevel = SaveFormats::DEFAULT_SOUND_LEVEL;
  static inline float _musicLevel = SaveFormats::DEFAULT_MUSIC_LEVEL;
  // The world file may end in a torn line (a crash or failed write in the middle of an
  // append): the next append starts with a line feed so its first record stays whole.
  static inline bool _worldFileNeedsLineBreak = false;
  // The file could not be read at opening: it is left untouched and nothing is appended.
  static inline bool _worldFileRefused = false;
  static inline size_t _droppedEdits = 0;  // edits not kept because the file was refused
  // What failed last time each target was written (the folder: at opening).
  static inline bool _folderUnwritable = false;
  static inline bool _blocksSaveFailed = false;
  static inline bool _playerSaveFailed = false;
  static inline bool _playerFileRefused = false;  // unreadable, and it could not be set aside
  static inline std::string _saveProblem;         // from the flags above
  static inline std::string _notice;
  static inline double _noticeShownFrom = -1;  // game time of its first frame on screen
  static void UpdateSaveProblem();
  static void ResetWorldState();
  static void RefuseWorldFile(const std::string& message);
};
