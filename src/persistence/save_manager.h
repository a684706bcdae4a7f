// The per-world save files. The world file ("/world-<id>.dat") holds one line per changed block,
// "x,y,z,c" with c one character from the block code table; edits are appended as they happen
// and the file is condensed to one line per position each time the world is opened, which also
// fills the table of changed blocks that terrain generation reads. The player file
// ("/player-<id>.dat") holds the player's position and the four hotbar entries, rewritten whole
// (through a temporary file) on every save.
//
// The save manager also hands out the sound and music levels that the title controller keeps.
//
// Everything about the open world (the table, the queue, the hotbar entries, the file names)
// lives in the WorldState it is handed; the names below are thin accessors over it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_formats.h"
#include "platform/core/component.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"
#include "world/edit_journal.h"
#include "world/modified_blocks.h"
#include "world/world_state.h"

class HotbarSaveTarget;
class SceneObject;
class TitleController;

class SaveManager : public Component, public EditJournal {
 public:
  FrameOrder Order() const override { return FrameOrder::Saves; }  // see frame_runner.h
  // The open world whose files this manager keeps. The game scene hands over the one it opens;
  // a manager on its own keeps a world of its own.
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();

  // Changed blocks of the open world as its file held them when opened (the terrain's table).
  ModifiedBlockTable& modifiedBlocks() { return world->modifiedBlocks; }
  // Edits not yet appended to the world file, in order of arrival.
  std::vector<BlockAndPos>& blocksToSave() { return world->blocksToSave; }
  // For each hotbar item slot, the inventory slot index whose item it holds.
  SaveFormats::HotbarEntries& hotbarItems() { return world->hotbarItems; }

  // The files' part of the game scene's set-up: logs the queue and table sizes, empties both,
  // binds the two files to the id, reads the player file (GetPlayer) and condenses the world
  // file into modifiedBlocks. An id that is not a GUID is refused before any file name is made
  // from it: returns false with a warning and leaves no world open.
  bool OpenWorld(std::string_view id);
  // Leaves no world open (nothing more is written), empties the queue and the table and lets
  // go of the player, the hotbar and the title controller.
  void CloseWorld();
  bool IsWorldOpen() const { return !world->worldFileName.empty(); }
  // Full paths of the open world's files; empty when none is open.
  std::string WorldFilepath() const;
  std::string PlayerFilepath() const;

  // Who the player file is about: the player object (its position) and the hotbar. Set-up
  // finds them by name; tests may bind them directly.
  void BindPlayer(SceneObject* player, HotbarSaveTarget* hotbar);
  // Puts the player at its saved position and restores the saved hotbar entries. Without a
  // player file (a new world) the entries become what the hotbar holds, so the first save
  // keeps the scene's items.
  void GetPlayer();
  // Writes the player's position and hotbarItems as the whole player file. Writes nothing
  // without a player or an open world; a failed write keeps the old file and says so.
  bool SavePlayer();

  // The levels of effect sounds and of music (0..1): the title controller's, or those of the
  // game data file when the game started straight in a world. Setting one (the settings page's
  // sliders) also hands it to the sound output, which applies it at once to everything of its
  // kind that is playing (Audio::SetSoundLevel, SetMusicLevel); the game scene's set-up hands
  // both over before the first sound.
  float SoundLevel() const;
  float MusicLevel() const;
  void SetSoundLevel(float level);
  void SetMusicLevel(float level);
  // The surviving title controller found at set-up, or nullptr.
  TitleController* Title() const;

  // Queues one edit; nothing is written.
  void AddBlock(Int3 pos, std::string_view name) override;
  // Appends every queued edit to the world file (creating it when missing, even with an empty
  // queue) and empties the queue. Writes nothing while no world is open.
  void SaveBlocks() override;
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
  void Condense();

  // What keeps this world's edits from being saved, as the game shows it on screen; empty
  // while saving works.
  const std::string& SaveProblem() const { return world->saveProblem; }
  // A word for the player about the world's files that is shown once, for a few seconds (the
  // damaged lines set aside at opening); empty when there is none.
  const std::string& Notice() const { return _notice; }
  // At quit: one last attempt at the waiting edits, and a warning that counts any still lost.
  void ReportAtQuit();

  // The chunk manager's view of AddBlock and SaveBlocks.
  EditJournal& Journal() { return *this; }

  // Scene value: the world to open at set-up while no title controller chooses one.
  std::string worldId;
  // Scene value: puts the player on the ground of its column. Called at set-up when the world
  // file was refused: the saved place may lie in a tunnel that only the unread edits dug, and
  // the player would otherwise fall through the ground until the fall-out reset.
  std::function<void()> placePlayerOnSurface;

 protected:
  // Set-up, once before the first frame (after the hotbar's, before the chunk manager's).
  void OnStart() override;
  void OnUpdate() override;  // shows SaveProblem()
  // The application quits (the window closed included): the player file is written, and the
  // block changes still waiting get a last attempt (ReportAtQuit).
  void OnQuit() override;

 private:
  Ref<TitleController> _title;
  Ref<SceneObject> _player;
  Ref<Component> _hotbar;  // a HotbarSaveTarget
  // The levels while no title controller exists.
  float _soundLevel = SaveFormats::DEFAULT_SOUND_LEVEL;
  float _musicLevel = SaveFormats::DEFAULT_MUSIC_LEVEL;
  // What failed last time each target was written (the folder: at opening); the world's
  // saveProblem is made from these.
  bool _folderUnwritable = false;
  bool _blocksSaveFailed = false;
  bool _playerSaveFailed = false;
  bool _playerFileRefused = false;  // unreadable, and it could not be set aside
  std::string _notice;
  double _noticeShownFrom = -1;  // game time of its first frame on screen
  void UpdateSaveProblem();
  void ResetWorldState();
  void RefuseWorldFile(const std::string& message);
};
