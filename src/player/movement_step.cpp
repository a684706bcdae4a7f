/*
 * Turns one frame's state and input into a new state, event flags and a displacement, working on a
 * copy so the caller's state stays untouched. Landing is settled before jumping, so a single step
 * can land and jump again. The walk and the vertical speed are worked out apart and join near the
 * end, where dt turns velocity into motion.
 */
#include "player/movement_step.h"

#include <algorithm>
#include <cmath>

using namespace Movement;

MovementStep StepMovement(const MovementState& state, const MovementInput& input, const MovementTuning& tuning,
                          const MovementWorld& world) {
  MovementStep out{state, {}, Vec3(0)};
  MovementState& s = out.state;
  MovementEvents& ev = out.events;
  const float dt = input.dt;
  const bool grounded = input.grounded;

  if (grounded != s.prevIsGrounded) {
    s.prevIsGrounded = grounded;
    if (!grounded) {
      s.jumpTimer = 0;
      s.isJumping = true;  // walking off an edge counts as a jump
    }
  }

  // Halved once per step, so sinking settles: at dt 1/60 the speed nears -1, where the halving to
  // -0.5 and gravity's 0.5 balance.
  if (s.isInWater) s.jumpYVelocity *= 0.5f;
  if (s.isJumping) s.jumpTimer += dt;
  if (grounded) {
    if (s.isJumping) {
      s.isJumping = false;
      ev.landed = true;
      // Read before the reset below, which would make every landing speed 0.
      ev.landingSpeed = s.jumpYVelocity;
    }
    s.jumpYVelocity = 0;
  }
  if (s.isInWater) s.jumpTimer = 0;
  ev.airborne = s.isJumping;
  ev.airTime = s.jumpTimer;

  // The stick's x counts to the left.
  const Vec2 in = input.stick;
  const Vec3 F = input.forward, R = input.right;
  Vec3 move(0);
  if (in.y > STICK_DEAD_ZONE)
    move += F * s.speed * std::abs(in.y);
  else if (in.y < -STICK_DEAD_ZONE)
    move += -F * s.speed * std::abs(in.y);
  if (in.x > STICK_DEAD_ZONE)
    move += -R * s.speed * tuning.sidewaysSpeedModifier * std::abs(in.x);
  else if (in.x < -STICK_DEAD_ZONE)
    move += R * s.speed * tuning.sidewaysSpeedModifier * std::abs(in.x);

  bool ledge = false;
  if (in.y > 0)
    ledge = world.LedgeAlong(WalkDirection::Forward, FRONT_STEP_DISTANCE);
  else if (in.y < 0)
    ledge = world.LedgeAlong(WalkDirection::Back, FRONT_STEP_DISTANCE);
  if (!ledge) {
    if (in.x > 0)
      ledge = world.LedgeAlong(WalkDirection::Left, SIDE_STEP_DISTANCE);
    else if (in.x < 0)
      ledge = world.LedgeAlong(WalkDirection::Right, SIDE_STEP_DISTANCE);
  }
  const bool autoJump = !s.isJumping && ledge;
  const bool jumpWanted = autoJump || input.jumpPressed;
  if (jumpWanted && !s.isInWater && grounded) {
    s.isJumping = true;
    s.jumpTimer = 0;
    s.jumpYVelocity = autoJump ? tuning.jumpPower * AUTO_JUMP_FACTOR : tuning.jumpPower;
    ev.jumped = true;
    ev.autoJumped = autoJump;
  }

  // The view turns the walk, which stays level at the speed it had.
  if (input.view) move = *input.view * move;
  // Pitch tilts the walk, so its length is kept and given back after flattening: speed 10 at 60
  // degrees leaves 5 level, and 5 / 5 * 10 is 10 again. A walk turned straight up or down has no
  // level direction and becomes zero instead of dividing by zero.
  const float m = glm::length(move);
  move.y = 0;
  const float flat = glm::length(move);
  move = flat < 0.00001f ? Vec3(0) : move / flat * m;
  s.movementSincePrevStep += m * dt;

  s.jumpYVelocity = std::max(s.jumpYVelocity - GRAVITY * dt, -s.terminalVelocity);
  Vec3 vertical(0, s.jumpYVelocity, 0);
  if (s.isInWater) vertical *= tuning.waterSpeedModifier;
  move += vertical;

  // The flag limits the big lift to the first step; nothing here clears it, so the caller must
  // before another swim-up can start.
  if (jumpWanted && s.isInWater && !s.isWaterJumping) {
    move.y += WATER_JUMP_LIFT + GRAVITY * dt;
    s.isWaterJumping = true;
    ev.waterJumpStarted = true;
  } else if (!s.isJumping && !grounded) {
    move.y -= GRAVITY * dt;
  }
  if (s.isWaterJumping) move.y += SWIM_UP_LIFT + GRAVITY * dt;

  out.motion = move * dt;
  return out;
}
