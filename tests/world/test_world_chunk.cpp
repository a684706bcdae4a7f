// The world's block rules (WorldChunk::UpdateBlock) on one small chunk in the empty sky, with a
// stand-in manager that only reads and writes that chunk: no streaming, no meshes, no files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "world/block_type.h"
#include "world/world_chunk.h"

namespace {

const Int3 CORNER(0, 240, 0);  // nothing is ever generated this high
const Int3 SIZE(8, 8, 8);
const Int3 AT = CORNER + Int3(4, 4, 4);  // the cell whose block is updated

// The chunk manager's part for one chunk, and the falling blocks it was asked for.
class OneChunk : public ChunkManagerInterface, public BlockEntitySpawner {
 public:
  WorldChunk* chunk = nullptr;
  std::vector<std::pair<Int3, const BlockType*>> falling;

  WorldChunk* GetNearestChunk(Int3 p) override {
    return chunk->LocalPositionIsInRange(chunk->WorldToLocalPosition(p)) ? chunk : nullptr;
  }
  std::optional<Block> GetBlockAtPosition(Int3 p) override {
    return GetNearestChunk(p) ? chunk->GetBlockAtPosition(p) : std::nullopt;
  }
  PositionSet ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& blocks,
                           ChunkSet& modifiedChunks) override {
    ChunkSet touched;
    PositionSet due = chunk->ModifyBlocks(positions, blocks, touched);
    modifiedChunks.clear();
    modifiedChunks.insert(chunk);
    return due;
  }
  void CreateBlockEntity(Int3 position, const BlockType* blockType) override {
    falling.emplace_back(position, blockType);
  }
};

class UpdateBlockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  void SetUp() override { Fresh(); }
  // A new empty chunk in place of the last one.
  void Fresh() {
    if (chunk) engine.DestroyImmediate(&chunk->Object());
    world.falling.clear();
    chunk = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    chunk->Initialize(CORNER, SIZE, 1234);
    world.chunk = chunk;
    world.entityManager = &world;
    chunk->chunkManager = &world;
  }
  // Writes the cells (nullptr: an empty cell) straight into the store.
  void Put(const std::vector<std::pair<Int3, const char*>>& cells) {
    std::vector<Int3> positions;
    std::vector<Block> blocks;
    for (const auto& [offset, name] : cells) {
      positions.push_back(AT + offset);
      blocks.push_back(name ? Block(name) : Block());
    }
    ChunkSet touched;
    chunk->ModifyBlocks(positions, blocks, touched);
  }
  std::string NameAt(Int3 offset) const {
    const std::optional<Block> b = chunk->GetBlockAtPosition(AT + offset);
    return b && b->type ? b->type->name : "";
  }

  Engine engine;
  WorldChunk* chunk = nullptr;
  OneChunk world;
};

const Int3 UP(0, 1, 0), DOWN(0, -1, 0), EAST(1, 0, 0), WEST(-1, 0, 0), NORTH(0, 0, 1), SOUTH(0, 0, -1);

}  // namespace

