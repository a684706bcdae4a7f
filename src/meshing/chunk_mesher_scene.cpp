// The chunk mesher's scene glue: the chunk's three child objects with their mesh holders,
// renderers and the opaque collider; the core (chunk_mesher.cpp) fills their meshes.
#include <array>
#include <memory>
#include <utility>

#include "meshing/atlas_reader.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "platform/render/texture.h"
#include "world/world_chunk.h"

// One face search serves all three categories: FindFaces must run first, because each
// WriteCategory call writes out what it left in the mesher.
void ChunkMesher::BuildMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours) {
  FindFaces(chunk, neighbours);
  WriteCategory(chunk, MeshCategory::Opaque);
  WriteCategory(chunk, MeshCategory::Water);
  WriteCategory(chunk, MeshCategory::Foliage);
}

// The result is the mesh held by the chunk's child, not a copy, so a later build rewrites it in
// place. It is null when WriteCategory skips the category.
MeshPtr ChunkMesher::BuildCategoryMesh(WorldChunk& chunk, const ChunkNeighbours& neighbours, MeshCategory category,
                                       const std::vector<bool>& isExternalBlock) {
  FindCategoryFaces(chunk, neighbours, category, isExternalBlock);
  return WriteCategory(chunk, category);
}

// Keeps one reader while chunks share an atlas. On a change the old reader is replaced rather than
// altered, so a ChunkDrawSetup still sharing it is unaffected.
const AtlasReader& ChunkMesher::ReaderFor(const WorldChunk& chunk) {
  if (!_reader || _readerAtlas != chunk.blockAtlas.get()) {
    _reader = std::make_shared<AtlasReader>(chunk.blockAtlas, BLOCK_ATLAS_DIVISIONS);
    _readerAtlas = chunk.blockAtlas.get();
  }
  return *_reader;
}

