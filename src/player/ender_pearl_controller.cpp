#include "player/ender_pearl_controller.h"

#include <cmath>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "player/player_controller.h"

namespace {

constexpr float MIN_LENGTH = 1e-4f;

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void EnderPearlController::Initialize(Vec3 initialVelocity, PlayerController* playerController) {
  if (Rigidbody* body = Object().GetComponent<Rigidbody>()) {
    _rigidbody = body->GetRefAs<Rigidbody>();
    if (IsFinite(initialVelocity)) body->SetVelocity(initialVelocity);
  }
  _playerController = playerController ? playerController->GetRefAs<PlayerController>() : nullptr;
  if (AudioSource* source = Object().GetComponentInChildren<AudioSource>()) {
    _audioSource = source->GetRefAs<AudioSource>();
    if (throwClip) {
      source->clip = throwClip;
      source->volume = playerController ? playerController->SoundLevel() : 1.0f;
      source->Play();
    }
  }
  FaceCamera();
}

void EnderPearlController::FaceCamera() {
  const Camera* main = Camera::Main(GetEngine());
  if (!main) return;
  const Vec3 toCamera = main->Object().Position() - Object().Position();
  const float length = glm::length(toCamera);
  if (!(length > MIN_LENGTH) || !std::isfinite(length)) return;
  const Vec3 forward = toCamera / length;
  // World down as the up direction: a camera straight above or below leaves no side axis, and
  // the pearl keeps its last turn.
  const Vec3 up(0, -1, 0);
  const Vec3 side = glm::cross(up, forward);
  const float sideLength = glm::length(side);
  if (!(sideLength > MIN_LENGTH)) return;
  const Vec3 right = side / sideLength;
  const glm::mat3 basis(right, glm::cross(forward, right), forward);
  Object().SetRotation(glm::normalize(glm::quat_cast(basis)));
}

void EnderPearlController::OnUpdate() {
  FaceCamera();
  _timer += GetEngine().Time().deltaTime;
  if (_timer >= MAX_THROW_DURATION) GetEngine().Destroy(&Object());
}

void EnderPearlController::OnTrigger(const TriggerContact& contact) {
  if (_landed) return;
  if (std::strcmp(contact.otherTag, "Player") == 0) return;  // the pearl passes its thrower
  _landed = true;
  const Vec3 at = Object().Position();
  Vec3 back(0);
  if (Rigidbody* body = _rigidbody.Get()) {
    const Vec3 v = body->Velocity();
    const float speed = glm::length(v);
    // At (almost) no speed there is no flight to step back along: the contact point itself.
    if (speed > MIN_LENGTH && std::isfinite(speed)) back = -v / speed;
    body->SetEnabled(false);  // no more touches in the steps left of this frame
  }
  if (PlayerController* thrower = _playerController.Get(); thrower && IsFinite(at)) thrower->BeginTeleport(at + back);
  GetEngine().Destroy(&Object());
}
