// Falling blocks and the entity registry: the fall through transparent cells, the landing
// write-back, the 20 s limit, the textured faces, and registering entities by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "entities/block_entity.h"
#include "entities/block_entity_template.h"
#include "entities/entity.h"
#include "entities/entity_manager.h"
#include "meshing/atlas_reader.h"
#include "meshing/block_geometry.h"
#include "meshing/chunk_draw_format.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_components.h"
#include "platform/render/texture.h"
#include "world/sky_light.h"
#include "world/world_chunk.h"

namespace {

// Tests falling blocks and the entity registry on a real engine, with an in-memory fake in place
// of the chunk manager. The falling-block fixture stacks two emptied chunks, links the fake and
// the entity manager to each other, and lets a case place blocks, spawn a falling one and run
// frames. A landing comes back through the fake's ModifyAndUpdateBlock, which journals it. That
// journal both ends the waiting loop and is what the cases check, so it must be cleared before a
// further spawn in the same test. The registry cases need just an engine, an entity manager and
// bare entities with chosen ids.
constexpr float STEP = 0.02f;
constexpr int32_t SEED = 99;
const Int3 CHUNK_SIZE(16, 16, 16);

// The chunk manager as far as falling blocks see it: chunks by id, raw edits straight into
// them, and a journal of the player-level edits that landing blocks make.
class FakeChunkManager : public ChunkManagerInterface {
 public:
  std::map<std::tuple<int, int, int>, WorldChunk*> chunks;
  std::vector<std::pair<Int3, Block>> edits;
  uint8_t skyLight = 15;  // every cell's

  uint8_t SkyLightAt(Int3) override { return skyLight; }

  WorldChunk* GetNearestChunk(Int3 p) override {
    // Rounds down to a multiple of 16, also below zero, where plain division would round towards
    // zero: 17 gives 16, -1 gives (-16 / 16) * 16 = -16, and -17 gives -32.
    auto floorTo = [](int a) { return (a >= 0 ? a / 16 : (a - 15) / 16) * 16; };
    auto it = chunks.find({floorTo(p.x), floorTo(p.y), floorTo(p.z)});
    return it == chunks.end() ? nullptr : it->second;
  }
  std::optional<Block> GetBlockAtPosition(Int3 p) override {
    WorldChunk* chunk = GetNearestChunk(p);
    // A cell outside the two chunks reads the same as an empty one, so a block that drops below y
    // 0 finds nothing to land on.
    return chunk ? chunk->GetBlockAtPosition(p) : std::nullopt;
  }
  PositionSet ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& blocks,
                           ChunkSet& modifiedChunks) override {
    modifiedChunks.clear();
    PositionSet due;
    // Every chunk is handed the whole list and has to pick out its own cells. The sets of touched
    // chunks are dropped, so the caller's set comes back empty; the updates that fall due are
    // merged and returned.
    for (auto& [id, chunk] : chunks) {
      ChunkSet touched;
      due.insert_all(chunk->ModifyBlocks(positions, blocks, touched));
    }
    return due;
  }
  // Only this path writes to the journal. The fixture's Set goes through ModifyBlock instead, so
  // building a column never looks like a landing.
  bool ModifyAndUpdateBlock(Int3 position, Block block) override {
    edits.emplace_back(position, block);
    ChunkSet changed;
    ModifyBlock(position, block, changed);
    return true;
  }
};

const BlockType* Type(const char* name) { return BlockType::GetBlockType(name); }

// The mesh of a falling block's face; an empty one, failing the test, when the face has none.
const Mesh& FaceMesh(const BlockEntity* entity, int face) {
  // Static, because the function returns a reference that must outlive the call. ADD_FAILURE does
  // not stop the test, so the caller goes on with this empty mesh.
  static const Mesh NONE;
  SceneObject* object = entity ? entity->Face(face) : nullptr;
  auto* filter = object ? object->GetComponent<MeshFilter>() : nullptr;
  if (!filter || !filter->SharedMesh()) {
    ADD_FAILURE() << "face " << face << " has no mesh";
    return NONE;
  }
  return *filter->SharedMesh();
}

