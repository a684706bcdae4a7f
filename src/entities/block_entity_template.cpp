#include "entities/block_entity_template.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "entities/block_entity.h"
#include "meshing/atlas_reader.h"
#include "meshing/block_geometry.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_components.h"
#include "world/block.h"

namespace {

// A hair under a whole block, so that the cube never fights a chunk face at the same depth.
constexpr float BODY_HALF_EXTENT = 0.49f;
constexpr std::array<const char*, 6> FACE_NAMES = {"Face (Up)",   "Face (Down)",    "Face (Right)",
                                                   "Face (Left)", "Face (Forward)", "Face (Back)"};

// The chunk face's corners with the first two exchanged: Initialize swaps the first two atlas
// corners as well, so each corner ends with the UV the chunk mesher gives it and a falling
// block looks exactly like the block it was. Triangles follow the exchange, keeping the
// outward winding.
MeshPtr MakeFaceQuad(size_t face) {
  const BlockFace f = GenerateBlockFace(Block::FACE_DIRECTIONS[face]);
  const std::array<Vec3, 4> corners = {f.corners[1], f.corners[0], f.corners[2], f.corners[3]};
  const std::array<int32_t, 6> triangles = {1, 0, 2, 1, 2, 3};
  std::vector<Vec2> uvs = AtlasReader(nullptr, BlockEntity::ATLAS_DIVISIONS).GetUVs(0, 0);
  std::swap(uvs[0], uvs[1]);
  auto mesh = std::make_shared<Mesh>();
  mesh->SetVertices(corners);
  mesh->SetNormals(f.normals);
  mesh->SetUVs(uvs);
  mesh->SetTriangles(triangles);
  return mesh;
}

}  // namespace

Template MakeBlockEntityTemplate() {
  std::array<MeshPtr, 6> quads;
  for (size_t i = 0; i < quads.size(); ++i) quads[i] = MakeFaceQuad(i);

  return Template{[quads](Engine& engine) {
    SceneObject* root = engine.CreateObject("Block Entity");
    root->SetLayer(Layers::IGNORE_RAYCAST);
    auto* entity = root->AddComponent<BlockEntity>();
    RigidbodySettings body;
    body.shape = BodyShape::Box(Vec3(BODY_HALF_EXTENT));
    body.mass = 1;
    body.useGravity = true;
    body.collideWithWorld = false;
    root->AddComponent<Rigidbody>(body);

    std::array<SceneObject*, 6> faces{};
    for (size_t i = 0; i < faces.size(); ++i) {
      SceneObject* face = engine.CreateObject(FACE_NAMES[i], root);
      face->SetLayer(Layers::IGNORE_RAYCAST);
      face->AddComponent<MeshFilter>()->SetSharedMesh(quads[i]);
      face->AddComponent<MeshRenderer>()->shadowCasting = ShadowCasting::TwoSided;
      faces[i] = face;
    }
    entity->SetFaces(faces);
    return root;
  }};
}
