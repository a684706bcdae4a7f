#include "scenes/scene_music.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "ui/music_player.h"

namespace SceneMusic {
namespace {

// The generated pieces: "music_<kind>_1" upwards, as many as were built.
constexpr int TITLE_PIECES = 2;
constexpr int GAME_PIECES = 3;

std::string PieceName(const char* kind, int i) { return std::string("music_") + kind + "_" + std::to_string(i); }

// The pieces that load; a missing one warns, except in the browser, which fetches the music
// after the start: there a piece not there yet is left out until it arrives.
std::vector<std::shared_ptr<AudioClip>> LoadPieces(const char* kind, int pieces) {
  std::vector<std::shared_ptr<AudioClip>> clips;
  for (int i = 1; i <= pieces; ++i) {
    const std::string name = PieceName(kind, i);
#ifdef __EMSCRIPTEN__
    if (!AudioClip::StreamedFileExists(name)) continue;
#endif
    if (auto clip = AudioClip::LoadStreamed(name)) clips.push_back(std::move(clip));
  }
  return clips;
}

MusicPlayer* Attach(Engine& engine, const char* objectName, const char* kind, int pieces, float minDur, float maxDur) {
  SceneObject* object = engine.Find(objectName);
  if (!object) object = engine.CreateObject(objectName);
  MusicPlayer* music = object->GetComponent<MusicPlayer>();
  if (!music) music = object->AddComponent<MusicPlayer>();
  music->clips = LoadPieces(kind, pieces);
  music->minDur = minDur;
  music->maxDur = maxDur;
  return music;
}

// Takes the pieces that arrived since the player was attached; one that had none starts now.
void TakeArrivals(Engine& engine, const char* objectName, const char* kind, int pieces) {
  SceneObject* object = engine.Find(objectName);
  MusicPlayer* music = object ? object->GetComponent<MusicPlayer>() : nullptr;
  if (!music) return;
  std::vector<std::shared_ptr<AudioClip>> clips = LoadPieces(kind, pieces);
  if (clips.size() <= music->clips.size()) return;
  const bool silent = music->clips.empty();
  music->clips = std::move(clips);
  if (silent) music->Play();
}

}  // namespace

// The pieces last three and a half to four minutes. Picks come after the longest has ended, so
// every piece plays to its close and is followed by a quiet stretch: up to a minute and a half
// on the title, up to three minutes while building.
MusicPlayer* AttachTitleMusic(Engine& engine) {
  return Attach(engine, TITLE_AUDIO_NAME, "title", TITLE_PIECES, 230, 320);
}
MusicPlayer* AttachGameMusic(Engine& engine) { return Attach(engine, GAME_MUSIC_NAME, "game", GAME_PIECES, 240, 420); }

std::vector<std::string> PieceFiles() {
  std::vector<std::string> files;
  for (int i = 1; i <= TITLE_PIECES; ++i) files.push_back(PieceName("title", i) + ".ogg");
  for (int i = 1; i <= GAME_PIECES; ++i) files.push_back(PieceName("game", i) + ".ogg");
  return files;
}

void PiecesArrived(Engine& engine) {
  TakeArrivals(engine, TITLE_AUDIO_NAME, "title", TITLE_PIECES);
  TakeArrivals(engine, GAME_MUSIC_NAME, "game", GAME_PIECES);
}

}  // namespace SceneMusic
