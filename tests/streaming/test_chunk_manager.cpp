// The chunk manager on the real game scene, headless: streaming, edits and block updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/mesh_components.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/temp_folder.h"
#include "world/modified_blocks.h"
#include "world/sky_light.h"
#include "world/terrain.h"

namespace {

class GameSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  void SetUp() override {
    Log::SetEcho(false);
    dataDir = temp / "data";
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(dataDir);
    settings.seed = 1234;
    settings.spawn = Vec3(8.5f, 80.0f, 8.5f);
    GameScenes::Register(engine, settings);
    StartScene();
  }
  void StartScene() {
    engine.LoadScene(GameScenes::GAME_SCENE);
    engine.Frame(0.1f);  // set-up runs before the first frame
    manager = engine.Find("Chunk Manager")->GetComponent<ChunkManager>();
    player = engine.Find("Player");
  }
  void TearDown() override {
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }

  TempFolder temp{"scene"};
  std::filesystem::path dataDir;
  GameScenes::Settings settings;

  // The highest cell of a column that holds a block.
  int TopSolid(int x, int z) {
    for (int y = 127; y > 0; --y) {
      auto b = manager->GetBlockAtPosition(Int3(x, y, z));
      if (b && !b->IsTransparent()) return y;
    }
    return 0;
  }
  uint64_t OpaqueVersion(WorldChunk* c) {
    SceneObject* o = c->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME);
    auto* f = o ? o->GetComponent<MeshFilter>() : nullptr;
    return f && f->SharedMesh() ? f->SharedMesh()->Version() : 0;
  }
  // Frames until the load and unload queues are empty: the streaming budget is real time, so
  // how many frames that takes depends on the machine's load. False if they never drain.
  bool RunUntilStreamed() {
    for (int frame = 0; frame < 2000; ++frame) {
      engine.Frame(0.05f);
      // Loaded, unloaded, and the workers' mesh builds handed to their chunks.
      if (manager->LoadQueue().empty() && manager->UnloadQueue().empty() && manager->ChunksMeshing() == 0) return true;
    }
    return false;
  }

  Engine engine;
  ChunkManager* manager = nullptr;
  SceneObject* player = nullptr;
};

}  // namespace

TEST_F(GameSceneTest, ChunkIdsAndThePlayersCell) {
  struct Case {
    int p, id;
  };
  for (const Case c : {Case{1, 1}, Case{16, 1}, Case{0, -15}, Case{17, 17}, Case{-15, -15}, Case{-16, -31}})
    EXPECT_EQ(manager->GetNearestChunkPosition(Int3(c.p, c.p, c.p)), Int3(c.id)) << c.p;
  player->SetPosition(Vec3(16.2f, 65.9f, -0.5f));
  EXPECT_EQ(manager->GetPlayerPosition(), Int3(17, 66, 0));
  EXPECT_EQ(manager->GetNearestChunkPosition(manager->GetPlayerPosition()).x, 17);
  // Extreme positions still land in a chunk that holds them.
  const Int3 far(-2147483000, 0, 2147483000);
  const Int3 id = manager->GetNearestChunkPosition(far);
  EXPECT_LE(id.x, far.x);
  EXPECT_GT(static_cast<int64_t>(id.x) + 16, far.x);
}

// A player carried past the world's edge (a far teleport, a thrown pearl) is held at the edge:
// the cell, chunk and range arithmetic stays defined (the sanitizer build checks it).
TEST_F(GameSceneTest, ThePlayerStaysInsideTheWorld) {
  constexpr float EDGE = static_cast<float>(WORLD_LIMIT);
  const Vec3 cases[] = {{3e9f, 70, -3e9f}, {-2147483648.0f, 70, 2147483648.0f}, {EDGE + 0.5f, 70, -EDGE - 0.5f}};
  for (const Vec3& p : cases) {
    SCOPED_TRACE(p.x);
    player->SetPosition(p);
    const Int3 cell = manager->GetPlayerPosition();
    EXPECT_EQ(cell.x, p.x > 0 ? WORLD_LIMIT : -WORLD_LIMIT);
    EXPECT_EQ(cell.z, p.z > 0 ? WORLD_LIMIT : -WORLD_LIMIT);
    const Int3 centre = manager->GetNearestChunkPosition(cell);
    const auto range = manager->GetInRangeChunkPositions(centre, manager->loadDistance);
    ASSERT_EQ(range.size(), 139u);
    for (const Int3& id : range) EXPECT_LE(std::abs(id.x - centre.x), manager->loadDistance.x * 16);
    engine.Frame(1.0f / 60.0f);
    EXPECT_LE(std::abs(player->Position().x), EDGE);
    EXPECT_LE(std::abs(player->Position().z), EDGE);
  }
}

