/*
 * Turns fixed style tables into templates that build particle bursts, with a sound where the style
 * names a clip that loads. A public function only wraps a recipe; objects come into being when the
 * template's builder runs with an engine. Build makes the object, SetUp copies the style's numbers
 * into its particle system, and callers adjust the result afterwards. The block burst adds a
 * colour sampler that way, and the explosion adds three child systems and a component that refers
 * to them all.
 */
#include "scenes/effect_templates.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/scene_object.h"
#include "platform/render/particle_system.h"
#include "player/explosion_effect.h"
#include "player/sound_mix.h"

namespace EffectTemplates {
namespace {

// How one kind of effect looks and sounds.
struct EffectStyle {
  // The styles below are filled by position, so a field added or moved here shifts the meaning of
  // their values. Only the last two fields have defaults and may be left out.
  const char* name;
  int burst;
  float speedMin, speedMax;
  float lifetimeMin, lifetimeMax;
  float size;
  float gravity;  // times 9.81 downwards; negative drifts up
  float drag;
  float radius;
  // May be empty, as in BREAK, where BreakBurst supplies a sampler instead.
  std::vector<Rgba> colors;
  const char* clip;  // nullptr: silent
  SoundMix::Level level;
  float endSize = -1;  // see ParticleSystem::endSize
  bool fadeOverLife = false;
};

// Fills the level's place in styles without a clip; Build reads the level only after a clip has
// loaded.
constexpr SoundMix::Level SILENT{0, 1};
const EffectStyle BREAK{"Break Effect", 24, 1.0f, 3.0f, 0.4f, 0.8f, 0.1f, 1.0f, 0.0f, 0.4f, {}, nullptr, SILENT};
// The negative gravity makes the swirl rise: -0.2 times 9.81 is an upward pull of about 1.96.
const EffectStyle TELEPORT{"Teleport Effect",
                           60,
                           0.5f,
                           2.0f,
                           0.6f,
                           1.2f,
                           0.08f,
                           -0.2f,
                           0.0f,
                           0.6f,
                           {{0.6f, 0.2f, 0.9f, 1}, {0.85f, 0.5f, 1.0f, 1}, {0.3f, 0.1f, 0.5f, 1}},
                           "teleport",
                           {0.8f, 1}};
const EffectStyle GROWTH{"Growth Effect",
                         16,
                         0.2f,
                         0.8f,
                         0.8f,
                         1.4f,
                         0.07f,
                         -0.1f,
                         0.0f,
                         0.5f,
                         {{0.45f, 0.9f, 0.35f, 1}, {0.75f, 1.0f, 0.5f, 1}},
                         "bone_meal",
                         SoundMix::BONE_MEAL};
const EffectStyle SPLASH{"Splash Effect",
                         40,
                         2.0f,
                         4.0f,
                         0.4f,
                         0.9f,
                         0.08f,
                         1.0f,
                         0.0f,
                         0.3f,
                         {{0.55f, 0.7f, 1.0f, 0.9f}, {0.85f, 0.92f, 1.0f, 0.9f}},
                         "splash",
                         {0.8f, 1}};

// The blast's parts. The fire carries the sound; the flash is over in about a fifth of a second,
// the smoke rises and thins for two, the debris flies in the colours of the blocks taken (grey
// rubble until the TNT says which).
const EffectStyle EXPLOSION_FIRE{"Explosion Effect",
                                 70,
                                 3.0f,
                                 8.0f,
                                 0.3f,
                                 0.8f,
                                 0.45f,
                                 -0.05f,
                                 2.0f,
                                 1.0f,
                                 {{1.0f, 0.85f, 0.3f, 1}, {1.0f, 0.55f, 0.12f, 1}, {0.95f, 0.35f, 0.08f, 1}},
                                 "explosion",
                                 SoundMix::EXPLOSION,
                                 0.15f,
                                 true};
// The lowest speed is 0, so some of the flash stays where it spawns while the rest spreads, and
// the particles grow as they fade.
const EffectStyle EXPLOSION_FLASH{"Flash",
                                  26,
                                  0.0f,
                                  2.5f,
                                  0.16f,
                                  0.22f,
                                  1.1f,
                                  0.0f,
                                  0.0f,
                                  1.5f,
                                  {{1.0f, 0.97f, 0.85f, 0.95f}, {1.0f, 0.86f, 0.5f, 0.9f}, {1.0f, 0.72f, 0.3f, 0.85f}},
                                  nullptr,
                                  SILENT,
                                  2.8f,
                                  true};
const EffectStyle EXPLOSION_SMOKE{"Smoke",
                                  44,
                                  0.6f,
                                  2.6f,
                                  1.6f,
                                  2.6f,
                                  0.8f,
                                  -0.1f,
                                  1.2f,
                                  1.6f,
                                  {{0.32f, 0.31f, 0.3f, 0.6f}, {0.5f, 0.49f, 0.47f, 0.55f}, {0.7f, 0.69f, 0.67f, 0.5f}},
                                  nullptr,
                                  SILENT,
                                  2.8f,
                                  true};
// No end size or fade is given, so the chips keep the defaults, unlike the other three parts. With
// 70 here, 70 in the fire, 26 in the flash and 44 in the smoke, one blast starts 210 particles.
const EffectStyle EXPLOSION_DEBRIS{"Debris",
                                   70,
                                   4.0f,
                                   10.0f,
                                   0.9f,
                                   1.7f,
                                   0.22f,
                                   1.0f,
                                   0.2f,
                                   1.2f,
                                   {{0.45f, 0.43f, 0.4f, 1}, {0.6f, 0.58f, 0.55f, 1}},
                                   nullptr,
                                   SILENT};

// Shared by Build and the explosion's child parts. Name, clip and level are left to the caller, as
// are the seed, the colour sampler and destroyWhenDone.
void SetUp(ParticleSystem& p, const EffectStyle& style) {
  p.burstCount = style.burst;
  p.startSpeedMin = style.speedMin;
  p.startSpeedMax = style.speedMax;
  p.startLifetimeMin = style.lifetimeMin;
  p.startLifetimeMax = style.lifetimeMax;
  p.startSize = style.size;
  p.endSize = style.endSize;
  p.fadeOverLife = style.fadeOverLife;
  p.gravityModifier = style.gravity;
  p.drag = style.drag;
  p.spawnRadius = style.radius;
  p.startColors = style.colors;
}

// The effect object: its particle burst and, when it has one, a sound that starts with it and
// follows it in space.
SceneObject* Build(Engine& e, const EffectStyle& style, ParticleSystem** systemOut = nullptr,
                   AudioSource** sourceOut = nullptr) {
  SceneObject* root = e.CreateObject(style.name);
  auto* p = root->AddComponent<ParticleSystem>();
  SetUp(*p, style);
  if (style.clip) {
    // If the clip fails to load, the effect is still built, without a source. sourceOut is then
    // left untouched, so a caller must set its pointer to null beforehand.
    if (auto clip = AudioClip::Load(style.clip)) {
      auto* source = root->AddComponent<AudioSource>();
      source->clip = clip;
      source->volume = style.level.volume;
      source->minDistance = style.level.referenceDistance;
      source->spatial = true;
      source->playOnAwake = true;
      if (sourceOut) *sourceOut = source;
    }
  }
  if (systemOut) *systemOut = p;
  return root;
}

// The builder keeps a reference to the style, not a copy, so pass only styles that live as long as
// the program, like the constants above; a temporary would dangle.
Template Of(const EffectStyle& style) {
  return Template{[&style](Engine& e) { return Build(e, style); }};
}

}  // namespace

Template BreakBurst(const BlockType* type) {
  // Only the pointer is captured, so the block type must still exist whenever the template is
  // built.
  return Template{[type](Engine& e) {
    ParticleSystem* p = nullptr;
    SceneObject* root = Build(e, BREAK, &p);
    // Without a type the burst is still made, but with no sampler and an empty colour list.
    if (type) {
      const ParticleColors colors = type->breakParticleColors;
      // The sampler owns a copy of the colours, so a running burst no longer depends on the block
      // type.
      p->startColorSampler = [colors](float time, float blend) { return colors.Sample(time, blend); };
    }
    return root;
  }};
}

Template Explosion() {
  return Template{[](Engine& e) {
    ParticleSystem* fire = nullptr;
    AudioSource* sound = nullptr;
    SceneObject* root = Build(e, EXPLOSION_FIRE, &fire, &sound);
    auto* effect = root->AddComponent<ExplosionEffect>();
    // The fire sits on the root and its particles live at most 0.8 seconds, while the smoke's last
    // up to 2.6. Were the root removed with the fire, its children would go too.
    fire->destroyWhenDone = false;
    effect->fire = fire->GetRefAs<ParticleSystem>();
    // The sound pointer is still null when the clip did not load; the duration is then 0.
    effect->duration = sound && sound->clip ? sound->clip->Length() : 0;
    // Each style is paired with the address of the effect's reference that the loop fills, so a
    // further part needs a style, a reference and an entry here.
    const std::pair<const EffectStyle*, Ref<ParticleSystem>*> parts[] = {
        {&EXPLOSION_FLASH, &effect->flash}, {&EXPLOSION_SMOKE, &effect->smoke}, {&EXPLOSION_DEBRIS, &effect->debris}};
    uint32_t seed = fire->seed;
    for (const auto& [style, ref] : parts) {
      auto* p = e.CreateObject(style->name, root)->AddComponent<ParticleSystem>();
      SetUp(*p, *style);
      p->destroyWhenDone = false;
      // The sum is carried on from part to part: flash gets the fire's seed plus one step, smoke
      // plus two, debris plus three. Unsigned arithmetic wraps on overflow, so any starting seed
      // works and the four stay different.
      p->seed = seed += 0x9E3779B9u;  // each part its own scatter
      *ref = p->GetRefAs<ParticleSystem>();
    }
    return root;
  }};
}
Template Teleport() { return Of(TELEPORT); }
Template Growth() { return Of(GROWTH); }
Template Splash() { return Of(SPLASH); }

}  // namespace EffectTemplates
