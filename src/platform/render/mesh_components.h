// Components that put meshes into the scene: the holder and the renderer (the static collider
// that shares a holder's mesh is platform/physics/mesh_collider.h).
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

// Holds the mesh an object shows. The renderer draws it; a collider may share it.
class MeshFilter : public Component {
 public:
  const MeshPtr& SharedMesh() const { return _mesh; }
  void SetSharedMesh(MeshPtr mesh) { _mesh = std::move(mesh); }

 private:
  MeshPtr _mesh;
};

enum class ShadowCasting { Off, On, TwoSided, ShadowsOnly };

// Draws the object's MeshFilter mesh with a material. Headless runs keep the settings only.
class MeshRenderer : public Component {
 public:
  std::shared_ptr<Material> material;
  ShadowCasting shadowCasting = ShadowCasting::On;
  bool receiveShadows = true;
  // Hidden behind opaque blocks in the view being drawn: set by the view culler for each view
  // (platform/core/view_culler.h), so the renderer passes over it.
  bool occluded = false;

 protected:
  // Enabled renderers are listed with the engine, so drawing never searches the scene.
  void OnEnable() override;
  void OnDisable() override;
};
