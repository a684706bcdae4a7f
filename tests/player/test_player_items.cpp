// TNT, the ender pearl, the teleports and bone meal on the real game scene, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "player/ender_pearl_controller.h"
#include "player/player_controller.h"
#include "player/tnt_controller.h"
#include "support/must.h"
#include "support/player_scene_fixture.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "ui/monitor_controller.h"
#include "world/block.h"
#include "world/block_type.h"

namespace {

// The wall test adds one fixed step of this to a recorded velocity, so it has to equal the gravity
// that acts on the pearl.
constexpr float G = 9.81f;
const Quat NO_ROTATION(1, 0, 0, 0);

// Each test starts with the player standing on the ground, then builds its own cells high in the
// sky around SkyCell, so the shape of the land does not change the result. The helpers look
// objects up afresh on each call, because TNT and pearls vanish while frames run and a kept
// pointer would outlive them.
class ItemsTest : public PlayerSceneTest {
 protected:
  void SetUp() override {
    PlayerSceneTest::SetUp();
    camera = engine.Find("First Person Camera");
    monitor = controller->monitorController.Get();
    // SkyCell and TopOfColumn are used relative to the feet, so the player has to stand still
    // first. A failed landing is fatal here and keeps the test body from running.
    ASSERT_TRUE(Land());
  }
  // The highest cell of the column holding a typed block, searched from the drop height.
  int TopOfColumn(int x, int z) const {
    // Only an empty name is passed over, so an "Air" block left by a blast counts as the top. A
    // column without any block gives 0.
    for (int y = 100; y > 0; --y)
      if (!NameAt(Int3(x, y, z)).empty()) return y;
    return 0;
  }
  // A cell high above the ground yet inside the chunks in memory, where nothing ever grew.
  Int3 SkyCell() const { return FeetCell() + Int3(0, 14, 0); }
  // A TNT made from the scene's template at the position, not yet thrown.
  TNTController* MakeTnt(Vec3 at) {
    SceneObject& o = Must(engine.Instantiate(controller->tntTemplate, at, NO_ROTATION));
    return &Must(o.GetComponent<TNTController>());
  }
  SceneObject* FindPearl() const { return engine.Find("Ender Pearl"); }
  // The thrown TNT (the inventory panel has an item cell of the same name).
  SceneObject* FindTnt() const {
    // Searching by component finds any TNT, launched or not. The tests read nullptr as the sign
    // that it has exploded and gone.
    TNTController* tnt = engine.FindComponent<TNTController>();
    return tnt ? &tnt->Object() : nullptr;
  }
  // Turns the view by pitch (down positive) and yaw.
  void Look(float pitch, float yaw = 0) {
    // The angles go both to the camera, for code that reads its direction at once, and to the
    // controller's own copy, so that the two agree when frames run afterwards.
    camera->SetEulerAngles(Vec3(pitch, yaw, 0));
    controller->rotX = pitch;
    controller->rotY = yaw;
  }

  SceneObject* camera = nullptr;
  MonitorController* monitor = nullptr;
};

}  // namespace

// --- TNT --------------------------------------------------------------------------------

TEST(TntBlastTest, EachResistanceReachesAsFarAsItsDistanceAllows) {
  EXPECT_EQ(TNTBlast::Offsets().size(), 515u);
  EXPECT_EQ(TNTBlast::Offsets().front().offset, Int3(-5, 0, 0)) << "x outermost, ascending";
  struct Case {
    Int3 offset;
    int32_t resistance;
    bool goes;
  };
  const Case cases[] = {
      {{3, 4, 0}, 2, true},  {{3, 4, 0}, 3, false},                           // d = 5: blast value 2
      {{3, 0, 0}, 3, true},  {{3, 0, 0}, 4, false},                           // d = 3: 3.33
      {{0, 0, 1}, 10, true}, {{0, 0, 1}, 11, false}, {{0, 0, 0}, 100, true},  // the centre: no division by zero
      {{5, 1, 0}, 0, false},                                                  // outside the sphere
  };
  const Int3 centre(10, 40, -7);
  for (const Case& c : cases) {
    std::vector<Int3> listed;
    TNTController::ListBlastedCells(
        centre,
        [&](Int3 p) -> std::optional<int32_t> {
          if (p == centre + c.offset) return c.resistance;
          return std::nullopt;  // no block anywhere else
        },
        listed);
    EXPECT_EQ(listed.size(), c.goes ? 1u : 0u)
        << c.offset.x << "," << c.offset.y << "," << c.offset.z << " r" << c.resistance;
  }
}

