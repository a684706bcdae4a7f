// Rigid bodies in the physics world, the step listeners, and the Rigidbody component that
// ties a body to its scene object.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_components.h"

namespace {

// The expected heights and speeds below are worked out from this value, but the world is never
// handed it, so the world's own gravity has to agree closely. After the 3 second drop the speed
// may differ by 1e-3 at most, which leaves room for a difference of about 0.0003 here.
constexpr float G = 9.81f;
// Length of one physics step in seconds. The body tests pass it to Step themselves; the component
// tests go through engine frames and count on the engine stepping by the same amount, so that a
// frame of 0.1 makes five steps.
constexpr float DT = 0.02f;
const Quat IDENTITY(1, 0, 0, 0);

// A square floor of side 2 * half in the plane y = height, facing up.
MeshPtr MakeFloor(float height, float half = 10) {
  auto mesh = std::make_shared<Mesh>();
  const std::vector<Vec3> v = {Vec3(-half, height, -half), Vec3(-half, height, half), Vec3(half, height, half),
                               Vec3(half, height, -half)};
  // The winding decides which way the floor faces. For the first triangle, (v1 - v0) x (v2 - v0) =
  // (0, 0, 2h) x (2h, 0, 2h) = (0, 4h², 0), which points up, and the second triangle gives the
  // same. Swapping two indices would turn that triangle to face down.
  const std::vector<int32_t> t = {0, 1, 2, 0, 2, 3};
  mesh->SetVertices(v);
  mesh->SetTriangles(t);
  return mesh;
}

// The free-fall height after t seconds, and how far a step-by-step integration may trail or
// lead it (half a step's worth of speed).
float FreeFall(float y0, float t) { return y0 - 0.5f * G * t * t; }
// Adding speed first and then moving puts a body 0.5 * G * DT * t below the exact curve, and
// moving first puts it as far above. After 1 second that is 0.0981, after 3 seconds 0.294; the
// extra 1e-3 takes up float rounding.
float StepTolerance(float t) { return 0.5f * G * DT * t + 1e-3f; }

void StepSeconds(PhysicsWorld& world, float seconds) {
  // Rounds instead of truncating, since a float quotient may fall just short of a whole number and
  // lose a step. 1.5 seconds gives 75 steps.
  const int steps = static_cast<int>(std::lround(seconds / DT));
  for (int i = 0; i < steps; ++i) world.Step(DT);
}

class BodyTest : public ::testing::Test {
 protected:
  // A cube of side 1 and mass 1: the vector holds half extents, so a box lying on a floor at
  // height 0 has its centre at 0.5, the number the resting checks look for.
  BodyId AddBox(const Vec3& position, uint32_t flags, int layer = 0, void* userData = nullptr) {
    return world.AddRigidBody(BodyShape::Box(Vec3(0.5f)), 1, position, IDENTITY, layer, userData, flags);
  }
  PhysicsWorld world;
};

}  // namespace

// --- Free motion ------------------------------------------------------------------------

TEST_F(BodyTest, BodiesMoveUnderGravityAndVelocity) {
  struct Case {
    const char* name;
    bool gravity;
    Vec3 velocity;
    float seconds;
  };
  const Case cases[] = {
      {"drop from rest", true, Vec3(0), 1.0f},
      {"long drop", true, Vec3(0), 3.0f},
      {"thrown sideways", true, Vec3(3, 0, -2), 1.0f},
      {"thrown up", true, Vec3(0, 5, 0), 1.5f},
      {"gravity off keeps velocity", false, Vec3(1, 2, 0), 1.0f},
  };
  // No collider is added in this test, and the height leaves the longest drop above zero anyway: 3
  // seconds take 44.1 off 50.
  const Vec3 start(1, 50, -4);
  for (const Case& c : cases) {
    const BodyId id = AddBox(start, BodyFlags::DYNAMIC);
    world.SetGravityEnabled(id, c.gravity);
    world.SetVelocity(id, c.velocity);
    StepSeconds(world, c.seconds);

    const float g = c.gravity ? G : 0.0f;
    // Closed-form motion to compare with. Thrown up at 5 for 1.5 seconds: 50 + 7.5 - 11.04 =
    // 46.46.
    const Vec3 expected = start + c.velocity * c.seconds - Vec3(0, 0.5f * g * c.seconds * c.seconds, 0);
    const Vec3 at = world.GetPose(id).position;
    // Sideways there is no acceleration, so stepping adds no error and the tolerance can be tight;
    // the y check needs StepTolerance because gravity changes the speed between steps.
    EXPECT_NEAR(at.x, expected.x, 1e-3f) << c.name;
    EXPECT_NEAR(at.y, expected.y, StepTolerance(c.seconds)) << c.name;
    EXPECT_NEAR(at.z, expected.z, 1e-3f) << c.name;
    const Vec3 v = world.GetVelocity(id);
    // Speed grows by the same g * DT in each step, so unlike the height it agrees with the formula
    // apart from rounding.
    EXPECT_NEAR(v.y, c.velocity.y - g * c.seconds, 1e-3f) << c.name;
    EXPECT_NEAR(v.x, c.velocity.x, 1e-4f) << c.name;
    EXPECT_TRUE(world.GetPose(id).rotation == IDENTITY) << c.name;
    world.RemoveRigidBody(id);
  }
}

