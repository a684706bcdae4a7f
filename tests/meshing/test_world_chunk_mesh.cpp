// World chunks: the block store, edits and the three meshes with the collider.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "meshing/atlas_reader.h"
#include "meshing/chunk_draw_format.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/io/resources.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/material.h"
#include "platform/render/mesh_components.h"
#include "platform/render/texture.h"
#include "world/modified_blocks.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"

namespace {

constexpr int32_t SEED = 1234;
const Int3 SIZE(16, 16, 16);
const Int3 SKY(0, 240, 0);  // nothing is ever generated this high
const Int3 DEEP(0, 16, 0);  // solid stone and ores all around

// A chunk manager stand-in: chunks by id, for border tests.
class FakeManager : public ChunkManagerInterface {
 public:
  std::map<std::tuple<int, int, int>, WorldChunk*> chunks;
  WorldChunk* GetNearestChunk(Int3 p) override {
    auto floorDiv = [](int a, int b) { return (a >= 0 ? a / b : (a - b + 1) / b) * b; };
    auto it = chunks.find({floorDiv(p.x, 16), floorDiv(p.y, 16), floorDiv(p.z, 16)});
    return it == chunks.end() ? nullptr : it->second;
  }
};

class ChunkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }

  WorldChunk* MakeChunk(Int3 corner, Int3 size = SIZE, ChunkManagerInterface* manager = nullptr) {
    SceneObject* o = engine.CreateObject("Chunk [" + std::to_string(corner.x) + "," + std::to_string(corner.y) + "," +
                                         std::to_string(corner.z) + "]");
    auto* c = o->AddComponent<WorldChunk>();
    c->world = world;
    c->Initialize(corner, size, SEED);
    c->chunkManager = manager;
    c->mesher = mesher;
    if (manager) fake.chunks[{corner.x, corner.y, corner.z}] = c;
    return c;
  }
  // Sets cells through the chunk's own edit.
  static void Set(WorldChunk* c, const std::vector<std::pair<Int3, const char*>>& cells) {
    std::vector<Int3> pos;
    std::vector<Block> blocks;
    for (auto& [p, name] : cells) {
      pos.push_back(p);
      blocks.push_back(name ? Block(name) : Block());
    }
    ChunkSet touched;
    c->ModifyBlocks(pos, blocks, touched);
  }
  static const Mesh* MeshOf(WorldChunk* c, const char* child) {
    SceneObject* o = c->Object().FindChild(child);
    if (!o) return nullptr;
    auto* f = o->GetComponent<MeshFilter>();
    return f ? f->SharedMesh().get() : nullptr;
  }
  static size_t Quads(const Mesh* m) { return m ? m->TriangleCount() / 2 : 0; }

  Engine engine;
  FakeManager fake;
  // The world the chunks are filled from and the mesher's looks past a border draw from.
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
  std::shared_ptr<ChunkMesher> mesher = std::make_shared<ChunkMesher>(std::make_shared<TerrainSampler>(world));
};

}  // namespace