TEST_F(ItemsTest, ABlastClearsTheSphereAndCountsTheCellsThatHeldABlock) {
  struct Case {
    const char* name;
    int fillTop;  // fill the cube with dirt up to this height above the centre
    int counted;
  };
  int lowerHalf = 0;
  // The middle layer belongs to the lower half. It has 81 cells and the layers below it 217, so
  // 298 cells are expected to count when the dirt ends at the centre's height.
  for (const TNTBlast::Offset& o : TNTBlast::Offsets()) lowerHalf += o.offset.y <= 0 ? 1 : 0;
  const Case cases[] = {{"solid dirt", 5, 515}, {"the lower half filled", 0, lowerHalf}};
  Int3 c = SkyCell();
  for (const Case& k : cases) {
    // A filled cube is 13 cells wide, so a step of 14 keeps the second cube clear of the first.
    c += Int3(14, 0, 0);  // fresh cells each time: "Air" left by a blast counts again
    Fill(c - Int3(6), c + Int3(6, k.fillTop, 6), "Dirt");
    const int before = monitor->BlocksExplodedCount();
    TNTController* tnt = MakeTnt(Vec3(c));
    ASSERT_NE(tnt, nullptr);
    tnt->Launch(Vec3(0, 1, 0));
    // No frame runs between the launch and this call, so the TNT is still exactly on the centre
    // cell and the sphere can be checked around c.
    tnt->Explode();
    EXPECT_EQ(monitor->BlocksExplodedCount() - before, k.counted) << k.name;
    for (int i = -6; i <= 6; ++i)
      for (int j = -6; j <= k.fillTop; ++j)
        for (int l = -6; l <= 6; ++l) {
          // The cube reaches one cell beyond the sphere on the sides and below, which also proves
          // that nothing outside was touched. For example (3,4,0) gives 25 and becomes "Air",
          // while (4,3,1) gives 26 and stays "Dirt".
          const bool inside = i * i + j * j + l * l <= 25;
          ASSERT_EQ(NameAt(c + Int3(i, j, l)), inside ? "Air" : "Dirt") << k.name << " " << i << "," << j << "," << l;
        }
    // One frame passes before the lookup, so a removal that is put off until the frame ends has
    // taken place as well.
    Frames(1);
    EXPECT_EQ(FindTnt(), nullptr) << k.name;
    EXPECT_NE(engine.Find("Explosion Effect"), nullptr) << k.name;
  }
}

