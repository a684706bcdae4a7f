/*
 * Keeps a map from id to entity handle and builds falling blocks from a template. Registration
 * copies the id as the key, so an entity must be initialized first, and a later change of its id
 * leaves the entry under the old one. Block creation bypasses the map.
 */
#include "entities/entity_manager.h"

#include "entities/block_entity.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"

bool EntityManager::RegisterEntity(Entity* entity) {
  if (!entity) {
    Log::Warning("RegisterEntity: no entity given.");
    return false;
  }
  if (entity->Id().empty()) {
    Log::Warning("RegisterEntity: the entity has no id yet (Initialize it first).");
    return false;
  }
  // On a duplicate id try_emplace leaves the stored handle untouched, so the first entity keeps
  // the id.
  const auto [it, added] = _entities.try_emplace(entity->Id(), entity->GetRefAs<Entity>());
  if (!added) {
    Log::Warning("RegisterEntity: an entity with id " + entity->Id() + " is already registered.");
    return false;
  }
  return true;
}

void EntityManager::RemoveEntity(const std::string& id) {
  if (auto it = _entities.find(id); it != _entities.end()) _entities.erase(it);
}

Entity* EntityManager::GetEntity(const std::string& id) const {
  auto it = _entities.find(id);
  return it == _entities.end() ? nullptr : it->second.Get();
}

void EntityManager::CreateBlockEntity(Int3 position, const BlockType* blockType) {
  if (!blockEntityTemplate) {
    Log::Warning("CreateBlockEntity: the entity manager has no block entity template.");
    return;
  }
  SceneObject* object = GetEngine().Instantiate(blockEntityTemplate, Vec3(position), Quat(1, 0, 0, 0), &Object());
  if (!object) {
    Log::Warning("CreateBlockEntity: the block entity template built nothing.");
    return;
  }
  auto* entity = object->GetComponent<BlockEntity>();
  if (!entity) {
    Log::Warning("CreateBlockEntity: the block entity template has no BlockEntity.");
    // The object is already a child of this one, so returning without destroying it would leave it
    // in the scene.
    GetEngine().Destroy(object);
    return;
  }
  entity->Initialize(blockType, blockMaterial, chunkManager);
}
