// The physics service: static mesh colliders, rigid bodies, ray and sphere queries, and the
// fixed step. Runs the same with or without a window. Collider components wrap a ColliderId
// each, Rigidbody components a BodyId. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/engine_services.h"
#include "platform/core/types.h"
#include "platform/physics/chunk_collider_grid.h"
#include "platform/render/mesh.h"

class SceneObject;

using ColliderId = uint32_t;  // 0 = none
// A distinct type, so that the collider and body overloads below never mix up their ids.
enum class BodyId : uint32_t { NONE = 0 };
using StepListenerId = uint32_t;  // 0 = none

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};              // unit, facing the query's origin side of the surface
  float distance = 0;          // along the normalised direction from the origin
  ColliderId collider = 0;     // 0 when a body was hit
  BodyId body = BodyId::NONE;  // NONE when a collider was hit
  void* userData = nullptr;
  int layer = 0;
};

// The convex shape of a rigid body, centred on the body's position.
struct BodyShape {
  enum class Kind { Box, Sphere };
  Kind kind = Kind::Box;
  Vec3 halfExtents{0.5f};  // Box
  float radius = 0.5f;     // Sphere

  static BodyShape Box(const Vec3& halfExtents) { return {Kind::Box, halfExtents, 0.5f}; }
  static BodyShape Sphere(float radius) { return {Kind::Sphere, Vec3(0.5f), radius}; }
};

namespace BodyFlags {
constexpr uint32_t DYNAMIC = 0;  // moved by gravity, velocity and contacts
// Moved only by SetPose; pushes dynamic bodies aside but is never pushed itself.
constexpr uint32_t KINEMATIC = 1u << 0;
// Starts with a collision mask of every layer (else none): it rests on and bumps into the
// mesh colliders and other bodies.
constexpr uint32_t COLLIDE_WITH_WORLD = 1u << 1;
// Passes through everything it touches and reports each touch as a trigger contact instead
// (see PhysicsWorld::TriggerContacts).
constexpr uint32_t TRIGGER = 1u << 2;
}  // namespace BodyFlags

struct BodyPose {
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
};

// One trigger body touching one other body or collider during the last step.
struct TriggerContactRecord {
  BodyId trigger = BodyId::NONE;
  SceneObject* triggerOwner = nullptr;
  BodyId otherBody = BodyId::NONE;    // NONE when the other is a collider
  ColliderId otherCollider = 0;       // 0 when the other is a body
  SceneObject* otherOwner = nullptr;  // nullptr when the other has none
  void* otherUserData = nullptr;
  int otherLayer = 0;
};

class PhysicsWorld final : public PhysicsStepper {
 public:
  static constexpr int LAYER_COUNT = 32;  // layers 0..31; a mask bit (1u << layer) each
  static constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;
  // Longer (or infinite) query lengths are cut to this.
  static constexpr float MAX_QUERY_DISTANCE = 100000.0f;

  PhysicsWorld();
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // A static collider whose shape is the mesh's triangles (both sides solid to queries).
  // The collider holds the mesh and reads its arrays at query time. A null mesh makes an
  // empty collider. A layer outside 0..31 is logged and replaced by 0.
  ColliderId AddMeshCollider(MeshPtr mesh, const Vec3& position, const Quat& rotation, int layer, void* userData);
  // Replaces the mesh, or refreshes the collider after the same mesh's data changed: call it
  // after every change to a collider's mesh data. Queries before that see stale geometry
  // (never out-of-range reads). Costs a few passes over the triangles, no allocation once
  // the collider has seen a mesh of that size.
  void SetMesh(ColliderId id, MeshPtr mesh);
  // As SetMesh, with the collider's grid already built from the mesh's current data (by
  // whoever wrote it, on any thread): the collider takes it over instead of building one, and
  // `grid` leaves with the collider's old buffers for the next build to reuse.
  void SetMesh(ColliderId id, MeshPtr mesh, ChunkColliderGrid& grid);
  // The grid a collider answers its queries from (nullptr for a dead id), to compare builds.
  const ChunkColliderGrid* Grid(ColliderId id) const;
  void SetPose(ColliderId id, const Vec3& position, const Quat& rotation);
  // A disabled collider leaves the simulation: queries and bodies pass through it.
  void SetEnabled(ColliderId id, bool enabled);
  void SetLayer(ColliderId id, int layer);
  // Restitution of the collider's surface (0..1): how much of a body's bounce it lets through.
  // Colliders start at 1, so a body bounces by its own bounciness alone.
  void SetBounciness(ColliderId id, float bounciness);
  void RemoveCollider(ColliderId id);
  // The scene object a collider or body stands for, handed back in trigger contacts. Objects
  // that are destroyed must remove their colliders and bodies first (the components do).
  void SetOwner(ColliderId id, SceneObject* owner);
  void SetOwner(BodyId id, SceneObject* owner);