TEST_F(ChunkTest, CoordinatesAndReads) {
  WorldChunk* c = MakeChunk(Int3(1, 49, 1));
  EXPECT_EQ(c->ID(), Int3(1, 49, 1));
  EXPECT_EQ(c->Object().Position(), Vec3(1, 49, 1));
  EXPECT_TRUE(c->Object().IsStatic());
  EXPECT_EQ(c->WorldToLocalPosition(Int3(16, 64, 16)), Int3(15, 15, 15));
  EXPECT_TRUE(c->LocalPositionIsInRange(Int3(15, 15, 15)));
  EXPECT_FALSE(c->LocalPositionIsInRange(c->WorldToLocalPosition(Int3(17, 64, 16))));
  EXPECT_EQ(c->Center(), Vec3(9, 57, 9));
  EXPECT_EQ(WorldChunk::GetNeighbors(Int3(0)),
            (std::vector<Int3>{{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}));

  WorldChunk* sky = MakeChunk(SKY);
  EXPECT_EQ(sky->ReadBlockType(SKY)->name, "Air") << "an empty cell reads as Air";
  EXPECT_FALSE(sky->GetBlockAtPosition(SKY).has_value()) << "but holds no block";
  Set(sky, {{SKY, "Air"}});
  ASSERT_TRUE(sky->GetBlockAtPosition(SKY).has_value()) << "an Air block is not an empty cell";
  EXPECT_EQ(sky->GetBlockAtPosition(SKY)->type->name, "Air");
}

TEST_F(ChunkTest, StoreMatchesTheTerrainGenerator) {
  const Random::State before = world->random.GetState();
  WorldChunk* c = MakeChunk(Int3(-16, 48, 32));
  const Random::State afterChunk = world->random.GetState();
  world->random.SetState(before);
  std::vector<Block::CellId> expected(4096);
  Terrain::FillChunkPerCell(*world, Int3(-16, 48, 32), SIZE, SEED, expected.data());
  EXPECT_EQ(c->Cells(), expected);
  EXPECT_EQ(world->random.GetState(), afterChunk);
}

// Each row mask holds, at bit z + 1, whether the cell's type has that property.
TEST_F(ChunkTest, RowMasksFollowTheCellsAfterFillAndEdits) {
  const auto& flags = WorldChunk::CellRowFlags();
  auto check = [&](WorldChunk* c, const std::string& what) {
    ASSERT_TRUE(c->HasRowBits()) << what;
    const Int3 s = c->_size;
    for (int x = 0; x < s.x; ++x)
      for (int y = 0; y < s.y; ++y) {
        const uint64_t* row = c->RowBits(x, y);
        for (int m = 0; m < WorldChunk::ROW_MASKS; ++m) {
          uint64_t expected = 0;
          for (int z = 0; z < s.z; ++z)
            if ((flags[c->CellAt(Int3(x, y, z))] >> m) & 1) expected |= uint64_t{1} << (z + 1);
          ASSERT_EQ(row[m], expected) << what << " row " << x << "," << y << " mask " << m;
        }
      }
  };
  // Sky, the surface with plants and water, the ore band, and a box of odd size.
  for (const auto& [corner, size] : std::vector<std::pair<Int3, Int3>>{{SKY, SIZE},
                                                                       {Int3(1, 49, 1), SIZE},
                                                                       {Int3(-16, 48, 32), SIZE},
                                                                       {DEEP, SIZE},
                                                                       {Int3(3, 55, -7), Int3(5, 13, 62)}})
    check(MakeChunk(corner, size), "chunk at " + std::to_string(corner.y));
  WorldChunk* c = MakeChunk(Int3(1, 49, 1));
  Set(c,
      {{Int3(1, 49, 1), "Water"}, {Int3(2, 50, 16), nullptr}, {Int3(16, 64, 16), "Leaves"}, {Int3(5, 60, 7), "Air"}});
  check(c, "edited chunk");
}

TEST_F(ChunkTest, InChunkNeighbourListsShrinkAtTheBorder) {
  struct Probe : WorldChunk {
    using WorldChunk::GetNeighbors;
  };
  auto* p = engine.CreateObject("probe")->AddComponent<Probe>();
  p->world = world;
  p->Initialize(SKY, SIZE, SEED);
  EXPECT_EQ(p->GetNeighbors(0, 0, 0).size(), 3u);
  EXPECT_EQ(p->GetNeighbors(5, 5, 5).size(), 6u);
  EXPECT_EQ(p->GetNeighbors(0, 0, 0), (std::vector<Int3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  auto* flat = engine.CreateObject("flat")->AddComponent<Probe>();
  flat->world = world;
  flat->Initialize(SKY, Int3(4, 1, 4), SEED);
  EXPECT_EQ(flat->GetNeighbors(1, 0, 1).size(), 4u) << "no neighbour along an axis of size 1";
}

TEST_F(ChunkTest, ModifyBlocksReportsChangesAndTouchedNeighbours) {
  WorldChunk* c = MakeChunk(SKY, SIZE, &fake);
  WorldChunk* east = MakeChunk(SKY + Int3(16, 0, 0), SIZE, &fake);
  ChunkSet touched;

  // Interior cell: the cell and its six neighbours, no other chunk.
  auto r = c->ModifyBlocks({SKY + Int3(5, 5, 5)}, {Block("Stone")}, touched);
  EXPECT_EQ(r.size(), 7u);
  EXPECT_TRUE(touched.empty());
  EXPECT_TRUE(c->IsModified());

  // Same type again: nothing at all.
  r = c->ModifyBlocks({SKY + Int3(5, 5, 5)}, {Block("Stone")}, touched);
  EXPECT_TRUE(r.empty());

  // A cell on the +x face touches the +x chunk; on the -x face a chunk not in memory (nullptr).
  c->ModifyBlocks({SKY + Int3(15, 3, 3)}, {Block("Stone")}, touched);
  EXPECT_EQ(touched.items(), (std::vector<WorldChunk*>{east}));
  c->ModifyBlocks({SKY + Int3(0, 3, 3)}, {Block("Stone")}, touched);
  EXPECT_EQ(touched.items(), (std::vector<WorldChunk*>{nullptr}));

  // Air and empty differ, both ways.
  EXPECT_FALSE(c->ModifyBlocks({SKY + Int3(5, 5, 5)}, {Block("Air")}, touched).empty());
  EXPECT_FALSE(c->ModifyBlocks({SKY + Int3(5, 5, 5)}, {Block()}, touched).empty());

  // Positions of other chunks are skipped; all outside leaves the chunk as it was.
  EXPECT_TRUE(east->ModifyBlocks({SKY + Int3(1, 1, 1)}, {Block("Stone")}, touched).empty());
  EXPECT_FALSE(east->IsModified());
}

TEST_F(ChunkTest, ChildObjectsFollowWhatTheChunkHolds) {
  // Never modified and empty: no children at all.
  WorldChunk* sky = MakeChunk(SKY);
  sky->BuildMesh();
  EXPECT_TRUE(sky->IsLoaded());
  EXPECT_TRUE(sky->Object().Children().empty());

  // Never modified, stone only: just the opaque child (with nothing to show, all neighbours solid).
  WorldChunk* deep = MakeChunk(DEEP);
  deep->BuildMesh();
  ASSERT_EQ(deep->Object().Children().size(), 1u);
  SceneObject* opaque = deep->Object().FindChild("Mesh (Opaque)");
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(Quads(MeshOf(deep, "Mesh (Opaque)")), 0u);
  EXPECT_TRUE(opaque->IsStatic());
  EXPECT_EQ(opaque->Layer(), Layers::DEFAULT);
  EXPECT_NE(opaque->GetComponent<MeshCollider>(), nullptr);
  const auto* renderer = opaque->GetComponent<MeshRenderer>();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->shadowCasting, ShadowCasting::TwoSided);

  // After the first edit every rebuild writes all three, empty ones included.
  Set(sky, {{SKY + Int3(4, 4, 4), "Stone"}});
  sky->BuildMesh();
  EXPECT_EQ(sky->Object().Children().size(), 3u);
  SceneObject* water = sky->Object().FindChild("Mesh (Water)");
  SceneObject* foliage = sky->Object().FindChild("Mesh (Foliage)");
  ASSERT_TRUE(water && foliage);
  EXPECT_EQ(water->LocalPosition(), Vec3(0, -0.0625f, 0));
  EXPECT_EQ(water->Tag(), "Water");
  EXPECT_EQ(water->Layer(), Layers::NameToLayer("Water"));
  EXPECT_EQ(foliage->Tag(), "Foliage");
  EXPECT_EQ(foliage->Layer(), Layers::NameToLayer("Foliage"));
  EXPECT_EQ(water->GetComponent<MeshCollider>(), nullptr) << "only the opaque mesh collides";
  EXPECT_EQ(Quads(MeshOf(sky, "Mesh (Water)")), 0u);
  EXPECT_EQ(Quads(MeshOf(sky, "Mesh (Opaque)")), 6u);

  // Breaking the last opaque block leaves an empty opaque mesh and a collider rays pass through.
  const Vec3 above = Vec3(SKY + Int3(4, 10, 4));
  EXPECT_TRUE(engine.Physics().Raycast(above, Vec3(0, -1, 0), 20, ~0u).has_value());
  Set(sky, {{SKY + Int3(4, 4, 4), "Air"}});
  sky->BuildMesh();
  EXPECT_EQ(Quads(MeshOf(sky, "Mesh (Opaque)")), 0u);
  EXPECT_FALSE(engine.Physics().Raycast(above, Vec3(0, -1, 0), 20, ~0u).has_value());
  EXPECT_EQ(sky->Object().Children().size(), 3u);
}

TEST_F(ChunkTest, FaceCullingBetweenLikeAndUnlikeBlocks) {
  WorldChunk* c = MakeChunk(SKY);
  const Int3 o = SKY + Int3(5, 5, 5);
  // Two stacked stones: 10 faces, and the top one shows its up face.
  Set(c, {{o, "Stone"}, {o + Int3(0, 1, 0), "Stone"}});
  c->BuildMesh();
  EXPECT_EQ(Quads(MeshOf(c, "Mesh (Opaque)")), 10u);
  const auto vis = c->GetVisibility(5, 6, 5);
  EXPECT_TRUE(vis[0]);
  EXPECT_FALSE(vis[1]);

  // Water against water hides the shared face; water against air, empty or a plant shows it.
  const Int3 w = SKY + Int3(10, 5, 10);
  Set(c, {{w, "Water"}, {w + Int3(1, 0, 0), "Water"}, {w + Int3(0, 1, 0), "Air"}, {w + Int3(0, 0, 1), "Tall Grass"}});
  const auto wv = c->GetVisibility(10, 5, 10);
  EXPECT_TRUE(wv[0]) << "towards an Air block (a different transparent type)";
  EXPECT_TRUE(wv[1]) << "towards an empty cell";
  EXPECT_FALSE(wv[2]) << "towards water";
  EXPECT_TRUE(wv[4]) << "towards a plant";
  // Leaves are semi-transparent but not transparent: they hide their neighbours' faces and their own between them.
  const Int3 l = SKY + Int3(2, 10, 2);
  Set(c, {{l, "Leaves"}, {l + Int3(1, 0, 0), "Leaves"}, {l + Int3(0, 1, 0), "Stone"}});
  EXPECT_FALSE(c->GetVisibility(2, 10, 2)[2]);
  EXPECT_FALSE(c->GetVisibility(2, 11, 2)[1]) << "stone on leaves shows no face towards them";
  EXPECT_TRUE(c->GetVisibility(2, 10, 2)[3]);

  c->BuildMesh();
  const Mesh* water = MeshOf(c, "Mesh (Water)");
  EXPECT_EQ(Quads(water), 10u);
  // The water child sits 1/16 lower: a ray hits nothing there (no collider), but the mesh is offset.
  EXPECT_EQ(c->Object().FindChild("Mesh (Water)")->Position().y, static_cast<float>(SKY.y) - 0.0625f);
  const Mesh* foliage = MeshOf(c, "Mesh (Foliage)");
  ASSERT_NE(foliage, nullptr);
  // Two leaves (10 faces, none between them, one under the stone), each face wound both ways,
  // and one plant billboard (4 quads).
  EXPECT_EQ(Quads(foliage), 9u * 2 + 4u);
  EXPECT_EQ(foliage->Colors().size(), foliage->VertexCount()) << "cube faces beside billboards get white";
}

// The foliage mesh is drawn with back faces culled: a leaf face is seen from inside the block
// too, so it carries its reverse on the same corners; a billboard's quads are already back to
// back, so none of them is doubled.
TEST_F(ChunkTest, LeafFacesAreWoundBothWaysAndBillboardQuadsOnce) {
  WorldChunk* c = MakeChunk(SKY);
  const Int3 leaf = SKY + Int3(3, 3, 3), plant = SKY + Int3(9, 3, 9);
  Set(c, {{leaf, "Leaves"}, {plant, "Daisy"}});
  c->BuildMesh();
  const Mesh* m = MeshOf(c, "Mesh (Foliage)");
  ASSERT_NE(m, nullptr);
  const auto& v = m->Vertices();
  const auto& t = m->Triangles();
  ASSERT_EQ(t.size() % 3, 0u);
  // A triangle as its corners, rotated to start at the smallest index; `reversed` flips the winding.
  auto key = [&](size_t i, bool reversed) {
    std::array<int32_t, 3> k = {t[i], reversed ? t[i + 2] : t[i + 1], reversed ? t[i + 1] : t[i + 2]};
    std::rotate(k.begin(), std::min_element(k.begin(), k.end()), k.end());
    return k;
  };
  std::map<std::array<int32_t, 3>, int> wound;
  for (size_t i = 0; i < t.size(); i += 3) ++wound[key(i, false)];
  const Vec3 leafCentre(3, 3, 3), plantCentre(9, 3, 9);  // cells are centred on their coordinates
  size_t leafTriangles = 0, plantTriangles = 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    const Vec3 centre =
        (v[static_cast<size_t>(t[i])] + v[static_cast<size_t>(t[i + 1])] + v[static_cast<size_t>(t[i + 2])]) / 3.0f;
    EXPECT_EQ(wound[key(i, false)], 1) << "triangle " << i / 3 << " is listed once";
    if (glm::distance(centre, leafCentre) < 1.0f) {
      ++leafTriangles;
      EXPECT_EQ(wound.count(key(i, true)), 1u) << "leaf triangle " << i / 3 << " has its reverse";
    } else if (glm::distance(centre, plantCentre) < 1.0f) {
      ++plantTriangles;
      EXPECT_EQ(wound.count(key(i, true)), 0u) << "billboard triangle " << i / 3 << " is not doubled";
    } else {
      ADD_FAILURE() << "triangle " << i / 3 << " belongs to neither block";
    }
  }
  EXPECT_EQ(leafTriangles, 6u * 2 * 2);
  EXPECT_EQ(plantTriangles, 4u * 2);
  EXPECT_EQ(m->VertexCount(), (6u + 4u) * 4) << "the reverse shares the face's corners";
}

// What the draw format carries for the light: block faces shaded by the way they face (tops
// brightest, bottoms darkest, the x and z walls apart), water even but for a lighter surface, and
// a plant lit as if it faced up, darker at its foot, its top alone swaying.
TEST_F(ChunkTest, DrawnFacesAreShadedByDirectionAndPlantsSwayAtTheTop) {
  WorldChunk* c = MakeChunk(SKY);
  Set(c, {{SKY + Int3(3, 3, 3), "Stone"}, {SKY + Int3(9, 3, 9), "Water"}, {SKY + Int3(12, 3, 3), "Daisy"}});
  c->BuildMesh();
  std::map<std::array<int, 3>, std::set<int>> shadeByNormal;
  for (const DrawVertex& v : MeshOf(c, "Mesh (Opaque)")->Draw().vertices)
    shadeByNormal[{v.normal[0], v.normal[1], v.normal[2]}].insert(v.light[LIGHT_SHADE]);
  ASSERT_EQ(shadeByNormal.size(), 6u);
  const auto shade = [&](int x, int y, int z) {
    const std::set<int>& s = shadeByNormal[{x * 127, y * 127, z * 127}];
    EXPECT_EQ(s.size(), 1u) << "one shade per facing";
    return s.empty() ? -1 : *s.begin();
  };
  EXPECT_EQ(shade(0, 1, 0), 255);
  EXPECT_EQ(shade(1, 0, 0), shade(-1, 0, 0));
  EXPECT_EQ(shade(0, 0, 1), shade(0, 0, -1));
  EXPECT_NE(shade(1, 0, 0), shade(0, 0, 1));
  for (int wall : {shade(1, 0, 0), shade(0, 0, 1)}) {
    EXPECT_LT(wall, 255);
    EXPECT_GT(wall, shade(0, -1, 0));
  }
  // Water: its surface at full light, its sides and underside one shade a little darker.
  std::set<int> waterSides;
  for (const DrawVertex& v : MeshOf(c, "Mesh (Water)")->Draw().vertices) {
    if (v.normal[1] == 127)
      EXPECT_EQ(v.light[LIGHT_SHADE], 255);
    else
      waterSides.insert(v.light[LIGHT_SHADE]);
  }
  ASSERT_EQ(waterSides.size(), 1u);
  EXPECT_LT(*waterSides.begin(), 255);
  EXPECT_GT(*waterSides.begin(), 200);
  int tops = 0, feet = 0;
  for (const DrawVertex& v : MeshOf(c, "Mesh (Foliage)")->Draw().vertices) {
    EXPECT_EQ(v.normal[1], 127) << "lit as if it faced up";
    const bool top = v.position[1] > 3.0f;
    (top ? tops : feet)++;
    EXPECT_EQ(v.light[LIGHT_SWAY], top ? 255 : 0);
    EXPECT_EQ(v.light[LIGHT_SHADE] < 255, !top);
  }
  EXPECT_GT(tops, 0);
  EXPECT_GT(feet, 0);
}

// Each corner of a face is darkened by the solid blocks that touch it in front of the face:
// both sides solid is darkest, whatever the diagonal holds; and a quad is split along the
// diagonal of its more open corners, so the shade runs without a crease. Blocks across a chunk
// border count as those inside do.
TEST_F(ChunkTest, FaceCornersAreDarkenedByTheBlocksAroundThem) {
  WorldChunk* a = MakeChunk(SKY, SIZE, &fake);
  WorldChunk* b = MakeChunk(SKY + Int3(16, 0, 0), SIZE, &fake);
  // Corners of an up face by their x and z side (-1 or 1) to their light level.
  const auto topCorners = [](WorldChunk* c, Int3 local) {
    std::map<std::pair<int, int>, int> level;
    for (const DrawVertex& v : MeshOf(c, "Mesh (Opaque)")->Draw().vertices) {
      const Vec3 p(v.position[0], v.position[1], v.position[2]);
      const Vec3 d = p - Vec3(local);
      if (v.normal[1] != 127 || std::abs(d.y - 0.5f) > 1e-4f || std::abs(d.x) > 0.6f || std::abs(d.z) > 0.6f) continue;
      level[{d.x > 0 ? 1 : -1, d.z > 0 ? 1 : -1}] = v.light[LIGHT_LEVEL];
    }
    return level;
  };
  struct Case {
    const char* what;
    WorldChunk* chunk;
    Int3 floor;                // local, in `chunk`
    std::vector<Int3> around;  // world offsets from the floor block
    std::map<std::pair<int, int>, int> levels;
  };
  const Case cases[] = {
      {"open", a, Int3(3, 5, 3), {}, {{{-1, -1}, 255}, {{-1, 1}, 255}, {{1, -1}, 255}, {{1, 1}, 255}}},
      {"a wall on two sides",
       a,
       Int3(8, 5, 3),
       {Int3(1, 1, 0), Int3(0, 1, 1)},
       {{{-1, -1}, 255}, {{-1, 1}, 212}, {{1, -1}, 212}, {{1, 1}, 128}}},
      {"one block across the corner",
       a,
       Int3(3, 5, 10),
       {Int3(1, 1, 1)},
       {{{-1, -1}, 255}, {{-1, 1}, 255}, {{1, -1}, 255}, {{1, 1}, 212}}},
      {"a wall in the next chunk",
       a,
       Int3(15, 5, 8),
       {Int3(1, 1, 0), Int3(1, 1, 1)},
       {{{-1, -1}, 255}, {{-1, 1}, 255}, {{1, -1}, 212}, {{1, 1}, 170}}},
  };
  for (const Case& c : cases) {
    const Int3 at = c.chunk->ID() + c.floor;
    Set(c.chunk, {{at, "Stone"}});
    for (const Int3& d : c.around) {
      WorldChunk* owner = (at + d).x >= b->ID().x ? b : a;
      Set(owner, {{at + d, "Stone"}});
    }
  }
  a->BuildMesh();
  b->BuildMesh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(topCorners(c.chunk, c.floor), c.levels);
  }

  // The lone darker corner of "one block across the corner" lies off the split.
  const Mesh* m = MeshOf(a, "Mesh (Opaque)");
  const Vec3 dark = Vec3(3, 5, 10) + Vec3(0.5f);
  std::map<std::array<float, 3>, int> uses;
  const DrawBuffers& d = m->Draw();
  for (size_t t = 0; t + 3 <= d.indices.size(); t += 3) {
    bool onFace = true;
    for (size_t k = 0; k < 3; ++k) {
      const DrawVertex& v = d.vertices[d.indices[t + k]];
      onFace = onFace && v.normal[1] == 127 && std::abs(v.position[1] - 5.5f) < 1e-4f &&
               std::abs(v.position[0] - 3) < 0.6f && std::abs(v.position[2] - 10) < 0.6f;
    }
    if (!onFace) continue;
    for (size_t k = 0; k < 3; ++k) {
      const DrawVertex& v = d.vertices[d.indices[t + k]];
      ++uses[{v.position[0], v.position[1], v.position[2]}];
    }
  }
  ASSERT_EQ(uses.size(), 4u);
  EXPECT_EQ((uses[{dark.x, dark.y, dark.z}]), 1) << "the dark corner is in one triangle only";
}

