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
  static constexpr const char* GAME_DATA_FILE = "/game.dat";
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
  // Takes the world off the list (its save files stay) and saves.
  void RemoveWorld(std::string_view id);
  void PlayWorld(std::string_view id);
  // The first world whose id is selectedWorldId, or nullptr.
  const World* GetSelectedWorld() const;

  // Levels as the game sets them: non-finite values keep the old level, others are clamped.
  void SetSoundLevel(float level);
  void SetMusicLevel(float level);

  // Today's date as "MM/dd/yyyy" in local time.
  static std::string Today();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void OnSceneLoaded(const std::string& sceneName);
  void Init();
  void GetComps();
  void GetGameData();
  void ApplyLevels();
  void CarryOutPendingDeletion();

  // This is the controller that survives scene loads (a later title scene's own one is not).
  bool _surviving = false;
  // Lines of the file that could not be read, written back unchanged after the worlds.
  std::vector<std::string> _keptLines;
  // The file exists but could not be read: writing now would lose what it holds.
  bool _gameDataUnreadable = false;
};
