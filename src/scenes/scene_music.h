// The music of the two scenes: a MusicPlayer with the scene's pieces on a music source.
#pragma once

class Engine;
class SceneObject;
class MusicPlayer;

namespace SceneMusic {
inline constexpr const char* TITLE_AUDIO_NAME = "Title Audio";
inline constexpr const char* GAME_MUSIC_NAME = "Game Music";

// Puts the title pieces on "Title Audio" (made when the scene has none yet).
MusicPlayer* AttachTitleMusic(Engine& engine);
// Puts the game pieces on "Game Music" (made when the scene has none yet).
MusicPlayer* AttachGameMusic(Engine& engine);
}  // namespace SceneMusic
