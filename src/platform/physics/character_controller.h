// A capsule that moves by a displacement and slides along what it meets: the player's body.
// It stands along +y, centred on its object's position plus `center`.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/types.h"

enum CollisionFlags : uint8_t {
  COLLIDED_NONE = 0,
  COLLIDED_SIDES = 1,
  COLLIDED_ABOVE = 2,
  COLLIDED_BELOW = 4,
};

class CharacterController : public Component {
 public:
  float height = 1.8f;
  float radius = 0.3f;
  Vec3 center{0};               // capsule centre relative to the object's position
  float skinWidth = 0.02f;      // kept between the capsule and what it touches
  float slopeLimit = 45.0f;     // steeper surfaces count as walls
  uint32_t collisionMask = 1u;  // layers that stop the capsule (the world's blocks)

  // Moves by the displacement, sliding along surfaces; does nothing while disabled.
  // Returns which sides touched something during the move.
  uint8_t Move(const Vec3& displacement);
  // The last move was stopped from below.
  bool IsGrounded() const { return (_flags & COLLIDED_BELOW) != 0; }
  // Velocity of the last move (displacement over frame time).
  Vec3 Velocity() const { return _velocity; }

 private:
  uint8_t _flags = COLLIDED_NONE;
  Vec3 _velocity{0};
};