// Thrown at dry ground from any angle, a TNT lands, lies there and goes off when its fuse ends,
// and the blast takes blocks and counts them: never a silent dud.
TEST_F(ItemsTest, ATntThrownOntoDryGroundAlwaysExplodesAndCounts) {
  struct Throw {
    const char* name;
    Int3 slab;  // the centre of its own slab of ground, away from the other blasts' craters
    int reach;  // how far the slab runs ahead (+z) of its centre: a flat throw slides a long way
    Vec3 from;  // from the slab's centre
    Vec3 direction;
  };
  const Throw throws[] = {
      {"straight down from high up", Int3(-30, 0, -30), 14, Vec3(0, 12, 0), Vec3(0, -1, 0)},
      {"steeply down", Int3(30, 0, -30), 14, Vec3(0, 3, 0), Vec3(0.3f, -1, 0.2f)},
      {"down at an angle", Int3(-30, 0, 30), 14, Vec3(0, 3, 0), Vec3(-1, -1, 0.4f)},
      {"flat, sliding to a stop", Int3(0, 0, -20), 44, Vec3(0, 1, -12), Vec3(0, 0, 1)},
  };
  for (const Throw& t : throws) {
    SCOPED_TRACE(t.name);
    const Int3 c = SkyCell() + t.slab;
    // A slab of dirt three blocks deep, wider than the throw carries.
    Fill(c + Int3(-14, -3, -14), c + Int3(14, -1, t.reach), "Dirt");
    const int before = monitor->BlocksExplodedCount();
    TNTController* tnt = MakeTnt(Vec3(c) + t.from);
    tnt->Launch(t.direction);
    Vec3 last = tnt->Object().Position();
    float seconds = 0;
    while (FindTnt() && seconds < 3) {
      last = tnt->Object().Position();
      engine.Frame(DT);
      seconds += DT;
    }
    EXPECT_EQ(FindTnt(), nullptr) << "gone by the fuse's end";
    EXPECT_NEAR(seconds, TNTController::FUSE_TIME, 2 * DT);
    // On the slab (its top face is at c.y - 0.5), perhaps still tumbling, never inside or under it.
    EXPECT_GT(last.y, static_cast<float>(c.y) - 0.5f)
        << last.x - static_cast<float>(c.x) << ", " << last.z - static_cast<float>(c.z);
    EXPECT_LT(last.y, static_cast<float>(c.y) + 1.5f);
    EXPECT_GT(monitor->BlocksExplodedCount() - before, 100) << "the blast took ground and counted it";
    SceneObject* effect = engine.Find("Explosion Effect");
    ASSERT_NE(effect, nullptr);
    engine.DestroyImmediate(effect);
  }
}

TEST_F(ItemsTest, ABlastInWaterChangesNothingButStillExplodes) {
  LogCapture log;
  const Int3 c = SkyCell();
  Fill(c - Int3(2), c + Int3(2), "Dirt");
  Fill(c, c, "Water");
  TNTController* tnt = MakeTnt(Vec3(c) + Vec3(0.2f, -0.3f, 0.1f));  // rounds into the water cell
  tnt->Launch(Vec3(0));
  tnt->Explode();
  EXPECT_EQ(NameAt(c), "Water");
  EXPECT_EQ(NameAt(c + Int3(1, 0, 0)), "Dirt");
  EXPECT_EQ(monitor->BlocksExplodedCount(), 0);
  EXPECT_TRUE(log.Contains("removed no blocks: it went off in water")) << "the log says why";
  Frames(1);
  EXPECT_EQ(FindTnt(), nullptr);
  EXPECT_NE(engine.Find("Explosion Effect"), nullptr);
}

TEST_F(ItemsTest, TheFuseEndsOnTheFirstFrameAtTwoSeconds) {
  TNTController* tnt = MakeTnt(Vec3(SkyCell()));
  tnt->Launch(Vec3(0, 1, 0));
  int frames = 0;
  // Twenty frames of 0.1 s make two seconds, so a count of 20 means the fuse ends on the frame
  // that reaches the limit, not on the one after. The bound of 40 ends the loop if the TNT never
  // explodes.
  while (FindTnt() && frames < 40) {
    engine.Frame(0.1f);
    ++frames;
  }
  EXPECT_EQ(frames, 20);
  EXPECT_NE(engine.Find("Explosion Effect"), nullptr);
}

TEST_F(ItemsTest, EachTntFlashesItsOwnMaterials) {
  const Int3 c = SkyCell();
  TNTController* template_ = MakeTnt(Vec3(c) + Vec3(3, 0, 0));  // never launched: the shared look
  // The material is taken before any launch and held by a shared pointer, so it can still be
  // compared after the launched TNTs have got their own.
  const std::shared_ptr<Material> shared = Must(template_->Object().GetComponentInChildren<MeshRenderer>()).material;
  TNTController* first = MakeTnt(Vec3(c));
  first->Launch(Vec3(1, 0, 0));
  Frames(10);  // 1/6 s: the first TNT glows white
  TNTController* second = MakeTnt(Vec3(c) + Vec3(0, 0, 3));
  second->Launch(Vec3(-1, 0, 0));
  // The second TNT has burned for one frame and the first for eleven. With a common material both
  // would show the same emission colour, so the bright and the dark reading below can only come
  // from separate ones.
  Frames(1);
  ASSERT_EQ(first->Materials().size(), 1u);
  ASSERT_EQ(second->Materials().size(), 1u);
  EXPECT_NE(first->Materials()[0], second->Materials()[0]);
  EXPECT_NE(first->Materials()[0], shared);
  const Rgba a = first->Materials()[0]->GetColor(Material::EMISSION_COLOR);
  const Rgba b = second->Materials()[0]->GetColor(Material::EMISSION_COLOR);
  EXPECT_GT(a.r, 0.9f);
  EXPECT_LT(b.r, 0.3f);
  EXPECT_TRUE(first->Materials()[0]->IsKeywordEnabled(Material::EMISSION));
  // Emission written into a shared material would light up everything else drawn with it, so
  // neither the keyword nor the colour may appear there.
  for (const std::shared_ptr<Material>& untouched : {shared, manager->chunkOpaqueMaterial}) {
    EXPECT_FALSE(untouched->IsKeywordEnabled(Material::EMISSION)) << untouched->name;
    EXPECT_FALSE(untouched->HasColor(Material::EMISSION_COLOR)) << untouched->name;
  }
}