  // Closest hit of the ray within maxDistance (inclusive) on colliders whose layer bit is in
  // layerMask. The direction need not be unit length; a zero one hits nothing.
  std::optional<RaycastHit> Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                                    uint32_t layerMask) const;
  // Sweeps a sphere of the radius from origin along direction; the first contact within
  // maxDistance. point is the contact on the surface, distance how far the centre moved.
  // A sphere that starts overlapping a surface may report distance 0 or miss it; test that
  // case with CheckSphere. A radius <= 0 casts a ray.
  std::optional<RaycastHit> SphereCast(const Vec3& origin, float radius, const Vec3& direction, float maxDistance,
                                       uint32_t layerMask) const;
  // True when a sphere at center touches or overlaps a collider on the mask's layers.
  bool CheckSphere(const Vec3& center, float radius, uint32_t layerMask) const;

  // Capsules standing along +y with the given total height (at least twice the radius),
  // centred at `center`: the character controller's shape.
  // Sweeps the capsule along direction; the first contact within maxDistance (distance is how
  // far the centre moved, normal faces the capsule).
  std::optional<RaycastHit> CapsuleCast(const Vec3& center, float radius, float height, const Vec3& direction,
                                        float maxDistance, uint32_t layerMask) const;
  // The shortest move that takes a capsule at center out of what it overlaps, from the deepest
  // contact; zero when it overlaps nothing.
  Vec3 CapsulePenetration(const Vec3& center, float radius, float height, uint32_t layerMask) const;

  // --- Rigid bodies ---
  // A body of the shape on the layer, simulated from the next Step. Dynamic bodies need a mass
  // above 0 (anything else is logged and becomes 1); kinematic ones ignore it. Bodies are seen
  // by the queries above like colliders, by their layer; the collision mask only decides what
  // the body touches in the simulation. Bodies never sleep, so one whose support vanishes
  // (a chunk collider rebuilt under it) falls at once.
  BodyId AddRigidBody(const BodyShape& shape, float mass, const Vec3& position, const Quat& rotation, int layer,
                      void* userData, uint32_t flags);
  void RemoveRigidBody(BodyId id);
  // Pose after the last Step (or the last SetPose); a dead id reads as the origin.
  BodyPose GetPose(BodyId id) const;
  // Teleports the body; a dynamic body keeps its velocity.
  void SetPose(BodyId id, const Vec3& position, const Quat& rotation);
  Vec3 GetVelocity(BodyId id) const;
  // Linear velocity, units per second. Kinematic bodies ignore it: only SetPose moves them.
  void SetVelocity(BodyId id, const Vec3& velocity);
  Vec3 GetAngularVelocity(BodyId id) const;
  void SetAngularVelocity(BodyId id, const Vec3& radiansPerSecond);
  // With gravity off a dynamic body keeps its velocity until something touches it.
  void SetGravityEnabled(BodyId id, bool enabled);
  bool IsGravityEnabled(BodyId id) const;
  // Layers (bit 1u << layer each) whose colliders and bodies this body touches. Two bodies
  // touch only when each one's mask holds the other's layer.
  void SetCollisionMask(BodyId id, uint32_t layerMask);
  uint32_t GetCollisionMask(BodyId id) const;
  void SetLayer(BodyId id, int layer);
  // Fractions of linear and angular speed lost per second (0 = none, the default; 0..1).
  void SetDamping(BodyId id, float linear, float angular);
  // Restitution (0 = no bounce, the default; 1 = a perfect bounce) and friction (0.5 by
  // default) of the body's surface.
  void SetBounciness(BodyId id, float bounciness);
  void SetFriction(BodyId id, float friction);
  // A trigger body passes through everything and reports what it touches instead.
  void SetTrigger(BodyId id, bool trigger);
  bool IsTrigger(BodyId id) const;
  bool IsValid(BodyId id) const;
  size_t BodyCount() const;

  // --- The step ---
  // One fixed step of dt seconds (the frame owns the fixed-step accumulator). Every listener's
  // `before` runs first, then the simulation, then the trigger contacts are gathered, then
  // every `after`, each in the order added.
  void Step(float dt) override;
  // What the trigger bodies touched during the last step: one record per trigger and other
  // object (however many points they share), ordered by the trigger and then by the other,
  // each in the order they were added to the world. Valid until the next Step.
  //
  // A trigger touches what it would collide with (both collision filters agree) and overlaps at
  // the step's end, or what its path crossed during the step: a fast trigger is never carried
  // through a thin surface unseen, but stops on the first surface its path meets, where the
  // contact is reported, and flies on from there in the next step.
  const std::vector<TriggerContactRecord>& TriggerContacts() const;
  size_t TriggerContactCount() const override { return TriggerContacts().size(); }
  SceneObject* TriggerOwner(size_t contact) const override { return TriggerContacts()[contact].triggerOwner; }
  SceneObject* TriggerOtherOwner(size_t contact) const override { return TriggerContacts()[contact].otherOwner; }
  // Either function may be empty. Listeners added or removed while a step runs take effect
  // from the next step (a removed one is not called again even in the current step).
  StepListenerId AddStepListener(std::function<void()> before, std::function<void()> after);
  void RemoveStepListener(StepListenerId id);

  size_t ColliderCount() const;

  // True while the id names a collider that has not been removed.
  bool IsValid(ColliderId id) const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};
