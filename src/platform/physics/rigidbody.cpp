/*
 * Keeps a scene object and a body in the physics world in step. Enabling creates the body from the
 * stored settings, and disabling or destroying removes it. In between, a pair of step listeners
 * carries the pose: from object to body before a step if the object was moved, and back after it
 * for a body that isn't kinematic. Setters work without a body too, holding values for the next
 * enable.
 */
#include "platform/physics/rigidbody.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

Rigidbody::Rigidbody(RigidbodySettings settings)
    : _settings(settings), _collisionMask(settings.collideWithWorld ? PhysicsWorld::ALL_LAYERS : 0u) {}

Vec3 Rigidbody::Velocity() const { return _id != BodyId::NONE ? _world->GetVelocity(_id) : _pendingVelocity; }

void Rigidbody::SetVelocity(const Vec3& velocity) {
  if (_id != BodyId::NONE) {
    _world->SetVelocity(_id, velocity);
  } else {
    _pendingVelocity = velocity;
  }
}

Vec3 Rigidbody::AngularVelocity() const {
  return _id != BodyId::NONE ? _world->GetAngularVelocity(_id) : _pendingAngularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vec3& radiansPerSecond) {
  if (_id != BodyId::NONE) {
    _world->SetAngularVelocity(_id, radiansPerSecond);
  } else {
    _pendingAngularVelocity = radiansPerSecond;
  }
}

void Rigidbody::SetUseGravity(bool enabled) {
  _settings.useGravity = enabled;
  if (_id != BodyId::NONE) _world->SetGravityEnabled(_id, enabled);
}

// Kept even while a body exists, so the mask survives a disable and enable.
void Rigidbody::SetCollisionMask(uint32_t layerMask) {
  _collisionMask = layerMask;
  if (_id != BodyId::NONE) _world->SetCollisionMask(_id, layerMask);
}

void Rigidbody::SyncToBody() {
  if (_id == BodyId::NONE) return;
  _world->SetPose(_id, Object().Position(), Object().Rotation());
  _world->SetLayer(_id, Object().Layer());
  RememberPose();
}

// The cast relies on the body's user data being the `this` passed in OnEnable.
Rigidbody* Rigidbody::FromHit(const RaycastHit& hit) {
  return hit.body != BodyId::NONE ? static_cast<Rigidbody*>(hit.userData) : nullptr;
}

void Rigidbody::OnEnable() {
  if (_id != BodyId::NONE) return;
  _world = &GetEngine().Physics();
  const uint32_t flags = (_settings.isKinematic ? BodyFlags::KINEMATIC : BodyFlags::DYNAMIC) |
                         (_settings.collideWithWorld ? BodyFlags::COLLIDE_WITH_WORLD : 0u) |
                         (_settings.isTrigger ? BodyFlags::TRIGGER : 0u);
  _id = _world->AddRigidBody(_settings.shape, _settings.mass, Object().Position(), Object().Rotation(),
                             Object().Layer(), this, flags);
  if (_id == BodyId::NONE) return;
  _world->SetOwner(_id, &Object());
  const uint32_t defaultMask = _settings.collideWithWorld ? PhysicsWorld::ALL_LAYERS : 0u;
  // The flags already gave the new body defaultMask, so only a differing mask is sent.
  if (_collisionMask != defaultMask) _world->SetCollisionMask(_id, _collisionMask);
  if (!_settings.useGravity) _world->SetGravityEnabled(_id, false);
  if (_settings.drag != 0 || _settings.angularDrag != 0) _world->SetDamping(_id, _settings.drag, _settings.angularDrag);
  if (_settings.bounciness != 0) _world->SetBounciness(_id, _settings.bounciness);
  _world->SetVelocity(_id, _pendingVelocity);
  _world->SetAngularVelocity(_id, _pendingAngularVelocity);
  // Handed over once: after a disable, Velocity() reads zero and the next body starts at rest
  // unless a new velocity is set meanwhile.
  _pendingVelocity = Vec3(0);
  _pendingAngularVelocity = Vec3(0);
  RememberPose();
  _listener = _world->AddStepListener([this] { BeforeStep(); }, [this] { AfterStep(); });
}

void Rigidbody::OnDisable() { Release(); }

void Rigidbody::OnDestroy() { Release(); }

// Clearing both ids makes a second call harmless, as when OnDestroy follows OnDisable. The
// listener must go because its lambdas capture `this`.
void Rigidbody::Release() {
  if (!_world) return;
  if (_listener) _world->RemoveStepListener(_listener);
  if (_id != BodyId::NONE) _world->RemoveRigidBody(_id);
  _listener = 0;
  _id = BodyId::NONE;
}

void Rigidbody::RememberPose() {
  _syncedPosition = Object().Position();
  _syncedRotation = Object().Rotation();
}

void Rigidbody::BeforeStep() {
  // An exact comparison, so any difference from the last synced pose counts as a move by other
  // code.
  if (Object().Position() != _syncedPosition || Object().Rotation() != _syncedRotation) SyncToBody();
}

void Rigidbody::AfterStep() {
  // Only code moves a kinematic body, and BeforeStep already took its pose from the object.
  if (_settings.isKinematic || !_world->IsValid(_id)) return;
  const BodyPose pose = _world->GetPose(_id);
  Object().SetPosition(pose.position);
  Object().SetRotation(pose.rotation);
  // Without this, the next BeforeStep would take the simulated motion for an outside move and
  // teleport the body.
  RememberPose();
}