TEST_F(ItemsTest, ATapWithTntSelectedThrowsItAlongTheFingersRay) {
  controller->HandleHotbarSelection(3);
  ASSERT_EQ(controller->SelectedItem(), SlotItemType::TNT);
  Look(0);
  controller->Touch().lookFingerPos = Vec2(640, 360);
  controller->Touch().placeTapped = true;
  Frames(1);
  SceneObject* tnt = FindTnt();
  ASSERT_NE(tnt, nullptr);
  const Vec3 v = Must(tnt->GetComponent<Rigidbody>()).Velocity();
  EXPECT_NEAR(glm::length(v), TNTController::LAUNCH_VELOCITY, 0.5f);
  EXPECT_GT(v.z, 19) << "forward, along the view centre";

  // No direction at all: along the camera's forward axis.
  Look(0, 90);
  TNTController* still = MakeTnt(Vec3(SkyCell()));
  still->Launch(Vec3(0));
  const Vec3 w = Must(still->Object().GetComponent<Rigidbody>()).Velocity();
  EXPECT_NEAR(w.x, TNTController::LAUNCH_VELOCITY, 1e-3f);
  EXPECT_NEAR(w.z, 0, 1e-3f);
}

TEST_F(ItemsTest, ThrownItemsFinishWhenWhatTheyLookUpIsGone) {
  // Without "Monitor" the blast still clears its cells; without "Chunk Manager" it clears
  // nothing; either way the effect comes and the TNT goes.
  const Int3 c = SkyCell();
  Fill(c - Int3(1), c + Int3(1), "Dirt");
  // The fixture's monitor pointer must not be used after this, since its object is gone.
  engine.DestroyImmediate(engine.Find(MonitorController::OBJECT_NAME));
  TNTController* tnt = MakeTnt(Vec3(c));
  tnt->Launch(Vec3(0, 1, 0));
  tnt->Explode();
  EXPECT_EQ(NameAt(c), "Air");
  Frames(1);
  EXPECT_EQ(FindTnt(), nullptr);

  // A pearl whose thrower is gone lands and goes without a teleport.
  const Vec3 start = player->Position();
  SceneObject& pearl = Must(engine.Instantiate(controller->enderPearlTemplate, Vec3(c) + Vec3(0, 2, 0), NO_ROTATION));
  Must(pearl.GetComponent<EnderPearlController>()).Initialize(Vec3(0, -5, 0), nullptr);
  // 300 frames are about five seconds, half the time after which an untouched pearl disappears by
  // itself. A pearl gone by then must have landed.
  for (int i = 0; i < 300 && FindPearl(); ++i) Frames(1);
  EXPECT_EQ(FindPearl(), nullptr);
  EXPECT_FALSE(controller->TeleportBooked());
  EXPECT_NEAR(glm::length(player->Position() - start), 0, 0.05f);

  // This comes last because the blast and the landing above need a world with blocks in it.
  engine.DestroyImmediate(engine.Find(ChunkManager::OBJECT_NAME));
  TNTController* lone = MakeTnt(Vec3(c));
  lone->Launch(Vec3(0, 1, 0));
  lone->Explode();
  Frames(1);
  EXPECT_EQ(FindTnt(), nullptr);
  EXPECT_NE(engine.Find("Explosion Effect"), nullptr);
}

