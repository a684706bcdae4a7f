// The worker pool that generates chunks' cells ahead of the load queue and builds loaded
// chunks' meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/mesh_components.h"
#include "streaming/generation_pool.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"

namespace {

// Whether a taken box is what the chunk fill's first half gives for the same
// box and offsets.
void ExpectSameBox(const WorldChunk::GeneratedCells& taken, Int3 corner, Terrain::SeedOffsets offsets) {
  WorldChunk::GeneratedCells reference;
  reference.Generate(corner, Int3(16), offsets);
  EXPECT_EQ(taken.minCorner, corner);
  EXPECT_EQ(taken.size, Int3(16));
  EXPECT_EQ(taken.cells, reference.cells);
  EXPECT_EQ(taken.rows, reference.rows);
  ASSERT_EQ(taken.draws.size(), reference.draws.size());
  for (size_t i = 0; i < taken.draws.size(); ++i) {
    EXPECT_EQ(taken.draws[i].cell, reference.draws[i].cell);
    EXPECT_EQ(taken.draws[i].kind, reference.draws[i].kind);
  }
  ASSERT_EQ(taken.columns.size(), reference.columns.size());
  for (size_t i = 0; i < taken.columns.size(); ++i) {
    EXPECT_EQ(taken.columns[i].h, reference.columns[i].h);
    EXPECT_EQ(taken.columns[i].d, reference.columns[i].d);
    EXPECT_EQ(taken.columns[i].carved, reference.columns[i].carved);
    EXPECT_EQ(taken.columns[i].known, reference.columns[i].known);
  }
}

void SetCell(WorldChunk* c, Int3 world, const BlockType* type) {
  ChunkSet touched;
  c->ModifyBlocks({world}, {type ? Block(type->name) : Block()}, touched);
}

// Whether the pool's meshes of a category are what the scene's build left in the chunk's
// child (none where the build made no child), and the pool's collider grid the one the scene's
// collider built from its mesh.
void ExpectSameMeshes(WorldChunk* chunk, const DetachedChunkMeshes& built) {
  static const char* NAMES[3] = {WorldChunk::OPAQUE_MESH_NAME, WorldChunk::WATER_MESH_NAME,
                                 WorldChunk::FOLIAGE_MESH_NAME};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(NAMES[k]);
    SceneObject* child = chunk->Object().FindChild(NAMES[k]);
    const MeshFilter* filter = child ? child->GetComponent<MeshFilter>() : nullptr;
    const Mesh* scene = filter ? filter->SharedMesh().get() : nullptr;
    const Mesh& mine = built.meshes[k];
    if (!scene) {
      EXPECT_EQ(built.taken[k], 0u);
      continue;
    }
    EXPECT_GT(scene->VertexCount(), 0u) << "a case that shows something";
    EXPECT_EQ(mine.Vertices(), scene->Vertices());
    EXPECT_EQ(mine.Normals(), scene->Normals());
    EXPECT_EQ(mine.UVs(), scene->UVs());
    EXPECT_EQ(mine.Colors(), scene->Colors());
    EXPECT_EQ(mine.Triangles(), scene->Triangles());
    const DrawBuffers &a = mine.Draw(), &b = scene->Draw();
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(DrawVertex)), 0);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.groupStart, b.groupStart);
    if (k == 0) {
      const MeshCollider* collider = child->GetComponent<MeshCollider>();
      ASSERT_NE(collider, nullptr);
      const ChunkColliderGrid* grid = chunk->GetEngine().Physics().Grid(collider->Id());
      ASSERT_NE(grid, nullptr);
      EXPECT_FALSE(grid->Empty());
      EXPECT_TRUE(built.collider == *grid) << "the collider grid differs";
    }
  }
}

}  // namespace

