// The player on "Player": walks a capsule through the streamed world from the touch stick (or
// W A S D), steps up one-block ledges by itself, jumps, falls, swims, plays footsteps from the
// block underfoot, tints the view under water and reports every block it enters.
//
// The walk itself is a pure step (movement_step.h); the sounds and the under-water look are
// the player's effects (player_effects.h); aiming (block_targeting.h), building
// (block_placing.h) and the items (player_items.h) are units of their own. This component holds
// what the scene gives the player, gathers the frame's input, runs the units in their order and
// keeps the names the scene and the saves call (the methods below hand over to the units).
//
// The player object itself never turns: the view turns the camera (pitch and yaw) and the
// body (yaw), and the knee, chest and head points ride on the body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/task.h"
#include "platform/core/types.h"
#include "player/block_placing.h"
#include "player/block_targeting.h"
#include "player/movement_step.h"
#include "player/player_effects.h"
#include "player/player_items.h"
#include "ui/slot_item_type.h"
#include "ui/touch_state.h"
#include "world/block.h"
#include "world/world_state.h"

class AudioClip;
class AudioSource;
struct BlockType;
class Camera;
class CharacterController;
class ChunkManager;
class HotbarController;
class Joystick;
class Material;
class MonitorController;
class SceneObject;
class UiText;

class PlayerController : public Component {
 public:
  FrameOrder Order() const override { return FrameOrder::Player; }  // see frame_runner.h
  static constexpr const char* OBJECT_NAME = "Player";
  static constexpr const char* KNEES_NAME = "knees";
  static constexpr const char* CHEST_NAME = "chest";
  static constexpr const char* HEAD_NAME = "head";
  static constexpr float SAVE_INTERVAL = 10;           // seconds between player-file writes
  static constexpr float GRAVITY = Movement::GRAVITY;  // units per second squared
  static constexpr float FALL_OUT_HEIGHT = -200;       // below this the player is put back up
  static constexpr float RESET_HEIGHT = 100;
  static constexpr float FRONT_STEP_DISTANCE = Movement::FRONT_STEP_DISTANCE;
  static constexpr float SIDE_STEP_DISTANCE = Movement::SIDE_STEP_DISTANCE;
  static constexpr float AUTO_JUMP_FACTOR = Movement::AUTO_JUMP_FACTOR;
  static constexpr float SWIM_UP_DURATION = 0.5f;
  static constexpr float STEP_DISTANCE = 2;         // walked units between footsteps
  static constexpr uint32_t STEP_UP_RAY_MASK = 1u;  // the world's blocks only

  // Reach of every finger and view-centre aim at the world, in units.
  static constexpr float REACH = 10;
  // The highlight outline's scale at rest, and how fast it swells per second held past the
  // tap threshold (1.45 at the one-second break).
  static constexpr float HIGHLIGHT_SCALE = 1.1f;
  static constexpr float HIGHLIGHT_GROWTH = 0.7f;
  static constexpr float BREAK_HOLD = 1.0f;            // seconds of holding that break a block
  static constexpr float UNDERWATER_FADE_TIME = 0.1f;  // seconds the view takes to go under or come up
  static constexpr float PLACE_LIFT = 1.1f;            // how far placing under the feet raises the player
  static constexpr float TELEPORT_REACH = 100;
  static constexpr float SURFACE_DROP_HEIGHT = 100;
  static constexpr int SURFACE_DROP_STEPS = 100;
  static constexpr int BONE_MEAL_RADIUS = 5;

  Ref<SceneObject> highlightBlock;  // the outline on the block under the finger
  Ref<CharacterController> characterController;
  Ref<MonitorController> monitorController;
  Ref<ChunkManager> chunkManager;
  // The open world, whose random sequence the footsteps and bone meal draw from. The scene hands
  // over the one it opened; a player on its own keeps a world of its own.
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
  Ref<SceneObject> body;
  Ref<SceneObject> feet;
  Ref<SceneObject> knees, chest, head;
  Ref<AudioSource> stepAudioSource;
  std::shared_ptr<AudioClip> teleportClip, hitClip;  // the surface drop's sound; a pearl's landing
  std::shared_ptr<AudioClip> fallLandSmallClip, fallLandLargeClip, fallingClip;
  std::shared_ptr<AudioClip> jumpClip;     // a jump off the ground
  std::shared_ptr<AudioClip> refusedClip;  // a placement the player's own body is in the way of
  Ref<SceneObject> canvas;

