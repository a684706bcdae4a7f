// The capsule character controller against real chunk colliders.
#include <gtest/gtest.h>

#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/io/resources.h"
#include "platform/physics/character_controller.h"
#include "world/world_chunk.h"

namespace {

class CharacterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  void SetUp() override {
    // A chunk high in the sky with a stone floor whose top is at y = 200.5.
    chunk = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    chunk->mesher = std::make_shared<ChunkMesher>();
    chunk->Initialize(CORNER, Int3(16), 1234);
    std::vector<Int3> cells;
    for (int x = 0; x < 16; ++x)
      for (int z = 0; z < 16; ++z) cells.push_back(CORNER + Int3(x, 0, z));
    Set(cells, "Stone");
    body = engine.CreateObject("Player");
    controller = body->AddComponent<CharacterController>();
    controller->center = Vec3(0, 0.9f, 0);  // the object stands at the capsule's bottom
  }
  void Set(const std::vector<Int3>& cells, const char* name) {
    ChunkSet touched;
    chunk->ModifyBlocks(cells, std::vector<Block>(cells.size(), Block(name)), touched);
    chunk->BuildMesh();
  }
  // Frames of walking at `velocity` (blocks per second) with gravity pressing down.
  void Walk(Vec3 velocity, int frames) {
    for (int i = 0; i < frames; ++i) {
      controller->Move((velocity + Vec3(0, -10, 0)) * 0.02f);
      engine.Frame(0.02f);
    }
  }

  static constexpr Int3 CORNER{0, 200, 0};
  Engine engine;
  WorldChunk* chunk = nullptr;
  SceneObject* body = nullptr;
  CharacterController* controller = nullptr;
};

}  // namespace

TEST_F(CharacterTest, FallsOntoTheFloorAndStaysGrounded) {
  body->SetPosition(Vec3(8, 205, 8));
  Walk(Vec3(0), 100);
  EXPECT_TRUE(controller->IsGrounded());
  EXPECT_NEAR(body->Position().y, 200.5f, 0.05f) << "the capsule's bottom rests on the floor's top";
  const Vec3 rest = body->Position();
  Walk(Vec3(0), 20);
  EXPECT_TRUE(controller->IsGrounded()) << "standing still keeps it grounded";
  EXPECT_LT(glm::length(body->Position() - rest), 1e-3f);
}

TEST_F(CharacterTest, WallsStopItAndItSlidesAlongThem) {
  // A wall two blocks high along x = 10.
  std::vector<Int3> wall;
  for (int z = 0; z < 16; ++z)
    for (int y = 1; y <= 2; ++y) wall.push_back(CORNER + Int3(10, y, z));
  Set(wall, "Stone");
  body->SetPosition(Vec3(7, 200.6f, 4));
  Walk(Vec3(5, 0, 3), 100);
  EXPECT_LE(body->Position().x, 9.5f - 0.3f + 0.01f) << "the wall's face is at x = 9.5";
  EXPECT_GT(body->Position().x, 9.0f);
  EXPECT_GT(body->Position().z, 8.0f) << "the sideways part of the move goes on along the wall";
  EXPECT_TRUE(controller->IsGrounded());
}

TEST_F(CharacterTest, ALedgeOneBlockHighIsNotClimbedByWalking) {
  std::vector<Int3> ledge;
  for (int z = 0; z < 16; ++z) ledge.push_back(CORNER + Int3(10, 1, z));
  Set(ledge, "Stone");
  body->SetPosition(Vec3(7, 200.6f, 8));
  Walk(Vec3(5, 0, 0), 60);
  EXPECT_LE(body->Position().x, 9.25f);
  EXPECT_NEAR(body->Position().y, 200.5f, 0.05f);
}

TEST_F(CharacterTest, FitsThroughAnOpeningOneWideAndTwoHigh) {
  // A wall at x = 10 from y 201 to 204 with a hole at z = 8, y 201..202.
  std::vector<Int3> wall;
  for (int z = 0; z < 16; ++z)
    for (int y = 1; y <= 4; ++y)
      if (!(z == 8 && y <= 2)) wall.push_back(CORNER + Int3(10, y, z));
  Set(wall, "Stone");
  body->SetPosition(Vec3(7, 200.6f, 8));
  Walk(Vec3(4, 0, 0), 100);
  EXPECT_GT(body->Position().x, 11.0f) << "through the hole";
  EXPECT_NEAR(body->Position().z, 8.0f, 0.05f);
}

TEST_F(CharacterTest, DisabledControllerDoesNotMove) {
  body->SetPosition(Vec3(8, 205, 8));
  controller->SetEnabled(false);
  EXPECT_EQ(controller->Move(Vec3(0, -1, 0)), COLLIDED_NONE);
  EXPECT_EQ(body->Position(), Vec3(8, 205, 8));
  // Put inside the floor while disabled (a teleport), the next move lifts it out.
  body->SetPosition(Vec3(8, 200.2f, 8));
  controller->SetEnabled(true);
  controller->Move(Vec3(0, -0.01f, 0));
  EXPECT_GE(body->Position().y, 200.45f);
}