TEST_F(BodyTest, KinematicBodiesMoveOnlyWhereTheyAreSet) {
  const BodyId id = AddBox(Vec3(0, 10, 0), BodyFlags::KINEMATIC | BodyFlags::COLLIDE_WITH_WORLD);
  // A body that obeyed this velocity would be at x = 5 after the second that follows.
  world.SetVelocity(id, Vec3(5, 0, 0));
  StepSeconds(world, 1);
  EXPECT_EQ(world.GetPose(id).position, Vec3(0, 10, 0));
  world.SetPose(id, Vec3(2, 3, 4), IDENTITY);
  StepSeconds(world, 0.2f);
  // Compared exactly: the pose has to be the one that was set, with nothing integrated on top of
  // it during the ten steps.
  EXPECT_EQ(world.GetPose(id).position, Vec3(2, 3, 4));
}

TEST_F(BodyTest, TeleportKeepsVelocity) {
  const BodyId id = AddBox(Vec3(0, 10, 0), BodyFlags::DYNAMIC);
  world.SetGravityEnabled(id, false);
  world.SetVelocity(id, Vec3(0, 0, 2));
  // One step before the teleport brings z to 0.04. The teleport sets z back to 0, so the final z
  // of 2 comes from the following second alone and shows that the speed survived while the old
  // offset did not.
  world.Step(DT);
  world.SetPose(id, Vec3(100, 0, 0), IDENTITY);
  StepSeconds(world, 1);
  EXPECT_NEAR(world.GetPose(id).position.x, 100, 1e-4f);
  EXPECT_NEAR(world.GetPose(id).position.z, 2, 1e-3f);
}

// --- Contacts ---------------------------------------------------------------------------

TEST_F(BodyTest, CollisionMaskDecidesWhetherABodyRestsOnColliders) {
  constexpr int FLOOR_LAYER = 3;
  world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, FLOOR_LAYER, nullptr);
  struct Case {
    const char* name;
    uint32_t flags;
    // Left empty, the body keeps the mask its flags gave it. The last two cases set a mask that
    // goes against the flags, and expect the mask to win in both directions.
    std::optional<uint32_t> mask;  // set after creation
    bool rests;
  };
  const Case cases[] = {
      {"collides with the world", BodyFlags::COLLIDE_WITH_WORLD, std::nullopt, true},
      {"collides with nothing", BodyFlags::DYNAMIC, std::nullopt, false},
      {"mask holds the floor's layer", BodyFlags::DYNAMIC, 1u << FLOOR_LAYER, true},
      {"mask without the floor's layer", BodyFlags::COLLIDE_WITH_WORLD, ~(1u << FLOOR_LAYER), false},
  };
  for (const Case& c : cases) {
    const BodyId id = AddBox(Vec3(0, 3, 0), c.flags);
    if (c.mask) world.SetCollisionMask(id, *c.mask);
    // Long enough to land and settle: the box has 2.5 to fall before its underside meets the
    // floor, which takes about 0.71 seconds.
    StepSeconds(world, 2);
    const float y = world.GetPose(id).position.y;
    if (c.rests) {
      EXPECT_NEAR(y, 0.5f, 0.05f) << c.name;
      EXPECT_NEAR(world.GetVelocity(id).y, 0, 0.05f) << c.name;
    } else {
      // A box that ignores the floor must be in plain free fall, at 3 - 19.62 = -16.62, not slowed
      // by a brush with the floor on the way.
      EXPECT_NEAR(y, FreeFall(3, 2), StepTolerance(2)) << c.name;
    }
    world.RemoveRigidBody(id);
  }
}