// Mesh builds handed to the pool, with and without workers, come back exactly as the scene's
// mesher builds the same chunk here, with the same neighbours: from copies made when they were
// handed out (what changes afterwards does not reach them), with the generator answering where
// no neighbour is and the saved changes around the chunk applied. Their border questions draw
// nothing from the world's sequence: the scene's build made those draws.
TEST(GenerationPoolTest, MeshBuildsComeBackAsTheBuildHereMakesThem) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  Terrain::LoadTables();
  (void)WorldChunk::CellRowFlags();
  constexpr int32_t SEED = 1234;
  Engine engine;
  auto world = std::make_shared<WorldState>();
  auto mesher = std::make_shared<ChunkMesher>(std::make_shared<TerrainSampler>(world));
  auto make = [&](Int3 corner, Int3 size) {
    auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    c->world = world;
    c->Initialize(corner, size, SEED);
    c->mesher = mesher;
    return c;
  };
  struct Case {
    Int3 corner, size;
    std::vector<size_t> neighbourFaces;  // the faces with a chunk across them
    bool savedAround;                    // saved changes in the cells just outside
  };
  const Case cases[] = {
      // The ground with neighbours below, east and forward (their facing cells edited), plants,
      // water and leaves on the border, saved changes on the open sides.
      {Int3(-96, 64, -64), Int3(16), {1, 2, 4}, true},
      // Tall enough for diamond draws below and plant draws above, nothing around.
      {Int3(96, 16, 32), Int3(16, 64, 16), {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "chunk at " << k.corner.x << "," << k.corner.y << "," << k.corner.z);
    WorldChunk* c = make(k.corner, k.size);
    // Uneven sky light, so that the builds' corner light must come from the chunk's own light.
    c->skyLight.resize(SkyLight::PaddedSize(k.size));
    for (size_t i = 0; i < c->skyLight.size(); ++i)
      c->skyLight[i] = static_cast<uint8_t>((i * 7) % (SkyLight::MAX + 1));
    ChunkNeighbours neighbours{};
    WorldChunk* east = nullptr;  // the neighbour across +x, if any
    for (size_t f : k.neighbourFaces) {
      WorldChunk* n = make(k.corner + Block::FACE_OFFSETS[f] * k.size, k.size);
      neighbours[f] = n;
      if (f == 2) east = n;
      // Holes and stone in the cells facing the chunk.
      for (int a = 0; a < 16; a += 2)
        for (int b = 1; b < 16; b += 3) {
          const Int3 off = Block::FACE_OFFSETS[f];
          const Int3 l = off.x != 0   ? Int3(off.x > 0 ? 0 : 15, a, b)
                         : off.y != 0 ? Int3(a, off.y > 0 ? 0 : 15, b)
                                      : Int3(a, b, off.z > 0 ? 0 : 15);
          SetCell(n, n->LocalToWorldPosition(l), (a + b) % 3 == 0 ? BlockType::GetBlockType("Stone") : nullptr);
        }
    }
    auto saveAround = [&] {
      if (!k.savedAround) return;
      for (int a = 0; a < 16; a += 3)
        for (int b = 0; b < 16; b += 2) {
          const char* name = (a + b) % 3 == 0 ? "Air" : (a + b) % 3 == 1 ? "Stone" : "Water";
          for (const Int3 cell : {Int3(-1, a, b), Int3(a, 16, b), Int3(a, b, -1)})
            world->modifiedBlocks.Set(k.corner + cell, name);
        }
    };
    if (k.savedAround) {
      const Int3 p = k.corner + Int3(3, 15, 15);
      SetCell(c, p, BlockType::GetBlockType("Water"));
      SetCell(c, p + Int3(1, 0, 0), BlockType::GetBlockType("Leaves"));
      SetCell(c, p + Int3(2, 0, 0), BlockType::GetBlockType("Daisy"));
      saveAround();
    }
    world->random.InitState(5);
    const Random::State before = world->random.GetState();
    c->BuildMesh(neighbours);
    const Random::State afterScene = world->random.GetState();
    EXPECT_NE(afterScene, before) << "the case asks the generator questions that draw";

    for (const size_t workers : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      GenerationPool pool(workers);
      pool.SubmitMeshes(*c, neighbours, mesher->DrawSetup(*c), world->modifiedBlocks);
      pool.SubmitMeshes(*c, neighbours, mesher->DrawSetup(*c), world->modifiedBlocks);  // replaces the first
      EXPECT_EQ(pool.PendingMeshes(), 1u);
      EXPECT_TRUE(pool.HoldsMeshes(c->ID()));
      // Changes after handing out: a cell of the chunk, one its neighbour shows it, a saved one.
      const Int3 mine = k.corner + Int3(0, 8, 8), theirs = mine - Int3(1, 0, 0);
      const BlockType* was = c->ReadBlockType(mine);
      SetCell(c, mine, BlockType::GetBlockType("Plank"));
      const Int3 eastCell = k.corner + Int3(16, 8, 8);
      const BlockType* eastWas = east ? east->ReadBlockType(eastCell) : nullptr;
      if (east) SetCell(east, eastCell, BlockType::GetBlockType("Plank"));
      world->modifiedBlocks.Set(theirs, "Plank");
      size_t taken = 0;
      pool.TakeMeshes(true, [&](const WorldChunk& copy, DetachedChunkMeshes& meshes) {
        ++taken;
        EXPECT_EQ(copy.ID(), c->ID());
        EXPECT_NE(copy.StoreVersion(), c->StoreVersion()) << "the copy is of the store before the change";
        ExpectSameMeshes(c, meshes);
      });
      EXPECT_EQ(taken, 1u);
      EXPECT_EQ(pool.PendingMeshes(), 0u);
      EXPECT_EQ(world->random.GetState(), afterScene) << "no draw from the world's sequence";
      SetCell(c, mine, was);
      if (east) SetCell(east, eastCell, eastWas);
      world->modifiedBlocks.Clear();
      saveAround();

      // A dropped build is never taken.
      pool.SubmitMeshes(*c, neighbours, mesher->DrawSetup(*c), world->modifiedBlocks);
      pool.DropMeshes(c->ID());
      pool.TakeMeshes(true, [&](const WorldChunk&, DetachedChunkMeshes&) { ADD_FAILURE() << "dropped"; });
      pool.SubmitMeshes(*c, neighbours, mesher->DrawSetup(*c), world->modifiedBlocks);  // left for the pool to join
    }
    world->modifiedBlocks.Clear();
  }
}

