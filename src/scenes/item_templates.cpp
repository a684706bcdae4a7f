/*
 * Builds the launch templates of the two thrown items. Each function prepares its mesh and
 * material once, then returns a Template whose builder captures them by value, so they stay alive
 * as long as the builder and its launches start from the same mesh and material. A builder call
 * makes a root object with the body, sound source and controller, then a child that carries the
 * visible mesh. The root keeps its own scale and the unit-sized mesh is scaled on the child, so
 * body sizes are given directly in world units.
 */
#include "scenes/item_templates.h"

#include <array>
#include <memory>
#include <vector>

#include "meshing/atlas_reader.h"
#include "meshing/block_geometry.h"
#include "meshing/chunk_draw_format.h"
#include "meshing/mesh_data.h"
#include "platform/audio/audio.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "player/ender_pearl_controller.h"
#include "player/sound_mix.h"
#include "player/tnt_controller.h"
#include "scenes/effect_templates.h"
#include "ui/tool_icons.h"
#include "world/block.h"

namespace ItemTemplates {
namespace {

constexpr float TNT_SIZE = 0.6f;  // a small block, so it clears a one-wide gap
// The pearl's full width: the disc is scaled by it and the body takes half of it as radius, 0.15,
// so changing it keeps the two in step.
constexpr float PEARL_SIZE = 0.3f;
constexpr int ATLAS_DIVISIONS = BLOCK_ATLAS_DIVISIONS;

// The TNT block's six faces from the atlas, as one mesh of a unit cube.
MeshPtr TntCubeMesh() {
  std::vector<MeshData> parts;
  // All six faces are asked for because the cube stands alone, with no neighbour to hide a side.
  std::array<bool, 6> all;
  all.fill(true);
  parts.push_back(GenerateCubeFaces(Block("TNT"), all, AtlasReader(nullptr, ATLAS_DIVISIONS)));
  return MeshData::Combine(parts);
}

// A unit square in the local x-y plane whose front faces +z, showing the pearl icon.
MeshPtr PearlDiscMesh(const UiSprite& icon) {
  auto mesh = std::make_shared<Mesh>();
  // Corners run counter-clockwise from the lower left as seen from +z. The uvs below follow the
  // same order, so uvMin lands on the lower left corner and uvMax on the upper right; reordering
  // one list alone would twist the icon.
  const std::array<Vec3, 4> corners = {Vec3(-0.5f, -0.5f, 0), Vec3(0.5f, -0.5f, 0), Vec3(0.5f, 0.5f, 0),
                                       Vec3(-0.5f, 0.5f, 0)};
  const std::array<Vec3, 4> normals = {Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, 1)};
  const std::array<Vec2, 4> uvs = {icon.uvMin, Vec2(icon.uvMax.x, icon.uvMin.y), icon.uvMax,
                                   Vec2(icon.uvMin.x, icon.uvMax.y)};
  // Two triangles share the diagonal from corner 0 to corner 2, both wound counter-clockwise from
  // +z to agree with the normals.
  const std::array<int32_t, 6> triangles = {0, 1, 2, 0, 2, 3};
  mesh->SetVertices(corners);
  mesh->SetNormals(normals);
  mesh->SetUVs(uvs);
  mesh->SetTriangles(triangles);
  return mesh;
}

}  // namespace

Template TNT() {
  const MeshPtr cube = TntCubeMesh();
  auto material = std::make_shared<Material>("TNT");
  material->mainTexture = LoadBlockAtlas();
  // Done once here, on the cube and material that the builder below captures, rather than again at
  // a launch.
  WriteStandaloneDrawBuffers(*cube, material.get());
  const Template explosion = EffectTemplates::Explosion();
  return Template{[cube, material, explosion](Engine& engine) {
    SceneObject* root = engine.CreateObject("TNT");
    // Off every aim, so a flying TNT never catches a tap or a teleport meant for the world.
    root->SetLayer(Layers::IGNORE_RAYCAST);
    RigidbodySettings body;
    // Half extents: 0.6 * 0.5 gives 0.3 each way, which matches the unit cube scaled to 0.6 below.
    body.shape = BodyShape::Box(Vec3(TNT_SIZE * 0.5f));
    body.mass = 1;
    body.drag = 0.05f;
    body.angularDrag = 0.5f;
    body.bounciness = 0.35f;
    auto* rb = root->AddComponent<Rigidbody>(body);
    auto* fuse = root->AddComponent<AudioSource>();
    fuse->clip = AudioClip::Load("tnt_fuse");
    fuse->loop = true;
    fuse->volume = SoundMix::FUSE.volume;
    fuse->minDistance = SoundMix::FUSE.referenceDistance;
    fuse->playOnAwake = true;
    auto* controller = root->AddComponent<TNTController>();
    controller->rb = rb->GetRefAs<Rigidbody>();
    controller->explosionEffect = explosion;

    SceneObject* model = engine.CreateObject("TNT Cube", root);
    model->SetLayer(Layers::IGNORE_RAYCAST);
    model->SetLocalScale(Vec3(TNT_SIZE));
    model->AddComponent<MeshFilter>()->SetSharedMesh(cube);
    model->AddComponent<MeshRenderer>()->material = material;
    return root;
  }};
}

Template EnderPearl() {
  const ToolIcons& icons = ToolIcons::Shared();
  const MeshPtr disc = PearlDiscMesh(icons.pearl);
  auto material = std::make_shared<Material>("Ender Pearl");
  material->mainTexture = icons.sheet;
  // Cutout drops the icon's transparent texels, so the square's corners do not show around the
  // pearl.
  material->renderMode = RenderMode::Cutout;
  // The mesh has triangles for its +z side alone; drawing both sides keeps it visible from behind.
  material->doubleSided = true;
  const std::shared_ptr<AudioClip> throwClip = AudioClip::Load("pearl_throw");
  return Template{[disc, material, throwClip](Engine& engine) {
    SceneObject* root = engine.CreateObject("Ender Pearl");
    root->SetLayer(Layers::IGNORE_RAYCAST);
    RigidbodySettings body;
    body.shape = BodyShape::Sphere(PEARL_SIZE * 0.5f);
    body.mass = 0.25f;
    // A trigger reports what it touches without bouncing off it, unlike the TNT's body.
    body.isTrigger = true;
    root->AddComponent<Rigidbody>(body);
    auto* source = root->AddComponent<AudioSource>();
    source->spatial = true;
    root->AddComponent<EnderPearlController>()->throwClip = throwClip;

    SceneObject* model = engine.CreateObject("Pearl Disc", root);
    model->SetLayer(Layers::IGNORE_RAYCAST);
    model->SetLocalScale(Vec3(PEARL_SIZE));
    model->AddComponent<MeshFilter>()->SetSharedMesh(disc);
    model->AddComponent<MeshRenderer>()->material = material;
    return root;
  }};
}

}  // namespace ItemTemplates
