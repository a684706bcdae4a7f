/*
 * Carries a thrown TNT from its launch to its blast. Launch has to run first, because it finds the
 * chunk manager and fills the list of material copies that the later steps read. Updates then add
 * up the fuse time and recolour those copies, and when the time is reached Explode turns the
 * blasted cells to air, spawns the effect and destroys the object. A separate table, built once,
 * holds the strength of a blast by distance from its centre cell.
 */
#include "player/tnt_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "player/explosion_effect.h"
#include "streaming/chunk_manager.h"
#include "ui/monitor_controller.h"
#include "world/block.h"
#include "world/block_type.h"
#include "world/sky_light.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float FLASH_RATE = 3;  // half-periods per second: white at 1/6 s, 5/6 s, 3/2 s

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Depth first, dropping a whole branch at an inactive object. A renderer that is off at launch is
// not collected, so it keeps its shared material and does not flash.
void CollectRenderers(SceneObject& o, std::vector<MeshRenderer*>& out) {
  if (!o.ActiveInHierarchy()) return;
  for (MeshRenderer* r : o.GetComponents<MeshRenderer>())
    if (r->Enabled()) out.push_back(r);
  for (SceneObject* child : o.Children()) CollectRenderers(*child, out);
}

}  // namespace

namespace TNTBlast {
// Strength falls off as 10 / distance: 10 one cell away, about 7.1 at offset (1, 1, 0), 5 at two
// cells. The list is built on the first call and shared by every later one.
const std::vector<Offset>& Offsets() {
  static const std::vector<Offset> offsets = [] {
    std::vector<Offset> list;
    const int r = TNTController::BLAST_RADIUS;
    for (int i = -r; i <= r; ++i)
      for (int j = -r; j <= r; ++j)
        for (int k = -r; k <= r; ++k) {
          const float d = std::sqrt(static_cast<float>(i * i + j * j + k * k));
          // Trims the cube to a ball; a cell exactly at the radius, such as (r, 0, 0), stays in.
          if (d > static_cast<float>(r)) continue;
          // The centre's blast is unbounded: whatever typed block holds it goes.
          const float blast = d > 0 ? 2.0f / d * 5.0f : std::numeric_limits<float>::infinity();
          list.push_back({Int3(i, j, k), blast});
        }
    return list;
  }();
  return offsets;
}
}  // namespace TNTBlast

void TNTController::Launch(Vec3 direction) {
  Engine& engine = GetEngine();
  if (SceneObject* o = engine.Find(ChunkManager::OBJECT_NAME))
    if (ChunkManager* m = o->GetComponent<ChunkManager>()) _chunkManager = m->GetRefAs<ChunkManager>();

  // Each TNT flashes copies of its materials, so it never lights another TNT or the template.
  std::vector<MeshRenderer*> renderers;
  CollectRenderers(Object(), renderers);
  _materials.clear();
  for (MeshRenderer* r : renderers) {
    auto own = r->material ? std::make_shared<Material>(*r->material) : std::make_shared<Material>("TNT");
    own->EnableKeyword(Material::EMISSION);
    r->material = own;
    _materials.push_back(std::move(own));
  }

  const float length = glm::length(direction);
  // Written as a negated comparison so that a NaN length fails it too. Normalizing a zero or
  // endless direction would give the body a NaN velocity, so the camera's forward, or +Z without a
  // camera, replaces it.
  if (!(length > 1e-6f) || !std::isfinite(length)) {
    const Camera* main = Camera::Main(engine);
    direction = main ? main->Object().Forward() : Vec3(0, 0, 1);
  }
  if (!rb)
    if (Rigidbody* body = Object().GetComponent<Rigidbody>()) rb = body->GetRefAs<Rigidbody>();
  if (Rigidbody* body = rb.Get()) body->SetVelocity(glm::normalize(direction) * LAUNCH_VELOCITY);
  // Sets glow and light at once, so the TNT does not show its template's colours until the first
  // update.
  FlashMaterial();
}

void TNTController::OnUpdate() {
  if (_exploded) return;
  _timer += GetEngine().Time().deltaTime;
  FlashMaterial();
  if (_timer >= FUSE_TIME) Explode();
}