// --- The pearl and the teleports -------------------------------------------------------

namespace {

// Writes down where its pearl was when it touched something, and its velocity before the step.
struct PearlWatcher : Component {
  Vec3* contact = nullptr;
  Vec3* velocity = nullptr;
  uint64_t* frame = nullptr;
  void OnFixedUpdate() override {
    // A disabled body is skipped, so the last velocity of the flight is kept once the pearl has
    // been stopped.
    if (Rigidbody* rb = Object().GetComponent<Rigidbody>(); rb && rb->Enabled()) *velocity = rb->Velocity();
  }
  void OnTrigger(const TriggerContact&) override {
    // The frame number doubles as the "already touched" flag, with 0 meaning not yet. Later
    // contacts leave the first record alone.
    if (*frame) return;
    *contact = Object().Position();
    *frame = GetEngine().Time().frameCount;
  }
};

}  // namespace

TEST_F(ItemsTest, APearlThrownUpFallsPastTheThrowerAndTeleportsOnTheGround) {
  // Pitch is positive downwards, so -90 looks straight up.
  Look(-90);
  const Vec3 start = player->Position();
  const int top = TopOfColumn(FeetCell().x, FeetCell().z);
  controller->ThrowEnderPearl();
  SceneObject* pearl = FindPearl();
  ASSERT_NE(pearl, nullptr);
  // Read before any frame runs, so gravity has not yet taken anything from the throwing power.
  EXPECT_NEAR(Must(pearl->GetComponent<Rigidbody>()).Velocity().y, controller->enderPearlThrowingPower, 1e-3f);
  int frames = 0;
  // The pearl is looked up again in every round, since the frame run at the end of the previous
  // one may have destroyed it.
  while (SceneObject* flying = FindPearl()) {
    if (frames >= 300) break;
    EXPECT_NEAR(player->Position().x, start.x, 1e-3f) << "the thrower stays put while the pearl flies";
    // Straight above or below the camera the pearl has no side to turn to; it must not go NaN.
    const Quat q = flying->Rotation();
    ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << frames;
    Frames(1);
    ++frames;
  }
  ASSERT_LT(frames, 300);
  EXPECT_GT(frames, 60) << "it rose first and did not stop at the thrower";
  // The pearl rests on the ground's top face (radius 0.15) and the feet go one unit above it.
  EXPECT_NEAR(feet->Position().y, static_cast<float>(top) + 0.5f + 0.15f + 1, 0.1f);
}

TEST_F(ItemsTest, AWallHitPutsTheFeetOneUnitBackAlongTheFlightInTheSameFrame) {
  const Int3 eye = RoundToCell(camera->Position());
  Fill(eye + Int3(-3, -4, 6), eye + Int3(3, 3, 6), "Stone");
  Frames(1);
  Look(0);
  controller->ThrowEnderPearl();
  SceneObject& pearl = Must(FindPearl());
  Vec3 contact(0), velocity(0);
  uint64_t frame = 0;
  auto* watcher = pearl.AddComponent<PearlWatcher>();
  watcher->contact = &contact;
  watcher->velocity = &velocity;
  watcher->frame = &frame;
  for (int i = 0; i < 120 && !frame; ++i) Frames(1);
  ASSERT_NE(frame, 0u);
  // The wall cells are centred at eye.z + 6, so the near face is at eye.z + 5.5 and the pearl's
  // centre stops one radius before it, at eye.z + 5.35.
  EXPECT_NEAR(contact.z, static_cast<float>(eye.z) + 5.5f - 0.15f, 0.02f) << "stopped on the wall's face";
  // The watcher noted the velocity before the physics step, and the step itself adds gravity once
  // more. Without this correction the direction of flight would be slightly too flat for the 1e-3
  // tolerance.
  const Vec3 after = velocity + Vec3(0, -G * Clock::FIXED_STEP, 0);
  const Vec3 expected = contact - glm::normalize(after);
  // The loop ended with the frame of the contact and none has run since, so these positions also
  // show that the teleport did not wait for a later frame.
  EXPECT_NEAR(feet->Position().x, expected.x, 1e-3f);
  EXPECT_NEAR(feet->Position().y, expected.y, 1e-3f);
  EXPECT_NEAR(feet->Position().z, expected.z, 1e-3f);
  EXPECT_EQ(FindPearl(), nullptr);
  EXPECT_FALSE(controller->TeleportBooked());
}

