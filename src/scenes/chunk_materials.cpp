#include "scenes/chunk_materials.h"

#include "platform/core/engine.h"
#include "platform/core/render_settings.h"
#include "platform/render/camera.h"
#include "platform/render/texture.h"
#include "world/block_type.h"

namespace {
constexpr Rgba SKY{0.56f, 0.74f, 0.96f, 1};
}  // namespace

ChunkMaterials CreateChunkMaterials() {
  const TexturePtr atlas = LoadBlockAtlas();
  BlockType::FitAtlasCells(BLOCK_ATLAS_DIVISIONS);
  ChunkMaterials m;
  m.opaque = std::make_shared<Material>("Chunk Opaque");
  m.opaque->mainTexture = atlas;

  m.water = std::make_shared<Material>("Chunk Water");
  m.water->mainTexture = atlas;
  m.water->renderMode = RenderMode::Transparent;
  // The atlas water is already blue and partly clear; the tint deepens it a little and leaves
  // the bottom of a shallow lake in view.
  m.water->SetColor(Rgba{0.85f, 0.92f, 1.0f, 0.8f});
  // The ripples drift slowly (the tile repeats, so they run on without a seam).
  m.water->SetFloat(Material::FLOW_U, 0.07f);
  m.water->SetFloat(Material::FLOW_V, 0.045f);

  m.foliage = std::make_shared<Material>("Chunk Foliage");
  m.foliage->mainTexture = atlas;
  m.foliage->renderMode = RenderMode::Cutout;
  m.foliage->alphaCutoff = 0.5f;
  // Back faces culled: the foliage mesh carries both sides of every plant and leaf plane itself.
  return m;
}

void ApplyWorldLook(Engine& engine) {
  RenderSettings& rs = engine.Render();
  rs.fog = true;
  rs.fogColor = SKY;
  rs.fogStartDistance = 36;
  rs.fogEndDistance = 64;
  // A deeper blue overhead, a sun where the sunlight comes from, and slow clouds; the horizon
  // is the fog's colour, so the fog's edge melts into it.
  rs.sky.enabled = true;
  rs.sky.horizon = SKY;
  if (Camera* camera = Camera::Main(engine)) camera->backgroundColor = SKY;
}
