// The player's thrown items and teleports: TNT, the ender pearl, the teleport to the aimed
// cell, the drop onto the ground, and bone meal.
#include "player/player_items.h"

#include <cmath>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "player/ender_pearl_controller.h"
#include "player/player_controller.h"
#include "player/tnt_controller.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "world/block_type.h"
#include "world/world_chunk.h"

namespace {

const Quat NO_ROTATION(1, 0, 0, 0);

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The camera's forward axis, or +z when the camera has none to give.
Vec3 ForwardOf(const SceneObject& view) {
  const Vec3 f = view.Forward();
  const float length = glm::length(f);
  return length > 1e-6f && std::isfinite(length) ? f / length : Vec3(0, 0, 1);
}

void SetEffectVolume(SceneObject* effect, float level) {
  if (!effect) return;
  if (auto* source = effect->GetComponentInChildren<AudioSource>()) source->volume = level;
}

}  // namespace

// ---------------------------------------------------------------- choosing items

SlotItemType PlayerItems::SelectedItem() const {
  if (const HotbarController* hotbar = _player.hotbarController.Get()) return hotbar->SeletedItem().Type;
  return _player.selectedItem;
}

void PlayerItems::HandleHotbarSelection(int index) {
  HotbarController* hotbar = _player.hotbarController.Get();
  if (!hotbar) return;
  hotbar->SelectItem(index);
  if (index != HotbarController::INVENTORY_SLOT) return;
  if (hotbar->inventoryOpen)
    hotbar->CloseInventory();
  else
    hotbar->OpenInventory();
}

void PlayerItems::HandleInventorySelection(int index) {
  if (HotbarController* hotbar = _player.hotbarController.Get()) hotbar->InventorySelectItem(index);
}

void PlayerItems::HandleHotbarKeys() {
  HotbarController* hotbar = _player.hotbarController.Get();
  if (!hotbar) return;
  InputService& input = _player.GetEngine().Input();
  // Esc is the pause key: it opens the panel on its settings page, and with the panel open it closes the
  // confirmation dialog first, then the panel. E opens and closes the panel as its slot does.
  // On a pad Start pauses as Esc does, Y is E, and B backs out of the open panel.
  const bool escape = input.GetKeyDown("Escape") || input.GetGamepadButtonDown(GamepadButton::Start) ||
                      (hotbar->inventoryOpen && input.GetGamepadButtonDown(GamepadButton::B));
  if (escape && hotbar->inventoryOpen && hotbar->ConfirmationShown()) {
    hotbar->CancelDeletion();
    return;
  }
  if (escape || input.GetKeyDown("E") || input.GetGamepadButtonDown(GamepadButton::Y)) {
    // Esc and Start pause (the settings page, Resume first); E, Y and the slot open the items.
    if (escape && !hotbar->inventoryOpen) {
      hotbar->SelectItem(HotbarController::INVENTORY_SLOT);  // as its tap does: the item slot stays chosen
      hotbar->OpenPause();
    } else {
      HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    }
    // The open panel is worked with the pointer, so the mouse comes free; closed from the
    // keyboard, the view takes the mouse again (closed from the pad, the mouse stays free).
    const bool fromKeys = input.GetKeyDown("Escape") || input.GetKeyDown("E");
    if (fromKeys || hotbar->inventoryOpen) input.SetPointerCaptured(!hotbar->inventoryOpen);
    return;
  }
  if (hotbar->inventoryOpen) return;
  static constexpr const char* KEYS[HotbarController::ITEM_SLOTS] = {"1", "2", "3", "4"};
  for (int i = 0; i < HotbarController::ITEM_SLOTS; ++i)
    if (input.GetKeyDown(KEYS[i])) {
      HandleHotbarSelection(i);
      return;
    }
  const float wheel = input.GetAxis("Mouse ScrollWheel");
  // Wheel down (negative) moves right along the bar, as in most games; so do the bumpers.
  const int step = input.GetGamepadButtonDown(GamepadButton::RightShoulder)  ? 1
                   : input.GetGamepadButtonDown(GamepadButton::LeftShoulder) ? -1
                   : wheel < 0                                               ? 1
                   : wheel > 0                                               ? -1
                                                                             : 0;
  if (step == 0) return;
  const int n = HotbarController::ITEM_SLOTS;
  const int current = std::clamp(hotbar->SelectedIndex(), 0, n - 1);
  HandleHotbarSelection(((current + step) % n + n) % n);
}

// ---------------------------------------------------------------- TNT