// A face corner takes the sky light of the cells in front of it that let light through (the
// cell in front, the two beside the corner and the diagonal one), averaged, times its occlusion.
TEST_F(ChunkTest, FaceCornersTakeTheSkyLightOfTheOpenCellsInFront) {
  WorldChunk* a = MakeChunk(SKY, SIZE, &fake);
  const Int3 floor(3, 5, 3), walled(8, 5, 3);
  Set(a, {{a->ID() + floor, "Stone"}, {a->ID() + walled, "Stone"}, {a->ID() + walled + Int3(1, 1, 0), "Stone"}});
  a->skyLight.assign(SkyLight::PaddedSize(a->_size), SkyLight::MAX);
  const auto light = [&](Int3 l) -> uint8_t& { return a->skyLight[SkyLight::PaddedIndex(l, a->_size)]; };
  light(floor + Int3(1, 1, 0)) = 7;
  light(floor + Int3(1, 1, 1)) = 3;
  light(walled + Int3(1, 1, 0)) = 0;  // the wall block itself
  light(walled + Int3(0, 1, 1)) = 9;
  a->BuildMesh();
  std::map<std::pair<int, int>, int> floorLevels, walledLevels;
  for (const DrawVertex& v : MeshOf(a, "Mesh (Opaque)")->Draw().vertices) {
    const Vec3 p(v.position[0], v.position[1], v.position[2]);
    for (auto [cell, out] : {std::pair{floor, &floorLevels}, std::pair{walled, &walledLevels}}) {
      const Vec3 d = p - Vec3(cell);
      if (v.normal[1] != 127 || std::abs(d.y - 0.5f) > 1e-4f || std::abs(d.x) > 0.6f || std::abs(d.z) > 0.6f) continue;
      (*out)[{d.x > 0 ? 1 : -1, d.z > 0 ? 1 : -1}] = v.light[LIGHT_LEVEL];
    }
  }
  const auto lit = [](int occlusion, int sum, int n) {
    return (occlusion * SkyLight::BrightnessByte(sum, n) + 127) / 255;
  };
  const std::map<std::pair<int, int>, int> openFloor = {{{-1, -1}, 255},
                                                        {{-1, 1}, 255},
                                                        {{1, -1}, lit(255, 15 + 7 + 15 + 15, 4)},
                                                        {{1, 1}, lit(255, 15 + 7 + 15 + 3, 4)}};
  EXPECT_EQ(floorLevels, openFloor);
  // Beside the wall: the wall's cell adds nothing; the diagonal still counts through the open side.
  const std::map<std::pair<int, int>, int> besideWall = {{{-1, -1}, 255},
                                                         {{-1, 1}, lit(255, 15 + 15 + 9 + 15, 4)},
                                                         {{1, -1}, lit(212, 15 + 15 + 15, 3)},
                                                         {{1, 1}, lit(212, 15 + 9 + 15, 3)}};
  EXPECT_EQ(walledLevels, besideWall);

  // The quad is split along the diagonal of its brighter corners: the darkest lies off it.
  const DrawBuffers& d = MeshOf(a, "Mesh (Opaque)")->Draw();
  const Vec3 darkest = Vec3(floor) + Vec3(0.5f);
  int uses = 0;
  for (size_t t = 0; t + 3 <= d.indices.size(); t += 3)
    for (size_t k = 0; k < 3; ++k) {
      const DrawVertex& v = d.vertices[d.indices[t + k]];
      uses += v.normal[1] == 127 && Vec3(v.position[0], v.position[1], v.position[2]) == darkest;
    }
  EXPECT_EQ(uses, 1);
}

