/*
 * Stores a new GUID as the entity's id on each Initialize call.
 */
#include "entities/entity.h"

#include "platform/io/data_files.h"

Entity::~Entity() = default;

void Entity::Initialize() { _id = NewGuid(); }
