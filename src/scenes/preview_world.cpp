/*
 * Fills a square of chunk columns around a centre with generated terrain, then places a fly camera
 * above it. The chunks share one world state, terrain sampler, mesher and set of materials. They
 * are meshed before the camera is placed, because its height comes from a ray cast down onto them.
 */
#include "scenes/preview_world.h"

#include <cmath>
#include <memory>
#include <string>

#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/texture.h"
#include "ui/fly_camera.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {
constexpr int CHUNK = 16;
// TOP is exclusive: with chunks 16 high, the layers start at 48 and 64.
constexpr int BOTTOM = 48, TOP = 80;
}  // namespace

void BuildPreviewWorld(Engine& engine, int32_t seed, Vec3 centre, int radiusChunks) {
  const ChunkMaterials materials = CreateChunkMaterials();
  const TexturePtr atlas = LoadBlockAtlas();
  // The preview is a world of its own, never saved: no edits, its own random sequence.
  const auto world = std::make_shared<WorldState>();
  world->random = Random::FromEntropy();
  const auto terrain = std::make_shared<TerrainSampler>(world, seed);
  const auto mesher = std::make_shared<ChunkMesher>(terrain);
  // Snaps to the corner of the chunk that holds the centre. Floor matters below zero: x = -5 gives
  // -1 and so -16, where plain truncation would give 0, the neighbouring chunk.
  const int cx = static_cast<int>(std::floor(centre.x / CHUNK)) * CHUNK;
  const int cz = static_cast<int>(std::floor(centre.z / CHUNK)) * CHUNK;
  // Both ends are included, so a radius of 4 makes 9 by 9 columns of two chunks, 162 in all.
  for (int dx = -radiusChunks; dx <= radiusChunks; ++dx) {
    for (int dz = -radiusChunks; dz <= radiusChunks; ++dz) {
      for (int y = BOTTOM; y < TOP; y += CHUNK) {
        const Int3 corner(cx + dx * CHUNK, y, cz + dz * CHUNK);
        SceneObject* o = engine.CreateObject("Chunk [" + std::to_string(corner.x) + "," + std::to_string(corner.y) +
                                             "," + std::to_string(corner.z) + "]");
        auto* chunk = o->AddComponent<WorldChunk>();
        chunk->blockAtlas = atlas;
        chunk->mesher = mesher;
        chunk->world = world;
        chunk->chunkOpaqueMaterial = materials.opaque;
        chunk->chunkWaterMaterial = materials.water;
        chunk->chunkFoliageMaterial = materials.foliage;
        // The shared parts are assigned above before Initialize and BuildMesh run; keep that order
        // when adding a field.
        chunk->Initialize(corner, Int3(CHUNK), seed);
        chunk->BuildMesh();
      }
    }
  }

  // Eye level a dozen blocks over the ground at the centre, looking across the land.
  float ground = static_cast<float>(BOTTOM + CHUNK);
  // Starts at y 100, clear of the highest chunk, and reaches down 200, well past the lowest one.
  if (auto hit = engine.Physics().Raycast(Vec3(centre.x, TOP + 20.0f, centre.z), Vec3(0, -1, 0), 200,
                                          PhysicsWorld::ALL_LAYERS))
    ground = hit->point.y;
  SceneObject* cameraObject = engine.CreateObject("Preview Camera");
  cameraObject->SetPosition(Vec3(centre.x, ground + 12, centre.z));
  cameraObject->SetEulerAngles(Vec3(22, 35, 0));
  cameraObject->AddComponent<Camera>();
  cameraObject->AddComponent<FlyCamera>();
  ApplyWorldLook(engine);
}
