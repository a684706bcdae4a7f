/*
 * Plays randomly chosen pieces one after another through a single audio source. Play() picks a
 * piece and draws the time until the next pick; OnUpdate counts that time and calls Play() again.
 * The pick waits in _pending until StartPending() hands it to the source, at once or after
 * OnUpdate has faded out the old piece.
 */
#include "ui/music_player.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"

void MusicPlayer::OnStart() {
  SceneObject& self = Object();
  AudioSource* source = self.GetComponent<AudioSource>();
  if (!source) source = self.AddComponent<AudioSource>();
  source->category = AudioCategory::Music;
  source->spatial = false;
  source->loop = false;
  player = source->GetRefAs<AudioSource>();
  Play();
}

void MusicPlayer::Play() {
  timer = 0;
  // With no pieces there is nothing to pick, and no draw is made.
  if (clips.empty()) {
    duration = std::max(minDur, maxDur);
    return;
  }
  if (!random) random = std::make_shared<Random>(Random::FromEntropy());
  const int k = random->RangeInt(0, static_cast<int>(clips.size()));
  duration = random->Range(minDur, maxDur);
  _pending = clips[static_cast<size_t>(k)];
  AudioSource* source = player.Get();
  if (source && source->IsPlaying() && _fade <= 0) {
    _fade = SWITCH_FADE;
    return;
  }
  // During a running fade the new pick only replaces _pending and starts when that fade ends.
  if (_fade <= 0) StartPending();
}

void MusicPlayer::StartPending() {
  AudioSource* source = player.Get();
  _fade = 0;
  if (!source || !_pending) return;
  source->volume = 1;
  source->clip = std::move(_pending);
  _pending.reset();
  source->Play();
}

void MusicPlayer::OnUpdate() {
  const float dt = GetEngine().Time().deltaTime;
  if (_fade > 0) {
    _fade -= dt;
    if (_fade <= 0) {
      StartPending();
    } else if (AudioSource* source = player.Get()) {
      // With 0.3 s left the volume is 0.3 / 0.75 = 0.4.
      source->volume = _fade / SWITCH_FADE;
    }
  }
  timer += dt;
  if (timer > duration) Play();
}