  float baseSpeed = 10;
  float jumpPower = 3;
  float sidewaysSpeedModifier = 0.5f;
  float waterSpeedModifier = 0.5f;
  float enderPearlThrowingPower = 10;
  Template splashEffect;                     // made at the feet on entering water; its audio source makes the sound
  Template teleportEffect, growthEffect;     // at the camera after a teleport; at bone meal's target
  Template tntTemplate, enderPearlTemplate;  // the thrown items
  Rgba waterTintColor{0, 0, 1, 1};
  std::vector<std::shared_ptr<Material>> materialsToColor;
  Ref<SceneObject> camera;

  // Mouse look turns mouseSensitivity * MOUSE_DEGREES_PER_PIXEL degrees per pixel moved.
  static constexpr float MOUSE_DEGREES_PER_PIXEL = 1.0f / 600;
  float mouseSensitivity = 100;
  // The pad's right stick at full tilt turns the view this many degrees per second.
  float gamepadSensitivity = 150;
  // Pushing the mouse or the stick up looks down instead of up.
  bool invertLook = false;
  float clampAngle = 80;
  float rotY = 0, rotX = 0;
  // Desktop play turns the view with the captured mouse; touch builds leave it off.
  bool mouseLook = true;

  // The touch controls, and with them the look finger's state (Touch()); found by name at
  // start when the scene did not hand them over.
  Ref<Joystick> joystick;
  // The look finger as the touch controls keep it; a finger that is never down without them.
  const TouchState& Touch() const;
  TouchState& Touch();

  // What a tap places: the hotbar's selection, or selectedItem in a scene without a hotbar.
  Ref<HotbarController> hotbarController;
  SlotItemType selectedItem = SlotItemType::Dirt;
  // The chips of a broken block in its type's colours; the scene brings the effect.
  std::function<Template(const BlockType*)> breakEffect;

  // Hooks for what other parts of the player bring; each may be left empty.
  std::function<void()> savePlayer;       // writes the player file (every SAVE_INTERVAL)
  std::function<void()> handlePlacement;  // replaces HandlePlacement on a tap on the look area
  // An extra volume over every sound here; full while unset. The player's sound level is not
  // this: the audio layer applies it to every effect (Audio::SetSoundLevel), live, so the
  // scenes leave this hook unset (setting it to the level would count the level twice).
  std::function<float()> soundLevel;

  // The volume every sound of the player and its thrown items plays at, under the sound level
  // that the audio layer applies to every effect.
  float SoundLevel() const { return soundLevel ? soundLevel() : 1.0f; }

  void SavePlayer();
  void PlayStepAudio();
  void SetMaterialColors(Rgba color);
  void OnEnterWater();
  void OnExitWater();
  void OnCameraEnterWater();
  void OnCameraExitWater();
  // Moves the under-water look (the tint of the materials, the background and the fog) one
  // frame towards the camera's side of the surface.
  void EaseUnderwaterView(float dt);
  void ToggleUI();
  void DoMouseRotation();
  void DoGamepadRotation();
  // Turns the view by the given degrees (yaw right, pitch up), clamped, camera and body along.
  void TurnView(float yawDegrees, float pitchUpDegrees);

