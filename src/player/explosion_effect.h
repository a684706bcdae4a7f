// What a TNT blast leaves behind for a moment: a flash at the centre, fire, debris in the
// colours of the blocks it took, smoke that rises and thins over a couple of seconds, the bang,
// and a short shake of the view when the player is near. The explosion template builds one of
// these with its particle systems; the TNT hands it the block types it took before the first
// frame. The object removes itself once every part of it is over.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

struct BlockType;
class ParticleSystem;

class ExplosionEffect : public Component {
 public:
  static constexpr float SHAKE_RADIUS = 16;       // blocks from the centre that feel the blast
  static constexpr float SHAKE_AMPLITUDE = 0.3f;  // units the view moves at the centre
  static constexpr float SHAKE_TIME = 0.45f;      // seconds
  static constexpr size_t MAX_DEBRIS_TYPES = 8;

  Ref<ParticleSystem> flash, fire, smoke, debris;
  // How long the effect lasts at least (the sound's length); the particles may keep it longer.
  float duration = 0;

  // The debris takes the break colours of these types (the first MAX_DEBRIS_TYPES distinct
  // ones, in order); with none it keeps the colours it was built with.
  void SetDebrisTypes(const std::vector<const BlockType*>& types);
  const std::vector<const BlockType*>& DebrisTypes() const { return _debrisTypes; }
  // How far the view shakes for a player `distance` away: SHAKE_AMPLITUDE at the centre,
  // falling linearly to nothing at SHAKE_RADIUS.
  static float ShakeAmplitude(float distance);

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  std::vector<const BlockType*> _debrisTypes;
  float _age = 0;
};

// Sits on the camera and shakes it for a moment: the camera's local position moves about its
// resting place, by less and less, and is back there when the shake is over. Shakes that overlap
// add up.
class CameraShake : public Component {
 public:
  void Add(float amplitude, float duration);
  bool Shaking() const { return !_shakes.empty(); }
  // The offset applied this frame.
  Vec3 Offset() const { return _offset; }

 protected:
  void OnLateUpdate() override;
  void OnDisable() override;

 private:
  struct Shake {
    float amplitude, duration, age;
  };
  std::vector<Shake> _shakes;
  Vec3 _rest{0};
  Vec3 _offset{0};
  float _time = 0;
};