void ChunkMesher::WriteDrawBuffers(MeshCategory category, Mesh& mesh, const Material* material) {
  DrawFormatInput input;
  input.light = WrittenLight();
  const TexturePtr texture = material ? material->mainTexture : nullptr;
  input.grid = TileGridOf(texture.get());
  // A grid of 32 columns by 16 rows is kept only if MAX_TILE_LAYERS is at least 512; otherwise a
  // default grid takes its place.
  if (input.grid.cols * input.grid.rows > MAX_TILE_LAYERS) input.grid = {};
  const uint8_t keep = _trimCutouts && input.grid.cols > 0 && material ? CutoutKeepAlpha(*material) : 0;
  if (keep > 0) {
    // Two owner_before tests that both fail mean the same owner. Unlike comparing addresses, this
    // cannot mistake a new texture for a freed one whose memory it reuses. The expired test covers
    // the state before any boxes were built.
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
  // The direct path leaves the version stamp to this method. If it is off or declines, the buffers
  // are made from the mesh itself, so WriteFaces must have run before.
  if (_direct && WriteDirectDrawBuffers(category, input, mesh.DrawBuffer())) {
    mesh.DrawBuffer().meshVersion = mesh.Version();
    return;
  }
  BuildDrawBuffers(mesh, input, *_drawScratch, mesh.DrawBuffer());
}

ChunkMesher::CategoryChild ChunkMesher::ChildFor(WorldChunk& chunk, MeshCategory category) {
  // The child object, created on first need.
  static const char* NAMES[3] = {WorldChunk::OPAQUE_MESH_NAME, WorldChunk::WATER_MESH_NAME,
                                 WorldChunk::FOLIAGE_MESH_NAME};
  // The enum value is the index, so the names must stand in the order opaque, water, foliage, as
  // the materials in DrawSetup do.
  const int cat = static_cast<int>(category);
  // Found by name, so a rebuild reuses the child. Offset, tag and layer are set only at creation,
  // while material and shadow mode are set on every call.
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

  // Holder, renderer and (opaque only) collider.
  CategoryChild out;
  auto* filter = child->GetOrAddComponent<MeshFilter>();
  out.renderer = child->GetOrAddComponent<MeshRenderer>();
  out.collider = category == MeshCategory::Opaque ? child->GetOrAddComponent<MeshCollider>() : nullptr;

  // The mesh. The holder's mesh is rebuilt in place, so its buffers keep their capacity.
  out.mesh = filter->SharedMesh();
  if (!out.mesh) {
    out.mesh = std::make_shared<Mesh>();
    // Held once, on the GPU; only the opaque collider reads positions and triangles.
    out.mesh->SetCpuCopyAfterUpload(category == MeshCategory::Opaque ? MeshCpuCopy::Shape : MeshCpuCopy::None);
    filter->SetSharedMesh(out.mesh);
  }

  // Material and two-sided shadows.
  out.renderer->material = category == MeshCategory::Opaque  ? chunk.chunkOpaqueMaterial
                           : category == MeshCategory::Water ? chunk.chunkWaterMaterial
                                                             : chunk.chunkFoliageMaterial;
  out.renderer->shadowCasting = ShadowCasting::TwoSided;
  return out;
}

// A modified chunk goes on even with no blocks of the category, so that a child from an earlier
// build is rewritten instead of keeping its old faces.
MeshPtr ChunkMesher::WriteCategory(WorldChunk& chunk, MeshCategory category) {
  const AtlasReader& reader = ReaderFor(chunk);
  // An unmodified chunk without such blocks gets no child for the category.
  if (!chunk.IsModified() && TakenBlocks(category) == 0) return nullptr;
  const CategoryChild child = ChildFor(chunk, category);
  WriteFaces(category, *child.mesh, reader);
  // Comes after ChildFor, which has just put the chunk's current material on the renderer that is
  // read here.
  WriteDrawBuffers(category, *child.mesh, child.renderer->material.get());
  // The collider takes the new mesh.
  if (child.collider) child.collider->SetSharedMesh(child.mesh);
  return child.mesh;
}

// Returns the cached setup while the atlas, the three materials and their main textures' versions
// are unchanged. Otherwise it fills a new object, so holders of the earlier setup keep a
// consistent one.
std::shared_ptr<const ChunkDrawSetup> ChunkMesher::DrawSetup(const WorldChunk& chunk) {
  const Material* materials[3] = {chunk.chunkOpaqueMaterial.get(), chunk.chunkWaterMaterial.get(),
                                  chunk.chunkFoliageMaterial.get()};
  const std::array<const void*, 4> from = {chunk.blockAtlas.get(), materials[0], materials[1], materials[2]};
  std::array<uint64_t, 3> versions{};
  for (size_t c = 0; c < 3; ++c)
    versions[c] = materials[c] && materials[c]->mainTexture ? materials[c]->mainTexture->Version() : 0;
  if (_setup && from == _setupFrom && versions == _setupVersions) return _setup;
  auto setup = std::make_shared<ChunkDrawSetup>();
  (void)ReaderFor(chunk);
  setup->reader = _reader;
  for (size_t c = 0; c < 3; ++c) {
    // As WriteDrawBuffers chooses them for the material.
    const Material* material = materials[c];
    const TexturePtr texture = material ? material->mainTexture : nullptr;
    TileGrid grid = TileGridOf(texture.get());
    if (grid.cols * grid.rows > MAX_TILE_LAYERS) grid = {};
    const uint8_t keep = _trimCutouts && grid.cols > 0 && material ? CutoutKeepAlpha(*material) : 0;
    // The boxes go into the setup itself, not into _boxes, which WriteDrawBuffers overwrites from
    // one category to the next.
    if (keep > 0) BuildTexelBoxes(*texture, grid, keep, setup->boxes[c]);
    setup->grid[c] = grid;
    setup->keepAlpha[c] = keep;
  }
  _setup = std::move(setup);
  _setupFrom = from;
  _setupVersions = versions;
  return _setup;
}

// Moves finished meshes into the chunk's children by swapping buffers, so no vertex is copied.
// Afterwards `built` holds the children's former buffers and is no longer a source for another
// chunk.
void ChunkMesher::AttachDetached(WorldChunk& chunk, DetachedChunkMeshes& built) {
  for (size_t c = 0; c < 3; ++c) {
    const auto category = static_cast<MeshCategory>(c);
    if (!chunk.IsModified() && built.taken[c] == 0) continue;  // as WriteCategory
    const CategoryChild child = ChildFor(chunk, category);
    Mesh& to = *child.mesh;
    Mesh& from = built.meshes[c];
    std::swap(to.VertexBuffer(), from.VertexBuffer());
    std::swap(to.NormalBuffer(), from.NormalBuffer());
    std::swap(to.UVBuffer(), from.UVBuffer());
    std::swap(to.ColorBuffer(), from.ColorBuffer());
    std::swap(to.TriangleBuffer(), from.TriangleBuffer());
    std::swap(to.DrawBuffer(), from.DrawBuffer());
    to.MarkChanged();
    // Stamped only after MarkChanged, so that the draw buffer carries the version the mesh ends up
    // with.
    to.DrawBuffer().meshVersion = to.Version();  // made from exactly these channels
    if (child.collider) child.collider->SetSharedMesh(child.mesh, built.collider);
  }
}
