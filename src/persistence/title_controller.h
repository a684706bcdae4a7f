// The title screen's controller on "Title Controller": the world list, the sound and music
// levels and the game data file "/game.dat" that stores both. One instance lives as long as its
// engine: the first title scene makes it and marks its object to survive scene loads; each
// later title scene brings a second one that removes itself at once, while the first binds
// itself to the new scene's objects and rebuilds the rows from the file.
//
// The game scene finds it by its object name to learn the chosen world (id and seed) and the
// levels. Deleting a world from the game is two-step: the game sets worldToDeleteId and loads
// the title scene; reading the file there skips that world, writes the file and then deletes
// the world's two save files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_formats.h"
#include "platform/core/component.h"
#include "platform/core/random.h"
#include "platform/core/ref.h"

class AudioSource;
class Engine;
class SceneObject;
class WorldListItem;

// One world of the list.
struct World {
  Ref<WorldListItem> world;  // its row on the title screen
  std::string id;
  std::string name;
  int32_t seed = 0;
  std::string birthday;  // "MM/dd/yyyy", local time
  bool unsaved = false;  // changed since the game data file was last written
};

class TitleController : public Component {
 public:
  static constexpr const char* OBJECT_NAME = "Title Controller";
  static constexpr const char* TITLE_SCENE = "Start Screen";
  static constexpr const char* GAME_SCENE = "Singleplayer";
  static constexpr const char* SPACER_NAME = "Spacer List Item";
  static constexpr const char* NEW_WORLD_BUTTON_NAME = "New World btn";
  static constexpr const char* WORLD_LIST_ITEM_NAME = "World List Item";
  static constexpr const char* WORLD_SELECT_NAME = "World select";
  static constexpr const char* LOADING_SCREEN_NAME = "Loading screen";
  static constexpr const char* TITLE_AUDIO_NAME = "Title Audio";
  static constexpr const char* ROWS_ABOVE_NAME = "Rows Above";  // optional stand-ins for the rows
  static constexpr const char* ROWS_BELOW_NAME = "Rows Below";  // scrolled out of view
  static constexpr const char* GAME_DATA_FILE = "/game.dat";
  // Worlds taken off the list, one "name,id,seed,birthday" line each, so that a removed world
  // comes back with its name and its landscape. game.dat itself keeps its form.
  static constexpr const char* REMOVED_WORLDS_FILE = "/removed-worlds.dat";
  // Rows built before the title scene says which part of the list is in view.
  static constexpr size_t DEFAULT_ROW_WINDOW = 24;
  // A game data file far beyond any list of worlds is not read (nor overwritten).
  static constexpr uintmax_t MAX_GAME_DATA_BYTES = 16u << 20;

  Ref<SceneObject> spacerListItem;
  Ref<SceneObject> worldListItem;  // the row template, hidden
  Ref<SceneObject> newWorldButton;
  Ref<SceneObject> worldSelect;
  Ref<SceneObject> loadingScreen;
  Ref<AudioSource> titleAudio;
  std::vector<World> worlds;
  std::string selectedWorldId;
  std::string worldToDeleteId;
  // Scene values until the game data file gives its own; always in 0..1.
  float soundLevel = SaveFormats::DEFAULT_SOUND_LEVEL;
  float musicLevel = SaveFormats::DEFAULT_MUSIC_LEVEL;
  std::string gameFilepath;
  // How PlayWorld loads the game scene (the title scene's menu shows its loading screen
  // first); the engine's own load while unset.
  std::function<void(const std::string&)> loadScene;
  // The title screen's own sequence, for new worlds' seeds (no world is open here).
  Random random = Random::FromEntropy();

  // The engine's surviving controller, or nullptr.
  static TitleController* Instance(const Engine& engine);

