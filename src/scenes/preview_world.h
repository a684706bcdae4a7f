// A stand-in for the game scene while the player and chunk streaming are built: a fly camera
// over a fixed patch of generated chunks, for screenshots and a look around.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/types.h"
#include "platform/render/material.h"
#include "scenes/chunk_materials.h"

class Engine;

// Chunks of `seed` within radiusChunks (in chunks, square) of `centre` in x and z, from y 48 to
// 80, meshed at once, with a camera carrying a FlyCamera looking over them.
void BuildPreviewWorld(Engine& engine, int32_t seed, Vec3 centre, int radiusChunks);

namespace PreviewWorld {
inline constexpr const char* SCENE = "Preview";
inline constexpr int32_t DEFAULT_SEED = 1234;
inline constexpr int DEFAULT_RADIUS = 4;  // a 64-block view range
}  // namespace PreviewWorld