// The player's band of three layers (139 chunks) comes first, nearest first; then the layers the
// terrain's surfaces reach within the view (here one more below: down to the lowest channel floor).
TEST_F(GameSceneTest, StartRangeHoldsThePlayersBandFirstThenTheLayersTheGroundReaches) {
  EXPECT_TRUE(manager->LoadQueue().empty());
  const Int3 centre = manager->GetNearestChunkPosition(manager->GetPlayerPosition());
  ASSERT_EQ(centre.y, 65);
  const auto range = manager->GetInRangeChunkPositions(centre, manager->loadDistance);
  ASSERT_EQ(range.size(), 139u);
  const auto plan = manager->PlannedChunkPositions(centre);
  ASSERT_EQ(plan.size(), 139u + 37u);
  EXPECT_EQ(manager->LoadedChunkCount(), plan.size());
  EXPECT_TRUE(std::equal(range.begin(), range.end(), plan.begin()));
  for (size_t i = range.size(); i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].y, 33) << "two layers below";
    EXPECT_NE(manager->FindChunk(plan[i]), nullptr);
  }
  EXPECT_EQ(range.front(), centre);
  auto sq = [&](Int3 id) {
    const Vec3 d = Vec3(id - centre);
    return glm::dot(d, d);
  };
  for (size_t i = 1; i < range.size(); ++i) EXPECT_LE(sq(range[i - 1]), sq(range[i]));
  int layer[3] = {0, 0, 0};
  for (const Int3& id : range) ++layer[(id.y - centre.y) / 16 + 1];
  EXPECT_EQ(layer[1], 49);
  EXPECT_EQ(layer[0], 45);
  EXPECT_EQ(layer[2], 45);
  for (const Int3& id : range) {
    WorldChunk* c = manager->FindChunk(id);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsLoaded());
    EXPECT_EQ(c->Object().Name(),
              "Chunk [" + std::to_string(id.x) + "," + std::to_string(id.y) + "," + std::to_string(id.z) + "]");
  }
}

// The start range is one fixed world for its seed and starting sequence: every cell of every
// chunk, and the draws that filling and meshing took from the world's sequence (fill and the
// mesher's look past the range's edge share it, in load order). A faster fill, row store or
// mesher must give the very same figures.
TEST_F(GameSceneTest, TheStartRangeIsTheSameWorldEveryTime) {
  struct Case {
    int view;
    uint64_t cells;
    Random::State after;
  };
  auto fnv = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
  // (The layers below the player's band load after it, so the band's cells are as they were
  // with the band alone; the draws of the layers below follow.)
  for (const Case& c : {Case{4, 4852437297797808946ull, {{2887384468u, 14537494u, 4001450007u, 3348186135u}}},
                        Case{6, 9165206996785969887ull, {{619406581u, 2710063928u, 2465548372u, 1835074586u}}}}) {
    manager->SetViewDistance(c.view);
    manager->world->random.InitState(77);
    manager->Initialize();
    const Random::State after = manager->world->random.GetState();
    const Int3 centre = manager->GetNearestChunkPosition(manager->GetPlayerPosition());
    uint64_t h = 0xcbf29ce484222325ull;
    for (const Int3& id : manager->GetInRangeChunkPositions(centre, manager->loadDistance)) {
      const WorldChunk* chunk = manager->FindChunk(id);
      ASSERT_NE(chunk, nullptr);
      for (Block::CellId cell : chunk->Cells()) h = fnv(h, cell);
    }
    EXPECT_EQ(h, c.cells) << "view " << c.view;
    EXPECT_EQ(after, c.after) << "view " << c.view;
    engine.Frame(0.02f);
    EXPECT_EQ(manager->Object().Children().size(), manager->LoadedChunkCount()) << "the last set-up's chunks are gone";
  }
  // Streamed: the view raised to 7 after a set-up at 4, the new chunks loaded frame by frame.
  manager->SetViewDistance(4);
  manager->world->random.InitState(78);
  manager->Initialize();
  manager->SetViewDistance(7);
  // The loading budget is real time, so a loaded machine (a sanitizer build beside other test
  // runs) takes many more frames; the loop stops as soon as the queue is empty.
  for (int i = 0; i < 5000 && !manager->LoadQueue().empty(); ++i) engine.Frame(0.02f);
  ASSERT_TRUE(manager->LoadQueue().empty());
  uint64_t h = 0xcbf29ce484222325ull;
  const Int3 centre = manager->GetNearestChunkPosition(manager->GetPlayerPosition());
  for (const Int3& id : manager->GetInRangeChunkPositions(centre, manager->loadDistance))
    for (Block::CellId cell : manager->FindChunk(id)->Cells()) h = fnv(h, cell);
  EXPECT_EQ(h, 1536218630966022352ull) << "streamed";
  EXPECT_EQ(manager->world->random.GetState(), (Random::State{{304501489u, 3989260439u, 1940140094u, 2348066805u}}))
      << "streamed";
}