TEST_F(ItemsTest, APearlThatTouchesNothingIsGoneAfterTenSeconds) {
  Look(-90);
  const Vec3 start = player->Position();
  controller->ThrowEnderPearl();
  // Without gravity the pearl keeps rising and never comes back to touch the ground, which leaves
  // its age as the only reason to go.
  Must(Must(FindPearl()).GetComponent<Rigidbody>()).SetUseGravity(false);
  // This brings the age to 9.9 s. The short frame and the last 0.1 s then carry it to about 10.02
  // s, clearly past ten, so the result does not hang on rounding at the exact limit.
  engine.RunFrames(99, 0.1f);
  ASSERT_NE(FindPearl(), nullptr);
  Frames(1);
  engine.Frame(0.1f);
  EXPECT_EQ(FindPearl(), nullptr);
  EXPECT_NEAR(glm::length(player->Position() - start), 0, 0.05f) << "no teleport";
}

TEST_F(ItemsTest, TheLaterOfTwoBookingsInAFrameWins) {
  const Vec3 a = feet->Position() + Vec3(3, 1, 0);
  const Vec3 b = feet->Position() + Vec3(-2, 1, 4);
  controller->BeginTeleport(a);
  // Both bookings come before a frame, so the second replaces the first. The two goals are more
  // than six units apart, far beyond the tolerance below.
  controller->BeginTeleport(b);
  Frames(1);
  EXPECT_NEAR(glm::length(feet->Position() - b), 0, 0.05f);
  EXPECT_FALSE(controller->TeleportBooked());
  EXPECT_EQ(controller->BookedDestination(), Vec3(0));
}

TEST_F(ItemsTest, TheDropLandsOnTheFirstTypedBlockFromAbove) {
  const Int3 f = FeetCell();
  const int top = TopOfColumn(f.x, f.z);
  controller->PlacePlayerOnSurface(true);
  EXPECT_EQ(FeetCell(), Int3(f.x, top + 1, f.z)) << "over ordinary ground";

  // An "Air" block left by breaking stops the drop like any typed block.
  Fill(Int3(f.x, top + 6, f.z), Int3(f.x, top + 6, f.z), "Air");
  controller->PlacePlayerOnSurface(false);
  EXPECT_EQ(FeetCell(), Int3(f.x, top + 7, f.z)) << "over a broken cell";
}

TEST_F(ItemsTest, TheDropFromACaveFindsTheGroundAboveUnloadedChunks) {
  const Int3 f = FeetCell();
  int top = TopOfColumn(f.x, f.z);
  // Plants are drawn afresh whenever a chunk is made: the generator's ground is what counts.
  if (const BlockType* t = BlockType::GetBlockType(NameAt(Int3(f.x, top, f.z))); t && t->isPlant) --top;
  // Deep underground the chunks at the surface leave memory.
  controller->Teleport(Vec3(static_cast<float>(f.x), 12, static_cast<float>(f.z)));
  for (int i = 0; i < 600 && manager->GetNearestChunk(Int3(f.x, top, f.z)); ++i) Frames(1);
  ASSERT_EQ(manager->GetNearestChunk(Int3(f.x, top, f.z)), nullptr);
  const Random::State before = controller->world->random.GetState();
  controller->PlacePlayerOnSurface(true);
  EXPECT_EQ(FeetCell(), Int3(f.x, top + 1, f.z));
  EXPECT_EQ(controller->world->random.GetState(), before) << "the generator's draws leave the sequence alone";
}

