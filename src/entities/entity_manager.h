// The registry of entities by id, and the factory of falling blocks that the chunks' block
// updates ask for. One per game scene.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "entities/entity.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"
#include "platform/render/material.h"
#include "world/chunk_manager_interface.h"

class EntityManager : public Component, public BlockEntitySpawner {
 public:
  // Set in the scene.
  ChunkManagerInterface* chunkManager = nullptr;
  Template blockEntityTemplate;
  // The material falling blocks are drawn with: the scene hands over the chunk manager's
  // chunkOpaqueMaterial, whose main texture is the block atlas the faces take their cells from.
  std::shared_ptr<Material> blockMaterial;

  // Adds the entity under its id. A null entity, an entity without an id or an id that is
  // already registered is refused with a warning (the earlier entry stays); returns whether
  // the entity was added.
  bool RegisterEntity(Entity* entity);
  // Removes the entry with the id; an unknown id is no error and changes nothing.
  void RemoveEntity(const std::string& id);
  // The registered entity, or nullptr when the id is unknown or its entity is gone.
  Entity* GetEntity(const std::string& id) const;
  // Entries, including those whose entity has been destroyed without RemoveEntity.
  size_t EntityCount() const { return _entities.size(); }

  // A falling block of the type centred on the block position, made from blockEntityTemplate
  // as a child of this object. Falling blocks are not entered into the registry.
  void CreateBlockEntity(Int3 position, const BlockType* blockType) override;

 private:
  // Handles, not pointers: an entity destroyed without RemoveEntity reads as gone.
  std::map<std::string, Ref<Entity>, std::less<>> _entities;
};