void PlayerItems::LaunchTNT() {
  SceneObject* cam = _player.camera.Get();
  if (!cam || !_player.tntTemplate) return;
  Engine& engine = _player.GetEngine();
  const Vec3 forward = ForwardOf(*cam);
  SceneObject* tnt = engine.Instantiate(_player.tntTemplate, cam->Position() + forward, NO_ROTATION);
  if (!tnt) return;
  const float level = _player.SoundLevel();
  if (auto* source = tnt->GetComponentInChildren<AudioSource>()) source->volume *= level;

  // Along the look finger's ray: the tap's point on a touch screen, the crosshair with a mouse.
  Vec3 direction(0);
  const Camera* lens = cam->GetComponent<Camera>();
  if (const Joystick* stick = _player.joystick.Get(); lens && stick)
    direction = lens->ScreenPointToRay(stick->LookFingerRayPixel(), stick->ScreenSize()).direction;
  if (!IsFinite(direction) || !(glm::length(direction) > 1e-6f)) direction = forward;

  TNTController* controller = tnt->GetComponent<TNTController>();
  if (!controller) return;
  const Ref<PlayerController> self = _player.GetRefAs<PlayerController>();
  controller->soundLevel = [self] {
    const PlayerController* p = self.Get();
    return p ? p->SoundLevel() : 1.0f;
  };
  controller->Launch(direction);
}

// ---------------------------------------------------------------- pearl and teleports

void PlayerItems::ThrowEnderPearl() {
  SceneObject* cam = _player.camera.Get();
  if (!cam || !_player.enderPearlTemplate) return;
  SceneObject* pearl = _player.GetEngine().Instantiate(_player.enderPearlTemplate, cam->Position(), NO_ROTATION);
  if (!pearl) return;
  const Vec3 f = ForwardOf(*cam);
  const Vec3 up(0, 1, 0);
  // A tenth of the way from the view to straight up, not normalised again.
  const Vec3 velocity = (f + (up - f) * 0.1f) * _player.enderPearlThrowingPower;
  if (EnderPearlController* controller = pearl->GetComponent<EnderPearlController>())
    controller->Initialize(velocity, &_player);
}

void PlayerItems::BeginTeleport(Vec3 position) {
  if (!IsFinite(position)) return;
  _shouldTeleport = true;
  _teleportDestination = position;
  if (_player.hitClip)
    _player.GetEngine().Audio().PlayClipAtPoint(_player.hitClip, _player.Object().Position(), _player.SoundLevel());
}

void PlayerItems::TeleportIfBooked() {
  if (!_shouldTeleport) return;
  Teleport(_teleportDestination);
  _shouldTeleport = false;
  _teleportDestination = Vec3(0);
}

void PlayerItems::Teleport(Vec3 position) {
  if (!IsFinite(position)) return;
  // The capsule would sweep from the old place to the new one; the after-frame step turns it
  // back on once the player stands there.
  if (CharacterController* controller = _player.characterController.Get()) controller->SetEnabled(false);
  SceneObject& self = _player.Object();
  const Vec3 feetOffset = self.Position() - (_player.feet ? _player.feet->Position() : self.Position());
  self.SetPosition(position + feetOffset);
  if (SceneObject* cam = _player.camera.Get(); cam && _player.teleportEffect)
    SetEffectVolume(_player.GetEngine().Instantiate(_player.teleportEffect, cam->Position(), NO_ROTATION),
                    _player.SoundLevel());
}

void PlayerItems::Teleport() {
  Int3 cell;
  if (!_player.RaycastToBlock(PlayerController::TELEPORT_REACH, true, cell)) {
    Log::Info("No block to teleport to :(");
    return;
  }
  Teleport(Vec3(cell));
}

void PlayerItems::PlacePlayerOnSurface(bool playAudio) {
  SceneObject& self = _player.Object();
  const Vec3 start = self.Position();
  self.SetPosition(Vec3(start.x, PlayerController::SURFACE_DROP_HEIGHT, start.z));
  ChunkManager* manager = _player.chunkManager.Get();
  // A cell whose chunk is not in memory is judged by the terrain generator, so a drop under
  // unloaded chunks (from a cave, say) still stops on the real ground. The generator's own
  // draws must not move the game's random sequence. Its plants are left out: each time a chunk
  // is made they are drawn afresh from the running sequence, so they say nothing about the
  // plants the chunk will have, and they are not ground.
  auto typedBlockAt = [manager](Int3 p) {
    if (!manager) return false;
    if (manager->GetNearestChunk(p)) {
      const std::optional<Block> b = manager->GetBlockAtPosition(p);
      return b && b->type;
    }
    WorldState& terrainWorld = *manager->world;
    const Random::State saved = terrainWorld.random.GetState();
    const BlockType* generated = WorldChunk::GetBlockType(terrainWorld, p.x, p.y, p.z, manager->seed);
    terrainWorld.random.SetState(saved);
    return generated != nullptr && !generated->isPlant;
  };
  bool found = false;
  for (int i = 0; i < PlayerController::SURFACE_DROP_STEPS; ++i) {
    const Vec3 f = _player.feet ? _player.feet->Position() : self.Position();
    if (typedBlockAt(RoundToCell(f))) {
      found = true;
      break;
    }
    self.SetPosition(self.Position() - Vec3(0, 1, 0));
  }
  if (!found) Log::Warning("Ground too far from player.");
  self.SetPosition(self.Position() + Vec3(0, 1, 0));
  if (playAudio && _player.teleportClip)
    _player.GetEngine().Audio().PlayClipAtPoint(_player.teleportClip, self.Position(), _player.SoundLevel());
}