TEST_F(BodyTest, ARestingBodyFallsWhenItsSupportGoes) {
  // Bodies never sleep: one left resting for seconds must notice the floor is gone.
  const ColliderId floor = world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, 0, nullptr);
  const BodyId id = AddBox(Vec3(0, 1, 0), BodyFlags::COLLIDE_WITH_WORLD);
  StepSeconds(world, 4);
  // Stops the test here if the box never came to rest, since the fall checked below would then
  // prove nothing about losing a support.
  ASSERT_NEAR(world.GetPose(id).position.y, 0.5f, 0.05f);
  world.SetEnabled(floor, false);
  StepSeconds(world, 1);
  // One second of free fall from 0.5 ends near -4.4. A body that had stopped being simulated would
  // still be at 0.5.
  EXPECT_LT(world.GetPose(id).position.y, -3);
}

TEST_F(BodyTest, MoreRestingBodiesThanTheContactPoolsHoldAllRest) {
  // Each box on the floor holds its own contact manifold: 600 of them is more than the
  // world's pools keep ready, so the rest come from the heap and must work the same.
  world.AddMeshCollider(MakeFloor(0, 20), Vec3(0), IDENTITY, 0, nullptr);
  // 25 by 24 boxes of side 1 at a spacing of 1.5, so neighbours stay 0.5 apart and each box
  // touches just the floor. Centres run from -18 to 18 in x and to 16.5 in z, well inside the
  // floor's edge at 20.
  std::vector<BodyId> boxes;
  for (int x = 0; x < 25; ++x)
    for (int z = 0; z < 24; ++z)
      boxes.push_back(AddBox(Vec3(-18 + x * 1.5f, 1, -18 + z * 1.5f), BodyFlags::COLLIDE_WITH_WORLD));
  StepSeconds(world, 2);
  int resting = 0;
  // Adds 1 for each box whose centre is within 0.05 of the resting height; counting them gives one
  // failure with a number instead of hundreds of failures.
  for (BodyId id : boxes) resting += std::abs(world.GetPose(id).position.y - 0.5f) < 0.05f;
  EXPECT_EQ(resting, static_cast<int>(boxes.size()));
}

TEST_F(BodyTest, BodiesTouchOnlyWhenBothMasksAgree) {
  // The floor here is a body, not a collider, so that both sides have a layer and a mask: floor on
  // layer 1, falling box on layer 2. Being kinematic, it stays in place under the box.
  const BodyId floor = AddBox(Vec3(0, 0, 0), BodyFlags::KINEMATIC | BodyFlags::COLLIDE_WITH_WORLD, 1);
  struct Case {
    const char* name;
    uint32_t floorMask;
    uint32_t boxMask;
    bool rests;
  };
  const Case cases[] = {
      {"both agree", PhysicsWorld::ALL_LAYERS, PhysicsWorld::ALL_LAYERS, true},
      {"floor ignores the box's layer", ~(1u << 2), PhysicsWorld::ALL_LAYERS, false},
      {"box ignores the floor's layer", PhysicsWorld::ALL_LAYERS, ~(1u << 1), false},
  };
  for (const Case& c : cases) {
    // The floor body is shared by all cases and keeps its last mask, so each case has to set it
    // again before the box is dropped.
    world.SetCollisionMask(floor, c.floorMask);
    const BodyId box = AddBox(Vec3(0, 3, 0), BodyFlags::DYNAMIC, 2);
    world.SetCollisionMask(box, c.boxMask);
    StepSeconds(world, 2);
    // The floor's top is at 0.5, so a resting box has its centre at about 1, while one that fell
    // through is near -16.6 by now. Any threshold between them would do.
    EXPECT_EQ(world.GetPose(box).position.y > 0.5f, c.rests) << c.name;
    world.RemoveRigidBody(box);
  }
}

// --- Queries and ids --------------------------------------------------------------------

TEST_F(BodyTest, QueriesSeeBodiesOnTheirLayer) {
  // Only the address matters: it goes in as user data and must come back unchanged in the hit.
  int tag = 0;
  const BodyId id = AddBox(Vec3(0, 5, 0), BodyFlags::KINEMATIC, 6, &tag);
  const auto hit = world.Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 20, 1u << 6);
  ASSERT_TRUE(hit);
  // The ray starts at 10 and meets the top of the box at 5.5.
  EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
  EXPECT_EQ(hit->body, id);
  // A hit names either a body or a collider; 0 is the collider id that stands for none.
  EXPECT_EQ(hit->collider, 0u);
  EXPECT_EQ(hit->userData, &tag);
  EXPECT_EQ(hit->layer, 6);
  // The user data of this hit points to an int, so taking it for a component would be wrong.
  // FromHit has to answer null for a hit on a body.
  EXPECT_EQ(MeshCollider::FromHit(*hit), nullptr);

  EXPECT_FALSE(world.Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 20, ~(1u << 6)));
  EXPECT_TRUE(world.SphereCast(Vec3(0, 10, 0), 0.25f, Vec3(0, -1, 0), 20, 1u << 6));
  // The sphere reaches in to x = 0.35 and the box's side is at 0.5, so they overlap. The next
  // check uses the same sphere with another layer's bit, so the mask alone makes the difference.
  EXPECT_TRUE(world.CheckSphere(Vec3(0.6f, 5, 0), 0.25f, 1u << 6));
  EXPECT_FALSE(world.CheckSphere(Vec3(0.6f, 5, 0), 0.25f, 1u << 5));

  // No step is run between this and the raycasts: a layer change must be visible to queries at
  // once.
  world.SetLayer(id, 7);
  EXPECT_FALSE(world.Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 20, 1u << 6));
  EXPECT_TRUE(world.Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 20, 1u << 7));
}

