// The click of the interface: every button of the menus, the hotbar and the panel plays it when
// it is clicked (with a pointer, a key or the pad), flat in both ears at the sound level.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/core/component.h"

class AudioClip;
class AudioSource;
class Engine;

class UiClickSound : public Component {
 public:
  static constexpr const char* OBJECT_NAME = "UI Click Sound";

  std::shared_ptr<AudioClip> clip;
  float volume = 1;

  // Clicks heard since the scene began (for checks).
  int Clicks() const { return _clicks; }

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  void Play();
  size_t _listener = 0;
  bool _listening = false;
  int _clicks = 0;
};

// The object with its flat audio source and the ui_click clip, at `volume`.
UiClickSound* BuildUiClickSound(Engine& engine, float volume);
