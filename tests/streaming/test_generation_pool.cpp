// The worker pool that generates chunks' cells ahead of the load queue.
#include <gtest/gtest.h>

#include <vector>

#include "platform/io/resources.h"
#include "streaming/generation_pool.h"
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

}  // namespace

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