// Streaming while the player walks on: each border plans the range anew before the queue has
// drained, and a saved change arrives for a chunk that is queued but not yet in memory. The world, the
// edit and the draws taken from the running sequence come out the same every time. A steady
// clock (each reading 5 ms on) makes every frame load the same chunks.
TEST_F(GameSceneTest, StreamingWhileWalkingIsTheSameWorldEveryTime) {
  double now = 0;
  engine.SetRealtimeSource([&now] { return now += 0.005; });
  manager->world->random.InitState(79);
  manager->Initialize();                 // the start range from this sequence, whatever ran before
  const Int3 edited(16 * 5 + 4, 70, 4);  // in chunk (81, 65, 1), queued at the first border
  for (int step = 1; step <= 6; ++step) {
    player->SetPosition(Vec3(8.5f + 16.0f * static_cast<float>(step), 90.0f, 8.5f + 5.0f * static_cast<float>(step)));
    engine.Frame(0.02f);
    if (step == 1) {
      if (manager->GenerationWorkers() > 0) {
        EXPECT_GT(manager->ChunksGeneratingAhead(), 0u) << "the next chunks are with the workers";
      }
      ASSERT_EQ(manager->FindChunk(Int3(81, 65, 1)), nullptr);
      manager->world->modifiedBlocks.Set(edited, "Plank");
    }
    engine.Frame(0.02f);
  }
  for (int i = 0; i < 400 && !manager->LoadQueue().empty(); ++i) engine.Frame(0.02f);
  ASSERT_TRUE(manager->LoadQueue().empty());
  auto fnv = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
  uint64_t h = 0xcbf29ce484222325ull;
  const Int3 centre = manager->GetNearestChunkPosition(manager->GetPlayerPosition());
  for (const Int3& id : manager->GetInRangeChunkPositions(centre, manager->loadDistance)) {
    const WorldChunk* chunk = manager->FindChunk(id);
    ASSERT_NE(chunk, nullptr);
    for (Block::CellId cell : chunk->Cells()) h = fnv(h, cell);
  }
  EXPECT_EQ(h, 9661062442241916643ull);
  EXPECT_EQ(manager->world->random.GetState(), (Random::State{{1467227158u, 2763749198u, 59825349u, 3200725256u}}));
  ASSERT_NE(manager->FindChunk(Int3(81, 65, 1)), nullptr);
  EXPECT_EQ(manager->GetBlockAtPosition(edited)->type->name, "Plank");
  manager->world->modifiedBlocks.Clear();
}

TEST_F(GameSceneTest, CrossingABorderReplacesTheLoadQueue) {
  player->SetPosition(Vec3(10.0f, 80.0f, 10.0f));  // same chunk: nothing happens
  manager->UpdateLoadedChunks();
  EXPECT_TRUE(manager->LoadQueue().empty());
  EXPECT_TRUE(manager->UnloadQueue().empty());

  player->SetPosition(Vec3(20.0f, 80.0f, 8.5f));  // into the next chunk along +x
  manager->UpdateLoadedChunks();
  ASSERT_EQ(manager->LoadQueue().size(), 176u);
  EXPECT_EQ(manager->LoadQueue().front(), Int3(17, 65, 1));
  EXPECT_FALSE(manager->UnloadQueue().empty());
  engine.RunFrames(30, 0.05f);
  EXPECT_TRUE(manager->LoadQueue().empty());
  EXPECT_EQ(manager->LoadedChunkCount(), 176u);
  EXPECT_NE(manager->FindChunk(Int3(17 + 64, 65, 1)), nullptr);
  EXPECT_EQ(manager->FindChunk(Int3(1 - 64, 65, 1)), nullptr);
}

// The range reaches up and down as far as the ground can show a surface within the view: a player
// on a hilltop down to the lowest channel floor, one deep below up to the highest plant, one high
// in the sky down to the ground, never past the view distance nor under one layer each way.
TEST_F(GameSceneTest, TheRangeReachesTheLayersTheGroundCanShowWithinTheView) {
  struct Case {
    int view;
    int y;  // the centre chunk's layer (its lowest cell)
    int below, above;
  };
  for (const Case& c : {Case{4, 65, 2, 1}, Case{4, 81, 3, 1}, Case{12, 1, 1, 5}, Case{2, 1, 1, 2}, Case{8, 289, 8, 1},
                        Case{16, 289, 16, 1}, Case{16, -47, 1, 8}}) {
    manager->SetViewDistance(c.view);
    const auto [below, above] = manager->PlannedLayers(Int3(1, c.y, 1));
    EXPECT_EQ(below, c.below) << "view " << c.view << " at " << c.y;
    EXPECT_EQ(above, c.above) << "view " << c.view << " at " << c.y;
  }
}

// Two plans before the queues drain (a step over a border and back, or a view-distance change
// in the same frame as a move): what is in range again stays, and nothing is unloaded twice.
TEST_F(GameSceneTest, APlanOutAndBackBeforeTheQueuesDrainKeepsTheRange) {
  const Int3 west(1 - 64, 65, 1);
  ASSERT_NE(manager->FindChunk(west), nullptr);
  player->SetPosition(Vec3(20.0f, 80.0f, 8.5f));  // east: the west edge leaves the range
  manager->UpdateLoadedChunks();
  manager->SetViewDistance(3);                   // and the range shrinks before anything ran
  player->SetPosition(Vec3(8.5f, 80.0f, 8.5f));  // back home, distance back to the start's
  manager->SetViewDistance(4);
  EXPECT_TRUE(manager->UnloadQueue().empty()) << "everything planned away is wanted again";
  engine.RunFrames(30, 0.05f);
  EXPECT_EQ(manager->LoadedChunkCount(), 176u);
  WorldChunk* w = manager->FindChunk(west);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Object().ActiveSelf());
}

