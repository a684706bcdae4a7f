// What the player sounds and looks like, apart from where it goes: the landing, falling, jump
// and footstep sounds, the splash on entering water, and the under-water look (the chunk
// materials, the background and the fog eased towards the water's tint). It reads the sounds,
// materials and templates the scene gave the player controller, and keeps only its own state.
#pragma once

#include <vector>

#include "platform/core/types.h"

class PlayerController;
struct MovementEvents;

class PlayerEffects {
 public:
  explicit PlayerEffects(PlayerController& player) : _player(player) {}

  // Remembers the look the under-water tint starts from: the fog's colour and each tinted
  // material's own colour (the water material is blue by itself).
  void Start();

  // The sounds of a walking step, before the capsule moves: a landing's thud and the end of the
  // falling wind, the wind while falling long, a jump's sound.
  void PlayMovementSounds(const MovementEvents& events);
  // One footstep from the block under the feet (one draw from the world's random sequence).
  void PlayFootstep();
  // The splash at the feet on going into water.
  void Splash();

  // Where the under-water look is heading: under (the camera is in water) or not.
  void SetCameraUnderwater(bool under) { _underwaterTarget = under ? 1.0f : 0.0f; }
  // Moves the under-water look one frame towards the camera's side of the surface.
  void EaseUnderwaterView(float dt);
  void SetMaterialColors(Rgba color);

 private:
  void SetViewBackground(Rgba color);

  PlayerController& _player;
  Rgba _initialSkyColor{1, 1, 1, 1};
  // How far the view has gone under water (0..1), and where it is heading.
  float _underwaterView = 0, _underwaterTarget = 0;
  std::vector<Rgba> _materialColors;  // each tinted material's own colour, restored on leaving water
};
