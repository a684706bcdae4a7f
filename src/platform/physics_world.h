// The physics service: static mesh colliders, ray and sphere queries, and the fixed step.
// Runs the same with or without a window. Collider components wrap a ColliderId each.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/mesh.h"
#include "platform/types.h"

using ColliderId = uint32_t;  // 0 = none

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};      // unit, facing the query's origin side of the surface
  float distance = 0;  // along the normalised direction from the origin
  ColliderId collider = 0;
  void* userData = nullptr;
  int layer = 0;
};

class PhysicsWorld {
 public:
  static constexpr int LAYER_COUNT = 32;  // layers 0..31; a mask bit (1u << layer) each
  static constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;
  // Longer (or infinite) query lengths are cut to this.
  static constexpr float MAX_QUERY_DISTANCE = 100000.0f;

  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // A static collider whose shape is the mesh's triangles (both sides solid to queries).
  // The collider holds the mesh and reads its arrays at query time. A null mesh makes an
  // empty collider. A layer outside 0..31 is logged and replaced by 0.
  ColliderId AddMeshCollider(MeshPtr mesh, const Vec3& position, const Quat& rotation, int layer,
                             void* userData);
  // Replaces the mesh, or refreshes the collider after the same mesh's data changed: call it
  // after every change to a collider's mesh data. Queries before that see stale geometry
  // (never out-of-range reads). Costs a few passes over the triangles, no allocation once
  // the collider has seen a mesh of that size.
  void SetMesh(ColliderId id, MeshPtr mesh);
  void SetPose(ColliderId id, const Vec3& position, const Quat& rotation);
  // A disabled collider leaves the simulation: queries and bodies pass through it.
  void SetEnabled(ColliderId id, bool enabled);
  void SetLayer(ColliderId id, int layer);
  void RemoveCollider(ColliderId id);

  // Closest hit of the ray within maxDistance (inclusive) on colliders whose layer bit is in
  // layerMask. The direction need not be unit length; a zero one hits nothing.
  std::optional<RaycastHit> Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                                    uint32_t layerMask) const;
  // Sweeps a sphere of the radius from origin along direction; the first contact within
  // maxDistance. point is the contact on the surface, distance how far the centre moved.
  // A sphere that starts overlapping a surface may report distance 0 or miss it; test that
  // case with CheckSphere. A radius <= 0 casts a ray.
  std::optional<RaycastHit> SphereCast(const Vec3& origin, float radius, const Vec3& direction,
                                       float maxDistance, uint32_t layerMask) const;
  // True when a sphere at center touches or overlaps a collider on the mask's layers.
  bool CheckSphere(const Vec3& center, float radius, uint32_t layerMask) const;

  // One fixed step of dt seconds (the frame owns the fixed-step accumulator).
  void Step(float dt);

  size_t ColliderCount() const;

  // True while the id names a collider that has not been removed.
  bool IsValid(ColliderId id) const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};
