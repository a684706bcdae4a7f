/*
 * Ties one collider in the physics world to a component's life: the first enable adds it,
 * disabling only switches it off, and destruction removes it. A mesh set while disabled is kept
 * and marked pending, so the next enable builds its shape.
 */
#include "platform/physics/mesh_collider.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

MeshCollider::~MeshCollider() {
  if (_id && _world) _world->RemoveCollider(_id);
}

void MeshCollider::SetSharedMesh(MeshPtr mesh) {
  _mesh = std::move(mesh);
  if (_id && IsActiveAndEnabled()) {
    _world->SetMesh(_id, _mesh);
  } else {
    _meshPending = true;
  }
}

void MeshCollider::SetSharedMesh(MeshPtr mesh, ChunkColliderGrid& grid) {
  _mesh = std::move(mesh);
  if (_id && IsActiveAndEnabled()) {
    _world->SetMesh(_id, _mesh, grid);
  } else {
    _meshPending = true;
  }
}

void MeshCollider::SyncPose() {
  if (!_id) return;
  _world->SetPose(_id, Object().Position(), Object().Rotation());
  _world->SetLayer(_id, Object().Layer());
}

MeshCollider* MeshCollider::FromHit(const RaycastHit& hit) {
  return hit.collider != 0 ? static_cast<MeshCollider*>(hit.userData) : nullptr;
}

void MeshCollider::OnEnable() {
  _world = &GetEngine().Physics();
  if (!_id) {
    _id = _world->AddMeshCollider(_mesh, Object().Position(), Object().Rotation(), Object().Layer(), this);
    if (_id) _world->SetOwner(_id, &Object());
  } else {
    // Pose, layer and mesh are brought up to date before enabling, so the collider enters the
    // world with its current bounds and layer.
    SyncPose();
    if (_meshPending) _world->SetMesh(_id, _mesh);
    _world->SetEnabled(_id, true);
  }
  _meshPending = false;
}

void MeshCollider::OnDisable() {
  if (_id) _world->SetEnabled(_id, false);
}

void MeshCollider::OnDestroy() {
  if (_id) _world->RemoveCollider(_id);
  _id = 0;
}