TEST_F(BodyTest, RemovedBodiesAreGoneAndTheirIdsStayDead) {
  const BodyId a = AddBox(Vec3(0), BodyFlags::DYNAMIC);
  EXPECT_TRUE(world.IsValid(a));
  EXPECT_EQ(world.BodyCount(), 1u);
  world.RemoveRigidBody(a);
  EXPECT_FALSE(world.IsValid(a));
  EXPECT_EQ(world.BodyCount(), 0u);
  // Also without a step in between, so removal has to take the body out of the queries
  // immediately.
  EXPECT_FALSE(world.Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10, PhysicsWorld::ALL_LAYERS));

  const BodyId b = AddBox(Vec3(0), BodyFlags::DYNAMIC);
  EXPECT_NE(a, b);  // the slot is reused, the id is not
  // Captures from here on, so the count below covers exactly the two calls that use the dead id.
  // Each must warn and leave b alone, although b took over the slot: its velocity stays zero and
  // its id stays valid.
  LogCapture log;
  world.SetVelocity(a, Vec3(1, 0, 0));
  world.RemoveRigidBody(a);
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  EXPECT_EQ(world.GetVelocity(b), Vec3(0));
  EXPECT_TRUE(world.IsValid(b));
  // Collider ids and body ids are counted apart.
  EXPECT_EQ(world.ColliderCount(), 0u);
}

TEST_F(BodyTest, BadShapesAndMassesAreLoggedAndReplaced) {
  struct Case {
    const char* name;
    BodyShape shape;
    float mass;
  };
  const Case cases[] = {
      {"zero box", BodyShape::Box(Vec3(0.5f, 0, 0.5f)), 1},
      {"negative sphere", BodyShape::Sphere(-1), 1},
      {"zero mass", BodyShape::Box(Vec3(0.5f)), 0},
      {"NaN mass", BodyShape::Sphere(0.5f), std::nanf("")},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so every count starts at zero.
    LogCapture log;
    const BodyId id = world.AddRigidBody(c.shape, c.mass, Vec3(0, 10, 0), IDENTITY, 0, nullptr, BodyFlags::DYNAMIC);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << c.name;
    StepSeconds(world, 1);
    // The replacement must be a working body, not just a valid id. Free fall does not depend on
    // mass or shape, so 10 - 4.905 = 5.095 holds whatever values were put in.
    EXPECT_NEAR(world.GetPose(id).position.y, FreeFall(10, 1), StepTolerance(1)) << c.name;
    world.RemoveRigidBody(id);
  }
}

// --- Step listeners ---------------------------------------------------------------------

TEST_F(BodyTest, ListenersRunAroundTheSimulationInOrder) {
  const BodyId id = AddBox(Vec3(0, 10, 0), BodyFlags::DYNAMIC);
  std::vector<std::string> journal;
  // Tags each call with whether the body has already left its starting height, which tells if the
  // simulation ran before or after the call. One step of fall is about 0.004, enough for the
  // comparison with 10.
  auto note = [&](const char* what) {
    journal.push_back(std::string(what) + (world.GetPose(id).position.y < 10 ? " moved" : " still"));
  };
  world.AddStepListener([&] { note("a before"); }, [&] { note("a after"); });
  // Either callback may be null; this listener has nothing to run before the simulation, so the
  // journal gets no line for it there.
  world.AddStepListener(nullptr, [&] { note("b after"); });
  world.Step(DT);
  EXPECT_EQ(journal, (std::vector<std::string>{"a before still", "a after moved", "b after moved"}));

  journal.clear();
  world.Step(0);  // no step, no calls
  world.Step(-1);
  EXPECT_TRUE(journal.empty());
}

