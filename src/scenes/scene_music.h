// The music of the two scenes: a MusicPlayer with the scene's pieces on a music source.
#pragma once

#include <string>
#include <vector>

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
// The file names of every piece of both scenes, in the Sounds folder ("music_title_1.ogg", ...).
std::vector<std::string> PieceFiles();
// Music files arrived after the players were attached (the browser fetches them after the
// start): the players take the new pieces, and one that had none starts playing.
void PiecesArrived(Engine& engine);
}  // namespace SceneMusic
