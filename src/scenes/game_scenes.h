// The game's two scenes, built in code.
#pragma once

class Engine;

namespace GameScenes {
inline constexpr const char* TITLE_SCENE = "Start Screen";
inline constexpr const char* GAME_SCENE = "Singleplayer";
// Registers "Start Screen" and "Singleplayer" with the engine.
void Register(Engine& engine);
}  // namespace GameScenes
