// The walk as a pure step, on a table of frames: the state before, the frame's input and what
// the world answers about ledges go in; the state, the events and the capsule's motion come out.
// The scene tests (test_player_movement.cpp) walk the same rules through the real capsule.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "player/movement_step.h"
#include "support/expect_vec.h"

namespace {

// The expected numbers in the tables all build on this step. A walk at speed 10 covers 10 * 0.05 =
// 0.5 a frame, and a fall of -1.5 moves the capsule by -1.5 * 0.05 = -0.075. Changing it means
// working out every motion, velocity and air time again.
constexpr float DT = 0.05f;  // gravity takes 1.5 of vertical speed per frame
// The stick's y is forward and its x counts left, the opposite sign to the world's x: with an
// unturned view FORWARD moves towards +z, while LEFT, at stick x +1, moves towards -x.
const Vec2 FORWARD(0, 1), BACK(0, -1), LEFT(1, 0), RIGHT(-1, 0), STILL(0, 0);

// Ledges in the listed directions; every question is recorded.
class Ledges final : public MovementWorld {
 public:
  // With no argument there is no ledge anywhere, which is how the view and footstep tests use it.
  explicit Ledges(std::set<WalkDirection> at = {}) : _at(std::move(at)) {}
  bool LedgeAlong(WalkDirection direction, float length) const override {
    // Direction and length are pushed together, so asked[i] and lengths[i] always describe the
    // same question. The ledge test relies on that pairing.
    asked.push_back(direction);
    lengths.push_back(length);
    return _at.count(direction) > 0;
  }
  // Mutable because LedgeAlong is const in the interface, yet has to write down each question,
  // even on a const Ledges.
  mutable std::vector<WalkDirection> asked;
  mutable std::vector<float> lengths;

 private:
  std::set<WalkDirection> _at;
};

// Everything but the speed keeps its default, and the tables count on those defaults meaning a
// player who already stood on the ground: a grounded frame from here must report no landing.
MovementState OnGround(float speed = 10) {
  MovementState s;
  s.speed = speed;
  return s;
}
// In the air because of a jump: both flags are set, since isJumping alone tells this apart from
// the row where gravity pulls twice. The timer is the air time so far, so the default 0.2 is
// reported as 0.2 + 0.05 = 0.25 after one airborne frame.
MovementState InAir(float yVelocity, float timer = 0.2f) {
  MovementState s = OnGround();
  s.isJumping = true;
  s.prevIsGrounded = false;
  s.jumpYVelocity = yVelocity;
  s.jumpTimer = timer;
  return s;
}
// Takes a copy and replaces its speed, whatever it was. The 5 is already the swimming speed: the
// forward row expects 5 * 0.05 = 0.25, not halved again by the water factor.
MovementState Swimming(MovementState s) {
  s.isInWater = true;
  s.speed = 5;
  return s;
}

MovementInput Frame(bool grounded, Vec2 stick = STILL, bool jump = false) {
  MovementInput in;
  in.dt = DT;
  in.grounded = grounded;
  in.stick = stick;
  in.jumpPressed = jump;
  return in;
}

// The sideways factor turns 10 * 0.05 = 0.5 into 0.25 for a sideways frame. A jump starts at 10
// and loses 1.5 to gravity in the same frame, which leaves 8.5 and a lift of 0.425.
const MovementTuning TUNING{10, 0.5f, 0.5f};  // jump power, sideways and water speed factors

}  // namespace