TEST_F(BodyTest, ListenersChangedDuringAStepTakeEffectSafely) {
  std::vector<std::string> journal;
  // Captured by reference and filled in after the first listener is registered, because that
  // listener has to come earlier in the order. It must hold the real id before the first Step.
  StepListenerId second = 0;
  bool added = false;
  world.AddStepListener(
      [&] {
        journal.push_back("first");
        // Removing a later listener stops it at once; adding one starts it next step.
        world.RemoveStepListener(second);
        // The callback runs in each step; without the flag the second step would register another
        // listener. The removal above does run again, on an id that is already gone, and must be
        // harmless.
        if (!added) {
          added = true;
          world.AddStepListener([&] { journal.push_back("new"); }, nullptr);
        }
      },
      nullptr);
  second = world.AddStepListener(nullptr, [&] { journal.push_back("second"); });
  world.Step(DT);
  // "second" would have been called after the simulation of this same step, yet stays silent
  // because it was removed before it; "new" has to wait for the next step.
  EXPECT_EQ(journal, (std::vector<std::string>{"first"}));
  journal.clear();
  world.Step(DT);
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "new"}));
  world.RemoveStepListener(12345);  // unknown: nothing happens
}

// --- The Rigidbody component ------------------------------------------------------------

namespace {

class RigidbodyTest : public ::testing::Test {
 protected:
  // The position is set before the component is added, so the body starts at the object's place.
  // Each call overwrites the fixture's pointer; a test with several bodies must copy it before
  // making the next.
  SceneObject* MakeBody(const Vec3& position, RigidbodySettings settings = {}) {
    SceneObject* o = engine.CreateObject("Body");
    o->SetPosition(position);
    body = o->AddComponent<Rigidbody>(settings);
    return o;
  }
  void RunSeconds(float seconds, float frame = DT) {
    // Counts frames, not physics steps: 1 second at frames of 0.1 is 10 frames, each covering five
    // steps.
    engine.RunFrames(static_cast<int>(std::lround(seconds / frame)), frame);
  }
  Engine engine;
  // The component made by the latest MakeBody. It is not cleared when that object is destroyed, so
  // it must not be used after that.
  Rigidbody* body = nullptr;
};

// Gravity on and no contact with the world, so the object's height can be compared with FreeFall.
RigidbodySettings Falling() {
  RigidbodySettings s;
  s.collideWithWorld = false;
  return s;
}

}  // namespace

TEST_F(RigidbodyTest, TheObjectFollowsItsBody) {
  // One step per frame, then five. The simulated time is the same, so the same height of about
  // 35.1 is expected from both.
  for (float frame : {DT, 0.1f}) {
    SceneObject* o = MakeBody(Vec3(2, 40, 3), Falling());
    ASSERT_NE(body->Id(), BodyId::NONE);
    RunSeconds(1, frame);
    EXPECT_NEAR(o->Position().y, FreeFall(40, 1), StepTolerance(1)) << frame;
    EXPECT_NEAR(o->Position().x, 2, 1e-4f);
    // Exact equality: after a frame the object carries the body's own pose, not a value blended
    // between steps.
    EXPECT_EQ(o->Position(), engine.Physics().GetPose(body->Id()).position);
    engine.DestroyImmediate(o);
  }
}

TEST_F(RigidbodyTest, APoseSetFromCodeMovesTheBody) {
  SceneObject* parent = engine.CreateObject("Parent");
  parent->SetPosition(Vec3(10, 0, 0));
  SceneObject* o = MakeBody(Vec3(0, 5, 0), Falling());
  // Parenting makes the object's stored pose relative to something else, so the checks below fail
  // if local and world positions are mixed up.
  o->SetParent(parent);
  RunSeconds(0.5f);
  o->SetPosition(Vec3(0, 100, 0));  // world pose, as any teleport
  RunSeconds(0.02f);
  // The body already falls at about 4.9, so the single step after the teleport takes only about
  // 0.1 off 100.
  EXPECT_GT(o->Position().y, 99);
  EXPECT_NEAR(engine.Physics().GetPose(body->Id()).position.y, o->Position().y, 1e-4f);
  // The speed gathered so far stays.
  EXPECT_NEAR(body->Velocity().y, -G * 0.52f, 1e-3f);

  // The parent moving carries the child along, as code moving the child would.
  // (The child kept its world x of 0 when parented, so it sits 10 left of the parent.)
  parent->SetPosition(Vec3(-10, 0, 0));
  // One frame is enough: the changed world pose has to reach the body before that frame's step.
  RunSeconds(0.02f);
  EXPECT_NEAR(engine.Physics().GetPose(body->Id()).position.x, -20, 1e-4f);
}

