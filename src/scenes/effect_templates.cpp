#include "scenes/effect_templates.h"

#include <string>

#include "platform/audio.h"
#include "platform/particle_system.h"

namespace EffectTemplates {
namespace {

// An effect object with its particle system; the caller tunes the system.
ParticleSystem* MakeBurst(Engine& e, const char* name, SceneObject*& root) {
  root = e.CreateObject(name);
  return root->AddComponent<ParticleSystem>();
}

// A sound that starts with the effect and follows it in space.
void AddSound(SceneObject* root, const char* clipName, float volume) {
  auto clip = AudioClip::Load(clipName);
  if (!clip) return;
  auto* source = root->AddComponent<AudioSource>();
  source->clip = clip;
  source->volume = volume;
  source->spatial = true;
  source->playOnAwake = true;
}

}  // namespace

Template BreakBurst(const BlockType* type) {
  return Template{[type](Engine& e) {
    SceneObject* root = nullptr;
    ParticleSystem* p = MakeBurst(e, "Break Effect", root);
    p->burstCount = 24;
    p->startSpeedMin = 1.0f;
    p->startSpeedMax = 3.0f;
    p->startLifetimeMin = 0.4f;
    p->startLifetimeMax = 0.8f;
    p->startSize = 0.1f;
    p->spawnRadius = 0.4f;
    if (type) {
      const ParticleColors colors = type->breakParticleColors;
      p->startColorSampler = [colors](float time, float blend) { return colors.Sample(time, blend); };
    }
    return root;
  }};
}

Template Explosion() {
  return Template{[](Engine& e) {
    SceneObject* root = nullptr;
    ParticleSystem* p = MakeBurst(e, "Explosion Effect", root);
    p->burstCount = 120;
    p->startSpeedMin = 3.0f;
    p->startSpeedMax = 9.0f;
    p->startLifetimeMin = 0.5f;
    p->startLifetimeMax = 1.4f;
    p->startSize = 0.35f;
    p->gravityModifier = 0.3f;
    p->drag = 1.5f;
    p->spawnRadius = 1.0f;
    p->startColors = {Rgba{1.0f, 0.85f, 0.3f, 1}, Rgba{1.0f, 0.5f, 0.1f, 1}, Rgba{0.35f, 0.33f, 0.3f, 1},
                      Rgba{0.6f, 0.58f, 0.55f, 1}};
    AddSound(root, "explosion", 1.0f);
    return root;
  }};
}

Template Teleport() {
  return Template{[](Engine& e) {
    SceneObject* root = nullptr;
    ParticleSystem* p = MakeBurst(e, "Teleport Effect", root);
    p->burstCount = 60;
    p->startSpeedMin = 0.5f;
    p->startSpeedMax = 2.0f;
    p->startLifetimeMin = 0.6f;
    p->startLifetimeMax = 1.2f;
    p->startSize = 0.08f;
    p->gravityModifier = -0.2f;  // drifts upwards
    p->spawnRadius = 0.6f;
    p->startColors = {Rgba{0.6f, 0.2f, 0.9f, 1}, Rgba{0.85f, 0.5f, 1.0f, 1}, Rgba{0.3f, 0.1f, 0.5f, 1}};
    AddSound(root, "teleport", 0.8f);
    return root;
  }};
}

Template Growth() {
  return Template{[](Engine& e) {
    SceneObject* root = nullptr;
    ParticleSystem* p = MakeBurst(e, "Growth Effect", root);
    p->burstCount = 16;
    p->startSpeedMin = 0.2f;
    p->startSpeedMax = 0.8f;
    p->startLifetimeMin = 0.8f;
    p->startLifetimeMax = 1.4f;
    p->startSize = 0.07f;
    p->gravityModifier = -0.1f;
    p->spawnRadius = 0.5f;
    p->startColors = {Rgba{0.45f, 0.9f, 0.35f, 1}, Rgba{0.75f, 1.0f, 0.5f, 1}};
    return root;
  }};
}

Template Splash() {
  return Template{[](Engine& e) {
    SceneObject* root = nullptr;
    ParticleSystem* p = MakeBurst(e, "Splash Effect", root);
    p->burstCount = 40;
    p->startSpeedMin = 2.0f;
    p->startSpeedMax = 4.0f;
    p->startLifetimeMin = 0.4f;
    p->startLifetimeMax = 0.9f;
    p->startSize = 0.08f;
    p->spawnRadius = 0.3f;
    p->startColors = {Rgba{0.55f, 0.7f, 1.0f, 0.9f}, Rgba{0.85f, 0.92f, 1.0f, 0.9f}};
    AddSound(root, "splash", 0.8f);
    return root;
  }};
}

}  // namespace EffectTemplates
