/*
 * Plays a sound through the object's own audio source each time the interface reports a button
 * click. OnStart subscribes with a handle, so a late event finds either a live component or
 * nothing, and OnDestroy takes the subscription back.
 */
#include "ui/ui_click_sound.h"

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"

void UiClickSound::OnStart() {
  const Ref<UiClickSound> self = GetRefAs<UiClickSound>();
  _listener = UiSystem::For(GetEngine()).onButtonClick.AddListener([self] {
    if (UiClickSound* s = self.Get(); s && s->IsActiveAndEnabled()) s->Play();
  });
  _listening = true;
}

// Without a completed OnStart there is no listener to remove. Ui() is tested for null because the
// interface may be gone before this component.
void UiClickSound::OnDestroy() {
  if (!_listening) return;
  if (UiSystem* ui = GetEngine().Ui()) ui->onButtonClick.RemoveListener(_listener);
  _listening = false;
}

void UiClickSound::Play() {
  // Counts the click even when no source or clip is there to sound it.
  ++_clicks;
  if (AudioSource* source = Object().GetComponent<AudioSource>(); source && clip) source->PlayOneShot(clip, volume);
}

UiClickSound* BuildUiClickSound(Engine& engine, float volume) {
  SceneObject* o = engine.CreateObject(UiClickSound::OBJECT_NAME);
  auto* source = o->AddComponent<AudioSource>();
  source->spatial = false;
  auto* sound = o->AddComponent<UiClickSound>();
  sound->clip = AudioClip::Load("ui_click");
  sound->volume = volume;
  return sound;
}
