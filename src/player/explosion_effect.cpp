/*
 * Runs a one-shot explosion: coloured debris, a camera shake that weakens with distance, and the
 * removal of the effect's object once its particles are gone. SetDebrisTypes installs a colour
 * sampler on the debris particles, and OnStart hands a jolt to the CameraShake on the main camera,
 * adding that component if needed. CameraShake sums the running jolts in late update, as an offset
 * from a rest position kept since the first of them.
 */
#include "player/explosion_effect.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/render/particle_system.h"
#include "world/block_type.h"

void ExplosionEffect::SetDebrisTypes(const std::vector<const BlockType*>& types) {
  _debrisTypes.clear();
  for (const BlockType* t : types) {
    if (!t || std::find(_debrisTypes.begin(), _debrisTypes.end(), t) != _debrisTypes.end()) continue;
    _debrisTypes.push_back(t);
    if (_debrisTypes.size() == MAX_DEBRIS_TYPES) break;
  }
  ParticleSystem* p = debris.Get();
  if (!p || _debrisTypes.empty()) return;
  std::vector<ParticleColors> colors;
  for (const BlockType* t : _debrisTypes) colors.push_back(t->breakParticleColors);
  // The first number picks the type, what is left of it and the second one its colour.
  p->startColorSampler = [colors](float time, float blend) {
    // With 4 types, a time of 0.6 gives 2.4: type 2, sampled at 0.4. The clamp below 1 keeps the
    // index inside the list.
    const float scaled = std::clamp(time, 0.0f, 0.9999f) * static_cast<float>(colors.size());
    const auto i = static_cast<size_t>(scaled);
    return colors[i].Sample(scaled - static_cast<float>(i), blend);
  };
}

float ExplosionEffect::ShakeAmplitude(float distance) {
  if (!(distance < SHAKE_RADIUS)) return 0;  // NaN too
  return SHAKE_AMPLITUDE * (1 - std::max(distance, 0.0f) / SHAKE_RADIUS);
}

void ExplosionEffect::OnStart() {
  Engine& engine = GetEngine();
  Camera* camera = Camera::Main(engine);
  if (!camera) return;
  const float amplitude = ShakeAmplitude(glm::distance(camera->Object().Position(), Object().Position()));
  if (amplitude > 0) camera->Object().GetOrAddComponent<CameraShake>()->Add(amplitude, SHAKE_TIME);
}

void ExplosionEffect::OnUpdate() {
  _age += GetEngine().Time().deltaTime;
  if (_age < duration) return;
  // Past its duration the object still waits for living particles; an unset system does not hold
  // it up.
  for (const Ref<ParticleSystem>* r : {&flash, &fire, &smoke, &debris})
    if (const ParticleSystem* p = r->Get(); p && p->IsAlive()) return;
  GetEngine().Destroy(&Object());
}

void CameraShake::Add(float amplitude, float duration) {
  if (!(amplitude > 0) || !(duration > 0)) return;
  // Taken only while nothing shakes: during a shake the position already contains an offset, and
  // the camera would drift.
  if (_shakes.empty()) _rest = Object().LocalPosition();
  _shakes.push_back({amplitude, duration, 0});
}

void CameraShake::OnLateUpdate() {
  if (_shakes.empty()) return;
  const float dt = GetEngine().Time().deltaTime;
  _time += dt;
  float amplitude = 0;
  for (Shake& s : _shakes) {
    s.age += dt;
    // Squared below, so a jolt halfway through its time adds a quarter of its amplitude.
    const float left = std::max(0.0f, 1 - s.age / s.duration);
    amplitude += s.amplitude * left * left;
  }
  std::erase_if(_shakes, [](const Shake& s) { return s.age >= s.duration; });
  // Sines of unrelated rates: a jolt that looks random without touching the game's random
  // sequence.
  const float t = _time;
  // Once the last jolt has been erased the offset is zero, so this same frame returns the camera
  // exactly to rest.
  _offset = _shakes.empty() ? Vec3(0)
                            : amplitude * Vec3(std::sin(t * 71.0f) * 0.8f + std::sin(t * 43.0f) * 0.2f,
                                               std::sin(t * 59.0f + 1.3f) * 0.8f + std::sin(t * 37.0f) * 0.2f,
                                               std::sin(t * 53.0f + 2.1f) * 0.5f);
  Object().SetLocalPosition(_rest + _offset);
}

void CameraShake::OnDisable() {
  if (_shakes.empty()) return;
  _shakes.clear();
  _offset = Vec3(0);
  Object().SetLocalPosition(_rest);
}
