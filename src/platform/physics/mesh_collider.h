// A static collider whose shape is a mesh's triangles (it may share a
// MeshFilter's mesh).
#pragma once

#include "platform/core/component.h"
#include "platform/physics/physics_world.h"
#include "platform/render/mesh.h"

// A static collider whose shape is a mesh's triangles, on the object's layer
// and at its pose. It is in the physics world while the component is enabled on
// an active object.
class MeshCollider : public Component {
 public:
  ~MeshCollider() override;
  const MeshPtr& SharedMesh() const { return _mesh; }
  // Sets the shape; call again after changing the mesh's data in place. A
  // disabled collider only keeps the mesh and takes it into the physics world
  // when it is enabled again.
  void SetSharedMesh(MeshPtr mesh);
  // As SetSharedMesh, with the collider's grid built from the mesh's current data elsewhere
  // (a mesh worker): an enabled collider takes it over, and `grid` keeps the old buffers for
  // the next build. A disabled one leaves `grid` as it is and builds its own when enabled.
  void SetSharedMesh(MeshPtr mesh, ChunkColliderGrid& grid);
  // Re-reads the object's pose and layer (static objects never need it).
  void SyncPose();
  ColliderId Id() const { return _id; }

  // The collider component a ray hit belongs to, when the hit came from a
  // MeshCollider.
  static MeshCollider* FromHit(const RaycastHit& hit);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  PhysicsWorld* _world = nullptr;
  MeshPtr _mesh;
  ColliderId _id = 0;
  bool _meshPending = false;
};