TEST_F(RigidbodyTest, SettingsShapeTheBody) {
  engine.Physics().AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, 0, nullptr);
  RigidbodySettings floating;
  floating.useGravity = false;
  SceneObject* a = MakeBody(Vec3(-3, 4, 0), floating);
  // The next MakeBody redirects the fixture's pointer, and this body is still needed further down.
  Rigidbody* floatingBody = body;
  floatingBody->SetVelocity(Vec3(1, 0, 0));
  SceneObject* b = MakeBody(Vec3(3, 4, 0));  // collides with the world by default
  RunSeconds(2);
  EXPECT_NEAR(a->Position().y, 4, 1e-4f);
  // From -3 at speed 1 for 2 seconds. The other box stays at x = 3, too far away to be touched.
  EXPECT_NEAR(a->Position().x, -1, 1e-3f);
  EXPECT_NEAR(b->Position().y, 0.5f, 0.05f);

  floatingBody->SetUseGravity(true);
  RunSeconds(0.5f);
  // Free fall for 0.5 seconds from 4 gives 2.77, and the tolerance raises the bound to 2.82. This
  // shows that the setting reaches a body that already exists.
  EXPECT_LT(a->Position().y, 4 - 0.5f * G * 0.25f + StepTolerance(0.5f));
}

TEST_F(RigidbodyTest, TheBodyLivesWhileTheComponentIsActive) {
  SceneObject* o = MakeBody(Vec3(0, 10, 0), Falling());
  PhysicsWorld& world = engine.Physics();
  EXPECT_EQ(world.BodyCount(), 1u);

  o->SetActive(false);
  // Deactivating removes the body from the world at once, with no frame in between, and the
  // component then reports NONE as its id.
  EXPECT_EQ(world.BodyCount(), 0u);
  EXPECT_EQ(body->Id(), BodyId::NONE);
  body->SetVelocity(Vec3(0, 3, 0));  // kept for the next body
  RunSeconds(0.5f);
  EXPECT_EQ(o->Position().y, 10);  // nothing moves it meanwhile

  o->SetActive(true);
  EXPECT_EQ(world.BodyCount(), 1u);
  // Read before any step, so 3 can come only from the velocity stored while there was no body.
  EXPECT_NEAR(body->Velocity().y, 3, 1e-5f);
  const auto hit = world.Raycast(Vec3(0, 20, 0), Vec3(0, -1, 0), 20, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_EQ(Rigidbody::FromHit(*hit), body);

  engine.Destroy(o);
  // Destroy is deferred, so a frame has to run before the body can be expected to be gone.
  engine.Frame(DT);
  EXPECT_EQ(world.BodyCount(), 0u);
  RunSeconds(0.1f);  // no listener of the destroyed body is left to run
}

// --- Triggers and bounces ----------------------------------------------------------------

namespace {

BodyId AddBall(PhysicsWorld& world, const Vec3& position, uint32_t flags, float radius = 0.25f) {
  return world.AddRigidBody(BodyShape::Sphere(radius), 1, position, IDENTITY, 0, nullptr, flags);
}

// Looks at the records of the latest step. A contact with another body carries collider id 0, so
// it is not counted when a real collider is asked for.
int ContactsWith(const PhysicsWorld& world, BodyId trigger, ColliderId other) {
  int n = 0;
  for (const TriggerContactRecord& c : world.TriggerContacts())
    if (c.trigger == trigger && c.otherCollider == other) ++n;
  return n;
}

}  // namespace

TEST_F(BodyTest, TriggersPassThroughAndReportWhatTheyTouch) {
  constexpr int FLOOR_LAYER = 3;
  const ColliderId floor = world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, FLOOR_LAYER, nullptr);
  struct Case {
    const char* name;
    float speed;  // downwards, from 2 units above the floor
    uint32_t mask;
    bool touches;
  };
  const Case cases[] = {
      {"falling slowly", 0, PhysicsWorld::ALL_LAYERS, true},
      // 4 units per step: the ball would be past the floor's plane before any step saw it.
      {"faster than its size per step", 200, PhysicsWorld::ALL_LAYERS, true},
      {"its mask leaves out the floor", 0, ~(1u << FLOOR_LAYER), false},
  };
  for (const Case& c : cases) {
    const BodyId ball = AddBall(world, Vec3(1, 2, 1), BodyFlags::COLLIDE_WITH_WORLD | BodyFlags::TRIGGER);
    EXPECT_TRUE(world.IsTrigger(ball));
    world.SetCollisionMask(ball, c.mask);
    world.SetVelocity(ball, Vec3(0, -c.speed, 0));
    int touchingSteps = 0;
    float firstTouchY = 0;
    // 100 steps are 2 seconds, in which even the ball starting at rest falls from 2 to about
    // -17.6, far past the -5 checked below.
    for (int i = 0; i < 100; ++i) {
      world.Step(DT);
      const int n = ContactsWith(world, ball, floor);
      ASSERT_LE(n, 1) << c.name << ": one record per pair, however many points";
      // The increment inside the condition counts every touching step, while the height is kept
      // for the first one alone. When n is 0 the right side is not evaluated and nothing is
      // counted.
      if (n == 1 && touchingSteps++ == 0) firstTouchY = world.GetPose(ball).position.y;
    }
    EXPECT_LT(world.GetPose(ball).position.y, -5) << c.name << ": a trigger never rests on anything";
    if (c.touches) {
      EXPECT_GE(touchingSteps, 1) << c.name;
      // A ball of radius 0.25 touches with its centre at 0.25, and the check accepts -0.01 to
      // 0.51. The fast ball would end its first step near -2, so its pose must be held at the
      // meeting point in the step that reports it.
      EXPECT_NEAR(firstTouchY, 0.25f, 0.26f) << c.name << ": reported where it meets the floor";
    } else {
      EXPECT_EQ(touchingSteps, 0) << c.name;
    }
    world.RemoveRigidBody(ball);
  }
}