TEST_F(GameSceneTest, UnmodifiedChunksComeBackFreshModifiedOnesKeepTheirEdits) {
  const Int3 west(1 - 64, 65, 1), east(1 + 64, 65, 1);
  WorldChunk* w = manager->FindChunk(west);
  ASSERT_NE(w, nullptr);
  const Int3 cell = west + Int3(3, 3, 3);
  EXPECT_TRUE(manager->ModifyAndUpdateBlock(cell, Block("Plank")));
  EXPECT_TRUE(w->IsModified());
  Ref<SceneObject> eastObject = manager->FindChunk(east)->Object().GetRef();

  // Walk two chunks west: the east chunk leaves the range and is destroyed.
  player->SetPosition(Vec3(-24.0f, 80.0f, 8.5f));
  manager->UpdateLoadedChunks();
  ASSERT_TRUE(RunUntilStreamed());
  EXPECT_FALSE(eastObject) << "an unmodified chunk out of range is forgotten";
  // Walk far east: the modified west chunk stays in memory, inactive.
  player->SetPosition(Vec3(100.0f, 80.0f, 8.5f));
  manager->UpdateLoadedChunks();
  ASSERT_TRUE(RunUntilStreamed());
  ASSERT_EQ(manager->FindChunk(west), w);
  EXPECT_FALSE(w->Object().ActiveSelf());
  EXPECT_GT(manager->LoadedChunkCount(),
            manager->PlannedChunkPositions(manager->GetNearestChunkPosition(manager->GetPlayerPosition())).size());
  // Away, it keeps its cells but no meshes, not even after an edit reaches it.
  const auto meshes = [w] {
    int n = 0;
    for (const char* name : {WorldChunk::OPAQUE_MESH_NAME, WorldChunk::WATER_MESH_NAME, WorldChunk::FOLIAGE_MESH_NAME})
      n += w->Object().FindChild(name) != nullptr;
    return n;
  };
  EXPECT_EQ(meshes(), 0);
  // Its renderers went with the children, and the view culler, which marks every chunk's
  // renderers, reaches none of them (it wrote into freed memory once they were gone).
  EXPECT_EQ(w->meshRenderers, (std::array<MeshRenderer*, 3>{})) << "pointers to renderers that no longer exist";
  manager->CullView(player->Position(), Mat4(1.0f));
  const Int3 farCell = cell + Int3(1, 0, 0);
  EXPECT_TRUE(manager->ModifyAndUpdateBlock(farCell, Block("Cobblestone")));
  engine.RunFrames(2, 0.05f);
  EXPECT_EQ(meshes(), 0);
  // Back home: the modified chunk returns with both edits, drawn and solid; the east chunk was
  // generated anew.
  player->SetPosition(Vec3(8.5f, 80.0f, 8.5f));
  manager->UpdateLoadedChunks();
  ASSERT_TRUE(RunUntilStreamed());
  EXPECT_TRUE(w->Object().ActiveSelf());
  EXPECT_EQ(manager->GetBlockAtPosition(cell)->type->name, "Plank");
  EXPECT_EQ(manager->GetBlockAtPosition(farCell)->type->name, "Cobblestone");
  SceneObject* opaque = w->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME);
  ASSERT_NE(opaque, nullptr);
  const MeshFilter* filter = opaque->GetComponent<MeshFilter>();
  ASSERT_NE(filter, nullptr);
  const MeshPtr mesh = filter->SharedMesh();
  ASSERT_TRUE(mesh);
  EXPECT_FALSE(mesh->Triangles().empty());
  EXPECT_NE(opaque->GetComponent<MeshCollider>(), nullptr);
  ASSERT_NE(manager->FindChunk(east), nullptr);
  EXPECT_NE(&manager->FindChunk(east)->Object(), eastObject.Get());
}

TEST_F(GameSceneTest, EditsRebuildTheNeighboursTheyTouch) {
  const Int3 id(1, 65, 1);
  WorldChunk* c = manager->FindChunk(id);
  WorldChunk* east = manager->FindChunk(id + Int3(16, 0, 0));
  WorldChunk* north = manager->FindChunk(id + Int3(0, 0, 16));
  const uint64_t v0 = OpaqueVersion(c), ve = OpaqueVersion(east), vn = OpaqueVersion(north);
  // Middle of the chunk: only this chunk.
  manager->ModifyAndUpdateBlock(id + Int3(7, 2, 7), Block("Air"));
  EXPECT_GT(OpaqueVersion(c), v0);
  EXPECT_EQ(OpaqueVersion(east), ve);
  // On the +x face: the east neighbour too; on the +x/+z edge both.
  manager->ModifyAndUpdateBlock(id + Int3(15, 2, 15), Block("Air"));
  EXPECT_GT(OpaqueVersion(east), ve);
  EXPECT_GT(OpaqueVersion(north), vn);
  // The same type again: nothing changes, nothing is queued.
  const size_t waiting = manager->BlocksToUpdate().size();
  const uint64_t v1 = OpaqueVersion(c);
  EXPECT_FALSE(manager->ModifyAndUpdateBlock(id + Int3(15, 2, 15), Block("Air")));
  EXPECT_EQ(OpaqueVersion(c), v1);
  EXPECT_EQ(manager->BlocksToUpdate().size(), waiting);
  // A cell whose chunk is not in memory: no change.
  EXPECT_FALSE(manager->ModifyAndUpdateBlock(Int3(5000, 70, 5000), Block("Stone")));
  EXPECT_FALSE(manager->GetBlockAtPosition(Int3(5000, 70, 5000)).has_value());
}

