// The game's two scenes, built in code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/player_settings.h"
#include "platform/core/types.h"

class Engine;

namespace GameScenes {
inline constexpr const char* TITLE_SCENE = "Start Screen";
inline constexpr const char* GAME_SCENE = "Singleplayer";

inline constexpr const char* DEFAULT_WORLD_ID = "00000000-0000-4000-8000-000000000001";

// The view distances, in chunks each way, that the game scene accepts.
inline constexpr int VIEW_DISTANCE_MIN = PlayerSettingsValues::VIEW_DISTANCE_MIN;
inline constexpr int VIEW_DISTANCE_MAX = PlayerSettingsValues::VIEW_DISTANCE_MAX;

// Scene values that the command line may change.
struct Settings {
  int32_t seed = 1234;                     // the world seed while no title screen chooses one
  std::string worldId = DEFAULT_WORLD_ID;  // whose save file edits go to
  Vec3 spawn{0.5f, 80.0f, 0.5f};           // where the player starts
  // Put the player on top of the generated ground of the spawn column instead of at spawn.y.
  bool spawnOnGround = true;
  // Chunks of view each way for this run, in place of the player's setting (which stays).
  std::optional<int> viewDistance;
  // Chunks hidden behind opaque blocks are left out of the drawing (off: drawn, to compare).
  bool occlusionCulling = true;
  // The seed the opened world's random sequence starts from; none: from entropy, as the game
  // does on every launch. Runs that compare (tests) keep a fixed one.
  std::optional<int32_t> randomSeed = 0;
};

// Registers "Start Screen" and "Singleplayer" with the engine.
void Register(Engine& engine, const Settings& settings = {});
// The player's saved full-screen setting, read before the window opens (the game scene reads
// the others).
bool SavedFullscreen();
// The block types every part of the game names that the block type records lack (empty when
// the catalogue is complete); the game refuses to start without them.
std::vector<std::string> MissingBlockTypes();
// The seed that the game data file lists for the world: Unreadable (with `why`) when the file
// exists but cannot be read, NotListed when it is missing or does not name the world.
struct SeedLookup {
  enum Status { Found, NotListed, Unreadable } status = NotListed;
  int32_t seed = 0;
};
SeedLookup ListedSeed(std::string_view worldId, std::string* why = nullptr);
}  // namespace GameScenes