TEST_F(BodyTest, TriggerContactsComeInTheOrderBodiesWereAdded) {
  // Two overlapping floors and two resting triggers that touch both; the second trigger is
  // added first.
  const ColliderId lower = world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, 0, nullptr);
  const ColliderId upper = world.AddMeshCollider(MakeFloor(0.1f), Vec3(0), IDENTITY, 0, nullptr);
  int tagA = 0, tagB = 0;
  const BodyId b = world.AddRigidBody(BodyShape::Sphere(0.5f), 1, Vec3(3, 0.05f, 0), IDENTITY, 0, &tagB,
                                      BodyFlags::COLLIDE_WITH_WORLD | BodyFlags::TRIGGER);
  const BodyId a = world.AddRigidBody(BodyShape::Sphere(0.5f), 1, Vec3(-3, 0.05f, 0), IDENTITY, 0, &tagA,
                                      BodyFlags::COLLIDE_WITH_WORLD | BodyFlags::TRIGGER);
  // Overlaps trigger b but is out of reach of a. It also cuts through both floors, yet it is no
  // trigger and so must add no records of its own.
  const BodyId plain = AddBox(Vec3(3, 0.05f, 0.5f), BodyFlags::KINEMATIC | BodyFlags::COLLIDE_WITH_WORLD);
  // Without gravity the triggers stay where they overlap both floors, at heights 0 and 0.1.
  for (BodyId id : {a, b}) world.SetGravityEnabled(id, false);
  world.Step(DT);
  const auto& contacts = world.TriggerContacts();
  ASSERT_EQ(contacts.size(), 5u);
  struct Expected {
    BodyId trigger;
    BodyId otherBody;
    ColliderId otherCollider;
  };
  // Grouped by trigger in the order the bodies were added, b before a. Within b's group the
  // colliders come in the order they were added, followed by the body, which has 0 in the collider
  // field.
  const Expected expected[] = {{b, BodyId::NONE, lower},
                               {b, BodyId::NONE, upper},
                               {b, plain, 0},
                               {a, BodyId::NONE, lower},
                               {a, BodyId::NONE, upper}};
  for (size_t i = 0; i < contacts.size(); ++i) {
    EXPECT_EQ(contacts[i].trigger, expected[i].trigger) << i;
    EXPECT_EQ(contacts[i].otherBody, expected[i].otherBody) << i;
    EXPECT_EQ(contacts[i].otherCollider, expected[i].otherCollider) << i;
  }
  EXPECT_EQ(world.GetPose(b).position, Vec3(3, 0.05f, 0)) << "nothing pushes a trigger";
  world.RemoveRigidBody(a);
  world.Step(DT);
  // The list is fetched again and describes the new step alone: b's three records remain and a's
  // two are gone, with nothing piled up from the step before.
  EXPECT_EQ(world.TriggerContacts().size(), 3u);
}

TEST_F(BodyTest, BouncinessDecidesHowHighABodyBounces) {
  world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, 0, nullptr);
  for (float bounciness : {0.0f, 0.8f}) {
    const BodyId id = AddBall(world, Vec3(0, 5, 0), BodyFlags::COLLIDE_WITH_WORLD, 0.5f);
    world.SetBounciness(id, bounciness);
    bool landed = false;
    float highest = 0;
    // 4 seconds cover the fall of about 0.96 seconds and the first rebound, which peaks about 0.77
    // seconds later.
    for (int i = 0; i < 200; ++i) {
      world.Step(DT);
      const float y = world.GetPose(id).position.y;
      if (y < 0.7f) landed = true;
      // Heights count only after landing, otherwise the starting height of 5 would be the highest.
      if (landed) highest = std::max(highest, y);
    }
    ASSERT_TRUE(landed) << bounciness;
    if (bounciness > 0) {
      // 0.64 * 4.5 = 2.88 above the resting height of 0.5 makes a peak near 3.4; the bound of 2.5
      // leaves room for losses in the stepping.
      EXPECT_GT(highest, 2.5f) << "about 0.8^2 of the 4.5 fallen";
    } else {
      EXPECT_LT(highest, 0.6f);
    }
    world.RemoveRigidBody(id);
  }
}

