// The falling block's template: the object tree CreateBlockEntity copies for every falling
// block.
#pragma once

#include "platform/core/engine.h"

// A root "Block Entity" on the Ignore Raycast layer (so the player's rays pass it) with a
// BlockEntity, a dynamic Rigidbody under gravity that touches nothing (it must sink into the
// solid cell it lands on, never rest on a chunk collider), and six children, the face quads in
// face-index order, each with a MeshFilter and a MeshRenderer. The builds share six template
// quad meshes; BlockEntity::Initialize gives each block copies of its own.
Template MakeBlockEntityTemplate();