TEST_F(ChunkTest, BillboardsEnclosedByOpaqueBlocksAreSkipped) {
  WorldChunk* c = MakeChunk(SKY);
  const Int3 f = SKY + Int3(8, 8, 8);
  std::vector<std::pair<Int3, const char*>> cells = {{f, "Daisy"}};
  for (const Int3& n : WorldChunk::GetNeighbors(f)) cells.push_back({n, "Stone"});
  Set(c, cells);
  c->BuildMesh();
  EXPECT_EQ(Quads(MeshOf(c, "Mesh (Foliage)")), 0u);
  Set(c, {{f + Int3(1, 0, 0), nullptr}});
  c->BuildMesh();
  EXPECT_EQ(Quads(MeshOf(c, "Mesh (Foliage)")), 4u) << "one open side is enough for the full crossed quads";
}

TEST_F(ChunkTest, BorderFacesLookIntoTheNeighbourOrTheGenerator) {
  WorldChunk* c = MakeChunk(SKY, SIZE, &fake);
  Set(c, {{SKY + Int3(15, 4, 4), "Stone"}});
  // No chunk east: the generator says the sky is empty, so the +x face shows.
  EXPECT_TRUE(c->GetVisibility(15, 4, 4)[2]);
  WorldChunk* east = MakeChunk(SKY + Int3(16, 0, 0), SIZE, &fake);
  EXPECT_TRUE(c->GetVisibility(15, 4, 4)[2]) << "an empty neighbour cell reads as Air";
  Set(east, {{SKY + Int3(16, 4, 4), "Stone"}});
  EXPECT_FALSE(c->GetVisibility(15, 4, 4)[2]);

  // Deep underground with no neighbours, the generator's stone hides every border face.
  WorldChunk* deep = MakeChunk(DEEP);
  for (int y = 0; y < 16; ++y) {
    const auto v = deep->GetVisibility(0, y, 7);
    EXPECT_FALSE(v[3]) << y;
  }
}

