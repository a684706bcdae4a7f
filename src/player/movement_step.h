// The player's walk as one pure step: the walking state, this frame's input and a question to
// the world go in; the new state, what happened (landed, jumped, ...) and the motion for the
// character controller come out. Nothing here touches the scene: the player controller asks
// the capsule, the keys and the rays, calls the step, moves the capsule and plays the sounds.
#pragma once

#include <optional>

#include "platform/core/types.h"

namespace Movement {
constexpr float GRAVITY = 30;  // units per second squared
constexpr float FRONT_STEP_DISTANCE = 1.2f;
constexpr float SIDE_STEP_DISTANCE = 0.8f;
constexpr float AUTO_JUMP_FACTOR = 0.85f;
constexpr float STICK_DEAD_ZONE = 0.01f;
// A jump into water lifts this much at once, and this much more every frame of the swim-up.
constexpr float WATER_JUMP_LIFT = 4;
constexpr float SWIM_UP_LIFT = 2;
}  // namespace Movement

// What the walk carries from one frame to the next.
struct MovementState {
  bool isJumping = false;       // in the air, by a jump or off an edge
  bool isWaterJumping = false;  // swimming up (the swim-up lasts a while after the jump)
  float jumpTimer = 0;          // seconds in the air so far
  float jumpYVelocity = 0;      // vertical speed from jumping and falling, units per second
  float terminalVelocity = 30;
  bool isInWater = false;
  bool prevIsGrounded = true;       // whether the capsule stood on something in the last frame
  float movementSincePrevStep = 0;  // units walked since the last footstep
  float speed = 0;                  // walking speed, less in water
};

// The one question the walk asks the world: is there a ledge to step up onto in that
// direction (something at the knees within `length`, nothing at the chest or the head)?
enum class WalkDirection { Forward, Back, Left, Right };
class MovementWorld {
 public:
  virtual ~MovementWorld() = default;
  virtual bool LedgeAlong(WalkDirection direction, float length) const = 0;

 protected:
  MovementWorld() = default;
  MovementWorld(const MovementWorld&) = default;
  MovementWorld& operator=(const MovementWorld&) = default;
};

// This frame's input.
struct MovementInput {
  float dt = 0;
  bool grounded = false;     // the capsule stands on something
  Vec2 stick{0};             // walking: y forward, x to the LEFT, each -1..1
  bool jumpPressed = false;  // a jump was asked for (a tap, Space or the pad's A)
  // The player object's axes (it never turns), and the view's rotation, which turns the walk
  // (none: the walk follows the object's axes).
  Vec3 forward{0, 0, 1}, right{1, 0, 0};
  std::optional<Quat> view;
};

// The tuning the scene gives the player.
struct MovementTuning {
  float jumpPower = 3;
  float sidewaysSpeedModifier = 0.5f;
  float waterSpeedModifier = 0.5f;
};

// What happened in the step, in the order it happened, for the sounds.
struct MovementEvents {
  bool landed = false;            // touched ground after being in the air
  float landingSpeed = 0;         // the vertical speed it landed with (negative: falling)
  bool airborne = false;          // still in the air once landing was checked (before any jump)
  float airTime = 0;              // the jump timer then
  bool jumped = false;            // left the ground by a jump
  bool autoJumped = false;        // that jump was the automatic step-up onto a ledge
  bool waterJumpStarted = false;  // a swim-up began (it lasts SWIM_UP_DURATION)
};

struct MovementStep {
  MovementState state;
  MovementEvents events;
  Vec3 motion{0};  // what the character controller moves by this frame (already times dt)
};

MovementStep StepMovement(const MovementState& state, const MovementInput& input, const MovementTuning& tuning,
                          const MovementWorld& world);
