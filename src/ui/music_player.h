// Background music: picks one of its pieces at random, and again after a random time between
// minDur and maxDur, so pieces come with pauses of varying length between them (or a piece is
// cut short by the next pick). The pieces play through the audio source on the same object, at
// the player's music level.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/random.h"

class MusicPlayer : public Component {
 public:
  // A piece still sounding when the next pick comes fades out over this long before the new one
  // starts, so a cut never clicks. The picks themselves keep their times.
  static constexpr float SWITCH_FADE = 0.75f;

  std::vector<std::shared_ptr<AudioClip>> clips;  // scene value; empty: nothing plays
  float minDur = 0;                               // shortest time between picks, seconds
  float maxDur = 0;                               // longest time between picks, seconds
  // The sequence the picks draw from: the open world's in the game; unset, a sequence of its own
  // started from entropy at the first pick.
  std::shared_ptr<Random> random;

  // Picks a piece now and starts it (after the fade of a piece still playing).
  void Play();

 protected:
  // Takes the audio source on this object (adding one when there is none), makes it a music
  // source heard everywhere alike and plays the first pick.
  void OnStart() override;
  void OnUpdate() override;

 private:
  void StartPending();
  Ref<AudioSource> player;
  float timer = 0;
  float duration = 0;
  std::shared_ptr<AudioClip> _pending;  // picked, waiting for the previous piece's fade
  float _fade = 0;                      // seconds of fade left, 0 when none runs
};