  // --- Thrown items and teleports (player_items.h) ---
  // Throws a TNT block from just in front of the eye along the look finger's ray.
  void LaunchTNT() { _items.LaunchTNT(); }
  // Throws a pearl from the eye along the view, a little upwards.
  void ThrowEnderPearl() { _items.ThrowEnderPearl(); }
  // Books a teleport for the next after-frame step (a later booking replaces an earlier one)
  // and plays the pearl's landing sound.
  void BeginTeleport(Vec3 position) { _items.BeginTeleport(position); }
  bool TeleportBooked() const { return _items.TeleportBooked(); }
  Vec3 BookedDestination() const { return _items.BookedDestination(); }
  // Moves the player now so that its feet land on the position.
  void Teleport(Vec3 position) { _items.Teleport(position); }
  // To the empty cell in front of the face under the view centre, at most 100 units away.
  void Teleport() { _items.Teleport(); }
  // Drops the player from height 100 onto the first block below its column.
  void PlacePlayerOnSurface(bool playAudio) { _items.PlacePlayerOnSurface(playAudio); }
  // Grows plants on the grass around the block under the view centre, or copies of the plant
  // aimed at.
  void UseBoneMeal() { _items.UseBoneMeal(); }
  // The block positions within the radius of the centre, x outermost and z innermost, each
  // ascending; empty for a negative radius.
  static std::vector<Int3> GetBlockPositionsWithinRadius(Int3 center, int radius) {
    return PlayerItems::GetBlockPositionsWithinRadius(center, radius);
  }
  // Q and B throw a pearl and use bone meal, as do the touch buttons; R and T drop and
  // teleport. None of them acts while the inventory is open or the mouse is free.
  void HandleItemKeys() { _items.HandleItemKeys(); }
  bool ItemKeysAllowed() const { return _items.ItemKeysAllowed(); }

  bool IsInWater() const { return _move.isInWater; }
  bool IsJumping() const { return _move.isJumping; }
  bool IsWaterJumping() const { return _move.isWaterJumping; }
  float Speed() const { return _move.speed; }
  // The stick as walking reads it this frame: the touch stick, or W A S D while one is held.
  Vec2 MoveInput() const;

  // Aims at the world (block_targeting.h): the view centre, or the look finger. A hit gives the
  // block hit or, with getEmptyBlock, the cell in front of the face hit; a miss gives (0, 0, 0)
  // and false.
  bool RaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const {
    return _targeting.RaycastToBlock(maxDistance, getEmptyBlock, hitBlockPosition);
  }
  bool FingerRaycastToBlock(float maxDistance, bool getEmptyBlock, Int3& hitBlockPosition) const {
    return _targeting.FingerRaycastToBlock(maxDistance, getEmptyBlock, hitBlockPosition);
  }
  std::optional<Block> GetTargetBlock(float maxDistance) const { return _targeting.GetTargetBlock(maxDistance); }
  // Moves the outline onto the block under the finger, swells it while held, breaks on a hold.
  void HighlightBlock() { _targeting.HighlightBlock(); }

  // Choosing items (player_items.h).
  SlotItemType SelectedItem() const { return _items.SelectedItem(); }
  // The hotbar's slot controls: select a slot; slot 4 also opens or closes the inventory.
  void HandleHotbarSelection(int index) { _items.HandleHotbarSelection(index); }
  void HandleInventorySelection(int index) { _items.HandleInventorySelection(index); }
  // Keys 1 to 4 choose an item slot, the wheel steps through them (wrapping round), E opens
  // and closes the inventory as its slot does (and frees the mouse for the open panel).
  void HandleHotbarKeys() { _items.HandleHotbarKeys(); }
  // Building (block_placing.h).
  void HandlePlacement() { _placing.HandlePlacement(); }
  void PlaceBlock(std::string_view blockTypeName) { _placing.PlaceBlock(blockTypeName); }
  void PlaceBlock(const BlockType* blockType) { _placing.PlaceBlock(blockType); }
  void PlaceBlock(const Block& block) { _placing.PlaceBlock(block); }
  void PlaceSameBlock() { _placing.PlaceSameBlock(); }
  void BreakBlock() { _placing.BreakBlock(); }
  void PlayBlockSound(std::string_view blockTypeName, Int3 position) const {
    _placing.PlayBlockSound(blockTypeName, position);
  }

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnLateUpdate() override;

 private:
  friend class PlayerEffects;
  class WalkQueries;

  Task WaterJump();
  bool ObstacleAlong(Vec3 (*axis)(const SceneObject&), float length) const;
  const BlockType* TypeAt(const Vec3& position) const;

  Int3 _prevPosition{0}, _currPosition{0};
  const BlockType* _prevType = nullptr;
  std::vector<Ref<UiText>> _textComponents;
  MovementState _move;
  PlayerEffects _effects{*this};
  BlockTargeting _targeting{*this};
  BlockPlacing _placing{*this};
  PlayerItems _items{*this};
  TouchState _noTouch;  // what Touch() gives without touch controls
};