// Returns null without failing the test when the face, its renderer or its material is absent, so
// callers assert on the result before using it. The pointer is borrowed from the renderer.
const Material* FaceMaterial(const BlockEntity* entity, int face) {
  SceneObject* object = entity ? entity->Face(face) : nullptr;
  auto* renderer = object ? object->GetComponent<MeshRenderer>() : nullptr;
  return renderer ? renderer->material.get() : nullptr;
}

class FallingBlockTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the asset root is in place when SetUp loads
  // the atlas.
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }

  void SetUp() override {
    material = std::make_shared<Material>("Chunk Opaque");
    material->mainTexture = LoadBlockAtlas();
    // Two chunks stacked at the origin, emptied, so that each case builds its own column.
    const auto mesher = std::make_shared<ChunkMesher>();
    // The two chunks cover y 0 to 31. Their ids are their lowest corners, the same keys that
    // GetNearestChunk computes.
    for (int y : {0, 16}) {
      SceneObject* o = engine.CreateObject("Chunk [0," + std::to_string(y) + ",0]");
      auto* chunk = o->AddComponent<WorldChunk>();
      chunk->chunkManager = &chunks;
      chunk->mesher = mesher;
      chunk->blockAtlas = material->mainTexture;
      chunk->chunkOpaqueMaterial = material;
      chunk->Initialize(Int3(0, y, 0), CHUNK_SIZE, SEED);
      chunks.chunks[{0, y, 0}] = chunk;
    }
    std::vector<Int3> all;
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 32; ++y)
        for (int z = 0; z < 16; ++z) all.emplace_back(x, y, z);
    ChunkSet changed;
    // Overwrites all 16 * 32 * 16 = 8192 cells with default blocks, which read back as empty.
    // Terrain left over from Initialize would otherwise stop a block early.
    chunks.ModifyBlocks(all, std::vector<Block>(all.size()), changed);

    managerObject = engine.CreateObject("Entity Manager");
    manager = managerObject->AddComponent<EntityManager>();
    manager->chunkManager = &chunks;
    manager->blockEntityTemplate = MakeBlockEntityTemplate();
    manager->blockMaterial = material;
    // The link is needed in both directions: a chunk reaches the manager through it to spawn a
    // loose block, and the manager's blocks use the chunk manager to look at cells and write their
    // landing.
    chunks.entityManager = manager;
  }

  // A null name empties the cell.
  void Set(Int3 p, const char* name) {
    ChunkSet changed;
    chunks.ModifyBlock(p, name ? Block(name) : Block(), changed);
  }
  // Meshes and colliders for every chunk, as the chunk manager would have them.
  void BuildMeshes() {
    for (auto& [id, chunk] : chunks.chunks) chunk->BuildMesh();
  }
  // The falling blocks that are not destroyed.
  std::vector<BlockEntity*> Falling() const {
    std::vector<BlockEntity*> out;
    // A destroyed block may still be listed among the manager's children, so the flag is checked
    // as well as the component.
    for (SceneObject* child : managerObject->Children())
      if (auto* e = child->GetComponent<BlockEntity>(); e && !child->IsDestroyed()) out.push_back(e);
    return out;
  }
  // Takes the last falling child as the new block. It returns null only when nothing is falling at
  // all, so a case that keeps an older block in the air must compare the two pointers itself.
  BlockEntity* Spawn(Int3 p, const char* type) {
    manager->CreateBlockEntity(p, Type(type));
    const auto all = Falling();
    return all.empty() ? nullptr : all.back();
  }
  void RunUntilLandedOrSeconds(float seconds, float frame) {
    // Adding a half rounds to the nearest whole count, so a quotient just under a whole number
    // does not lose a frame: 5 s is 250 frames of 0.02 s, or 15 frames of a third of a second.
    const int frames = static_cast<int>(seconds / frame + 0.5f);
    for (int i = 0; i < frames && chunks.edits.empty(); ++i) engine.Frame(frame);
  }

  // Objects and components live in the engine; the raw pointers below are borrowed and are not
  // freed by the fixture.
  Engine engine;
  FakeChunkManager chunks;
  std::shared_ptr<Material> material;
  SceneObject* managerObject = nullptr;
  EntityManager* manager = nullptr;
};

}  // namespace

// --- Falling and landing ----------------------------------------------------------------