TEST_F(ChunkTest, RaysHitExactlyWhatTheOpaqueMeshShows) {
  // A generated surface chunk: straight down each column the ray meets the top of the highest
  // opaque cell, and misses columns without one.
  const Int3 corner(32, 64, -48);
  WorldChunk* c = MakeChunk(corner);
  c->BuildMesh();
  const Mesh* m = MeshOf(c, "Mesh (Opaque)");
  ASSERT_NE(m, nullptr);
  int hits = 0;
  for (int x = 0; x < 16; ++x) {
    for (int z = 0; z < 16; ++z) {
      int top = -1;
      for (int y = 15; y >= 0 && top < 0; --y) {
        const BlockType* t = BlockType::FromCellId(c->CellAt(Int3(x, y, z)));
        if (t && !t->isTransparent && !t->isSemiTransparent) top = y;
      }
      const Vec3 origin = Vec3(corner + Int3(x, 20, z));
      auto hit = engine.Physics().Raycast(origin, Vec3(0, -1, 0), 40, 1u << Layers::DEFAULT);
      if (top < 0) {
        EXPECT_FALSE(hit.has_value()) << x << "," << z;
        continue;
      }
      ASSERT_TRUE(hit.has_value()) << x << "," << z;
      ++hits;
      EXPECT_NEAR(hit->point.y, static_cast<float>(corner.y + top) + 0.5f, 1e-4f) << x << "," << z;
      EXPECT_EQ(MeshCollider::FromHit(*hit)->Object().Parent(), &c->Object());
    }
  }
  EXPECT_GT(hits, 0);
  // Water and foliage layers never stop rays.
  EXPECT_FALSE(
      engine.Physics()
          .Raycast(Vec3(corner + Int3(8, 20, 8)), Vec3(0, -1, 0), 40, (1u << Layers::WATER) | (1u << Layers::FOLIAGE))
          .has_value());
}

