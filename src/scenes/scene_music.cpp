#include "scenes/scene_music.h"

#include <string>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "ui/music_player.h"

namespace SceneMusic {
namespace {

// The generated pieces: "music_<kind>_1" upwards, as many as were built.
constexpr int TITLE_PIECES = 2;
constexpr int GAME_PIECES = 3;

MusicPlayer* Attach(Engine& engine, const char* objectName, const char* kind, int pieces, float minDur,
                    float maxDur) {
  SceneObject* object = engine.Find(objectName);
  if (!object) object = engine.CreateObject(objectName);
  MusicPlayer* music = object->GetComponent<MusicPlayer>();
  if (!music) music = object->AddComponent<MusicPlayer>();
  music->clips.clear();
  for (int i = 1; i <= pieces; ++i)
    if (auto clip = AudioClip::LoadStreamed(std::string("music_") + kind + "_" + std::to_string(i)))
      music->clips.push_back(std::move(clip));
  music->minDur = minDur;
  music->maxDur = maxDur;
  return music;
}

}  // namespace

// The pieces last three and a half to four minutes. Picks come after the longest has ended, so
// every piece plays to its close and is followed by a quiet stretch: up to a minute and a half
// on the title, up to three minutes while building.
MusicPlayer* AttachTitleMusic(Engine& engine) { return Attach(engine, TITLE_AUDIO_NAME, "title", TITLE_PIECES, 230, 320); }
MusicPlayer* AttachGameMusic(Engine& engine) { return Attach(engine, GAME_MUSIC_NAME, "game", GAME_PIECES, 240, 420); }

}  // namespace SceneMusic