// Chunks loaded during play get their meshes from the workers a frame or so later; an edit
// while they are in work shows at once and stays (the older build is dropped), and a write to
// the cells without a rebuild is shown too once the build comes back (it is built again).
TEST_F(GameSceneTest, AnEditWhileAChunksMeshesAreInWorkIsNeverHidden) {
  auto facesAt = [](WorldChunk* c, Int3 cell) {
    SceneObject* o = c->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME);
    const MeshFilter* f = o ? o->GetComponent<MeshFilter>() : nullptr;
    if (!f || !f->SharedMesh()) return 0;
    const Vec3 lo = Vec3(c->WorldToLocalPosition(cell)) - Vec3(0.5f), hi = lo + Vec3(1.0f);
    int n = 0;
    for (const Vec3& v : f->SharedMesh()->Vertices())
      n += glm::all(glm::greaterThanEqual(v, lo - 0.01f)) && glm::all(glm::lessThanEqual(v, hi + 0.01f));
    return n / 4;
  };
  // A cell inside the chunk whose six neighbours are like it: empty among empty ones (it gets
  // stone) or opaque in buried rock (it is dug out); either way six faces come to show.
  struct Change {
    Int3 cell;
    const char* block;
  };
  auto plainCell = [](WorldChunk* c) -> std::optional<Change> {
    auto opaque = [](const BlockType* t) { return t->name != "Air" && !t->isTransparent && !t->isSemiTransparent; };
    for (int y = 14; y >= 1; --y) {
      const Int3 p = c->ID() + Int3(8, y, 8);
      bool open = c->ReadBlockType(p)->name == "Air", buried = opaque(c->ReadBlockType(p));
      for (const Int3& q : WorldChunk::GetNeighbors(p)) {
        open = open && c->ReadBlockType(q)->name == "Air";
        buried = buried && opaque(c->ReadBlockType(q));
      }
      if (open) return Change{p, "Stone"};
      if (buried) return Change{p, "Air"};
    }
    return std::nullopt;
  };
  // The view raised: many chunks load in a frame, their builds kept with the workers until
  // the edits are made (on a quiet machine the workers would otherwise finish them first).
  manager->HoldMeshBuilds(true);
  manager->SetViewDistance(8);
  std::vector<std::pair<WorldChunk*, Change>> inWork;
  for (int frame = 0; frame < 20 && inWork.size() < 2; ++frame) {
    engine.Frame(0.02f);
    inWork.clear();
    const Int3 centre = manager->GetNearestChunkPosition(manager->GetPlayerPosition());
    for (const Int3& id : manager->PlannedChunkPositions(centre)) {
      if (!manager->MeshesInWork(id)) continue;
      if (const auto change = plainCell(manager->FindChunk(id))) inWork.emplace_back(manager->FindChunk(id), *change);
    }
  }
  ASSERT_GE(inWork.size(), 2u) << "chunks whose meshes are still to come";
  const Int3 edited = inWork[0].second.cell, written = inWork[1].second.cell;
  WorldChunk* const first = inWork[0].first;
  WorldChunk* const second = inWork[1].first;

  ASSERT_TRUE(manager->ModifyAndUpdateBlock(edited, Block(inWork[0].second.block)));
  EXPECT_EQ(facesAt(first, edited), 6) << "in the same frame";
  EXPECT_FALSE(manager->MeshesInWork(first->ID()));
  ChunkSet touched;
  second->ModifyBlocks({written}, {Block(inWork[1].second.block)}, touched);
  EXPECT_EQ(facesAt(second, written), 0);
  manager->HoldMeshBuilds(false);
  for (int i = 0; i < 400 && (manager->ChunksMeshing() > 0 || !manager->LoadQueue().empty()); ++i) engine.Frame(0.02f);
  EXPECT_EQ(facesAt(first, edited), 6) << "not replaced by the older build";
  EXPECT_EQ(facesAt(second, written), 6);
}

TEST_F(GameSceneTest, FirstUpdatePassRunsInTheThirdFrameOfATenthOfASecond) {
  manager->ModifyAndUpdateBlock(Int3(8, 90, 8), Block("Stone"));
  EXPECT_EQ(manager->BlocksToUpdate().size(), 7u) << "the cell and its six neighbours";
  const size_t passes = manager->UpdatePassCount();
  engine.Frame(0.1f);
  engine.Frame(0.1f);
  EXPECT_EQ(manager->UpdatePassCount(), passes) << "0.2 s is not more than the interval";
  engine.Frame(0.1f);
  EXPECT_EQ(manager->UpdatePassCount(), passes + 1);
  EXPECT_TRUE(manager->BlocksToUpdate().empty()) << "stone in the sky reacts to nothing";
}