TEST(MovementStepTest, WalkJumpFallSwimAndStepUpOnATableOfFrames) {
  struct Case {
    const char* label;
    MovementState before;
    MovementInput input;
    std::set<WalkDirection> ledges;
    Vec3 motion;  // what the capsule is moved by
    bool jumping, waterJumping;
    // The vertical velocity left in the state after the step, gravity and the terminal limit
    // included: -29.5 - 1.5 would be -31, so that row expects -30.
    float yVelocity;
    MovementEvents events;  // landed, landingSpeed, airborne, airTime, jumped, autoJumped, waterJumpStarted
  };
  const Case cases[] = {
      {"standing still only presses down", OnGround(), Frame(true), {}, {0, -0.075f, 0}, false, false, -1.5f, {}},
      {"walks forward at full speed",
       OnGround(),
       Frame(true, FORWARD),
       {},
       {0, -0.075f, 0.5f},
       false,
       false,
       -1.5f,
       {}},
      {"walks back at full speed", OnGround(), Frame(true, BACK), {}, {0, -0.075f, -0.5f}, false, false, -1.5f, {}},
      {"sideways at half speed, the stick's x counting left",
       OnGround(),
       Frame(true, LEFT),
       {},
       {-0.25f, -0.075f, 0},
       false,
       false,
       -1.5f,
       {}},
      {"jumps off the ground",
       OnGround(),
       Frame(true, STILL, true),
       {},
       {0, 0.425f, 0},
       true,
       false,
       8.5f,
       {false, 0, false, 0, true, false, false}},
      {"steps up onto a ledge ahead by itself, lower than a jump",
       OnGround(),
       Frame(true, FORWARD),
       {WalkDirection::Forward},
       {0, 0.35f, 0.5f},
       true,
       false,
       7.0f,
       {false, 0, false, 0, true, true, false}},
      {"no step-up while already in the air",
       InAir(2, 0.1f),
       Frame(false, FORWARD),
       {WalkDirection::Forward},
       {0, 0.025f, 0.5f},
       true,
       false,
       0.5f,
       {false, 0, true, 0.15f, false, false, false}},
      {"a jump asked for in the air does nothing",
       InAir(2, 0.1f),
       Frame(false, STILL, true),
       {},
       {0, 0.025f, 0},
       true,
       false,
       0.5f,
       {false, 0, true, 0.15f, false, false, false}},
      {"walking off an edge counts as a jump",
       OnGround(),
       Frame(false),
       {},
       {0, -0.075f, 0},
       true,
       false,
       -1.5f,
       {false, 0, true, DT, false, false, false}},
      {"falls no faster than the terminal speed",
       InAir(-29.5f),
       Frame(false),
       {},
       {0, -1.5f, 0},
       true,
       false,
       -30,
       {false, 0, true, 0.25f, false, false, false}},
      {"lands, and says how fast",
       InAir(-20),
       Frame(true),
       {},
       {0, -0.075f, 0},
       false,
       false,
       -1.5f,
       {true, -20, false, 0.25f, false, false, false}},
      {"lands and jumps again in one frame",
       InAir(-20),
       Frame(true, STILL, true),
       {},
       {0, 0.425f, 0},
       true,
       false,
       8.5f,
       {true, -20, false, 0.25f, true, false, false}},
      {"in the air without a jump, gravity pulls twice",
       [] {
         // Neither grounded on the last frame nor jumping. The stored velocity still ends at -1.5,
         // but the capsule moves by -0.15, twice the usual -0.075.
         MovementState s = OnGround();
         s.prevIsGrounded = false;
         return s;
       }(),
       Frame(false),
       {},
       {0, -0.15f, 0},
       false,
       false,
       -1.5f,
       {}},
      {"swims at the water's speed and sinks slowly",
       Swimming(InAir(-4)),
       Frame(false, FORWARD),
       {},
       {0, -0.0875f, 0.25f},
       true,
       false,
       -3.5f,
       {false, 0, true, 0, false, false, false}},
      {"a jump in water swims up instead",
       Swimming(OnGround()),
       Frame(true, STILL, true),
       {},
       {0, 0.4125f, 0},
       false,
       true,
       -1.5f,
       {false, 0, false, 0, false, false, true}},
      {"the swim-up lifts every frame it lasts",
       [] {
         // The swim-up is already under way, so holding jump must keep lifting without a second
         // waterJumpStarted event.
         MovementState s = Swimming(InAir(0));
         s.isWaterJumping = true;
         return s;
       }(),
       Frame(false, STILL, true),
       {},
       {0, 0.1375f, 0},
       true,
       true,
       -1.5f,
       {false, 0, true, 0, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ledges world(c.ledges);
    const MovementStep step = StepMovement(c.before, c.input, TUNING, world);
    ExpectVecNear(step.motion, c.motion, 1e-5f);
    EXPECT_EQ(step.state.isJumping, c.jumping);
    EXPECT_EQ(step.state.isWaterJumping, c.waterJumping);
    EXPECT_NEAR(step.state.jumpYVelocity, c.yVelocity, 1e-5f);
    // The step has to hand this frame's grounded flag on, because the next frame detects landing
    // by comparing against it.
    EXPECT_EQ(step.state.prevIsGrounded, c.input.grounded);
    EXPECT_EQ(step.events.landed, c.events.landed);
    EXPECT_NEAR(step.events.landingSpeed, c.events.landingSpeed, 1e-5f);
    EXPECT_EQ(step.events.airborne, c.events.airborne);
    // Air time is compared only on airborne frames; in the other rows the listed value is not
    // looked at.
    if (c.events.airborne) {
      EXPECT_NEAR(step.events.airTime, c.events.airTime, 1e-5f);
    }
    EXPECT_EQ(step.events.jumped, c.events.jumped);
    EXPECT_EQ(step.events.autoJumped, c.events.autoJumped);
    EXPECT_EQ(step.events.waterJumpStarted, c.events.waterJumpStarted);
    EXPECT_EQ(step.state.isInWater, c.before.isInWater) << "water is the scene's to tell";
    // Swimming rows start with speed 5 and must end with it: the step reads the speed but leaves
    // choosing it to the caller.
    EXPECT_EQ(step.state.speed, c.before.speed);
  }
}

TEST(MovementStepTest, AsksForLedgesOnlyTheWayItWalksFrontFirst) {
  struct Case {
    const char* label;
    Vec2 stick;
    std::set<WalkDirection> ledges;
    // Compared as a whole, so the order of the questions counts as well as which ones were asked.
    std::vector<WalkDirection> asked;
  };
  using enum WalkDirection;
  const Case cases[] = {
      {"standing asks nothing", STILL, {}, {}},
      {"forward", FORWARD, {}, {Forward}},
      {"back", BACK, {}, {Back}},
      {"left", LEFT, {}, {Left}},
      {"right", RIGHT, {}, {Right}},
      {"forward and left, no ledge ahead: the side is asked too", Vec2(0.5f, 1), {}, {Forward, Left}},
      {"a ledge ahead settles it", Vec2(0.5f, 1), {Forward}, {Forward}},
      // A small tilt inside the dead zone moves nothing but still looks for ledges.
      {"a tilt inside the dead zone", Vec2(0, 0.005f), {}, {Forward}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A named object rather than a temporary, because its record is read after the step has
    // returned.
    const Ledges world(c.ledges);
    StepMovement(OnGround(), Frame(true, c.stick), TUNING, world);
    EXPECT_EQ(world.asked, c.asked);
    for (size_t i = 0; i < world.asked.size(); ++i) {
      const bool front = world.asked[i] == Forward || world.asked[i] == Back;
      // Forward and back probe with the front distance, left and right with the side distance.
      EXPECT_EQ(world.lengths[i], front ? Movement::FRONT_STEP_DISTANCE : Movement::SIDE_STEP_DISTANCE);
    }
  }
}

// Turns the same forward stick through several views. At 60 degrees down, the level part of the
// view's forward is only cos 60 = 0.5 long, so the full 0.5 of motion shows that it is stretched
// back to unit length and not merely flattened, which would give 0.25.
TEST(MovementStepTest, TheViewTurnsTheWalkButKeepsItLevelAndAtFullSpeed) {
  struct Case {
    const char* label;
    Quat view;
    Vec3 horizontal;
  };
  const Case cases[] = {
      {"looking ahead", Quat(1, 0, 0, 0), {0, 0, 0.5f}},
      {"turned right a quarter: forward is +x", glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)), {0.5f, 0, 0}},
      {"looking down steeply walks as fast", glm::angleAxis(glm::radians(60.0f), Vec3(1, 0, 0)), {0, 0, 0.5f}},
      {"straight down: nothing left to walk along", glm::angleAxis(glm::radians(90.0f), Vec3(1, 0, 0)), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MovementInput in = Frame(true, FORWARD);
    in.view = c.view;
    const MovementStep step = StepMovement(OnGround(), in, TUNING, Ledges());
    // The y is blanked here and checked on its own below. The tolerance is wider than in the frame
    // table, as the view goes through float trigonometry.
    ExpectVecNear(Vec3(step.motion.x, 0, step.motion.z), c.horizontal, 1e-4f);
    EXPECT_NEAR(step.motion.y, -0.075f, 1e-5f) << "only gravity moves it up or down";
  }
}

TEST(MovementStepTest, CountsTheDistanceWalkedTowardsTheNextFootstep) {
  MovementState s = OnGround();
  // Each returned state feeds the next step, so the distance adds up: 3 * 0.5 = 1.5, and the later
  // sideways frame adds 0.25 to reach 1.75.
  for (int i = 0; i < 3; ++i) s = StepMovement(s, Frame(true, FORWARD), TUNING, Ledges()).state;
  EXPECT_NEAR(s.movementSincePrevStep, 1.5f, 1e-5f);
  s = StepMovement(s, Frame(true, STILL), TUNING, Ledges()).state;
  EXPECT_NEAR(s.movementSincePrevStep, 1.5f, 1e-5f) << "standing adds nothing";
  s = StepMovement(s, Frame(true, LEFT), TUNING, Ledges()).state;
  EXPECT_NEAR(s.movementSincePrevStep, 1.75f, 1e-5f) << "sideways counts at its own speed";
}