TEST_F(ChunkTest, GeneratedChunkMeshesArePlausible) {
  // Several surface chunks of a fixed seed: no face ever lies between two solid blocks, every
  // index is in range, and the counts are in a believable band.
  for (const Int3 corner : {Int3(0, 64, 0), Int3(-32, 64, 16), Int3(48, 64, -16), Int3(160, 64, 96)}) {
    WorldChunk* c = MakeChunk(corner);
    c->BuildMesh();
    const Mesh* m = MeshOf(c, "Mesh (Opaque)");
    ASSERT_NE(m, nullptr);
    const size_t quads = Quads(m);
    EXPECT_GT(quads, 0u);
    EXPECT_LT(quads, 4096u);
    EXPECT_EQ(m->Normals().size(), m->VertexCount());
    EXPECT_EQ(m->UVs().size(), m->VertexCount());
    for (int32_t i : m->Triangles()) ASSERT_LT(static_cast<size_t>(i), m->VertexCount());
    for (size_t q = 0; q < m->VertexCount(); q += 4) {
      const Vec3 centre = (m->Vertices()[q] + m->Vertices()[q + 2]) * 0.5f;
      const Vec3 n = m->Normals()[q];
      const Int3 behind = RoundToCell(centre - n * 0.5f), front = RoundToCell(centre + n * 0.5f);
      ASSERT_TRUE(c->LocalPositionIsInRange(behind));
      const BlockType* own = BlockType::FromCellId(c->CellAt(behind));
      ASSERT_TRUE(own && !own->isTransparent) << "a face always belongs to a solid block";
      if (c->LocalPositionIsInRange(front)) {
        const BlockType* other = BlockType::FromCellId(c->CellAt(front));
        EXPECT_TRUE(!other || other->isTransparent)
            << "face between two solid blocks at " << front.x << "," << front.y << "," << front.z;
      }
    }
  }
}