TEST_F(GameSceneTest, WaterOnStoneSpreadsOneCellPerPass) {
  // A stone floor high in the sky, water dropped on its middle.
  const int y = 90;  // open sky inside the loaded range
  std::vector<Int3> floor;
  std::vector<Block> stone;
  for (int x = 0; x < 12; ++x)
    for (int z = 0; z < 12; ++z) {
      floor.push_back(Int3(x + 2, y, z + 2));
      stone.push_back(Block("Stone"));
    }
  manager->ModifyAndUpdateBlocks(floor, stone);
  engine.RunFrames(5, 0.1f);  // let the floor's own updates settle
  const Int3 source(8, y + 1, 8);
  manager->ModifyAndUpdateBlock(source, Block("Water"));
  auto isWater = [&](Int3 p) {
    auto b = manager->GetBlockAtPosition(p);
    return b && b->type->name == "Water";
  };
  auto passUntil = [&](size_t target) {
    for (int guard = 0; guard < 100 && manager->UpdatePassCount() < target; ++guard) engine.Frame(0.1f);
    ASSERT_EQ(manager->UpdatePassCount(), target);
  };
  const size_t p0 = manager->UpdatePassCount();
  passUntil(p0 + 1);
  EXPECT_TRUE(isWater(source + Int3(1, 0, 0)));
  EXPECT_TRUE(isWater(source + Int3(0, 0, -1)));
  EXPECT_FALSE(isWater(source + Int3(2, 0, 0)));
  passUntil(p0 + 2);
  EXPECT_TRUE(isWater(source + Int3(2, 0, 0)));
  EXPECT_TRUE(isWater(source + Int3(1, 0, 1)));
  EXPECT_FALSE(isWater(source + Int3(3, 0, 0)));
  // At the floor's edge the water falls.
  passUntil(p0 + 8);
  EXPECT_TRUE(isWater(Int3(1, y, 8)) || isWater(Int3(1, y - 1, 8)));
}

TEST_F(GameSceneTest, APlantLosesItsSupport) {
  const int y = 90;  // open sky inside the loaded range
  manager->ModifyAndUpdateBlocks({Int3(4, y, 4), Int3(4, y + 1, 4), Int3(6, y, 6), Int3(6, y + 1, 6)},
                                 {Block("Grass"), Block("Daisy"), Block("Dirt"), Block("Red Tulip")});
  engine.RunFrames(4, 0.1f);
  auto at = [&](Int3 p) {
    auto b = manager->GetBlockAtPosition(p);
    return b ? b->type->name : std::string("empty");
  };
  EXPECT_EQ(at(Int3(4, y + 1, 4)), "Daisy") << "a plant on grass stays";
  EXPECT_EQ(at(Int3(6, y + 1, 6)), "empty") << "a plant on dirt goes";
  EXPECT_EQ(at(Int3(6, y, 6)), "empty") << "and takes the dirt with it";
  // Remove the grass under the daisy: it goes in the next passes.
  manager->ModifyAndUpdateBlock(Int3(4, y, 4), Block("Air"));
  engine.RunFrames(6, 0.1f);
  EXPECT_EQ(at(Int3(4, y + 1, 4)), "empty");
}