  // Writes the levels and the world list as the whole game data file (through a temporary
  // file, so a failure keeps the old one). False, with a warning, when it could not.
  bool SaveGameData();
  // A world with an empty name, a fresh id, a random seed and today's date, saved at once.
  void CreateNewWorld();
  void AddWorld(std::string_view name, std::string_view id, int32_t seed, std::string_view birthday);
  // The name loses ',' and line breaks; saved even when no world has the id.
  void UpdateName(std::string_view id, std::string_view name);
  // Takes the world off the list (its save files stay), notes it among the removed worlds and
  // saves.
  void RemoveWorld(std::string_view id);
  // A row's remove button: asks through confirmRemove when the scene has a question for it,
  // else removes at once.
  void RequestRemove(std::string_view id);
  std::function<void(const std::string&)> confirmRemove;
  // Puts the world removed last back where it stood; false when there is none to put back.
  bool UndoRemove();
  bool CanUndoRemove() const { return _lastRemoved.has_value(); }
  // Worlds whose files lie in the data folder but that the list does not name: those removed
  // (with their names and seeds) and those copied in by hand (named after their id, with the
  // seed a world outside the list is played with). Newest removal first.
  struct RemovedWorld {
    SaveFormats::WorldRecord record;
    bool known = false;  // the record was kept at removal, not guessed from the files
  };
  std::vector<RemovedWorld> RemovedWorlds() const;
  // Puts a removed world back on the list, newest first, and saves. False when it is already
  // listed or has neither a record nor a file.
  bool RestoreWorld(std::string_view id);
  // The seed a world id that no list names is played with.
  static constexpr int32_t UNLISTED_SEED = 1234;

  // Rows exist only for a window of the list, in display positions (0 is the newest world):
  // a list of thousands of worlds costs what a screenful does. Rows scrolled out are stood in
  // for by "Rows Above" and "Rows Below", sized as the rows they replace. The title scene
  // moves the window as the list scrolls.
  void ShowRows(size_t first, size_t count);
  size_t RowWindowFirst() const { return _windowFirst; }
  size_t RowWindowCount() const { return _windowCount; }
  // The world at a display position (newest first), or nullptr.
  World* WorldAtDisplay(size_t position);
  // Height of one row plus the list's spacing, in reference pixels (0 without a template).
  float RowPitch() const;
  void PlayWorld(std::string_view id);
  // The first world whose id is selectedWorldId, or nullptr.
  const World* GetSelectedWorld() const;

  // Levels as the game sets them: non-finite values keep the old level, others are clamped.
  void SetSoundLevel(float level);
  void SetMusicLevel(float level);

  // The list's record of a world, read from the game data file (a world opened by id, with no
  // title screen before it); nothing when the file cannot be read or does not list it.
  static std::optional<SaveFormats::WorldRecord> ListedWorld(std::string_view id);

  // Today's date as "MM/dd/yyyy" in local time.
  static std::string Today();

  // Why the world list on screen is not what the game data file holds (it could not be read,
  // or a change could not be written), as the title screen shows it; empty while it is.
  const std::string& SaveProblem() const { return _saveProblem; }
  // The game data file exists but could not be read: the list on screen lacks what it holds.
  bool ListUnreadable() const { return _gameDataUnreadable; }
  // Seconds between attempts to save a list that could not be saved.
  static constexpr double SAVE_RETRY_SECONDS = 3.0;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  // Retries a failed save and shows SaveProblem() on the title screen.
  void OnUpdate() override;

 private:
  void OnSceneLoaded(const std::string& sceneName);
  void Init();
  void GetComps();
  void GetGameData();
  void ApplyLevels();
  void CarryOutPendingDeletion();
  // Builds the rows of the window, drops the others and puts them in display order.
  void SyncRows();
  WorldListItem* BuildRowFor(World& w);
  void ForgetRemoved(std::string_view id);

  // This is the controller that survives scene loads (a later title scene's own one is not).
  bool _surviving = false;
  // Lines of the file that could not be read, written back unchanged after the worlds.
  std::vector<std::string> _keptLines;
  // The file exists but could not be read: writing now would lose what it holds.
  bool _gameDataUnreadable = false;
  Ref<SceneObject> _rowsAbove, _rowsBelow;
  size_t _windowFirst = 0;
  size_t _windowCount = DEFAULT_ROW_WINDOW;
  bool _loading = false;  // reading the file: rows are built once at its end
  struct LastRemoved {
    World world;
    size_t index = 0;
  };
  std::optional<LastRemoved> _lastRemoved;
  std::string _unreadableWhy;
  std::string _saveProblem;
  bool _saveFailed = false;  // a change waits for the file
  double _nextRetry = 0;
  // Reads a file that could not be read before; the worlds it holds join the list.
  bool ReadAgainForMerge();
  void MarkSaved(bool saved);
  void UpdateSaveProblem();
};