// Without workers and with them: boxes handed out, dropped by a new plan, never
// handed out or handed out for another seed all come back as the fill gives
// them, in whatever order they are taken; boxes left handed out go with Clear
// or with the pool.
TEST(GenerationPoolTest, EveryTakenBoxIsTheFillsWhateverWasHandedOutOrDropped) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  Terrain::LoadTables();
  (void)WorldChunk::CellRowFlags();
  const Terrain::SeedOffsets offsets = Terrain::OffsetsForSeed(1234);
  const Terrain::SeedOffsets otherSeed = Terrain::OffsetsForSeed(-99);
  ASSERT_FALSE(offsets.ox == otherSeed.ox && offsets.oz == otherSeed.oz);
  std::vector<Int3> ids;
  ids.reserve(12);
  for (int k = 0; k < 12; ++k) ids.push_back(Int3(16 * k - 80, 48 + 16 * (k % 2), 16 * (k % 3)));
  for (const size_t workers : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    GenerationPool pool(workers);
    EXPECT_LE(pool.Workers(), workers);
    for (const Int3& id : ids) pool.Submit(id, Int3(16), offsets);
    EXPECT_EQ(pool.Pending(), ids.size());
    pool.Retain([](Int3 id) { return id.x % 32 != 0; });  // half dropped, maybe while in work
    EXPECT_EQ(pool.Pending(), ids.size() / 2);
    EXPECT_FALSE(pool.Holds(ids[1]));
    EXPECT_TRUE(pool.Holds(ids[0]));
    for (size_t k = ids.size(); k-- > 0;)
      ExpectSameBox(pool.Take(ids[k], Int3(16), offsets, k % 2 == 0), ids[k], offsets);
    EXPECT_EQ(pool.Pending(), 0u);

    pool.Submit(ids[3], Int3(16), otherSeed);
    ExpectSameBox(pool.Take(ids[3], Int3(16), offsets, false), ids[3], offsets);
    EXPECT_EQ(pool.Pending(), 0u);

    pool.Submit(ids[4], Int3(16), offsets);
    pool.Submit(ids[5], Int3(16), offsets);
    pool.Clear();
    EXPECT_EQ(pool.Pending(), 0u);
    ExpectSameBox(pool.Take(ids[4], Int3(16), offsets, false), ids[4], offsets);
    for (const Int3& id : ids) pool.Submit(id, Int3(16), offsets);  // left for the pool to join
  }
}
