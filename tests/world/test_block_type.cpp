/*
 * Checks how block types are read from JSON records into a catalogue, and how blocks and saved
 * changes refer to them. The first tests load small records built in memory, or written to a
 * temporary folder, into a catalogue of their own. Later ones load the shipped records, either
 * directly or through the process-wide catalogue behind BlockType, for which the resource root is
 * set first. Warnings are part of what is tested: the log is captured, and many tests compare the
 * number and wording of its lines. Loading order matters throughout, as it decides cell ids and
 * which record gives way in an index clash.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/audio/wav_file.h"
#include "platform/core/log.h"
#include "platform/io/resources.h"
#include "world/block.h"
#include "world/block_type.h"
#include "world/modified_blocks.h"

namespace {

using Record = BlockCatalogue::Record;

// A minimal valid cube record; `extra` adds fields (", \"isPlant\": true").
Record Cube(const std::string& name, int index, const std::string& extra = "") {
  // The file name is made from the block's name, and warnings quote it. The name goes into the
  // JSON unescaped, so it must hold no quotes or backslashes, and `extra` must start with a comma
  // since it lands right before the closing brace.
  return {name + ".json", "{\"name\": \"" + name + "\", \"index\": " + std::to_string(index) +
                              ", \"atlasPositions\": [[1, 2]]" + extra + "}"};
}

// A valid plant: a billboard still needs its one atlas cell, as an empty list is refused.
Record Plant(const std::string& name, int index) {
  return {name + ".json", "{\"name\": \"" + name + "\", \"index\": " + std::to_string(index) +
                              ", \"atlasPositions\": [[0, 2]], \"isPlant\": true, \"isBillboard\": true,"
                              " \"isTransparent\": true, \"mustBeOnGrassBlock\": true}"};
}

// The expected warning in full. The block's name is part of it, so steps can be counted for one
// record among several that clash.
std::string DuplicateIndexWarning(const std::string& name) {
  return "The block type \"" + name + "\" is using the same index as an existing block type. Creating new index...";
}

// Follows the catalogue's own order, which the tests below expect to be load order and not the
// order of names or indices.
std::vector<std::string> NamesInOrder(const BlockCatalogue& c) {
  std::vector<std::string> names;
  for (const BlockType* t : c.Names()) names.push_back(t->name);
  return names;
}

std::filesystem::path RealRecordsFolder() { return std::filesystem::path(BLOCKGAME_TEST_ASSETS) / "Block Types"; }

// Turns the log's echo off for the length of a test, so that expected warnings do not fill the
// test output. GoogleTest builds a new fixture for each test, so each starts with its own capture.
// A derived fixture that overrides SetUp has to call this one.
class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetEcho(false); }
  void TearDown() override { Log::SetEcho(true); }
  LogCapture log;
};

}  // namespace

// ---- loading and lookups ----

using BlockCatalogueTest = QuietLog;

TEST_F(BlockCatalogueTest, DistinctIndicesLoadSilentlyAndAreReachableBothWays) {
  BlockCatalogue c;
  // The indices 3, 1, 7 and 0 are neither sorted nor dense, so order or cell ids taken from them
  // by mistake would fail below.
  c.LoadFromRecords(
      {Cube("Stone", 3), Cube("Dirt", 1), Plant("Daisy", 7), Cube("Air", 0, ", \"isTransparent\": true")});
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
  ASSERT_EQ(c.Count(), 4u);
  EXPECT_EQ(NamesInOrder(c), (std::vector<std::string>{"Stone", "Dirt", "Daisy", "Air"}));
  // Cell ids are dense and start at 1 in load order, whatever the index: Stone with index 3 gets
  // 1, Air with index 0 gets 4. Id 0 is kept for a cell without a type.
  uint16_t expectedId = 1;
  for (const BlockType* t : c.Names()) {
    EXPECT_EQ(c.FindByName(t->name), t);
    EXPECT_EQ(c.FindByIndex(t->index), t);
    EXPECT_EQ(t->cellId, expectedId);
    EXPECT_EQ(c.FromCellId(expectedId), t);
    ++expectedId;
  }
  EXPECT_EQ(c.FromCellId(0), nullptr);
  // One past the last id: four types use 1 to 4, and an id out of range gives null.
  EXPECT_EQ(c.FromCellId(5), nullptr);
  EXPECT_EQ(c.Indices().size(), 4u);
}

TEST_F(BlockCatalogueTest, IndexClashesMoveLaterRecordsUpOneWarningPerStep) {
  struct Case {
    const char* label;
    std::vector<int> declared;
    std::vector<int> expected;
    std::vector<size_t> warningsPerRecord;
  };
  // A clashing record tries the next index until one is free, with a warning for each step. In "A3
  // B3 C3", C finds 3 and 4 taken and ends at 5 after two warnings. In "A3 B3 C4", B's move to 4
  // pushes out C, which had 4 to itself in its record. Negative indices are valid and step up the
  // same way.
  const Case cases[] = {
      {"A3 B3 C4", {3, 3, 4}, {3, 4, 5}, {0, 1, 1}},
      {"A3 B3 C3", {3, 3, 3}, {3, 4, 5}, {0, 1, 2}},
      {"A3 B4 C3", {3, 4, 3}, {3, 4, 5}, {0, 0, 2}},
      {"A-1 B-1", {-1, -1}, {-1, 0}, {0, 1}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    // The capture lasts for the whole test, so it is emptied for each case or the counts would add
    // up.
    log.Clear();
    const char* names[] = {"A", "B", "C"};
    std::vector<Record> records;
    for (size_t i = 0; i < tc.declared.size(); ++i) records.push_back(Cube(names[i], tc.declared[i]));
    BlockCatalogue c;
    c.LoadFromRecords(records);
    size_t total = 0;
    for (size_t i = 0; i < tc.declared.size(); ++i) {
      const BlockType* t = c.FindByName(names[i]);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->index, tc.expected[i]);
      EXPECT_EQ(c.FindByIndex(tc.expected[i]), t);
      EXPECT_EQ(log.CountContaining(DuplicateIndexWarning(names[i])), tc.warningsPerRecord[i]);
      total += tc.warningsPerRecord[i];
    }
    // The sum over the records equals the number of warnings, so nothing else was complained
    // about.
    EXPECT_EQ(log.Count(LogLevel::Warning), total);
  }
  // Many records on one index: the steps are still taken, the warnings stop at a cap and one
  // line counts the rest (n records take n(n-1)/2 steps).
  log.Clear();
  // The last of 300 records steps past the 299 before it and ends at 7 + 299 = 306. Together they
  // take 300 * 299 / 2 = 44850 steps: 100 are logged one by one and one line reports the other
  // 44750, which makes 101 warnings.
  std::vector<Record> records;
  for (int i = 0; i < 300; ++i) records.push_back(Cube("T" + std::to_string(i), 7));
  BlockCatalogue c;
  c.LoadFromRecords(records);
  ASSERT_NE(c.FindByName("T299"), nullptr);
  EXPECT_EQ(c.FindByName("T299")->index, 7 + 299);
  EXPECT_EQ(log.Count(LogLevel::Warning), 101u);
  EXPECT_TRUE(log.Contains(std::to_string(300 * 299 / 2 - 100) + " more index clash steps"));
}

TEST_F(BlockCatalogueTest, BadRecordsAreSkippedWithOneWarningNamingFileAndField) {
  struct Case {
    const char* fileName;
    const char* json;
    const char* field;  // "" when the fault is not in one field
  };
  // The faults range from text that is no JSON object to a single wrong value. 4294967296 is 2 to
  // the power of 32, which would turn into 0 if it were cut to 32 bits; it has to be refused
  // instead. Two atlas cells are refused, a billboard may not have an empty list, and a second
  // "Stone" is reported against its name field.
  const Case cases[] = {
      {"broken.json", "{\"name\": \"Broken\", \"index\": 5,", ""},
      {"array.json", "[1, 2, 3]", ""},
      {"empty.json", "", ""},
      {"noname.json", "{\"index\": 5, \"atlasPositions\": [[0, 0]]}", "name"},
      {"emptyname.json", "{\"name\": \"\", \"index\": 5, \"atlasPositions\": [[0, 0]]}", "name"},
      {"numname.json", "{\"name\": 12, \"index\": 5, \"atlasPositions\": [[0, 0]]}", "name"},
      {"sand.json", "{\"name\": \"Sand\", \"atlasPositions\": [[0, 0]]}", "index"},
      {"strindex.json", "{\"name\": \"S\", \"index\": \"5\", \"atlasPositions\": [[0, 0]]}", "index"},
      {"floatindex.json", "{\"name\": \"F\", \"index\": 5.5, \"atlasPositions\": [[0, 0]]}", "index"},
      {"hugeindex.json", "{\"name\": \"H\", \"index\": 4294967296, \"atlasPositions\": [[0, 0]]}", "index"},
      {"flag.json", "{\"name\": \"G\", \"index\": 5, \"atlasPositions\": [[0, 0]], \"isPlant\": \"yes\"}", "isPlant"},
      {"cells2.json", "{\"name\": \"T\", \"index\": 5, \"atlasPositions\": [[0, 0], [1, 0]]}", "atlasPositions"},
      {"nocells.json", "{\"name\": \"N\", \"index\": 5}", "atlasPositions"},
      {"billboard.json", "{\"name\": \"B\", \"index\": 5, \"isBillboard\": true, \"atlasPositions\": []}",
       "atlasPositions"},
      {"cellshape.json", "{\"name\": \"P\", \"index\": 5, \"atlasPositions\": [[0, 0, 1]]}", "atlasPositions"},
      {"negcell.json", "{\"name\": \"Q\", \"index\": 5, \"atlasPositions\": [[-1, 0]]}", "atlasPositions"},
      {"clips.json", "{\"name\": \"K\", \"index\": 5, \"atlasPositions\": [[0, 0]], \"stepClips\": [\"a\", 3]}",
       "stepClips"},
      {"dig.json", "{\"name\": \"D\", \"index\": 5, \"atlasPositions\": [[0, 0]], \"digClip\": []}", "digClip"},
      {"colors.json",
       "{\"name\": \"C\", \"index\": 5, \"atlasPositions\": [[0, 0]], \"breakParticleColors\": {\"mode\": \"color\", "
       "\"color\": [255, 0, 0]}}",
       "breakParticleColors"},
      {"blast.json", "{\"name\": \"R\", \"index\": 5, \"atlasPositions\": [[0, 0]], \"blockBlastResistance\": 1.5}",
       "blockBlastResistance"},
      {"stone2.json", "{\"name\": \"Stone\", \"index\": 9, \"atlasPositions\": [[0, 0]]}", "name"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.fileName);
    log.Clear();
    BlockCatalogue c;
    // The faulty record sits between two good ones, so the test shows both that loading goes on
    // after it and that the earlier record is left alone.
    c.LoadFromRecords({Cube("Stone", 1), {tc.fileName, tc.json}, Cube("Dirt", 2)});
    EXPECT_EQ(NamesInOrder(c), (std::vector<std::string>{"Stone", "Dirt"}));
    // Several of the faulty records declare index 5; a skipped record must not leave its index
    // behind.
    EXPECT_FALSE(c.Indices().Contains(5));
    // Exactly one line: it is read by position just below, and a record reports a single fault
    // before it is dropped.
    ASSERT_EQ(log.Count(LogLevel::Warning), 1u);
    const std::string& line = log.Lines()[0].text;
    // The quotes around the name keep a longer file name from matching.
    EXPECT_NE(line.find(std::string("\"") + tc.fileName + "\""), std::string::npos) << line;
    if (*tc.field) {
      EXPECT_NE(line.find(std::string("field \"") + tc.field + "\""), std::string::npos) << line;
    }
    // The survivors keep dense cell ids.
    EXPECT_EQ(c.FindByName("Dirt")->cellId, 2);
  }
}

TEST_F(BlockCatalogueTest, DuplicateNameDoesNotConsumeAnIndex) {
  BlockCatalogue c;
  // The second Stone has to be refused before its index is looked at. Otherwise it would step from
  // 3 to 4, and Dirt, which asks for 4, would be pushed to 5.
  c.LoadFromRecords({Cube("Stone", 3), Cube("Stone", 3), Cube("Dirt", 4)});
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_EQ(log.CountContaining("Creating new index"), 0u);
  EXPECT_EQ(c.FindByName("Dirt")->index, 4);
}

TEST_F(BlockCatalogueTest, UnknownFieldIsReportedButTheRecordLoads) {
  BlockCatalogue c;
  // The misspelt key matches no known field. That costs a warning but not the record, unlike a
  // known field with a value of the wrong type.
  c.LoadFromRecords({Cube("Stone", 3, ", \"isTranparent\": true")});
  ASSERT_NE(c.FindByName("Stone"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log.Contains("\"isTranparent\""));
}

TEST_F(BlockCatalogueTest, ANegativeBlastResistanceLoadsAsNoneWithAWarning) {
  BlockCatalogue c;
  // A negative whole number is mended to 0 and the record kept, while a fraction such as 1.5 drops
  // the record. Zero itself is valid and must stay silent, so the three records give one warning.
  c.LoadFromRecords({Cube("Stone", 1, ", \"blockBlastResistance\": -3"),
                     Cube("Dirt", 2, ", \"blockBlastResistance\": 0"),
                     Cube("Rock", 3, ", \"blockBlastResistance\": 4")});
  EXPECT_EQ(c.FindByName("Stone")->blockBlastResistance, 0);
  EXPECT_EQ(c.FindByName("Dirt")->blockBlastResistance, 0);
  EXPECT_EQ(c.FindByName("Rock")->blockBlastResistance, 4);
  ASSERT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log.Contains("\"Stone.json\": field \"blockBlastResistance\" is negative (-3), 0 used"));
}

// The last cell of the atlas is the magenta "missing" checker; every cell off the grid is drawn
// with it instead of whatever lies beyond the texture's edge.
TEST_F(BlockCatalogueTest, AtlasCellsOffTheGridAreReplacedByTheMissingCellWithAWarning) {
  struct Case {
    const char* name;
    const char* cells;
    std::vector<Int2> fitted;
    const char* warned;  // the cells named in the warning, or nullptr for none
  };
  // On an 8x8 atlas columns and rows run from 0 to 7, so 8 is the first value outside. 2147483647
  // is the largest 32-bit int, and arithmetic on it could overflow. In "Faces" only the second and
  // fifth cells are off the grid; the other four must keep their values.
  const Case cases[] = {
      {"Inside", "[[0, 0]]", {Int2(0, 0)}, nullptr},
      {"Corner", "[[7, 7]]", {Int2(7, 7)}, nullptr},
      {"Column", "[[8, 0]]", {Int2(7, 7)}, "[8, 0]"},
      {"Row", "[[3, 8]]", {Int2(7, 7)}, "[3, 8]"},
      {"Far", "[[2147483647, 0]]", {Int2(7, 7)}, "[2147483647, 0]"},
      {"Faces",
       "[[1, 0], [9, 1], [2, 0], [2, 0], [0, 12], [2, 0]]",
       {Int2(1, 0), Int2(7, 7), Int2(2, 0), Int2(2, 0), Int2(7, 7), Int2(2, 0)},
       "[9, 1], [0, 12]"},
  };
  // Each record's index is the number of records so far, which keeps the indices distinct and the
  // log free of clash warnings.
  std::vector<Record> records;
  for (const Case& tc : cases)
    records.push_back({std::string(tc.name) + ".json", std::string("{\"name\": \"") + tc.name +
                                                           "\", \"index\": " + std::to_string(records.size()) +
                                                           ", \"atlasPositions\": " + tc.cells + "}"});
  BlockCatalogue c;
  c.LoadFromRecords(records);
  ASSERT_EQ(c.Count(), std::size(cases));
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << "the records alone do not know the atlas";

  // The result counts records and not cells: Column, Row, Far and Faces make 4, although Faces has
  // two cells replaced. Its two cells also share one warning.
  EXPECT_EQ(c.FitAtlasCells(8), 4u);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(c.FindByName(tc.name)->atlasPositions, tc.fitted);
    const std::string file = std::string("\"") + tc.name + ".json\"";
    if (tc.warned) {
      EXPECT_EQ(log.CountContaining(file + ": field \"atlasPositions\": " + tc.warned +
                                    " outside the 8x8 block atlas, drawn with the missing-texture cell [7, 7]"),
                1u);
    } else {
      // A record whose cells all fit must not be named in the log at all.
      EXPECT_EQ(log.CountContaining(file), 0u);
    }
  }
  EXPECT_EQ(log.Count(LogLevel::Warning), 4u);
  // Fitted once, the records are quiet: every scene set-up may ask again.
  EXPECT_EQ(c.FitAtlasCells(8), 0u);
  // The replacement cell [7, 7] is itself on the grid, so a second pass finds nothing to change.
  EXPECT_EQ(log.Count(LogLevel::Warning), 4u);
}

TEST_F(BlockCatalogueTest, MissingLookupsReturnNullAndNameWhatWasAskedFor) {
  BlockCatalogue c;
  c.LoadFromRecords({Cube("Stone", 3)});
  // GetBlockType warns about a miss, by name or by index, while FindByName gives the same null
  // without a word. Code that expects misses needs the quiet one.
  EXPECT_EQ(c.GetBlockType("Marble"), nullptr);
  EXPECT_TRUE(log.Contains("\"Marble\""));
  EXPECT_EQ(c.GetBlockType(42), nullptr);
  EXPECT_TRUE(log.Contains("42"));
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  // The quiet lookups stay quiet.
  EXPECT_EQ(c.FindByName("Marble"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
}

TEST_F(BlockCatalogueTest, PlantListFollowsLoadOrderAndIsFresh) {
  BlockCatalogue none;
  none.LoadFromRecords({Cube("Stone", 1), Cube("Dirt", 2)});
  EXPECT_TRUE(none.GetPlantBlockTypes().empty());

  BlockCatalogue c;
  // Loaded with the indices 9, 2 and 3 and a cube in between, so a list sorted by index would put
  // Rose last.
  c.LoadFromRecords({Plant("Rose", 9), Cube("Stone", 1), Plant("Daisy", 2), Plant("Fern", 3)});
  auto first = c.GetPlantBlockTypes();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]->name, "Rose");
  EXPECT_EQ(first[1]->name, "Daisy");
  EXPECT_EQ(first[2]->name, "Fern");
  // Emptying the list a caller received must not touch what the catalogue hands out next.
  first.clear();
  EXPECT_EQ(c.GetPlantBlockTypes().size(), 3u);
}

TEST_F(BlockCatalogueTest, FirstReadOfEitherMapLoadsEverythingOnce) {
  for (bool indexFirst : {true, false}) {
    int loads = 0;
    // The loader is given the catalogue it has to fill. Its own call to LoadFromRecords must not
    // start the loader again, which the count would show.
    BlockCatalogue c([&](BlockCatalogue& self) {
      ++loads;
      self.LoadFromRecords({Cube("Stone", 3), Cube("Dirt", 1)});
    });
    // Building the catalogue reads nothing; the load waits for the first access.
    EXPECT_EQ(loads, 0);
    if (indexFirst) {
      EXPECT_EQ(c.Indices().size(), 2u);
    } else {
      EXPECT_EQ(c.Names().size(), 2u);
    }
    EXPECT_EQ(loads, 1);
    // Both kinds of lookup work whichever map was read first, and the final count shows that none
    // of these calls loaded again.
    EXPECT_EQ(c.FindByName("Dirt")->index, 1);
    EXPECT_EQ(c.FindByIndex(3)->name, "Stone");
    EXPECT_EQ(c.Count(), 2u);
    EXPECT_EQ(loads, 1);
  }
}

TEST_F(BlockCatalogueTest, ParticleColoursOfEveryMode) {
  BlockCatalogue c;
  c.LoadFromRecords({
      Cube("One", 1, ", \"breakParticleColors\": {\"mode\": \"color\", \"color\": [0.1, 0.2, 0.3]}"),
      Cube("Two", 2,
           ", \"breakParticleColors\": {\"mode\": \"twoColors\", \"colors\": [[0, 0, 0, 1], [1, 1, 1, 0.5]]}"),
      Cube("Grad", 3,
           ", \"breakParticleColors\": {\"mode\": \"gradient\", \"gradient\": [{\"time\": 1, \"color\": [1, 0, 0]}, "
           "{\"time\": 0, \"color\": [0, 0, 1]}]}"),
      Cube("TwoGrad", 4,
           ", \"breakParticleColors\": {\"mode\": \"twoGradients\", \"gradients\": [[{\"time\": 0, \"color\": [0, 0, "
           "0]}], [{\"time\": 0, \"color\": [1, 1, 1]}]]}"),
  });
  // Stops here if a record was dropped, as the lookups below use their results without a null
  // check.
  ASSERT_EQ(log.Count(LogLevel::Warning), 0u);
  ASSERT_EQ(c.Count(), 4u);
  // Sample takes a time along the gradient first and a blend between two choices second. A single
  // colour ignores both, and a colour given with three numbers gets an alpha of 1.
  EXPECT_EQ(c.FindByName("One")->breakParticleColors.Sample(0.7f, 0.7f), (Rgba{0.1f, 0.2f, 0.3f, 1.0f}));
  // Halfway between the two colours, alpha blends like the rest: (1 + 0.5) / 2 = 0.75.
  EXPECT_EQ(c.FindByName("Two")->breakParticleColors.Sample(0.0f, 0.5f), (Rgba{0.5f, 0.5f, 0.5f, 0.75f}));
  // Gradient keys are sorted by time whatever their order in the file.
  const ParticleColors& g = c.FindByName("Grad")->breakParticleColors;
  EXPECT_EQ(g.Sample(0.0f, 0.0f), (Rgba{0, 0, 1, 1}));
  // Halfway between blue at time 0 and red at time 1.
  EXPECT_EQ(g.Sample(0.5f, 0.0f), (Rgba{0.5f, 0, 0.5f, 1}));
  // A time past the last key holds that key's colour instead of running on.
  EXPECT_EQ(g.Sample(2.0f, 0.0f), (Rgba{1, 0, 0, 1}));
  // Each gradient has one key and so the same colour at any time; the blend of 0.25 between black
  // and white decides alone.
  EXPECT_EQ(c.FindByName("TwoGrad")->breakParticleColors.Sample(0.3f, 0.25f), (Rgba{0.25f, 0.25f, 0.25f, 1}));
}

TEST_F(BlockCatalogueTest, FolderLoadsJsonFilesInFileNameOrder) {
  // The process id keeps test runs going on at the same time out of each other's folder, and
  // whatever an earlier run left under the same name is removed first.
  const auto dir = std::filesystem::temp_directory_path() / ("blockgame_catalogue_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is closed at the end of the statement and complete
  // before the folder is read. Only the record's text is written; the name it goes under is
  // `file`.
  auto write = [&](const char* file, const Record& r) { std::ofstream(dir / file) << r.jsonText; };
  // Written in the reverse of name order, and both ask for index 3. The one read first keeps it,
  // so the indices checked below show which file came first.
  write("b_second.json", Cube("Second", 3));
  write("a_first.json", Cube("First", 3));
  // A valid record under another extension: it would load if the folder were not filtered by file
  // type.
  write("c_third.txt", Cube("Ignored", 7));
  write("README.md", Cube("AlsoIgnored", 8));
  BlockCatalogue c;
  c.LoadFromFolder(dir);
  // Removed before the checks; the catalogue has its types in memory and needs the files no more.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(NamesInOrder(c), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(c.FindByName("First")->index, 3);
  EXPECT_EQ(c.FindByName("Second")->index, 4);
  EXPECT_EQ(log.CountContaining(DuplicateIndexWarning("Second")), 1u);
}

// ---- the game's own records ----

TEST_F(BlockCatalogueTest, ShippedRecordsLoadCleanlyWithEveryRequiredName) {
  BlockCatalogue c;
  c.LoadFromFolder(RealRecordsFolder());
  // Any captured line fails the test, whatever its level, and its text is shown so that the record
  // at fault can be found.
  for (const LogLine& l : log.Lines()) ADD_FAILURE() << l.text;
  EXPECT_TRUE(c.MissingRequiredTypes().empty());
  // Names are unique, so with none missing an equal count means that the shipped set is exactly
  // the required one. A new record has to be added to REQUIRED_NAMES too.
  EXPECT_EQ(c.Count(), BlockCatalogue::REQUIRED_NAMES.size());
}

TEST_F(BlockCatalogueTest, ShippedRecordsMeetWhatTheGameExpects) {
  BlockCatalogue c;
  c.LoadFromFolder(RealRecordsFolder());
  // Uses EXPECT because GoogleTest's ASSERT macros return without a value and cannot stand in a
  // lambda that returns a pointer. A missing type therefore comes back as null, and the callers
  // check it before reading its fields.
  auto get = [&](const char* name) {
    const BlockType* t = c.FindByName(name);
    EXPECT_NE(t, nullptr) << name;
    return t;
  };
  const BlockType* air = get("Air");
  ASSERT_TRUE(air);
  EXPECT_TRUE(air->isTransparent);
  EXPECT_FALSE(air->isSemiTransparent || air->isBillboard || air->affectedByGravity || air->isSourceBlock ||
               air->mustBeOnGrassBlock);
  const BlockType* water = get("Water");
  ASSERT_TRUE(water);
  EXPECT_TRUE(water->isTransparent && water->isSourceBlock);
  // The same flags are asked of each plant: a billboard that lets light or sight through and
  // stands on grass only.
  for (const char* name : {"Tall Grass", "Yellow Flower", "Daisy", "Red Tulip", "Pink Tulip", "Orange Tulip"}) {
    const BlockType* t = get(name);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isPlant && t->isBillboard && t->mustBeOnGrassBlock && t->isTransparent) << name;
  }
  for (const char* name : {"Grass", "Dirt", "Stone", "Sand", "Sandstone", "Gravel", "Iron Ore", "Bedrock",
                           "Diamond Ore", "Cobblestone", "Plank", "Log", "TNT"}) {
    const BlockType* t = get(name);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->isTransparent || t->isSemiTransparent || t->isBillboard || t->isPlant)
        << name << " is a solid cube";
    // Solid cubes also need sounds, at least one for digging and one for steps.
    EXPECT_FALSE(t->digClip.empty()) << name;
    EXPECT_FALSE(t->stepClips.empty()) << name;
  }
  EXPECT_TRUE(get("Sand")->affectedByGravity);
  EXPECT_TRUE(get("Gravel")->affectedByGravity);
  // Limits and not exact values: Bedrock has to stay above 10 and Dirt at 2 or below, and the
  // records may be tuned within that.
  EXPECT_GT(get("Bedrock")->blockBlastResistance, 10);
  EXPECT_LE(get("Dirt")->blockBlastResistance, 2);

  // Atlas cells the atlas image is drawn to.
  const std::map<std::string, std::vector<Int2>> atlas = {
      {"Grass", {{0, 0}, {2, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {"Log", {{4, 1}, {4, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}}},
      {"TNT", {{6, 2}, {0, 3}, {7, 2}, {7, 2}, {7, 2}, {7, 2}}},
      {"Sandstone", {{1, 3}, {1, 3}, {5, 0}, {5, 0}, {5, 0}, {5, 0}}},
      {"Stone", {{3, 0}}},
      {"Water", {{7, 1}}},
      {"Orange Tulip", {{5, 2}}},
      {"Air", {{7, 7}}},
  };
  // Lists of six follow the face order of Block::FACE_DIRECTIONS, top and bottom first and then
  // the four sides: Grass has [0, 0] on top, [2, 0] below and [1, 0] around. A list of one stays
  // one in the type and is not spread to six.
  for (const auto& [name, cells] : atlas) EXPECT_EQ(get(name.c_str())->atlasPositions, cells) << name;
}

TEST_F(BlockCatalogueTest, ProcessWideCatalogueIsTheShippedOne) {
  // Set before the first BlockType call, because the shipped records lie under this root.
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  EXPECT_TRUE(BlockType::MissingRequiredTypes().empty());
  // Equal sizes mean that no type is missing from one of the two maps.
  EXPECT_EQ(BlockType::IndexToBlockType().size(), BlockType::NameToBlockType().size());
  const BlockType* stone = BlockType::GetBlockType("Stone");
  ASSERT_NE(stone, nullptr);
  // Name, index and cell id must lead to the same object and not to equal copies, as these checks
  // compare pointers.
  EXPECT_EQ(BlockType::GetBlockType(stone->index), stone);
  EXPECT_EQ(BlockType::FromCellId(stone->cellId), stone);
  EXPECT_EQ(BlockType::GetPlantBlockTypes().size(), 6u);
}

// ---- Block ----

TEST_F(BlockCatalogueTest, BlockTransparencyAndCellIds) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  struct Case {
    const char* name;  // nullptr: a block without a type
    bool transparent;
  };
  const Case cases[] = {{nullptr, true},  {"Air", true},     {"Water", true}, {"Daisy", true},
                        {"Stone", false}, {"Leaves", false}, {"Grass", false}};
  for (const Case& tc : cases) {
    // The casts choose the constructor: a name is looked up in the catalogue, a typed null pointer
    // gives a block without a type.
    const Block b = tc.name ? Block(std::string_view(tc.name)) : Block(static_cast<const BlockType*>(nullptr));
    EXPECT_EQ(b.IsTransparent(), tc.transparent) << (tc.name ? tc.name : "no type");
    // A block has to survive the trip through its cell id, the one without a type included: it
    // becomes 0 and comes back with a null type.
    EXPECT_EQ(Block::FromCellId(b.ToCellId()), b);
    if (tc.name) {
      EXPECT_NE(b.ToCellId(), 0);
      EXPECT_EQ(Block(b.type->index), b);
    }
  }
  EXPECT_EQ(Block().ToCellId(), 0);
  EXPECT_EQ(Block::FromCellId(0).type, nullptr);
  // An unknown name does not fail; it gives a block without a type, which counts as transparent.
  EXPECT_EQ(Block("No Such Block").type, nullptr);
}

TEST(BlockFaces, DirectionsFollowTheFaceIndexOrder) {
  // Up, down, +x, -x, +z, -z. The float and the integer table must agree entry by entry, since a
  // face index is used with either, and the six-cell atlas lists are written in the same order.
  const Vec3 expected[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(Block::FACE_DIRECTIONS[f], expected[f]) << f;
    EXPECT_EQ(Vec3(Block::FACE_OFFSETS[f]), expected[f]) << f;
  }
}

// ---- the saved-changes table ----

class ModifiedBlockTableTest : public QuietLog {
 protected:
  // Hides the base version, so it calls that first to keep the log quiet. The table resolves block
  // names through the process-wide catalogue, hence the root.
  void SetUp() override {
    QuietLog::SetUp();
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  }
  ModifiedBlockTable table;
};

TEST_F(ModifiedBlockTableTest, SetFindReplaceClear) {
  EXPECT_TRUE(table.Empty());
  table.Set(Int3(1, 2, 3), "Stone");
  table.Set(Int3(-1, -2, -3), "Air");
  // The same position again: the entry is replaced, so the size stays at 2.
  table.Set(Int3(1, 2, 3), "Dirt");
  EXPECT_EQ(table.Size(), 2u);
  const std::string* name = table.Find(Int3(1, 2, 3));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "Dirt");
  EXPECT_EQ(table.FindEntry(Int3(1, 2, 3))->type, BlockType::GetBlockType("Dirt"));
  EXPECT_EQ(table.FindEntry(Int3(-1, -2, -3))->type, BlockType::GetBlockType("Air"));
  EXPECT_EQ(table.Find(Int3(1, 2, 4)), nullptr);
  int visits = 0;
  // The box is given by its lowest corner and its size, here 0 to 15 on each axis, which leaves
  // out the entry at (-1, -2, -3). A stale listing of the replaced entry would make two visits.
  table.ForEachInBox(Int3(0, 0, 0), Int3(16), [&](const ModifiedBlock&) { ++visits; });
  EXPECT_EQ(visits, 1) << "a replaced entry is listed once";
  table.Clear();
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.Find(Int3(1, 2, 3)), nullptr);
  table.ForEachInBox(Int3(-100), Int3(200), [&](const ModifiedBlock&) { ++visits; });
  // The second box covers both old positions, yet the counter carried over from the first query
  // stays at 1: Clear also empties what box queries read.
  EXPECT_EQ(visits, 1);
}

TEST_F(ModifiedBlockTableTest, UnknownNameIsKeptWithoutAType) {
  // "Marble" is in no shipped record. The entry keeps its name and has a null type, so whoever
  // reads the type must check it.
  table.Set(Int3(0, 70, 0), "Marble");
  EXPECT_TRUE(log.Contains("\"Marble\""));
  const ModifiedBlock* e = table.FindEntry(Int3(0, 70, 0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, nullptr);
  EXPECT_EQ(e->name, "Marble");
}

TEST_F(ModifiedBlockTableTest, BoxQueryMatchesBruteForceAcrossRegions) {
  // A grid of 27 * 13 * 17 = 5967 positions on both sides of zero, with uneven steps so that
  // entries fall at varying distances from any region border.
  std::vector<Int3> positions;
  for (int x = -40; x <= 40; x += 3)
    for (int y = -20; y <= 40; y += 5)
      for (int z = -33; z <= 33; z += 4) positions.emplace_back(x, y, z);
  for (const Int3& p : positions) table.Set(p, "Stone");
  // Each pair is a lowest corner and a size. The box of size 2 at (-1, -1, -1) holds a single grid
  // point, (-1, 0, -1), the fifth box spans the whole grid, and the last lies beyond it and must
  // give nothing.
  const std::pair<Int3, Int3> boxes[] = {
      {Int3(0, 0, 0), Int3(16, 16, 16)}, {Int3(-16, -16, -16), Int3(16, 16, 16)}, {Int3(-7, 3, -20), Int3(23, 5, 31)},
      {Int3(-1, -1, -1), Int3(2, 2, 2)}, {Int3(-40, -20, -33), Int3(81, 61, 67)}, {Int3(100, 0, 0), Int3(16, 16, 16)},
  };
  for (const auto& [min, size] : boxes) {
    std::set<std::tuple<int, int, int>> expected, got;
    for (const Int3& p : positions) {
      const Int3 d = p - min;
      // The low side is inside and the high side is not, so boxes laid edge to edge share no
      // entry.
      if (d.x >= 0 && d.y >= 0 && d.z >= 0 && d.x < size.x && d.y < size.y && d.z < size.z)
        expected.emplace(p.x, p.y, p.z);
    }
    table.ForEachInBox(min, size, [&](const ModifiedBlock& e) {
      // Inserting into a set says whether the position was new. Comparing the two sets alone would
      // hide an entry reported twice.
      EXPECT_TRUE(got.emplace(e.position.x, e.position.y, e.position.z).second) << "listed twice";
    });
    EXPECT_EQ(got, expected) << min.x << "," << min.y << "," << min.z;
  }
}

// ---- what the shipped records name ----

TEST(ShippedBlockRecords, EveryClipTheBlockRecordsNameExists) {
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  // A set, because blocks may share clips and each file needs to be read only once.
  std::set<std::string> named;
  for (const BlockType* type : BlockType::Catalogue().Types()) {
    // An empty digClip means the record names none, and looking for it would ask for a file called
    // ".wav".
    if (!type->digClip.empty()) named.insert(type->digClip);
    named.insert(type->stepClips.begin(), type->stepClips.end());
  }
  // At least 35 different names; without a lower bound the loop below would pass on an empty set.
  EXPECT_GE(named.size(), 7u * 5u);
  const std::filesystem::path sounds = std::filesystem::path(BLOCKGAME_TEST_ASSETS) / "Sounds";
  for (const std::string& name : named) {
    std::string error;
    // The file is read and not just looked for, so a damaged one fails as well and the reader's
    // error tells why. Records name clips without folder or extension.
    EXPECT_TRUE(WavFile::Read(sounds / (name + ".wav"), &error)) << name << ": " << error;
  }
}