TEST_F(FallingBlockTest, LandsOnTopOfTheFirstSolidBlockBelow) {
  struct Case {
    const char* name;
    Int3 start;
    std::vector<std::pair<Int3, const char*>> column;
    float frame;  // frame time: several physics steps per frame must not land twice
    Int3 landing;
  };
  // Blocks are centred on whole coordinates, so stone in cell 4 reaches up to 4.5 and the sand
  // belongs in cell 5. Water and Air count as passable, while the block below them gives the
  // support.
  const std::vector<Case> cases = {
      {"onto stone with its top at 4.5", {3, 20, 3}, {{{3, 4, 3}, "Stone"}}, STEP, {3, 5, 3}},
      {"the same at five steps per frame", {3, 20, 3}, {{{3, 4, 3}, "Stone"}}, 0.1f, {3, 5, 3}},
      {"at the longest frame", {3, 20, 3}, {{{3, 4, 3}, "Stone"}}, 1.0f / 3.0f, {3, 5, 3}},
      {"through water onto dirt",
       {5, 20, 5},
       {{{5, 5, 5}, "Dirt"}, {{5, 6, 5}, "Water"}, {{5, 7, 5}, "Water"}, {{5, 8, 5}, "Water"}, {{5, 9, 5}, "Water"}},
       STEP,
       {5, 6, 5}},
      {"through air blocks",
       {7, 12, 7},
       {{{7, 3, 7}, "Stone"}, {{7, 4, 7}, "Air"}, {{7, 5, 7}, "Air"}},
       STEP,
       {7, 4, 7}},
      {"resting on its support from the start", {9, 5, 9}, {{{9, 4, 9}, "Stone"}}, STEP, {9, 5, 9}},
      {"one cell above its support", {9, 7, 11}, {{{9, 5, 11}, "Gravel"}}, STEP, {9, 6, 11}},
      {"across the chunk border", {11, 30, 11}, {{{11, 2, 11}, "Bedrock"}}, STEP, {11, 3, 11}},
  };
  for (const Case& c : cases) {
    for (const auto& [p, name] : c.column) Set(p, name);
    // Chunk colliders must not hold a falling block up.
    BuildMeshes();
    // The previous case's landing is still in the journal and would end the wait below before its
    // first frame.
    chunks.edits.clear();
    BlockEntity* entity = Spawn(c.start, "Sand");
    ASSERT_NE(entity, nullptr) << c.name;
    // A landed block is destroyed, which leaves the raw entity pointer unusable. The Ref can still
    // be asked afterwards and then reads as false.
    Ref<SceneObject> object = entity->Object().GetRef();

    RunUntilLandedOrSeconds(5, c.frame);
    engine.RunFrames(10, c.frame);  // a landed block does nothing more

    ASSERT_EQ(chunks.edits.size(), 1u) << c.name;
    EXPECT_EQ(chunks.edits[0].first, c.landing) << c.name;
    EXPECT_EQ(chunks.edits[0].second.type, Type("Sand")) << c.name;
    EXPECT_EQ(chunks.GetBlockAtPosition(c.landing)->type, Type("Sand")) << c.name;
    EXPECT_FALSE(object) << c.name;
    EXPECT_TRUE(Falling().empty()) << c.name;

    // Later cases reuse the chunks. The first three share one column, so sand left at height 5
    // would make the next block land at 6.
    Set(c.landing, nullptr);
    for (const auto& [p, name] : c.column) Set(p, nullptr);
  }
}

// Halves round to the even neighbour. From height 5 the probe at 4.5 gives cell 4, the stone, and
// the block lands in step one. From height 6 the probe at 5.5 gives 6, its own empty cell; one
// step later it is a little lower, gives 5 and finds the stone. Both land where they started.
TEST_F(FallingBlockTest, AProbeExactlyOnACellBorderRoundsToTheEvenCell) {
  // A block made at a whole height probes exactly half a cell down on its first step.
  struct Case {
    const char* name;
    int height;
    int stepsToLand;
  };
  const Case cases[] = {
      {"4.5 rounds down to the support at 4", 5, 1},
      {"5.5 rounds up to its own cell at 6", 6, 2},
  };
  for (const Case& c : cases) {
    const Int3 start(8, c.height, 8);
    Set(start - Int3(0, 1, 0), "Stone");
    chunks.edits.clear();
    Spawn(start, "Sand");
    // Runs every step but the landing one: no frames for the first case, one for the second. The
    // journal must still be empty then, which pins the landing to the exact step.
    for (int step = 1; step < c.stepsToLand; ++step) engine.Frame(STEP);
    EXPECT_TRUE(chunks.edits.empty()) << c.name;
    engine.Frame(STEP);
    ASSERT_EQ(chunks.edits.size(), 1u) << c.name;
    EXPECT_EQ(chunks.edits[0].first, start) << c.name;
    engine.Frame(STEP);
    Set(start, nullptr);
    Set(start - Int3(0, 1, 0), nullptr);
  }
}

