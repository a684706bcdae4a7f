/*
 * Turns fixed rows of numbers into templates. Each public function wraps one row in a build
 * function; nothing is created until the engine runs it, and each run makes a fresh object. Build
 * copies the row into a particle system and adds an audio source only when the row names a clip
 * that loads. BreakBurst is the exception in colouring: its row has no colours, so it takes the
 * particle system back from Build and gives it a sampler from the block type.
 */
#include "scenes/effect_templates.h"

#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/render/particle_system.h"

namespace EffectTemplates {
namespace {

// How one kind of effect looks and sounds.
struct EffectStyle {
  const char* name;
  int burst;
  float speedMin, speedMax;
  float lifetimeMin, lifetimeMax;
  float size;
  float gravity;  // times 9.81 downwards; negative drifts up
  float drag;
  float radius;
  // Empty for the break burst, whose colours come from the block type when it is built.
  std::vector<Rgba> colors;
  const char* clip;  // nullptr: silent
  float volume;
};

const EffectStyle BREAK{"Break Effect", 24, 1.0f, 3.0f, 0.4f, 0.8f, 0.1f, 1.0f, 0.0f, 0.4f, {}, nullptr, 0};
const EffectStyle EXPLOSION{"Explosion Effect", 120, 3.0f, 9.0f, 0.5f, 1.4f, 0.35f, 0.3f, 1.5f, 1.0f,
                            {{1.0f, 0.85f, 0.3f, 1}, {1.0f, 0.5f, 0.1f, 1}, {0.35f, 0.33f, 0.3f, 1}, {0.6f, 0.58f, 0.55f, 1}},
                            "explosion", 1.0f};
const EffectStyle TELEPORT{"Teleport Effect", 60, 0.5f, 2.0f, 0.6f, 1.2f, 0.08f, -0.2f, 0.0f, 0.6f,
                           {{0.6f, 0.2f, 0.9f, 1}, {0.85f, 0.5f, 1.0f, 1}, {0.3f, 0.1f, 0.5f, 1}}, "teleport", 0.8f};
const EffectStyle GROWTH{"Growth Effect", 16, 0.2f, 0.8f, 0.8f, 1.4f, 0.07f, -0.1f, 0.0f, 0.5f,
                         {{0.45f, 0.9f, 0.35f, 1}, {0.75f, 1.0f, 0.5f, 1}}, nullptr, 0};
const EffectStyle SPLASH{"Splash Effect", 40, 2.0f, 4.0f, 0.4f, 0.9f, 0.08f, 1.0f, 0.0f, 0.3f,
                         {{0.55f, 0.7f, 1.0f, 0.9f}, {0.85f, 0.92f, 1.0f, 0.9f}}, "splash", 0.8f};

// The effect object: its particle burst and, when it has one, a sound that starts with it and
// follows it in space.
SceneObject* Build(Engine& e, const EffectStyle& style, ParticleSystem** systemOut = nullptr) {
  SceneObject* root = e.CreateObject(style.name);
  auto* p = root->AddComponent<ParticleSystem>();
  p->burstCount = style.burst;
  p->startSpeedMin = style.speedMin;
  p->startSpeedMax = style.speedMax;
  p->startLifetimeMin = style.lifetimeMin;
  p->startLifetimeMax = style.lifetimeMax;
  p->startSize = style.size;
  p->gravityModifier = style.gravity;
  p->drag = style.drag;
  p->spawnRadius = style.radius;
  p->startColors = style.colors;
  if (style.clip) {
    // A clip that fails to load leaves the object without an audio source, and the burst still
    // plays.
    if (auto clip = AudioClip::Load(style.clip)) {
      auto* source = root->AddComponent<AudioSource>();
      source->clip = clip;
      source->volume = style.volume;
      source->spatial = true;
      source->playOnAwake = true;
    }
  }
  if (systemOut) *systemOut = p;
  return root;
}

// The build function keeps a reference to the style, not a copy, so the style must outlive every
// template made from it. The constants above do; a local or temporary row would dangle.
Template Of(const EffectStyle& style) {
  return Template{[&style](Engine& e) { return Build(e, style); }};
}

}  // namespace

// The type is read when the effect is built, not when the template is made, so it must still exist
// then. Its colours are copied into the sampler, so running particles no longer need it. A null
// type gives a burst without a sampler.
Template BreakBurst(const BlockType* type) {
  return Template{[type](Engine& e) {
    ParticleSystem* p = nullptr;
    SceneObject* root = Build(e, BREAK, &p);
    if (type) {
      const ParticleColors colors = type->breakParticleColors;
      p->startColorSampler = [colors](float time, float blend) { return colors.Sample(time, blend); };
    }
    return root;
  }};
}

Template Explosion() { return Of(EXPLOSION); }
Template Teleport() { return Of(TELEPORT); }
Template Growth() { return Of(GROWTH); }
Template Splash() { return Of(SPLASH); }

}  // namespace EffectTemplates
