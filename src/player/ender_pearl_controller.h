// A thrown ender pearl: flies as a trigger body, always shows its face to the camera, and on
// touching anything but the player books the thrower's teleport one unit back along its flight.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class AudioClip;
class AudioSource;
class PlayerController;
class Rigidbody;

class EnderPearlController : public Component {
 public:
  static constexpr float MAX_THROW_DURATION = 10;  // seconds a pearl that touches nothing lives

  std::shared_ptr<AudioClip> throwClip;

  // Starts the flight at the velocity; the thrower is teleported where the pearl lands.
  void Initialize(Vec3 initialVelocity, PlayerController* playerController);

  float Timer() const { return _timer; }

 protected:
  void OnUpdate() override;
  void OnTrigger(const TriggerContact& contact) override;

 private:
  void FaceCamera();

  Ref<Rigidbody> _rigidbody;
  Ref<AudioSource> _audioSource;
  Ref<PlayerController> _playerController;
  float _timer = 0;
  bool _landed = false;  // the first touch counts; the frame's later steps may report more
};