TEST_F(FallingBlockTest, ALooseBlockFallsFromItsOwnCell) {
  // The manager's own pose must not shift or turn the block it makes.
  managerObject->SetPosition(Vec3(40, -7, 2));
  managerObject->SetRotation(AngleAxis(90, Vec3(0, 1, 0)));
  Set(Int3(6, 9, 6), "Stone");
  Set(Int3(6, 20, 6), "Sand");
  BuildMeshes();
  ChunkSet changed;
  // Height 20 lies in the upper chunk, whose id has y 16. The cell under the sand is empty, so
  // this update turns it into a falling block and clears its cell.
  chunks.chunks[{0, 16, 0}]->UpdateBlock(Int3(6, 20, 6), changed);

  EXPECT_FALSE(chunks.GetBlockAtPosition(Int3(6, 20, 6)));
  const auto falling = Falling();
  ASSERT_EQ(falling.size(), 1u);
  SceneObject& object = falling[0]->Object();
  EXPECT_EQ(object.Parent(), managerObject);
  const Vec3 p = object.Position();
  EXPECT_NEAR(p.x, 6, 1e-4f);
  EXPECT_NEAR(p.y, 20, 1e-4f);
  EXPECT_NEAR(p.z, 6, 1e-4f);
  // A quaternion and its negative are the same rotation, so the absolute dot product with the
  // identity is 1 for an unturned block whichever sign comes back.
  EXPECT_NEAR(std::abs(glm::dot(object.Rotation(), Quat(1, 0, 0, 0))), 1, 1e-5f);
  EXPECT_EQ(falling[0]->GetBlockType(), Type("Sand"));
  EXPECT_EQ(manager->EntityCount(), 0u);  // falling blocks stay out of the registry

  RunUntilLandedOrSeconds(5, STEP);
  ASSERT_EQ(chunks.edits.size(), 1u);
  // The stone at 9 carries the sand at 10, so the manager's offset and turn have not moved the
  // fall into another column either.
  EXPECT_EQ(chunks.edits[0].first, Int3(6, 10, 6));
}

TEST_F(FallingBlockTest, ExpiresAfterTwentySecondsWritingNothing) {
  // Nothing below the column: the block falls out of the chunks in memory.
  BlockEntity* entity = Spawn(Int3(2, 25, 2), "Gravel");
  ASSERT_NE(entity, nullptr);
  Ref<SceneObject> object = entity->Object().GetRef();
  // 990 steps of 0.02 s make 19.8 s, just inside the limit. The 20 further steps below reach 20.2
  // s and cross it.
  engine.RunFrames(990, STEP);
  ASSERT_TRUE(object);
  EXPECT_NEAR(entity->aliveTime, 19.8f, 1e-3f);
  EXPECT_LT(object->Position().y, -1000);  // still falling

  engine.RunFrames(20, STEP);
  EXPECT_FALSE(object);
  EXPECT_TRUE(chunks.edits.empty());
  EXPECT_FALSE(chunks.GetBlockAtPosition(Int3(2, 25, 2)));
  // Expiry must also take the rigidbody out of the physics world, not just the scene object.
  EXPECT_EQ(engine.Physics().BodyCount(), 0u);
}

