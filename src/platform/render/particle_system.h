// A small CPU particle system: a burst of particles that fly out of the object's position, fall
// under gravity and fade out, drawn as camera-facing squares. Effects (block break, explosion,
// teleport, growth, splash) are templates that set it up and play it once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/types.h"

class ParticleSystem : public Component {
 public:
  struct Particle {
    Vec3 position{0};  // world space
    Vec3 velocity{0};
    Rgba color{};
    float size = 0.1f;
    float age = 0;
    float lifetime = 1;
  };

  int burstCount = 20;
  float startSpeedMin = 1, startSpeedMax = 3;
  float startLifetimeMin = 0.6f, startLifetimeMax = 1.0f;
  float startSize = 0.12f;
  // Size at the end of a particle's life, grown or shrunk to evenly on the way (smoke that
  // spreads, a flash that swells). Negative: the start size, shrinking only near the end.
  float endSize = -1;
  // Fades out evenly over the whole life (smoke thinning, a flash dying) rather than only
  // near its end.
  bool fadeOverLife = false;
  float gravityModifier = 1;  // times 9.81 m/s^2 downwards
  float drag = 0;             // fraction of velocity lost per second
  float spawnRadius = 0.3f;   // particles start inside this sphere around the object
  // Start colours: when startColorSampler is set, each particle gets sampler(time, blend) with
  // two uniform numbers in 0..1 (what a block type's gradient needs); otherwise one of
  // startColors picked at random; white when both are empty.
  std::vector<Rgba> startColors;
  std::function<Rgba(float time, float blend)> startColorSampler;
  bool playOnStart = true;
  bool destroyWhenDone = true;  // destroys the object once every particle has died
  // Seeds the system's own generator, so effects never disturb the game's random sequence.
  uint32_t seed = 0x2545F491u;

  // Emits a burst of burstCount particles now.
  void Play() { Emit(burstCount); }
  void Emit(int count);
  void Clear() { _particles.clear(); }
  bool IsAlive() const { return !_particles.empty(); }
  const std::vector<Particle>& Particles() const { return _particles; }
  // Advances every particle by dt seconds (the frame does this; public for tests).
  void Simulate(float dt);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnUpdate() override;

 private:
  float NextFloat();  // uniform in 0..1
  std::vector<Particle> _particles;
  uint32_t _rng = 0;
  bool _played = false;
};