TEST_F(ItemsTest, TeleportGoesToTheCellInFrontOfTheAimedFaceOrLogs) {
  player->SetPosition(player->Position() + Vec3(0, 14, 0));  // clear of the hills around
  const Int3 eye = RoundToCell(camera->Position());
  Fill(eye + Int3(-1, -1, 50), eye + Int3(1, 1, 50), "Stone");
  Look(0);
  controller->Teleport();
  // The wall stands 50 cells ahead, so the cell before its near face is 49 ahead.
  EXPECT_EQ(FeetCell(), eye + Int3(0, 0, 49));
  EXPECT_NEAR(feet->Position().z, static_cast<float>(eye.z + 49), 1e-3f) << "on the cell's centre";

  LogCapture log;
  const Vec3 before = player->Position();
  Look(-90);
  controller->Teleport();
  EXPECT_TRUE(log.Contains("No block to teleport to :("));
  // No frame runs after the failed teleport, so the position can be compared exactly, without
  // falling in between.
  EXPECT_EQ(player->Position(), before);
}

// --- Bone meal -------------------------------------------------------------------------

TEST(BlockPositionsTest, ASphereOfCellsInLoopOrder) {
  struct Case {
    int radius;
    size_t count;
  };
  const Int3 c(4, -2, 9);
  // A radius of 0 still holds the centre itself, while a negative one gives an empty list.
  for (const Case& k : {Case{5, 515}, Case{0, 1}, Case{-1, 0}}) {
    const std::vector<Int3> cells = PlayerController::GetBlockPositionsWithinRadius(c, k.radius);
    ASSERT_EQ(cells.size(), k.count) << k.radius;
    for (size_t i = 1; i < cells.size(); ++i) {
      const Int3 a = cells[i - 1], b = cells[i];
      // Each cell must come strictly after the one before, x first, then y, then z. This also
      // rules out duplicates. Bone meal takes its random draws in this order, so another order
      // would plant other cells.
      EXPECT_TRUE(a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)))) << i;
    }
  }
  EXPECT_EQ(PlayerController::GetBlockPositionsWithinRadius(c, 0)[0], c);
  EXPECT_EQ(PlayerController::GetBlockPositionsWithinRadius(c, 5).front(), c + Int3(-5, 0, 0));
}

TEST_F(ItemsTest, BoneMealPlantsTheCellsWhoseDrawIsAboveOneHalf) {
  // A flat field of grass in the sky, nothing ever grown on it, and the view on its centre.
  const Int3 t = SkyCell();
  Fill(t - Int3(7, 0, 7), t + Int3(7, 0, 7), "Grass");
  Fill(t + Int3(2, 1, 0), t + Int3(2, 1, 0), "Daisy");  // already planted: skipped
  player->SetPosition(Vec3(t) + Vec3(0, 20, -4));       // the player out of the way, above
  const Vec3 aim = Vec3(t) + Vec3(0, 0.5f, 0) - camera->Position();
  const float pitch = glm::degrees(std::atan2(-aim.y, std::sqrt(aim.x * aim.x + aim.z * aim.z)));
  const float yaw = glm::degrees(std::atan2(aim.x, aim.z));
  Look(pitch, yaw);
  Int3 target;
  ASSERT_TRUE(controller->RaycastToBlock(PlayerController::REACH * 3, false, target));
  ASSERT_EQ(target, t);
  // RaycastToBlock's reach for bone meal is 10: come closer along the same line.
  player->SetPosition(player->Position() + glm::normalize(aim) * (glm::length(aim) - 6));

  controller->world->random.InitState(77);
  const Random::State start = controller->world->random.GetState();
  const std::vector<const BlockType*> plants = BlockType::GetPlantBlockTypes();
  std::vector<std::pair<Int3, const BlockType*>> expected;
  for (const Int3& p : PlayerController::GetBlockPositionsWithinRadius(t, 5)) {
    if (!NameAt(p).empty() || NameAt(p + Int3(0, -1, 0)) != "Grass") continue;
    if (controller->world->random.Value() <= 0.5f) continue;
    expected.emplace_back(
        p, plants[static_cast<size_t>(controller->world->random.RangeInt(0, static_cast<int32_t>(plants.size())))]);
  }
  const Random::State end = controller->world->random.GetState();
  ASSERT_GT(expected.size(), 10u);

  controller->world->random.SetState(start);
  controller->UseBoneMeal();
  EXPECT_EQ(controller->world->random.GetState(), end) << "one value per candidate, one index per sprout";
  size_t planted = 0;
  for (const Int3& p : PlayerController::GetBlockPositionsWithinRadius(t, 6))
    if (p.y == t.y + 1 && !NameAt(p).empty() && p != t + Int3(2, 1, 0)) ++planted;
  EXPECT_EQ(planted, expected.size());
  for (const auto& [p, type] : expected) EXPECT_EQ(NameAt(p), type->name);
  EXPECT_EQ(NameAt(t + Int3(2, 1, 0)), "Daisy");
  EXPECT_EQ(NameAt(t), "Grass") << "the target itself never changes";
  Frames(1);
  EXPECT_NE(engine.Find("Growth Effect"), nullptr);

  // Stone under the view grows nothing and draws nothing.
  Fill(t, t, "Stone");
  const Random::State beforeStone = controller->world->random.GetState();
  controller->UseBoneMeal();
  EXPECT_EQ(controller->world->random.GetState(), beforeStone);
}

