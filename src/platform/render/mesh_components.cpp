/*
 * Keeps the engine's list of mesh renderers in step with which are enabled.
 */
#include "platform/render/mesh_components.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

void MeshRenderer::OnEnable() { GetEngine().Renderables().Add(this); }
void MeshRenderer::OnDisable() { GetEngine().Renderables().Remove(this); }
