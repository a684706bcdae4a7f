/*
 * Plays sounds from the events of a walking step and blends the scene's colours towards the water
 * tint. Start has to run before the first blend, because it records the colours the blend starts
 * from and returns to. SetCameraUnderwater only picks the target; EaseUnderwaterView, called once
 * per frame, moves the look there. The player's step audio source carries the falling wind, while
 * landings, jumps and footsteps play as separate clips at a point.
 */
#include "player/player_effects.h"

#include <algorithm>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "player/movement_step.h"
#include "player/player_controller.h"
#include "player/sound_mix.h"
#include "world/block_type.h"

namespace {
constexpr Rgba WHITE{1, 1, 1, 1};

float InverseLerp(float a, float b, float t) { return std::clamp((t - a) / (b - a), 0.0f, 1.0f); }
}  // namespace

void PlayerEffects::Start() {
  const PlayerController& p = _player;
  _initialSkyColor = p.GetEngine().Render().fogColor;
  _materialColors.clear();
  // A null material still takes a slot, so the indexes match materialsToColor in
  // EaseUnderwaterView.
  for (const auto& m : p.materialsToColor) _materialColors.push_back(m ? m->GetColor() : WHITE);
}

void PlayerEffects::PlayMovementSounds(const MovementEvents& events) {
  PlayerController& p = _player;
  Engine& engine = p.GetEngine();
  AudioSource* stepSource = p.stepAudioSource.Get();
  const float level = p.SoundLevel();
  if (events.landed) {
    // Falling speeds are negative. From rest, gravity of 30 passes -15 after half a second; -29
    // lies just short of the default terminal speed of 30, so the large clip is kept for falls
    // near full speed.
    if (events.landingSpeed < -15 && p.feet) {
      const auto& clip = events.landingSpeed < -29 ? p.fallLandLargeClip : p.fallLandSmallClip;
      if (clip)
        engine.Audio().PlayClipAtPoint(clip, p.feet->Position(), level * SoundMix::LANDING.volume,
                                       AudioCategory::Effects, SoundMix::LANDING.referenceDistance);
    }
    if (stepSource) {
      stepSource->volume = level;
      if (stepSource->IsPlaying() && stepSource->clip) stepSource->Stop();
    }
  }
  if (events.airborne && stepSource) {
    // The same 0.8 seconds is the lower end of the fade below, so the wind comes in from near
    // silence.
    if (events.airTime > 0.8f && !stepSource->IsPlaying() && p.fallingClip) {
      stepSource->clip = p.fallingClip;
      stepSource->Play();
    }
    if (stepSource->clip) stepSource->volume = InverseLerp(0.8f, 2.0f, events.airTime) * level;
  }
  if (events.jumped && !events.autoJumped && p.jumpClip)
    engine.Audio().PlayClipAtPoint(p.jumpClip, p.feet ? p.feet->Position() : p.Object().Position(),
                                   p.SoundLevel() * SoundMix::JUMP.volume, AudioCategory::Effects,
                                   SoundMix::JUMP.referenceDistance);
}

void PlayerEffects::PlayFootstep() {
  PlayerController& p = _player;
  // The cell under the feet: the feet point stands in the centre of the cell the player is in.
  const Vec3 feetPoint = p.feet ? p.feet->Position() : p.Object().Position();
  // One unit down reaches the cell stood on. Returning early for no type or no clips also skips
  // the draw, leaving the world's random sequence where it was.
  const BlockType* type = p.TypeAt(feetPoint - Vec3(0, 1, 0));
  if (!type || type->stepClips.empty()) return;
  // One draw, every clip equally likely (the last one included).
  const int count = static_cast<int>(type->stepClips.size());
  const int i = p.world->random.RangeInt(0, count);
  if (auto clip = AudioClip::Load(type->stepClips[static_cast<size_t>(i)]))
    p.GetEngine().Audio().PlayClipAtPoint(clip, feetPoint, p.SoundLevel() * SoundMix::STEP.volume,
                                          AudioCategory::Effects, SoundMix::STEP.referenceDistance);
}

void PlayerEffects::Splash() {
  PlayerController& p = _player;
  if (!p.splashEffect || !p.feet) return;
  Engine& engine = p.GetEngine();
  SceneObject* splash = engine.Instantiate(p.splashEffect, p.feet->Position(), Quat(1, 0, 0, 0));
  if (!splash) return;
  if (auto* source = splash->GetComponentInChildren<AudioSource>()) source->volume = p.SoundLevel();
  engine.Destroy(splash, 1.5f);
}

void PlayerEffects::SetMaterialColors(Rgba color) {
  for (const auto& m : _player.materialsToColor)
    if (m) m->SetColor(color);
}

void PlayerEffects::SetViewBackground(Rgba color) {
  Engine& engine = _player.GetEngine();
  if (Camera* main = Camera::Main(engine)) main->backgroundColor = color;
  // The fog fades far blocks into the background, so it follows the background's colour.
  engine.Render().fogColor = color;
}

void PlayerEffects::EaseUnderwaterView(float dt) {
  // The clamps below land exactly on the target, so this equality holds once a fade ends and the
  // colours are then left alone.
  if (_underwaterView == _underwaterTarget) return;
  const float fade = PlayerController::UNDERWATER_FADE_TIME;
  // With the 0.1 second fade, a dt of 0.025 moves the view by 0.25, about four frames for the
  // whole way.
  const float step = fade > 0 ? std::max(dt, 0.0f) / fade : 1.0f;
  _underwaterView = _underwaterTarget > _underwaterView ? std::min(_underwaterView + step, _underwaterTarget)
                                                        : std::max(_underwaterView - step, _underwaterTarget);
  const float w = _underwaterView;
  // Colours only: each material keeps its own opacity, so the surface stays see-through from
  // below and the sky shows through it.
  auto mix = [w](const Rgba& a, const Rgba& b) {
    return Rgba{a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w, a.a};
  };
  // Each material goes from its own colour to the tint (the water material is blue by itself).
  const auto& materials = _player.materialsToColor;
  // Mixing from the remembered colour, not the current one, keeps the tint from compounding frame
  // after frame and gives the original back at w = 0.
  for (size_t i = 0; i < materials.size(); ++i)
    if (materials[i])
      materials[i]->SetColor(mix(i < _materialColors.size() ? _materialColors[i] : WHITE, _player.waterTintColor));
  SetViewBackground(mix(_initialSkyColor, _player.waterTintColor));
  _player.GetEngine().Render().underwater = w;
}
