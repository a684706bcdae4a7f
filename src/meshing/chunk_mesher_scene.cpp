// The chunk mesher's scene glue: the chunk's three child objects with their mesh holders,
// renderers and the opaque collider; the core (chunk_mesher.cpp) fills their meshes.
#include <memory>

#include "meshing/atlas_reader.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "platform/render/texture.h"
#include "world/world_chunk.h"

void ChunkMesher::BuildMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours) {
  FindFaces(chunk, neighbours);
  WriteCategory(chunk, MeshCategory::Opaque);
  WriteCategory(chunk, MeshCategory::Water);
  WriteCategory(chunk, MeshCategory::Foliage);
}

MeshPtr ChunkMesher::BuildCategoryMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                                       const std::vector<bool>& isExternalBlock) {
  FindCategoryFaces(chunk, neighbours, category, isExternalBlock);
  return WriteCategory(chunk, category);
}

const AtlasReader& ChunkMesher::ReaderFor(const WorldChunk& chunk) {
  if (!_reader || _readerAtlas != chunk.blockAtlas.get()) {
    _reader = std::make_shared<AtlasReader>(chunk.blockAtlas, BLOCK_ATLAS_DIVISIONS);
    _readerAtlas = chunk.blockAtlas.get();
  }
  return *_reader;
}

void ChunkMesher::WriteDrawBuffers(Mesh& mesh, const Material* material) {
  DrawFormatInput input;
  input.light = WrittenLight();
  const TexturePtr texture = material ? material->mainTexture : nullptr;
  input.grid = TileGridOf(texture.get());
  if (input.grid.cols * input.grid.rows > MAX_TILE_LAYERS) input.grid = {};
  const uint8_t keep = _trimCutouts && input.grid.cols > 0 && material ? CutoutKeepAlpha(*material) : 0;
  if (keep > 0) {
    const bool same =
        !_boxesTexture.owner_before(texture) && !texture.owner_before(_boxesTexture) && !_boxesTexture.expired();
    if (!same || _boxesVersion != texture->Version() || _boxesAlpha != keep) {
      BuildTexelBoxes(*texture, input.grid, keep, _boxes);
      _boxesTexture = texture;
      _boxesVersion = texture->Version();
      _boxesAlpha = keep;
    }
    input.boxes = &_boxes;
    input.keepAlpha = keep;
  }
  BuildDrawBuffers(mesh, input, *_drawScratch, mesh.DrawBuffer());
}

MeshPtr ChunkMesher::WriteCategory(WorldChunk& chunk, MeshCategory category) {
  const AtlasReader& reader = ReaderFor(chunk);
  // 2. An unmodified chunk without such blocks gets no child for the category.
  if (!chunk.IsModified() && TakenBlocks(category) == 0) return nullptr;
  // 3. The child object, created on first need.
  static const char* NAMES[3] = {WorldChunk::OPAQUE_MESH_NAME, WorldChunk::WATER_MESH_NAME,
                                 WorldChunk::FOLIAGE_MESH_NAME};
  const int cat = static_cast<int>(category);
  SceneObject* child = chunk.Object().FindChild(NAMES[cat]);
  if (!child) {
    child = chunk.GetEngine().CreateObject(NAMES[cat], &chunk.Object());
    child->SetStatic(true);
    child->SetLocalPosition(Vec3(0, category == MeshCategory::Water ? WorldChunk::WATER_MESH_OFFSET : 0.0f, 0));
    if (category == MeshCategory::Water) {
      child->SetTag("Water");
      child->SetLayer(Layers::NameToLayer("Water"));
    } else if (category == MeshCategory::Foliage) {
      child->SetTag("Foliage");
      child->SetLayer(Layers::NameToLayer("Foliage"));
    }
  }

  // 4. Holder, renderer and (opaque only) collider.
  auto* filter = child->GetOrAddComponent<MeshFilter>();
  auto* renderer = child->GetOrAddComponent<MeshRenderer>();
  MeshCollider* collider = category == MeshCategory::Opaque ? child->GetOrAddComponent<MeshCollider>() : nullptr;

  // 5. The mesh. The holder's mesh is rebuilt in place, so its buffers keep their capacity.
  MeshPtr mesh = filter->SharedMesh();
  if (!mesh) {
    mesh = std::make_shared<Mesh>();
    // Held once, on the GPU; only the opaque collider reads positions and triangles.
    mesh->SetCpuCopyAfterUpload(category == MeshCategory::Opaque ? MeshCpuCopy::Shape : MeshCpuCopy::None);
    filter->SetSharedMesh(mesh);
  }
  WriteFaces(category, *mesh, reader);

  // 6. Material and two-sided shadows.
  renderer->material = category == MeshCategory::Opaque  ? chunk.chunkOpaqueMaterial
                       : category == MeshCategory::Water ? chunk.chunkWaterMaterial
                                                         : chunk.chunkFoliageMaterial;
  renderer->shadowCasting = ShadowCasting::TwoSided;
  WriteDrawBuffers(*mesh, renderer->material.get());

  // 7. The collider takes the new mesh.
  if (collider) collider->SetSharedMesh(mesh);
  return mesh;
}