// Each case: the cells around AT before the update, and what the cells hold after it.
TEST_F(UpdateBlockTest, BlocksReactToWhatSurroundsThem) {
  struct Case {
    const char* label;
    std::vector<std::pair<Int3, const char*>> before;
    std::vector<std::pair<Int3, const char*>> after;  // "" for an empty cell
    bool changes;
  };
  const Case cases[] = {
      {"water over nothing flows down", {{Int3(0), "Water"}}, {{Int3(0), "Water"}, {DOWN, "Water"}, {EAST, ""}}, true},
      {"water flows down through air and plants",
       {{Int3(0), "Water"}, {DOWN, "Tall Grass"}},
       {{DOWN, "Water"}, {DOWN * 2, ""}},
       true},
      {"water on stone spreads to the four sides it is free on",
       {{Int3(0), "Water"}, {DOWN, "Stone"}, {WEST, "Plank"}, {NORTH, "Air"}},
       {{EAST, "Water"}, {WEST, "Plank"}, {NORTH, "Water"}, {SOUTH, "Water"}, {UP, ""}, {EAST + DOWN, ""}},
       true},
      {"water on water stays", {{Int3(0), "Water"}, {DOWN, "Water"}}, {{EAST, ""}, {DOWN * 2, ""}}, false},
      // Leaves let light through but hold water and sand up: only a transparent block gives way.
      {"water on leaves spreads",
       {{Int3(0), "Water"}, {DOWN, "Leaves"}},
       {{DOWN, "Leaves"}, {EAST, "Water"}, {WEST, "Water"}, {NORTH, "Water"}, {SOUTH, "Water"}},
       true},
      {"spreading water washes a plant away",
       {{Int3(0), "Water"}, {DOWN, "Stone"}, {EAST, "Daisy"}},
       {{EAST, "Water"}, {WEST, "Water"}},
       true},
      {"sand on leaves stays", {{Int3(0), "Sand"}, {DOWN, "Leaves"}}, {{Int3(0), "Sand"}, {DOWN, "Leaves"}}, false},
      {"sand on stone stays", {{Int3(0), "Sand"}, {DOWN, "Stone"}}, {{Int3(0), "Sand"}}, false},
      {"a daisy on grass stays", {{Int3(0), "Daisy"}, {DOWN, "Grass"}}, {{Int3(0), "Daisy"}, {DOWN, "Grass"}}, false},
      // A plant off grass goes, and takes the block it stood on with it.
      {"a daisy on dirt goes with the dirt", {{Int3(0), "Daisy"}, {DOWN, "Dirt"}}, {{Int3(0), ""}, {DOWN, ""}}, true},
      {"a daisy over nothing goes", {{Int3(0), "Daisy"}}, {{Int3(0), ""}}, true},
      {"stone never moves", {{Int3(0), "Stone"}}, {{Int3(0), "Stone"}, {DOWN, ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    Put(c.before);
    ChunkSet modified;
    const PositionSet due = chunk->UpdateBlock(AT, modified);
    for (const auto& [offset, name] : c.after)
      EXPECT_EQ(NameAt(offset), name) << offset.x << "," << offset.y << "," << offset.z;
    EXPECT_EQ(modified.size() == 1 && modified.contains(chunk), c.changes) << "the chunk is reported when it changed";
    EXPECT_TRUE(world.falling.empty());
    if (c.changes && std::string(c.before[0].second) == "Water") {
      EXPECT_FALSE(due.empty()) << "the new water is due next";
    }
  }
}

TEST_F(UpdateBlockTest, SpreadingWaterQueuesOnlyTheCellsItFilled) {
  // Water beside water is not spread into again: were it due, the two would wake each other
  // for ever.
  Put({{Int3(0), "Water"}, {DOWN, "Stone"}, {EAST, "Water"}, {WEST, "Plank"}});
  ChunkSet modified;
  const PositionSet due = chunk->UpdateBlock(AT, modified);
  EXPECT_TRUE(due.contains(AT + NORTH));
  EXPECT_TRUE(due.contains(AT + SOUTH));
  EXPECT_FALSE(due.contains(AT + EAST)) << "the water that was there already";
  EXPECT_FALSE(due.contains(AT + WEST)) << "the plank it could not enter";
  EXPECT_EQ(NameAt(WEST), "Plank");
}

TEST_F(UpdateBlockTest, LooseBlocksOverGapsBecomeFallingBlocks) {
  for (const char* below : {static_cast<const char*>(nullptr), "Air", "Water", "Red Tulip"}) {
    for (const char* loose : {"Sand", "Gravel"}) {
      SCOPED_TRACE(std::string(loose) + " over " + (below ? below : "an empty cell"));
      Fresh();
      Put({{Int3(0), loose}, {DOWN, below}});
      ChunkSet modified;
      const PositionSet due = chunk->UpdateBlock(AT, modified);
      EXPECT_EQ(NameAt(Int3(0)), "") << "the cell is emptied";
      EXPECT_EQ(NameAt(DOWN), below ? below : "") << "the gap is left to the falling block";
      ASSERT_EQ(world.falling.size(), 1u);
      EXPECT_EQ(world.falling[0].first, AT);
      EXPECT_EQ(world.falling[0].second, BlockType::GetBlockType(loose));
      EXPECT_TRUE(due.contains(AT + UP)) << "what rested on it is due next";
    }
  }
}

TEST_F(UpdateBlockTest, EmptyCellsAndPositionsOutsideChangeNothing) {
  ChunkSet modified;
  EXPECT_TRUE(chunk->UpdateBlock(AT, modified).empty()) << "an empty cell";
  EXPECT_TRUE(modified.empty());
  Log::SetEcho(false);
  EXPECT_TRUE(chunk->UpdateBlock(CORNER + SIZE, modified).empty()) << "outside the chunk";
  Log::SetEcho(true);
  chunk->chunkManager = nullptr;
  Put({{Int3(0), "Water"}});
  EXPECT_TRUE(chunk->UpdateBlock(AT, modified).empty()) << "a chunk without a manager cannot reach its neighbours";
  EXPECT_EQ(NameAt(DOWN), "");
}