TEST_F(ChunkTest, RowMesherMatchesThePerBlockBuilders) {
  // BuildMesh takes the bit-row path for the opaque mesh; the public per-category builders walk
  // the blocks one by one. Both must give the same meshes, vertex for vertex, and draw the same
  // random numbers from the generator at the borders. The draws' order only shows when a plant
  // cell's second draw shifts the values that later questions get, so each case starts from
  // many states of the sequence.
  auto snapshot = [](const Mesh* m) {
    return m ? std::make_tuple(m->Vertices(), m->UVs(), m->Triangles(), m->Colors())
             : std::make_tuple(std::vector<Vec3>{}, std::vector<Vec2>{}, std::vector<int32_t>{}, std::vector<Rgba>{});
  };
  enum Neighbours { NONE, ALL, SOME /* +x and -y */, OFF_GRID };
  struct Case {
    Int3 corner;
    Int3 size;
    Neighbours neighbours;
    bool edited;
    bool savedShell;  // saved changes in the cells just outside the chunk
  };
  const Case cases[] = {
      {Int3(0, 64, 0), SIZE, NONE, false, false},
      {Int3(-32, 64, 16), SIZE, ALL, false, false},
      {Int3(48, 48, -16), SIZE, NONE, true, false},
      {Int3(160, 64, 96), SIZE, ALL, true, false},
      {Int3(-96, 64, -64), SIZE, SOME, false, false},
      {Int3(224, 64, -96), SIZE, OFF_GRID, false, false},
      {Int3(-160, 64, 160), SIZE, NONE, false, true},
      // Tall enough for diamond draws below and plant draws above in one build.
      {Int3(96, 16, 32), Int3(16, 64, 16), NONE, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "chunk at " << k.corner.x << "," << k.corner.y << "," << k.corner.z);
    WorldChunk* c = MakeChunk(k.corner, k.size, k.neighbours != NONE ? &fake : nullptr);
    if (k.neighbours == ALL || k.neighbours == SOME) {
      for (const Int3& d : WorldChunk::GetNeighbors(Int3(0))) {
        if (k.neighbours == SOME && d.x <= 0 && d.y >= 0) continue;
        WorldChunk* n = MakeChunk(k.corner + d * 16, SIZE, &fake);
        if (!k.edited) continue;
        // Holes and stones in the neighbour's cells that face us.
        std::vector<std::pair<Int3, const char*>> cells;
        for (int a = 0; a < 16; a += 2)
          for (int b = 1; b < 16; b += 3) {
            const Int3 l = d.x != 0   ? Int3(d.x > 0 ? 0 : 15, a, b)
                           : d.y != 0 ? Int3(a, d.y > 0 ? 0 : 15, b)
                                      : Int3(a, b, d.z > 0 ? 0 : 15);
            cells.push_back({n->LocalToWorldPosition(l), (a + b) % 3 == 0 ? "Stone" : nullptr});
          }
        Set(n, cells);
      }
    } else if (k.neighbours == OFF_GRID) {
      MakeChunk(k.corner + Int3(16, 0, 0), Int3(8, 16, 16), &fake);  // not our size: asked cell by cell
      MakeChunk(k.corner + Int3(0, 0, -16), SIZE, &fake);
    }
    if (k.edited) {
      const Int3 p = k.corner + Int3(3, 15, 5);
      Set(c, {{p, "Water"}, {p + Int3(1, 0, 0), "Leaves"}, {p + Int3(0, 0, 1), "Daisy"}, {k.corner, "Air"}});
    }
    if (k.savedShell) {
      // Air, stone and water in a scatter of the cells just outside every side.
      for (int a = 0; a < 16; a += 3)
        for (int b = 0; b < 16; b += 2) {
          const char* name = (a + b) % 4 == 0 ? "Air" : (a + b) % 4 == 1 ? "Stone" : "Water";
          for (const Int3 cell :
               {Int3(-1, a, b), Int3(16, a, b), Int3(a, -1, b), Int3(a, 16, b), Int3(a, b, -1), Int3(a, b, 16)})
            world->modifiedBlocks.Set(k.corner + cell, name);
        }
    }
    for (int32_t start = 0; start < 40; ++start) {
      world->random.InitState(start);
      const Random::State before = world->random.GetState();
      c->BuildMesh();
      const auto opaque = snapshot(MeshOf(c, "Mesh (Opaque)"));
      const auto water = snapshot(MeshOf(c, "Mesh (Water)"));
      const auto foliage = snapshot(MeshOf(c, "Mesh (Foliage)"));
      const Random::State afterRows = world->random.GetState();

      world->random.SetState(before);
      const std::vector<bool> external = c->GetExternalBlockMatrix();
      c->BuildOpaqueMesh(external);
      c->BuildWaterMesh(external);
      c->BuildFoliageMesh(external);
      ASSERT_EQ(world->random.GetState(), afterRows) << "the same border questions in the same order, start " << start;
      EXPECT_EQ(snapshot(MeshOf(c, "Mesh (Opaque)")), opaque);
      EXPECT_EQ(snapshot(MeshOf(c, "Mesh (Water)")), water);
      EXPECT_EQ(snapshot(MeshOf(c, "Mesh (Foliage)")), foliage);
    }
  }
}

namespace {

// Every field of two draw buffers, with the first vertex or index that differs named.
void ExpectSameDrawBuffers(const DrawBuffers& a, const DrawBuffers& b) {
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (size_t i = 0; i < a.vertices.size(); ++i)
    ASSERT_EQ(std::memcmp(&a.vertices[i], &b.vertices[i], sizeof(DrawVertex)), 0) << "vertex " << i;
  ASSERT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.groupStart, b.groupStart);
  EXPECT_EQ(a.planeMin, b.planeMin);
  EXPECT_EQ(a.planeMax, b.planeMax);
  EXPECT_EQ(a.groupMinVertex, b.groupMinVertex);
  EXPECT_EQ(a.groupMaxVertex, b.groupMaxVertex);
  EXPECT_EQ(a.boundsMin, b.boundsMin);
  EXPECT_EQ(a.boundsMax, b.boundsMax);
  EXPECT_EQ(a.grid, b.grid);
  EXPECT_EQ(a.tiled, b.tiled);
  EXPECT_EQ(a.trimAlpha, b.trimAlpha);
}

}  // namespace