// ---------------------------------------------------------------- bone meal

std::vector<Int3> PlayerItems::GetBlockPositionsWithinRadius(Int3 center, int radius) {
  std::vector<Int3> positions;
  for (int i = -radius; i <= radius; ++i)
    for (int j = -radius; j <= radius; ++j)
      for (int k = -radius; k <= radius; ++k)
        if (std::sqrt(static_cast<float>(i * i + j * j + k * k)) <= static_cast<float>(radius))
          positions.push_back(center + Int3(i, j, k));
  return positions;
}

void PlayerItems::UseBoneMeal() {
  ChunkManager* manager = _player.chunkManager.Get();
  Int3 target;
  if (!manager || !_player.RaycastToBlock(PlayerController::REACH, false, target)) return;
  const std::optional<Block> aimed = manager->GetBlockAtPosition(target);
  if (!aimed || !aimed->type) return;
  const bool onGrass = aimed->type->name == "Grass";
  const bool onPlant = aimed->type->isPlant;
  if (!onGrass && !onPlant) return;
  const std::vector<const BlockType*> choices =
      onGrass ? BlockType::GetPlantBlockTypes() : std::vector<const BlockType*>{aimed->type};
  if (choices.empty()) return;  // nothing to grow: no draw, no edit

  auto isGrass = [](const std::optional<Block>& b) { return b && b->type && b->type->name == "Grass"; };
  std::vector<Int3> positions;
  std::vector<Block> blocks;
  for (const Int3& p : GetBlockPositionsWithinRadius(target, PlayerController::BONE_MEAL_RADIUS)) {
    if (const std::optional<Block> here = manager->GetBlockAtPosition(p); here && here->type) continue;
    if (!isGrass(manager->GetBlockAtPosition(p + Int3(0, -1, 0)))) continue;
    if (_player.world->random.Value() <= 0.5f) continue;
    const int32_t i = _player.world->random.RangeInt(0, static_cast<int32_t>(choices.size()));
    positions.push_back(p);
    blocks.emplace_back(choices[static_cast<size_t>(i)]);
  }
  manager->ModifyAndUpdateBlocks(positions, blocks);
  if (!positions.empty() && _player.growthEffect)
    SetEffectVolume(_player.GetEngine().Instantiate(_player.growthEffect, Vec3(target), NO_ROTATION),
                    _player.SoundLevel());
}

// ---------------------------------------------------------------- controls

bool PlayerItems::ItemKeysAllowed() const {
  const HotbarController* hotbar = _player.hotbarController.Get();
  if (hotbar && hotbar->inventoryOpen) return false;
  return _player.GetEngine().Input().PointerCaptured();
}

void PlayerItems::HandleItemKeys() {
  const HotbarController* hotbar = _player.hotbarController.Get();
  const bool panelOpen = hotbar && hotbar->inventoryOpen;
  Joystick* stick = _player.joystick.Get();
  const bool pearlButton = stick && stick->pearlTapped;
  const bool boneMealButton = stick && stick->boneMealTapped;
  const InputService& input = _player.GetEngine().Input();
  const bool keys = ItemKeysAllowed();
  // A pad's X and B work without the captured mouse, but not on a press that closed the panel.
  const bool pad = !panelOpen && !_panelOpenBeforeKeys;
  if (!panelOpen &&
      (pearlButton || (keys && input.GetKeyDown("Q")) || (pad && input.GetGamepadButtonDown(GamepadButton::X))))
    ThrowEnderPearl();
  if (!panelOpen &&
      (boneMealButton || (keys && input.GetKeyDown("B")) || (pad && input.GetGamepadButtonDown(GamepadButton::B))))
    UseBoneMeal();
}