TEST_F(GameSceneTest, QueueWarningsWordForWord) {
  LogCapture log;
  manager->LoadChunk(Int3(1, 65, 1));
  EXPECT_TRUE(log.Contains("Attempting to load an already loaded chunk."));
  manager->UnloadChunk(Int3(100001, 65, 1));
  EXPECT_TRUE(log.Contains("Attempting to unload chunk that is not currently loaded."));
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

TEST_F(GameSceneTest, EditsComeBackFromTheWorldFileAfterAReload) {
  const Int3 a(3, 90, 3), b(20, 70, -5), c(-7, 60, 12);
  manager->ModifyAndUpdateBlock(a, Block("Plank"));
  manager->ModifyAndUpdateBlocks({b, c}, {Block("Cobblestone"), Block("Air")});
  manager->ModifyAndUpdateBlock(a, Block("Log"));  // the last edit of a position wins
  const std::string file = "/world-" + settings.worldId + ".dat";
  EXPECT_EQ(DataFiles::ReadLines(file).size(), 4u) << "each edit is appended at once";

  StartScene();
  EXPECT_EQ(DataFiles::ReadLines(file).size(), 3u) << "condensed when the world opens";
  EXPECT_EQ(manager->GetBlockAtPosition(a)->type->name, "Log");
  EXPECT_EQ(manager->GetBlockAtPosition(b)->type->name, "Cobblestone");
  ASSERT_TRUE(manager->GetBlockAtPosition(c).has_value());
  EXPECT_EQ(manager->GetBlockAtPosition(c)->type->name, "Air") << "a broken block stays broken";
}

TEST_F(GameSceneTest, AWorldFileWithMalformedLinesLoadsTheGoodOnes) {
  const std::string file = "/world-" + settings.worldId + ".dat";
  DataFiles::WriteAll(file, "3,90,3,m\n\n1,2\nx,90,4,q\n5,90,5,c\n6,90,6\n");
  LogCapture log;
  StartScene();
  EXPECT_EQ(manager->GetBlockAtPosition(Int3(3, 90, 3))->type->name, "Plank");
  EXPECT_EQ(manager->GetBlockAtPosition(Int3(5, 90, 5))->type->name, "Cobblestone");
  EXPECT_FALSE(manager->GetBlockAtPosition(Int3(4, 90, 4)).has_value());
  EXPECT_GE(log.Count(LogLevel::Warning), 4u) << "one warning per bad line";
  EXPECT_EQ(DataFiles::ReadLines(file).size(), 2u);
}

TEST_F(GameSceneTest, SandWithoutSupportFallsAndLandsAboveTheFirstSolidBlock) {
  // A sand block on a glass-free tower: stone at 80, air below the sand at 86, sand at 87.
  const Int3 base(4, 80, 4), sand(4, 87, 4);
  manager->ModifyAndUpdateBlocks({base, sand + Int3(0, -1, 0), sand}, {Block("Stone"), Block("Dirt"), Block("Sand")});
  engine.RunFrames(4, 0.1f);
  ASSERT_EQ(manager->GetBlockAtPosition(sand)->type->name, "Sand") << "supported sand stays";
  manager->ModifyAndUpdateBlock(sand + Int3(0, -1, 0), Block("Air"));
  bool sawEntity = false;
  for (int i = 0; i < 150 && manager->GetBlockAtPosition(base + Int3(0, 1, 0)).value_or(Block()).type == nullptr; ++i) {
    engine.Frame(0.02f);
    if (engine.Find("Entity Manager")->Children().size() == 1) sawEntity = true;
  }
  EXPECT_TRUE(sawEntity) << "the sand continued as a falling entity";
  ASSERT_TRUE(manager->GetBlockAtPosition(base + Int3(0, 1, 0)).has_value());
  EXPECT_EQ(manager->GetBlockAtPosition(base + Int3(0, 1, 0))->type->name, "Sand");
  EXPECT_NE(manager->GetBlockAtPosition(sand).value_or(Block()).type ? manager->GetBlockAtPosition(sand)->type->name
                                                                     : std::string("empty"),
            "Sand");
  engine.Frame(0.02f);
  EXPECT_TRUE(engine.Find("Entity Manager")->Children().empty()) << "the entity is gone once landed";
}

TEST_F(GameSceneTest, ThePlayerStartsStandingOnTheGroundOfItsColumn) {
  // The capsule (1.8 high) is centred 0.9 above its bottom; the block under the bottom is solid
  // and the cells the body fills are free.
  const Vec3 p = player->Position();
  const Int3 under = RoundToCell(p - Vec3(0, 0.9f + 0.5f, 0));
  const Int3 feet = RoundToCell(p - Vec3(0, 0.9f - 0.5f, 0));
  auto solid = [&](Int3 c) {
    auto b = manager->GetBlockAtPosition(c);
    return b && !b->IsTransparent();
  };
  EXPECT_TRUE(solid(under)) << under.y;
  EXPECT_FALSE(solid(feet));
  EXPECT_FALSE(solid(feet + Int3(0, 1, 0)));
  EXPECT_FLOAT_EQ(p.x, 8.5f);
  EXPECT_FLOAT_EQ(p.z, 8.5f);
}

// --- Sky light --------------------------------------------------------------------------------

namespace {

// Every chunk of the start range: each cell's light as the edits left it, then as a lighter of
// its own makes it afresh from the same cells. The two must agree.
// `above`: chunks in memory higher up that the fresh lighter must know of.
void ExpectLightAsFresh(ChunkManager& manager, const char* what, const std::vector<WorldChunk*>& above = {}) {
  const std::vector<Int3> ids = manager.GetInRangeChunkPositions(
      manager.GetNearestChunkPosition(manager.GetPlayerPosition()), manager.loadDistance);
  std::vector<WorldChunk*> chunks;
  for (const Int3& id : ids)
    if (WorldChunk* c = manager.FindChunk(id)) chunks.push_back(c);
  ASSERT_GT(chunks.size(), 100u);
  std::vector<std::vector<uint8_t>> edited;
  for (WorldChunk* c : chunks) edited.push_back(c->skyLight);
  auto terrain = std::make_shared<TerrainSampler>(manager.world, manager.seed);
  SkyLighter fresh(manager, terrain, manager.chunkSize, manager.GetNearestChunkPosition(Int3(0)));
  for (WorldChunk* c : above) fresh.NoteChunk(*c);
  for (WorldChunk* c : chunks) {
    fresh.NoteChunk(*c);
    c->skyLight.clear();
  }
  ChunkSet changed;
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) fresh.LightChunk(**it, changed);
  int differ = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Int3 size = chunks[i]->_size;
    for (int x = 0; x < size.x; ++x)
      for (int y = 0; y < size.y; ++y)
        for (int z = 0; z < size.z; ++z) {
          const size_t at = SkyLight::PaddedIndex(Int3(x, y, z), size);
          if (edited[i][at] != chunks[i]->skyLight[at] && ++differ <= 3)
            ADD_FAILURE() << what << ": light " << int(edited[i][at]) << " at "
                          << chunks[i]->LocalToWorldPosition(Int3(x, y, z)).x << ","
                          << chunks[i]->LocalToWorldPosition(Int3(x, y, z)).y << ","
                          << chunks[i]->LocalToWorldPosition(Int3(x, y, z)).z << ", a fresh fill gives "
                          << int(chunks[i]->skyLight[at]);
        }
  }
  EXPECT_EQ(differ, 0) << what;
}

}  // namespace

