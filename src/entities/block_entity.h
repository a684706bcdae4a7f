// A falling block: a textured cube that the physics step carries down until the centre of
// its underside enters a solid cell, where it writes its type back into the world.
#pragma once

#include <array>
#include <memory>

#include "entities/entity.h"
#include "platform/core/ref.h"
#include "platform/core/scene_object.h"
#include "platform/render/material.h"
#include "world/block_type.h"
#include "world/chunk_manager_interface.h"

class BlockEntity : public Entity {
 public:
  // A block that finds nothing to land on for this long is dropped, and with it its block.
  static constexpr float MAX_ALIVE_TIME = 20.0f;
  static constexpr int ATLAS_DIVISIONS = BLOCK_ATLAS_DIVISIONS;

  // Physics-step time since creation.
  float aliveTime = 0;

  using Entity::Initialize;
  // New id, the type to fall and write back, and the face meshes: each face gets its own copy
  // of its mesh, drawn with `material`, textured with the type's atlas cell for that face.
  void Initialize(const BlockType* blockType, const std::shared_ptr<Material>& material,
                  ChunkManagerInterface* chunkManager);

  // The six face quads in face-index order (up, down, right, left, forward, back), each with
  // a MeshFilter and a MeshRenderer; set by the template.
  void SetFaces(const std::array<SceneObject*, 6>& faces);
  SceneObject* Face(int index) const;
  const BlockType* GetBlockType() const { return _blockType; }

 protected:
  void OnStart() override;
  void OnFixedUpdate() override;

 private:
  std::array<Ref<SceneObject>, 6> _faces;
  const BlockType* _blockType = nullptr;
  ChunkManagerInterface* _chunkManager = nullptr;
  std::shared_ptr<Material> _material;  // the block's material, tinted by its cell's light
  // Set once the block has landed or expired. The engine may run several physics steps before
  // the end of the frame removes the object; a block must not land a second time meanwhile.
  bool _ended = false;
};
