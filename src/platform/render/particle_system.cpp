/*
 * Spawns bursts of particles and moves them on the CPU. Emit appends particles around the object,
 * each frame's update ages, moves and removes them through Simulate, and the object can be
 * destroyed once the list runs empty. Random draws come from a private generator, so the same seed
 * and the same calls repeat the same burst.
 */
#include "platform/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

void ParticleSystem::OnEnable() { GetEngine().Renderables().Add(this); }
void ParticleSystem::OnDisable() { GetEngine().Renderables().Remove(this); }

void ParticleSystem::OnStart() {
  if (playOnStart && !_played) Play();
}

float ParticleSystem::NextFloat() {
  // Zero is a state xorshift never leaves, so it doubles as the mark for not yet seeded.
  if (_rng == 0) _rng = seed ? seed : 1u;
  // xorshift32: plenty for sparks, and it keeps the game's own sequence untouched.
  _rng ^= _rng << 13;
  _rng ^= _rng >> 17;
  _rng ^= _rng << 5;
  // The top 24 bits fit a float exactly, and the largest, 16777215, gives exactly 1.
  return static_cast<float>(_rng >> 8) / 16777215.0f;
}

void ParticleSystem::Emit(int count) {
  // Set even for a count of 0, so an Emit before OnStart stops the automatic burst.
  _played = true;
  const Vec3 origin = Object().Position();
  _particles.reserve(_particles.size() + static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    Particle p;
    // A direction uniform on the sphere, then a point inside the spawn sphere along it.
    const float z = NextFloat() * 2 - 1;
    const float a = NextFloat() * 6.2831853f;
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    const Vec3 dir(r * std::cos(a), z, r * std::sin(a));
    // The cube root spreads points evenly through the volume: a draw of 0.125 lands at half the
    // radius, which encloses an eighth of the sphere.
    p.position = origin + dir * (spawnRadius * std::cbrt(NextFloat()));
    p.velocity = dir * (startSpeedMin + (startSpeedMax - startSpeedMin) * NextFloat());
    p.lifetime = std::max(0.01f, startLifetimeMin + (startLifetimeMax - startLifetimeMin) * NextFloat());
    p.size = startSize;
    if (startColorSampler) {
      // Drawn in its own statement because C++ leaves the order of argument evaluation open.
      const float t = NextFloat();
      p.color = startColorSampler(t, NextFloat());
    } else if (!startColors.empty()) {
      const auto pick = static_cast<size_t>(NextFloat() * static_cast<float>(startColors.size()));
      // A draw of exactly 1 would index one past the end.
      p.color = startColors[std::min(pick, startColors.size() - 1)];
    }
    _particles.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  const Vec3 gravity(0, -9.81f * gravityModifier, 0);
  // Drag 1 over a 0.1 s step keeps 0.9 of the velocity; the floor at 0 stops a long step from
  // reversing it.
  const float keep = std::max(0.0f, 1 - drag * dt);
  for (Particle& p : _particles) {
    p.age += dt;
    p.velocity = (p.velocity + gravity * dt) * keep;
    p.position += p.velocity * dt;
  }
  std::erase_if(_particles, [](const Particle& p) { return p.age >= p.lifetime; });
}

void ParticleSystem::OnUpdate() {
  const bool wasAlive = IsAlive();
  Simulate(GetEngine().Time().deltaTime);
  // _played spares an object whose system has not emitted yet.
  if (destroyWhenDone && _played && (wasAlive || _particles.empty()) && !IsAlive()) GetEngine().Destroy(&Object());
}
