// A rigid body that moves its scene object: the physics step drives the object's world pose,
// and a pose set from code between steps is carried over to the body before the next one.
#pragma once

#include "platform/core/component.h"
#include "platform/core/types.h"
#include "platform/physics/physics_world.h"

struct RigidbodySettings {
  BodyShape shape = BodyShape::Box(Vec3(0.5f));
  float mass = 1;  // dynamic bodies only
  bool isKinematic = false;
  bool useGravity = true;
  // False leaves the body touching nothing: it falls through chunks and other bodies alike.
  bool collideWithWorld = true;
  float drag = 0;  // fraction of linear speed lost per second, 0..1
  float angularDrag = 0;
  float bounciness = 0;  // restitution, 0..1: how much speed a bounce keeps
  // Passes through what it touches; the components of its object get OnTrigger for each touch
  // once per physics step instead.
  bool isTrigger = false;
};

// The body exists while the component is enabled on an active object, on the object's layer,
// and is made from the settings given at construction (AddComponent<Rigidbody>(settings)).
// Disabling drops the body with its velocity; enabling again starts it at rest where the object
// then stands.
class Rigidbody : public Component {
 public:
  explicit Rigidbody(RigidbodySettings settings = {});

  const RigidbodySettings& Settings() const { return _settings; }
  BodyId Id() const { return _id; }

  // Velocities set without a body (component disabled) are given to the next body made.
  Vec3 Velocity() const;
  void SetVelocity(const Vec3& velocity);
  Vec3 AngularVelocity() const;
  void SetAngularVelocity(const Vec3& radiansPerSecond);
  bool UseGravity() const { return _settings.useGravity; }
  void SetUseGravity(bool enabled);
  // Layers the body touches (see PhysicsWorld::SetCollisionMask).
  uint32_t CollisionMask() const { return _collisionMask; }
  void SetCollisionMask(uint32_t layerMask);

  // Hands the object's current pose and layer to the body now. Before every step this
  // happens by itself when the pose changed since the last write-back.
  void SyncToBody();

  // The Rigidbody a query hit, when the hit came from one.
  static Rigidbody* FromHit(const RaycastHit& hit);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void BeforeStep();
  void AfterStep();
  void Release();
  void RememberPose();

  RigidbodySettings _settings;
  uint32_t _collisionMask;
  PhysicsWorld* _world = nullptr;
  BodyId _id = BodyId::NONE;
  StepListenerId _listener = 0;
  Vec3 _pendingVelocity{0};
  Vec3 _pendingAngularVelocity{0};
  // The object's pose as it read right after the body last moved it: any difference before
  // the next step was made by code and goes to the body.
  Vec3 _syncedPosition{0};
  Quat _syncedRotation{1, 0, 0, 0};
};
