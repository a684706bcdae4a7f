#include "player/block_targeting.h"

#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "player/player_controller.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"

namespace {

// Neither aim sees the ignore-raycast layer, nor the player's own capsule and body.
constexpr uint32_t AIM_MASK = PhysicsWorld::ALL_LAYERS & ~(1u << Layers::IGNORE_RAYCAST) & ~(1u << Layers::PLAYER);
// A nudge along the ray that puts the point just inside (or just before) the face hit, so that
// rounding picks the right cell even though the hit lies exactly on a half coordinate.
constexpr float FACE_NUDGE = 0.01f;

// Cells are centred on whole coordinates. A ray along +x that hits the face at x = 4.5 gives 4.51,
// cell 5, for the block itself, and 4.49, cell 4, for the empty cell before it.
Int3 CellOfHit(const Vec3& point, const Vec3& direction, bool getEmptyBlock) {
  return RoundToCell(getEmptyBlock ? point - direction * FACE_NUDGE : point + direction * FACE_NUDGE);
}

}  // namespace

bool BlockTargeting::RaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const {
  hitBlockPosition = Int3(0);
  const SceneObject* cam = _player.camera.Get();
  if (!cam) return false;
  const Vec3 direction = glm::normalize(cam->Forward());
  const auto hit =
      _player.GetEngine().Physics().Raycast(cam->Position(), direction, PhysicsWorld::MAX_QUERY_DISTANCE, AIM_MASK);
  if (!hit || hit->distance > maxDistance) return false;
  hitBlockPosition = CellOfHit(hit->point, direction, getEmptyBlock);
  return true;
}

bool BlockTargeting::FingerRaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const {
  hitBlockPosition = Int3(0);
  const SceneObject* cam = _player.camera.Get();
  const Camera* lens = cam ? cam->GetComponent<Camera>() : nullptr;
  const Joystick* stick = _player.joystick.Get();
  if (!lens || !stick) return false;
  const Ray ray = lens->ScreenPointToRay(stick->LookFingerRayPixel(), stick->ScreenSize());
  const auto hit = _player.GetEngine().Physics().Raycast(ray.origin, ray.direction, maxDistance, AIM_MASK);
  if (!hit || hit->distance > maxDistance) return false;
  hitBlockPosition = CellOfHit(hit->point, ray.direction, getEmptyBlock);
  return true;
}

std::optional<Block> BlockTargeting::GetTargetBlock(float maxDistance) const {
  Int3 position;
  ChunkManager* manager = _player.chunkManager.Get();
  if (!manager || !RaycastToBlock(maxDistance, false, position)) return std::nullopt;
  return manager->GetBlockAtPosition(position);
}

void BlockTargeting::HighlightBlock() {
  SceneObject* outline = _player.highlightBlock.Get();
  auto setScale = [outline](float s) {
    if (outline) outline->SetLocalScale(Vec3(s));
  };
  TouchState& touch = _player.Touch();
  if (!touch.lookFingerDown) {
    setScale(PlayerController::HIGHLIGHT_SCALE);
    // With a crosshair the block in reach at the centre is always marked, and nothing is when
    // none is (or the panel covers the view); a touch screen keeps the last target marked.
    const Joystick* stick = _player.joystick.Get();
    if (!stick || !stick->crosshairAim || !outline) return;
    const HotbarController* hotbar = _player.hotbarController.Get();
    Int3 position;
    ChunkManager* manager = _player.chunkManager.Get();
    const bool aimed =
        !(hotbar && hotbar->inventoryOpen) && manager && RaycastToBlock(PlayerController::REACH, false, position);
    const std::optional<Block> block = aimed ? manager->GetBlockAtPosition(position) : std::nullopt;
    const bool shown = block && block->type;
    outline->SetActive(shown);
    if (shown) outline->SetPosition(Vec3(position));
    return;
  }
  Int3 position;
  if (!FingerRaycastToBlock(PlayerController::REACH, false, position)) {
    if (outline) outline->SetActive(false);
    setScale(PlayerController::HIGHLIGHT_SCALE);
    return;
  }
  ChunkManager* manager = _player.chunkManager.Get();
  const std::optional<Block> block = manager ? manager->GetBlockAtPosition(position) : std::nullopt;
  if (!block || !block->type) return;

  if (outline) {
    outline->SetActive(true);
    outline->SetPosition(Vec3(position));
  }
  const float held = touch.holdCup;
  if (held > Joystick::HOLD_THRESHOLD)
    setScale(PlayerController::HIGHLIGHT_SCALE +
             (held - Joystick::HOLD_THRESHOLD) * PlayerController::HIGHLIGHT_GROWTH);
  if (held > PlayerController::BREAK_HOLD && !touch.holdCanceled) {
    _player.BreakBlock();
    touch.holdCommitted = true;
    touch.holdCup = 0;  // holding on breaks the next block a second later
    setScale(PlayerController::HIGHLIGHT_SCALE);
  }
  if (touch.holdCanceled) setScale(PlayerController::HIGHLIGHT_SCALE);
}