// A falling block is lit by the sky light of the cell it falls through, as the chunks are.
TEST_F(FallingBlockTest, FacesAreTintedByTheSkyLightOfTheirCell) {
  BlockEntity* entity = Spawn(Int3(4, 25, 4), "Sand");
  ASSERT_NE(entity, nullptr);
  // Neighbouring levels differ, so a tint that was set once and never refreshed would fail at the
  // second level.
  for (const uint8_t level : {uint8_t{4}, uint8_t{15}, uint8_t{0}}) {
    chunks.skyLight = level;
    engine.Frame(0.02f);
    SCOPED_TRACE(int(level));
    ASSERT_NE(FaceMaterial(entity, 0), nullptr);
    // Face 0 stands for the whole block here, since the faces share one material, as the atlas
    // test below checks.
    const Rgba c = FaceMaterial(entity, 0)->GetColor();
    EXPECT_FLOAT_EQ(c.r, SkyLight::Brightness(level));
    EXPECT_FLOAT_EQ(c.g, c.r);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
  }
  EXPECT_EQ(material->GetColor().r, 1.0f) << "the shared block material stays as it was";
}

// --- Faces ------------------------------------------------------------------------------

TEST_F(FallingBlockTest, FacesShowTheTypesAtlasCellsAsTheChunkDoes) {
  const AtlasReader atlas(material->mainTexture, 8);
  for (const char* name : {"Sand", "Grass", "Log", "TNT"}) {
    const BlockType* type = Type(name);
    ASSERT_NE(type, nullptr) << name;
    BlockEntity* entity = Spawn(Int3(4, 20, 4), name);
    ASSERT_NE(entity, nullptr) << name;
    // The reference is a full cube from the chunk mesher with all six faces switched on, so face i
    // occupies vertices 4 * i to 4 * i + 3.
    const MeshData chunkCube = GenerateCubeFaces(Block(type), {true, true, true, true, true, true}, atlas);

    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(std::string(name) + " face " + std::to_string(i));
      // One material for the block's faces: the chunks' atlas, tinted by the block's own light.
      ASSERT_NE(FaceMaterial(entity, i), nullptr);
      EXPECT_EQ(FaceMaterial(entity, i), FaceMaterial(entity, 0));
      // The tint is written to the material, so sharing the chunks' own would recolour the terrain
      // with every falling block.
      EXPECT_NE(FaceMaterial(entity, i), material.get());
      EXPECT_EQ(FaceMaterial(entity, i)->mainTexture, material->mainTexture);
      const Mesh& mesh = FaceMesh(entity, i);
      ASSERT_EQ(mesh.VertexCount(), 4u);
      ASSERT_EQ(mesh.UVs().size(), 4u);

      // Cell i of a six-cell record, else the one cell; its corners with the first two swapped.
      const Int2 cell =
          type->atlasPositions.size() == 6 ? type->atlasPositions[static_cast<size_t>(i)] : type->atlasPositions[0];
      const auto c = atlas.GetUVCorners(cell.x, cell.y);  // (right, bottom), (right, top), (left, top), (left, bottom)
      // The order is therefore right top, right bottom, left top, left bottom.
      EXPECT_EQ(mesh.UVs(), (std::vector<Vec2>{c[1], c[0], c[2], c[3]}));

      // Each corner carries the UV the chunk mesher gives the same corner of the same block.
      for (size_t v = 0; v < 4; ++v) {
        bool found = false;
        for (size_t k = 0; k < 4; ++k) {
          const size_t m = static_cast<size_t>(4 * i) + k;
          if (chunkCube._vertices[m] == mesh.Vertices()[v]) {
            EXPECT_EQ(chunkCube._uvs[m], mesh.UVs()[v]) << "corner " << v;
            found = true;
          }
        }
        EXPECT_TRUE(found) << "corner " << v << " is not a corner of the chunk's face";
      }
      // Both triangles face out of the cube along the face's direction.
      const auto& t = mesh.Triangles();
      ASSERT_EQ(t.size(), 6u);
      for (size_t k = 0; k < 6; k += 3) {
        const Vec3 a = mesh.Vertices()[static_cast<size_t>(t[k])], b = mesh.Vertices()[static_cast<size_t>(t[k + 1])],
                   d = mesh.Vertices()[static_cast<size_t>(t[k + 2])];
        // The cross product of two edges is the triangle's normal for its winding order. A
        // positive dot product with the face direction means it points outwards; swapping two
        // indices would flip the sign.
        EXPECT_GT(glm::dot(glm::cross(b - a, d - a), Block::FACE_DIRECTIONS[static_cast<size_t>(i)]), 0);
      }
      // Drawn with the shade a chunk gives the same face.
      ASSERT_EQ(mesh.Draw().vertices.size(), 4u);
      for (const DrawVertex& v : mesh.Draw().vertices) EXPECT_EQ(v.light[LIGHT_SHADE], FACE_SHADES[i]);
    }
    // Removes this block before the next type is spawned in the same cell.
    engine.DestroyImmediate(&entity->Object());
  }
}

