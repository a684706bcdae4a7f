#include "scenes/chunk_materials.h"

#include "platform/texture.h"

ChunkMaterials MakeChunkMaterials() {
  const TexturePtr atlas = LoadBlockAtlas();
  ChunkMaterials m;
  m.opaque = std::make_shared<Material>("Chunk (Opaque)");
  m.opaque->mainTexture = atlas;
  m.opaque->renderMode = RenderMode::Opaque;

  // Water: translucent, drawn after the solid world.
  m.water = std::make_shared<Material>("Chunk (Water)");
  m.water->mainTexture = atlas;
  m.water->renderMode = RenderMode::Transparent;
  m.water->SetColor(Rgba{0.85f, 0.92f, 1.0f, 0.8f});

  // Plants and leaves: alpha-tested and seen from both sides.
  m.foliage = std::make_shared<Material>("Chunk (Foliage)");
  m.foliage->mainTexture = atlas;
  m.foliage->renderMode = RenderMode::Cutout;
  m.foliage->alphaCutoff = 0.5f;
  m.foliage->doubleSided = true;
  return m;
}