TEST_F(ChunkTest, DirectDrawBuffersEqualThePostPassOverTheReferenceMesh) {
  // The game's chunk draw buffers come straight from the mesher's quads; the post-pass over the
  // reference mesh is what they must equal, byte for byte, in every category: untiled, and drawn
  // from the atlas's tiles with the game's materials (joined faces, cut plants).
  const TexturePtr atlas = LoadBlockAtlas();
  Material foliage("Foliage");
  foliage.mainTexture = atlas;
  foliage.renderMode = RenderMode::Cutout;
  foliage.alphaCutoff = 0.5f;
  const TileGrid grid = TileGridOf(atlas.get());
  ASSERT_GT(grid.cols, 0) << "the atlas has tiles";
  std::vector<TexelBox> boxes;
  BuildTexelBoxes(*atlas, grid, CutoutKeepAlpha(foliage), boxes);
  // The same boxes cut down to their lower left quarter, as an atlas changed on the fly would
  // give: cut through the same mesher after the first, so a cut remembered from the first boxes
  // shows.
  std::vector<TexelBox> quarterBoxes = boxes;
  for (TexelBox& b : quarterBoxes) {
    b.x1 = static_cast<uint16_t>(b.x0 + (b.x1 - b.x0) / 2);
    b.y1 = static_cast<uint16_t>(b.y0 + (b.y1 - b.y0) / 2);
  }

  enum Edit { NONE, GARDEN, TUNNEL, SCATTER };
  struct Case {
    const char* what;
    Int3 corner;
    Int3 size;
    bool neighbours;
    Edit edit;
  };
  const Case cases[] = {
      {"surface with plants", Int3(0, 64, 0), SIZE, false, NONE},
      {"surface among loaded neighbours", Int3(-32, 64, 16), SIZE, true, NONE},
      {"underground", DEEP, SIZE, false, NONE},
      {"a tunnel dug underground", DEEP + Int3(16, 0, 0), SIZE, true, TUNNEL},
      {"a pond, leaves and flowers in the open", SKY, SIZE, false, GARDEN},
      {"a garden on the surface", Int3(48, 48, -16), SIZE, true, GARDEN},
      {"every type scattered", Int3(160, 64, 96), SIZE, false, SCATTER},
      {"a tall chunk", Int3(96, 16, 32), Int3(16, 62, 16), false, NONE},
  };
  const char* types[] = {"Stone", "Grass", "Dirt",        "Log", "Leaves", "Water",     "Daisy", "Tall Grass",
                         "Plank", "Sand",  "Cobblestone", "TNT", "Gravel", "Red Tulip", nullptr};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WorldChunk* c = MakeChunk(k.corner, k.size, k.neighbours ? &fake : nullptr);
    if (k.neighbours)
      for (const Int3& d : WorldChunk::GetNeighbors(Int3(0))) MakeChunk(k.corner + d * 16, SIZE, &fake);
    std::vector<std::pair<Int3, const char*>> cells;
    const Int3 at = k.corner;
    if (k.edit == GARDEN) {
      // A pond with a leafy island, flowers along its rim and a log through the middle.
      for (int x = 2; x < 9; ++x)
        for (int z = 2; z < 9; ++z) cells.push_back({at + Int3(x, 12, z), "Water"});
      for (int x = 4; x < 7; ++x)
        for (int y = 12; y < 15; ++y) cells.push_back({at + Int3(x, y, 5), "Leaves"});
      for (int x = 1; x < 10; x += 2) cells.push_back({at + Int3(x, 13, 1), x % 4 == 1 ? "Daisy" : "Tall Grass"});
      for (int y = 9; y < 16; ++y) cells.push_back({at + Int3(5, y, 10), "Log"});
      for (int x = 0; x < 16; ++x) cells.push_back({at + Int3(x, 11, 12), "Stone"});
    } else if (k.edit == TUNNEL) {
      // A bent tunnel to the chunk's side, with a lit niche of leaves.
      for (int x = 0; x < 12; ++x)
        for (int y = 6; y < 8; ++y) cells.push_back({at + Int3(x, y, 8), nullptr});
      for (int z = 8; z < 16; ++z) cells.push_back({at + Int3(11, 6, z), nullptr});
      cells.push_back({at + Int3(6, 8, 8), "Leaves"});
    } else if (k.edit == SCATTER) {
      for (int x = 0; x < 16; x += 3)
        for (int y = 0; y < 16; y += 2)
          for (int z = (x + y) % 3; z < 16; z += 4)
            cells.push_back({at + Int3(x, y, z), types[static_cast<size_t>(x + y + z) % std::size(types)]});
    }
    if (!cells.empty()) Set(c, cells);
    for (const bool tiled : {false, true}) {
      SCOPED_TRACE(tiled ? "tiled" : "untiled");
      const AtlasReader reader(atlas, 8);
      for (const MeshCategory category : {MeshCategory::Opaque, MeshCategory::Water, MeshCategory::Foliage}) {
        SCOPED_TRACE(static_cast<int>(category));
        mesher->FindFaces(*c, c->FindNeighbours());
        Mesh mesh;
        mesher->WriteFaces(category, mesh, reader);
        const bool cut = tiled && category == MeshCategory::Foliage;
        for (const std::vector<TexelBox>* cutBy : {&boxes, &quarterBoxes}) {
          if (cutBy != &boxes && !cut) continue;
          SCOPED_TRACE(cutBy == &boxes ? "boxes as drawn" : "quarter boxes");
          DrawFormatInput input;
          input.light = mesher->WrittenLight();
          if (tiled) input.grid = grid;
          if (cut) {
            input.boxes = cutBy;
            input.keepAlpha = CutoutKeepAlpha(foliage);
          }
          DrawBuffers direct, reference;
          ASSERT_TRUE(mesher->WriteDirectDrawBuffers(category, input, direct));
          BuildDrawBuffers(mesh, input, *MakeDrawFormatScratch(), reference);
          ExpectSameDrawBuffers(direct, reference);
          if (tiled && category == MeshCategory::Opaque && mesh.TriangleCount() > 0) {
            EXPECT_LT(direct.indices.size(), mesh.Triangles().size()) << "faces were joined";
          }
        }
      }
    }
  }
}