void TNTController::FlashMaterial() {
  // The negative half of the sine is cut to 0, so each flash is followed by a dark third of a
  // second: at 1/6 s the value is 1, at 1/2 s the sine is -1 and the glow is black.
  const float s = std::clamp(std::sin(_timer * PI * FLASH_RATE), 0.0f, 1.0f);
  const Rgba c{s, s, s, 1};
  // Lit by the sky light of the cell it flies through, as the blocks around it are.
  ChunkManager* manager = _chunkManager.Get();
  const float light = manager ? SkyLight::Brightness(manager->SkyLightAt(RoundToCell(Object().Position()))) : 1.0f;
  for (const auto& m : _materials) {
    m->SetColor(Material::EMISSION_COLOR, c);
    m->SetColor(Rgba{light, light, light, 1});
  }
}

void TNTController::Explode() {
  if (_exploded) return;
  // Set before any work, so a second call or a later update cannot blast again.
  _exploded = true;
  Engine& engine = GetEngine();
  const Vec3 position = Object().Position();
  // The zero cell only serves the log and the effect here; with a non-finite position no block is
  // touched.
  const Int3 centre = IsFinite(position) ? RoundToCell(position) : Int3(0);

  // A blast that takes nothing says why in the log: a throw that "did nothing" is then told
  // apart from one that went into water, out of the world or into thin air.
  std::vector<const BlockType*> taken;
  std::string nothingBecause;
  ChunkManager* manager = _chunkManager.Get();
  if (!IsFinite(position)) {
    nothingBecause = "its position is not a number";
  } else if (!manager) {
    nothingBecause = "there is no chunk manager";
  } else {
    const std::optional<Block> at = manager->GetBlockAtPosition(centre);
    const bool inWater = at && at->type && at->type->name == "Water";
    if (inWater) {
      nothingBecause = "it went off in water";
    } else {
      std::vector<Int3> positions;
      // The lookup does two jobs: it gives a cell's resistance, or nothing where no typed block is
      // found, and it notes each type it meets once, except air and water, for the effect's
      // debris.
      ListBlastedCells(
          centre,
          [manager, &taken](Int3 p) -> std::optional<int32_t> {
            const std::optional<Block> b = manager->GetBlockAtPosition(p);
            if (!b || !b->type) return std::nullopt;
            if (b->type->name != "Air" && b->type->name != "Water" &&
                std::find(taken.begin(), taken.end(), b->type) == taken.end())
              taken.push_back(b->type);
            return b->type->blockBlastResistance;
          },
          positions);
      if (positions.empty())
        nothingBecause = manager->GetBlockAtPosition(centre) ? "no block within its reach could be broken"
                                                             : "the chunk it is in is not loaded";
      if (SceneObject* o = engine.Find(MonitorController::OBJECT_NAME))
        if (MonitorController* monitor = o->GetComponent<MonitorController>())
          monitor->OnBlocksExploded(static_cast<int32_t>(positions.size()));
      // One air block per position, since the two lists are passed as a pair and must match in
      // length.
      const std::vector<Block> air(positions.size(), Block(BlockType::GetBlockType("Air")));
      manager->ModifyAndUpdateBlocks(positions, air);
    }
  }
  if (!nothingBecause.empty())
    Log::Info("TNT at (" + std::to_string(centre.x) + ", " + std::to_string(centre.y) + ", " +
              std::to_string(centre.z) + ") removed no blocks: " + nothingBecause + ".");

  if (SceneObject* effect = engine.Instantiate(explosionEffect, Vec3(centre), Quat(1, 0, 0, 0))) {
    // Scales the effect's own volume rather than replacing it; with no sound level callback it
    // stays as it was.
    if (auto* source = effect->GetComponentInChildren<AudioSource>())
      source->volume *= soundLevel ? soundLevel() : 1.0f;
    if (auto* blast = effect->GetComponent<ExplosionEffect>()) blast->SetDebrisTypes(taken);
  }
  // Reached on every path, so a TNT that broke nothing also shows its effect and goes away.
  engine.Destroy(&Object());
}
