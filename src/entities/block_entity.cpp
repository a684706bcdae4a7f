#include "entities/block_entity.h"

#include <string>
#include <utility>
#include <vector>

#include "meshing/atlas_reader.h"
#include "meshing/chunk_draw_format.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/mesh_components.h"
#include "world/block.h"
#include "world/sky_light.h"

namespace {

// A copy of every channel, so that the UVs written below stay with this one falling block.
MeshPtr CopyMesh(const Mesh& source) {
  auto copy = std::make_shared<Mesh>();
  copy->SetVertices(source.Vertices());
  copy->SetNormals(source.Normals());
  copy->SetUVs(source.UVs());
  copy->SetColors(source.Colors());
  copy->SetTriangles(source.Triangles());
  return copy;
}

Int2 AtlasCellOfFace(const BlockType& type, size_t face) {
  if (type.atlasPositions.size() > face) return type.atlasPositions[face];
  if (!type.atlasPositions.empty()) return type.atlasPositions[0];
  return Int2(0, 0);
}

}  // namespace

void BlockEntity::SetFaces(const std::array<SceneObject*, 6>& faces) {
  for (size_t i = 0; i < faces.size(); ++i) _faces[i] = faces[i] ? faces[i]->GetRef() : nullptr;
}

SceneObject* BlockEntity::Face(int index) const {
  if (index < 0 || index >= static_cast<int>(_faces.size())) return nullptr;
  return _faces[static_cast<size_t>(index)].Get();
}

void BlockEntity::Initialize(const BlockType* blockType, const std::shared_ptr<Material>& material,
                             ChunkManagerInterface* chunkManager) {
  Entity::Initialize();
  _blockType = blockType;
  _chunkManager = chunkManager;

  TexturePtr atlas = material ? material->mainTexture : nullptr;
  if (!atlas) Log::Warning("BlockEntity: the block material has no atlas texture.");
  // A copy of its own, tinted by the sky light of the cell the block falls through.
  _material = std::make_shared<Material>(material ? *material : Material("Block Entity"));
  // The cells' coordinates depend on the divisions alone, so even without the atlas the faces
  // get their proper UVs.
  const AtlasReader atlasReader(atlas, ATLAS_DIVISIONS);

  for (size_t i = 0; i < _faces.size(); ++i) {
    SceneObject* face = _faces[i].Get();
    auto* filter = face ? face->GetComponent<MeshFilter>() : nullptr;
    auto* renderer = face ? face->GetComponent<MeshRenderer>() : nullptr;
    if (!filter || !renderer || !filter->SharedMesh()) {
      Log::Warning("BlockEntity: face " + std::to_string(i) + " lacks its mesh or renderer.");
      continue;
    }
    renderer->material = _material;
    MeshPtr mesh = CopyMesh(*filter->SharedMesh());
    if (mesh->VertexCount() != 4) {
      Log::Warning("BlockEntity: face " + std::to_string(i) + " is not a quad.");
    } else if (_blockType) {
      const Int2 cell = AtlasCellOfFace(*_blockType, i);
      std::vector<Vec2> uvs = atlasReader.GetUVs(cell.x, cell.y);
      // The face quads list their first two corners the other way round from the chunk
      // faces (see the template); swapping the UVs to match shows the cell the same way up.
      std::swap(uvs[0], uvs[1]);
      mesh->SetUVs(uvs);
    }
    WriteStandaloneDrawBuffers(*mesh, material.get());
    filter->SetSharedMesh(std::move(mesh));
  }
}

void BlockEntity::OnStart() { Entity::Initialize(); }

void BlockEntity::OnFixedUpdate() {
  if (_ended) return;
  Engine& engine = GetEngine();
  aliveTime += engine.Time().fixedDeltaTime;
  if (aliveTime > MAX_ALIVE_TIME) {
    engine.Destroy(&Object());
    // This step still tests for a landing; later steps of the frame do nothing.
    _ended = true;
  }
  if (!_chunkManager) return;
  const float light = SkyLight::Brightness(_chunkManager->SkyLightAt(RoundToCell(Object().Position())));
  if (_material && _material->GetColor().r != light) _material->SetColor(Rgba{light, light, light, 1});

  const Int3 probe = RoundToCell(Object().Position() - Vec3(0, 0.5f, 0));
  const std::optional<Block> below = _chunkManager->GetBlockAtPosition(probe);
  if (!below || below->IsTransparent()) return;

  engine.Destroy(&Object());
  _ended = true;
  _chunkManager->ModifyAndUpdateBlock(probe + Int3(0, 1, 0), Block(_blockType));
}