TEST_F(FallingBlockTest, EachBlockOwnsItsFaceMeshes) {
  BlockEntity* sand = Spawn(Int3(4, 20, 4), "Sand");
  // Copied by value, so that the comparison after the second spawn would notice a change made to a
  // shared mesh.
  const std::vector<Vec2> sandUVs = FaceMesh(sand, 0).UVs();
  BlockEntity* grass = Spawn(Int3(6, 20, 6), "Grass");
  ASSERT_NE(sand, grass);
  for (int i = 0; i < 6; ++i) EXPECT_NE(&FaceMesh(sand, i), &FaceMesh(grass, i));
  EXPECT_EQ(FaceMesh(sand, 0).UVs(), sandUVs);

  // A fresh copy of the template still carries its own placeholder cell, untouched.
  SceneObject* fresh = manager->blockEntityTemplate.build(engine);
  // This copy is built straight from the template and never given a block type, so it shows
  // whether the two spawns above wrote into shared template data.
  const auto c = AtlasReader(nullptr, 8).GetUVCorners(0, 0);
  EXPECT_EQ(FaceMesh(fresh->GetComponent<BlockEntity>(), 0).UVs(), (std::vector<Vec2>{c[1], c[0], c[2], c[3]}));
}

TEST_F(FallingBlockTest, TemplateBuildsAFallingCube) {
  SceneObject* root = manager->blockEntityTemplate.build(engine);
  auto* entity = root->GetComponent<BlockEntity>();
  auto* body = root->GetComponent<Rigidbody>();
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(body, nullptr);
  // Gravity moves the block only while its body is not kinematic, so both settings are needed for
  // it to fall.
  EXPECT_FALSE(body->Settings().isKinematic);
  EXPECT_TRUE(body->UseGravity());
  EXPECT_EQ(body->CollisionMask(), 0u);  // sinks into the cell it lands on
  // The player's rays (default layer) pass falling blocks.
  EXPECT_EQ(root->Layer(), Layers::IGNORE_RAYCAST);
  // The children have to be in face order, because face i is compared with child i.
  ASSERT_EQ(root->Children().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(entity->Face(i), root->Children()[static_cast<size_t>(i)]);
    EXPECT_NE(entity->Face(i)->GetComponent<MeshRenderer>(), nullptr);
    // Each quad lies on its face of the unit cube.
    for (const Vec3& v : FaceMesh(entity, i).Vertices())
      EXPECT_FLOAT_EQ(glm::dot(v, Block::FACE_DIRECTIONS[static_cast<size_t>(i)]), 0.5f) << i;
  }
}

// --- Identity and registry --------------------------------------------------------------

TEST_F(FallingBlockTest, ABlockGetsANewIdBeforeItsFirstFrame) {
  BlockEntity* entity = Spawn(Int3(4, 25, 4), "Sand");
  // The id is already a valid GUID here but is replaced during the first frame and then stays. An
  // id kept from before that frame no longer names the block.
  const std::string first = entity->Id();
  EXPECT_TRUE(IsGuid(first));
  engine.Frame(STEP);
  EXPECT_TRUE(IsGuid(entity->Id()));
  EXPECT_NE(entity->Id(), first);
  const std::string second = entity->Id();
  engine.RunFrames(3, STEP);
  EXPECT_EQ(entity->Id(), second);
}

TEST_F(FallingBlockTest, MissingTemplatePartsAreLoggedAndSurvived) {
  struct Case {
    const char* name;
    Template t;
  };
  const std::vector<Case> cases = {
      {"no template", Template{}},
      {"builds nothing", Template{[](Engine&) -> SceneObject* { return nullptr; }}},
      {"no BlockEntity", Template{[](Engine& e) { return e.CreateObject("Bare"); }}},
  };
  for (const Case& c : cases) {
    manager->blockEntityTemplate = c.t;
    // Made anew for each case, so every count starts at zero and one warning per case is checked
    // exactly.
    LogCapture log;
    manager->CreateBlockEntity(Int3(3, 20, 3), Type("Sand"));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << c.name;
    engine.Frame(STEP);
    EXPECT_TRUE(Falling().empty()) << c.name;
  }
}

