/*
 * Keeps a wire cube in the engine's renderables while enabled.
 */
#include "platform/render/wire_cube.h"

#include "platform/core/engine.h"

void WireCube::OnEnable() { GetEngine().Renderables().Add(this); }
void WireCube::OnDisable() { GetEngine().Renderables().Remove(this); }