// --- Controls --------------------------------------------------------------------------

TEST_F(ItemsTest, QAndTheTouchButtonThrowAPearlOnlyWhilePlayIsOn) {
  struct Case {
    const char* name;
    bool key;       // Q pressed (else the touch button)
    bool captured;  // the mouse plays the view
    bool panelOpen;
    bool throws;
  };
  const Case cases[] = {
      {"Q with the mouse captured", true, true, false, true},
      {"Q with the mouse free", true, false, false, false},
      {"Q behind the open inventory", true, true, true, false},
      {"the touch button", false, false, false, true},
      {"the touch button behind the inventory", false, false, true, false},
  };
  SceneObject* button = engine.Find(Joystick::PEARL_BUTTON_NAME);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(engine.Find(Joystick::BONE_MEAL_BUTTON_NAME), nullptr);
  // Looking upwards keeps the pearl in the air for the frame after the throw, so it can still be
  // found when the case is checked.
  Look(-30);
  for (const Case& c : cases) {
    engine.Input().SetPointerCaptured(c.captured);
    // Selecting this slot toggles the panel. The same call at the end of the case closes it again
    // for the next one.
    if (c.panelOpen) controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    EXPECT_EQ(button->ActiveSelf(), !c.panelOpen) << c.name << ": the buttons hide with the touch controls";
    if (c.key) {
      engine.Input().InjectKey("Q", true);
    } else {
      // Called directly, this works even while the button is hidden, so the refusal behind the
      // inventory has to come from the game's own state.
      Must(controller->joystick.Get()).ThrowPearl();
    }
    Frames(1);
    EXPECT_EQ(FindPearl() != nullptr, c.throws) << c.name;
    // The key is released so that the next case begins with a fresh press.
    if (c.key) engine.Input().InjectKey("Q", false);
    if (c.panelOpen) controller->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
    // A pearl can fly for up to ten seconds and would be mistaken for a throw in the next case.
    if (SceneObject* pearl = FindPearl()) engine.DestroyImmediate(pearl);
    Frames(1);
  }
}

TEST_F(ItemsTest, RDropsOntoTheGroundOnlyWithTheMouseCaptured) {
  const Int3 f = FeetCell();
  const int top = TopOfColumn(f.x, f.z);
  player->SetPosition(player->Position() + Vec3(0, 6, 0));
  // The free mouse comes first, while the player still hangs in the air. After the captured case
  // the player stands on the ground and falling could no longer be told from dropping.
  for (bool captured : {false, true}) {
    engine.Input().SetPointerCaptured(captured);
    engine.Input().InjectKey("R", true);
    const float before = feet->Position().y;
    Frames(1);
    engine.Input().InjectKey("R", false);
    if (captured) {
      EXPECT_EQ(FeetCell().y, top + 1);
    } else {
      EXPECT_LT(feet->Position().y, before) << "only falling";
      // One frame of falling takes off only a small part of the six units, so a height still above
      // top + 3 shows that R was ignored.
      EXPECT_GT(FeetCell().y, top + 3);
    }
  }
}