namespace {

// Adds nothing to Entity, so the registry is tested without falling-block behaviour.
class PlainEntity : public Entity {};

class RegistryTest : public ::testing::Test {
 protected:
  PlainEntity* Make(const std::string& id) {
    auto* e = engine.CreateObject("Entity")->AddComponent<PlainEntity>();
    // Sets the id directly, without Initialize, which lets a case choose an empty or a duplicate
    // one.
    e->SetId(id);
    return e;
  }
  Engine engine;
  // The initializer uses the engine, so this member must stay declared after it: members are
  // initialized in declaration order.
  EntityManager* manager = engine.CreateObject("Entity Manager")->AddComponent<EntityManager>();
};

}  // namespace

TEST_F(RegistryTest, EntitiesAreKeptByTheirId) {
  PlainEntity* a = Make(NewGuid());
  PlainEntity* b = Make(NewGuid());
  EXPECT_TRUE(manager->RegisterEntity(a));
  EXPECT_TRUE(manager->RegisterEntity(b));
  EXPECT_EQ(manager->EntityCount(), 2u);
  EXPECT_EQ(manager->GetEntity(a->Id()), a);
  EXPECT_EQ(manager->GetEntity(b->Id()), b);

  manager->RemoveEntity(a->Id());
  EXPECT_EQ(manager->GetEntity(a->Id()), nullptr);
  EXPECT_EQ(manager->GetEntity(b->Id()), b);
  EXPECT_EQ(manager->EntityCount(), 1u);

  // An entity destroyed without RemoveEntity reads as gone, never dangling.
  const std::string bId = b->Id();
  // The id was copied first because b must not be read after this call.
  engine.DestroyImmediate(&b->Object());
  EXPECT_EQ(manager->GetEntity(bId), nullptr);
  EXPECT_EQ(manager->EntityCount(), 1u);  // the entry stays until RemoveEntity
}

TEST_F(RegistryTest, RefusedRegistrationsChangeNothing) {
  PlainEntity* first = Make(NewGuid());
  ASSERT_TRUE(manager->RegisterEntity(first));
  struct Case {
    const char* name;
    Entity* entity;
  };
  // Each entry breaks one condition of registering. The second is a separate object, so comparing
  // pointers alone would let it replace the first entity.
  const Case cases[] = {
      {"the same entity again", first},
      {"another entity with the same id", Make(first->Id())},
      {"no id yet", Make("")},
      {"no entity", nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(manager->RegisterEntity(c.entity)) << c.name;
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << c.name;
    EXPECT_EQ(manager->EntityCount(), 1u) << c.name;
    // A refusal must leave the earlier entry in place, not overwrite it or drop it.
    EXPECT_EQ(manager->GetEntity(first->Id()), first) << c.name;
  }
}

TEST_F(RegistryTest, RemovingAnUnknownIdChangesNothing) {
  PlainEntity* a = Make(NewGuid());
  manager->RegisterEntity(a);
  // Starts after the registration, so that only what RemoveEntity logs is counted.
  LogCapture log;
  // The last id is a registered one with an extra character, which a match on the beginning alone
  // would wrongly remove. Unlike a refused registration, an unknown id is passed over without a
  // log line.
  for (const std::string& id : {NewGuid(), std::string(), a->Id() + "x"}) manager->RemoveEntity(id);
  EXPECT_EQ(log.Lines().size(), 0u);
  EXPECT_EQ(manager->EntityCount(), 1u);
  EXPECT_EQ(manager->GetEntity(a->Id()), a);
}

TEST_F(RegistryTest, InitializeGivesAFreshGuid) {
  PlainEntity* e = Make("");
  e->Initialize();
  const std::string first = e->Id();
  EXPECT_TRUE(IsGuid(first));
  // A second call replaces the id instead of keeping the one already set, so an entity registered
  // before it would remain filed under its old id.
  e->Initialize();
  EXPECT_TRUE(IsGuid(e->Id()));
  EXPECT_NE(e->Id(), first);
}