TEST_F(GameSceneTest, EditsRelightWhatTheyChangeAsAFreshFillWould) {
  // A roof of stone three cells above the ground, across the corner of four chunk columns.
  const int top = TopSolid(17, 17);
  std::vector<Int3> roof;
  for (int x = 14; x <= 20; ++x)
    for (int z = 14; z <= 20; ++z) roof.emplace_back(x, top + 3, z);
  const Int3 under(17, top + 1, 17);
  ASSERT_EQ(manager->SkyLightAt(under), SkyLight::MAX);
  WorldChunk* below = manager->GetNearestChunk(Int3(17, top, 17));
  const uint64_t before = OpaqueVersion(below);
  manager->ModifyAndUpdateBlocks(roof, std::vector<Block>(roof.size(), Block("Stone")));
  // Shade under it, the sky over it; the ground's mesh shows it.
  EXPECT_LT(manager->SkyLightAt(under), SkyLight::MAX);
  EXPECT_GT(manager->SkyLightAt(under), 0);
  EXPECT_EQ(manager->SkyLightAt(under + Int3(0, 3, 0)), SkyLight::MAX);
  EXPECT_GT(OpaqueVersion(below), before);
  ExpectLightAsFresh(*manager, "roof");
  // A hole in it lets the sky straight down again.
  manager->ModifyAndUpdateBlock(Int3(17, top + 3, 17), Block("Air"));
  EXPECT_EQ(manager->SkyLightAt(under), SkyLight::MAX);
  ExpectLightAsFresh(*manager, "hole");
  // A crater as a blast leaves it, around the roof's corner.
  std::vector<Int3> crater;
  for (int x = -3; x <= 3; ++x)
    for (int y = -3; y <= 3; ++y)
      for (int z = -3; z <= 3; ++z)
        if (x * x + y * y + z * z <= 9) crater.push_back(Int3(20, top, 20) + Int3(x, y, z));
  manager->ModifyAndUpdateBlocks(crater, std::vector<Block>(crater.size(), Block("Air")));
  ExpectLightAsFresh(*manager, "crater");
}

TEST_F(GameSceneTest, AnEditedChunkComingBackIsRelitForWhatChangedWhileItWasAway) {
  // The ground chunk at the spawn and the one east of it, with cells of open air on the latter:
  // one gets a plank, so that the chunk is kept in memory when the player leaves.
  WorldChunk* home = manager->GetNearestChunk(Int3(8, TopSolid(8, 8) + 1, 8));
  ASSERT_NE(home, nullptr);
  const Int3 homeId = home->ID();  // the chunk is made afresh when it comes back
  WorldChunk* ground = manager->FindChunk(homeId + Int3(16, 0, 0));
  ASSERT_NE(ground, nullptr);
  const Int3 id = ground->ID();
  std::vector<Int3> air;
  for (int x = 2; x < 14; x += 5)
    for (int z = 2; z < 14; z += 5) {
      const Int3 cell(id.x + x, TopSolid(id.x + x, id.z + z) + 1, id.z + z);
      if (manager->GetNearestChunk(cell) == ground) air.push_back(cell);
    }
  ASSERT_GE(air.size(), 2u);
  const Int3 under = air.back();
  ASSERT_EQ(manager->SkyLightAt(under), SkyLight::MAX);
  ASSERT_TRUE(manager->ModifyAndUpdateBlock(air.front(), Block("Plank")));
  // High above (held there, not falling): both ground chunks are out of range, and so are the
  // layers above them up to four below the lowest one taken.
  player->SetActive(false);
  player->SetPosition(Vec3(8.5f, 180.0f, 8.5f));
  manager->UpdateLoadedChunks();
  ASSERT_TRUE(RunUntilStreamed());
  ASSERT_EQ(manager->FindChunk(id), ground);
  EXPECT_FALSE(ground->Object().ActiveSelf());
  EXPECT_EQ(manager->FindChunk(homeId), nullptr);
  ASSERT_EQ(manager->FindChunk(id + Int3(0, 16, 0)), nullptr);
  // A roof over both there: its light reaches down only through the chunks in memory below it.
  const int roofY = 135;
  std::vector<WorldChunk*> high;
  for (int x : {id.x - 16, id.x}) {
    high.push_back(manager->GetNearestChunk(Int3(x, roofY, id.z)));
    ASSERT_NE(high.back(), nullptr);
  }
  std::vector<Int3> roof;
  for (int x = -16; x < 16; ++x)
    for (int z = 0; z < 16; ++z) roof.push_back(Int3(id.x + x, roofY, id.z + z));
  manager->ModifyAndUpdateBlocks(roof, std::vector<Block>(roof.size(), Block("Stone")));
  // Back: the home chunk is made afresh first, beside the kept one; then the kept one comes
  // back in the roof's shade, and both are lit as a fresh fill would light them.
  player->SetPosition(Vec3(8.5f, 80.0f, 8.5f));
  player->SetActive(true);
  manager->UpdateLoadedChunks();
  ASSERT_TRUE(RunUntilStreamed());
  ASSERT_TRUE(ground->Object().ActiveSelf());
  EXPECT_LT(manager->SkyLightAt(under), SkyLight::MAX);
  ExpectLightAsFresh(*manager, "back under the roof", high);
}