namespace {

// Writes down every trigger contact its object gets.
struct TriggerLog : Component {
  struct Entry {
    uint64_t frame;
    std::string tag;
    SceneObject* other;
  };
  std::vector<Entry>* entries = nullptr;  // outlives the component
  bool destroySelf = false;
  void OnTrigger(const TriggerContact& c) override {
    // Must be pointed at a vector before the first contact arrives, as there is no null check. The
    // frame number lets a test tell contacts of one frame's steps from those of later frames.
    entries->push_back({GetEngine().Time().frameCount, c.otherTag, c.other});
    // Asks for destruction from inside the contact callback, while contacts are still being handed
    // out. The request is deferred, so further contacts in the same frame are possible.
    if (destroySelf) GetEngine().Destroy(&Object());
  }
};

}  // namespace

TEST_F(RigidbodyTest, TriggerContactsReachTheObjectsComponentsOncePerStep) {
  SceneObject* ground = engine.CreateObject("Ground");
  ground->SetTag("Ground");
  ground->AddComponent<MeshCollider>()->SetSharedMesh(MakeFloor(0));
  RigidbodySettings trigger;
  trigger.shape = BodyShape::Sphere(0.5f);
  trigger.isTrigger = true;
  trigger.useGravity = false;
  std::vector<TriggerLog::Entry> restingHits, fallingHits;
  SceneObject* resting = MakeBody(Vec3(0, 0.2f, 0), trigger);
  resting->AddComponent<TriggerLog>()->entries = &restingHits;
  // MakeBody took its settings by value, so this change affects the second object and not the one
  // already made.
  trigger.useGravity = true;
  SceneObject* falling = MakeBody(Vec3(4, 3, 0), trigger);
  // Named so that the test can look it up later; after it destroys itself the pointer must not be
  // used.
  falling->SetName("Falling");
  auto* fallingLog = falling->AddComponent<TriggerLog>();
  fallingLog->entries = &fallingHits;
  fallingLog->destroySelf = true;

  engine.Frame(0.1f);  // the components start; five steps
  // Drops what the starting frame recorded, so the count below belongs to the second frame alone.
  restingHits.clear();
  engine.Frame(0.1f);
  ASSERT_EQ(restingHits.size(), 5u) << "once in each of the frame's steps";
  for (const auto& e : restingHits) {
    EXPECT_EQ(e.frame, 2u);
    EXPECT_EQ(e.tag, "Ground");
    EXPECT_EQ(e.other, ground);
  }
  // The object has 2.5 to fall before it touches, about 0.71 seconds, so 2 more seconds are ample.
  RunSeconds(2, 0.1f);
  ASSERT_FALSE(fallingHits.empty());
  EXPECT_EQ(engine.Find("Falling"), nullptr) << "it destroyed itself at the first touch";
  // Several entries are allowed, one for each step left in the frame of the first touch, but none
  // from a later frame.
  for (const auto& e : fallingHits)
    EXPECT_EQ(e.frame, fallingHits.front().frame) << "and heard no more after that frame";
}

TEST_F(BodyTest, FastBodiesStopOnCollidersInsteadOfPassingThrough) {
  world.AddMeshCollider(MakeFloor(0), Vec3(0), IDENTITY, 0, nullptr);
  // 40 units per second is 0.8 per step: more than the box's whole size.
  for (const BodyShape& shape : {BodyShape::Box(Vec3(0.3f)), BodyShape::Sphere(0.15f)}) {
    // The box is 0.6 across and the ball 0.3, both less than the 0.8 covered in one step, so
    // comparing positions at the ends of steps could miss the floor entirely.
    const BodyId id = world.AddRigidBody(shape, 1, Vec3(0, 3, 0), IDENTITY, 0, nullptr, BodyFlags::COLLIDE_WITH_WORLD);
    world.SetVelocity(id, Vec3(0, -40, 0));
    StepSeconds(world, 1);
    // Stopped bodies lie at about 0.3 and 0.15, while one that passed through would be near -42.
    // Being above the floor's plane is enough to tell them apart.
    EXPECT_GT(world.GetPose(id).position.y, 0) << static_cast<int>(shape.kind);
    world.RemoveRigidBody(id);
  }
}
