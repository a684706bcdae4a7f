/*
 * Exercises SaveManager against real files in a temporary folder, checking the bytes on disk as
 * well as what it holds in memory. A typical test writes a world file, opens that world by id,
 * which condenses the file and loads it into the table, then queues edits with AddBlock and
 * appends them with SaveBlocks. SaveManagerTest supplies the folder, the engine and the component
 * under test, and PlayerFileTest extends it with a player object and a fake hotbar for the player
 * file. Failures are provoked by planting folders, links or odd files at the names the manager
 * wants to use, then checking the log, SaveProblem and the queue. The data folder is process-wide
 * state, so the fixture sets it before a test and puts it back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "persistence/hotbar_save_target.h"
#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "support/temp_folder.h"
#include "world/block_type.h"
#include "world/modified_blocks.h"
#include "world/terrain.h"

namespace {

constexpr const char* WORLD_A = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
constexpr const char* WORLD_B = "11111111-2222-4333-8444-555555555555";

// GoogleTest builds a new fixture object for each test, so the engine, the manager and its queue
// start fresh, while static state such as the data folder and the log echo has to be reset by
// hand.
class SaveManagerTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object of the suite is constructed, so the resource root is
  // already set when the engine member is built.
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  // Leaves the data folder absent: a test that needs it creates it through WriteWorld or directly,
  // and opening a world has to cope without it.
  void SetUp() override {
    _dir = _temp / "data";  // its parent is ours too, for the tests of names that leave the folder
    std::filesystem::remove_all(_dir);
    DataFiles::SetFolder(_dir);
    Log::SetEcho(false);
  }
  // Runs before the members are destroyed. The error_code overloads keep a folder that does not
  // exist from throwing here.
  void TearDown() override {
    Log::SetEcho(true);
    std::error_code ec;
    // Must come before the removal: a test may have taken away write permission, and entries
    // cannot be deleted from a folder that is not writable.
    std::filesystem::permissions(_dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(_dir, ec);
    DataFiles::SetFolder(TestDataFolder());
  }

  static std::string FileName(const char* id) { return std::string("/world-") + id + ".dat"; }
  std::filesystem::path PathOf(const char* id) const { return _dir / (std::string("world-") + id + ".dat"); }
  // Replaces the whole file. Binary mode keeps CR and LF exactly as given, and the temporary
  // stream is closed at the end of the statement, so the text is on disk before the next call
  // opens it.
  void WriteWorld(const char* id, const std::string& text) const {
    std::filesystem::create_directories(_dir);
    std::ofstream(PathOf(id), std::ios::binary) << text;
  }
  // Returns "(missing)" when the size cannot be read, so that an absent file and an empty one,
  // which gives "", compare differently.
  std::string ReadWorld(const char* id) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathOf(id), ec);
    if (ec) return "(missing)";
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream(PathOf(id), std::ios::binary).read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }
  // Returns "(none)" for a position without an entry, which is different from "Air": Air is a
  // stored value that overrides the generated block.
  std::string NameAt(Int3 p) {
    const std::string* name = saves.modifiedBlocks().Find(p);
    return name ? *name : std::string("(none)");
  }
  static std::string ReadFileText(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return "(missing)";
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream(p, std::ios::binary).read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }
  // Counts direct entries, folders included, and gives 0 when the folder does not exist. The empty
  // braces become a default directory_iterator, which is the end iterator.
  size_t FilesInFolder() const {
    if (!std::filesystem::exists(_dir)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(_dir), {}));
  }

  TempFolder _temp{"save"};
  std::filesystem::path _dir;
  Engine engine;
  // Members are initialised in declaration order, so the engine must stay declared above this
  // line, which already uses it.
  SaveManager& saves = *engine.CreateObject("Save Manager")->AddComponent<SaveManager>();
};

}  // namespace

TEST(SaveManagerCodes, TableRoundTripsAndOutsidersMeanAir) {
  const std::pair<char, const char*> table[] = {
      {'a', "Air"},          {'b', "Bedrock"},    {'c', "Cobblestone"}, {'d', "Daisy"},     {'e', "Diamond Ore"},
      {'f', "Dirt"},         {'g', "Grass"},      {'h', "Gravel"},      {'i', "Iron Ore"},  {'j', "Log"},
      {'k', "Orange Tulip"}, {'l', "Pink Tulip"}, {'m', "Plank"},       {'n', "Red Tulip"}, {'o', "Sand"},
      {'p', "Sandstone"},    {'q', "Stone"},      {'r', "Tall Grass"},  {'s', "Water"},     {'t', "Yellow Flower"},
      {'u', "Leaves"}};
  for (const auto& [code, name] : table) {
    EXPECT_EQ(SaveManager::GetBlockIndex(name), code) << name;
    EXPECT_EQ(SaveManager::GetBlockName(code), name) << code;
  }
  // Lookup needs the exact name: a different case, a trailing space or a near miss such as "Leaf"
  // falls back to 'a', the code of Air.
  for (const char* unknown : {"TNT", "stone", "", "Stone ", "Leaf"})
    EXPECT_EQ(SaveManager::GetBlockIndex(unknown), 'a') << unknown;
  // Covers both edges of the range, '`' just before 'a' and 'v' just after 'u', as well as 0xE9,
  // which is negative where char is signed and would index in front of a table if it were not
  // range-checked.
  for (char outside : {'v', 'z', '`', 'A', 'Q', '0', ',', '\0', '\x7f', static_cast<char>(0xE9)})
    EXPECT_EQ(SaveManager::GetBlockName(outside), "Air") << static_cast<int>(outside);
}

TEST(SaveManagerCodes, SaveStringIsPlainDecimal) {
  EXPECT_EQ(SaveManager::BlockToSaveString(Int3(12, -3, 40), "Stone"), "12,-3,40,q\n");
  EXPECT_EQ(SaveManager::BlockToSaveString(Int3(0, 0, 0), "Leaves"), "0,0,0,u\n");
  // INT_MIN has no positive counterpart in int, so formatting by negating first would fail here.
  // The unknown name is written as 'a'.
  EXPECT_EQ(SaveManager::BlockToSaveString(Int3(INT_MIN, INT_MAX, -1), "Nonsense"), "-2147483648,2147483647,-1,a\n");
}

TEST_F(SaveManagerTest, CondenseKeepsTheLastLineOfEachPositionInItsPlace) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"three in a row", "1,2,3,q\n1,2,3,f\n1,2,3,g\n", "1,2,3,g\n"},
      {"three apart", "1,2,3,q\n5,6,7,s\n1,2,3,f\n8,8,8,b\n1,2,3,g\n", "5,6,7,s\n8,8,8,b\n1,2,3,g\n"},
      {"moved to its last place", "1,2,3,q\n5,6,7,s\n1,2,3,q\n", "5,6,7,s\n1,2,3,q\n"},
      {"already condensed", "-1,-2,-3,u\n4,5,6,a\n", "-1,-2,-3,u\n4,5,6,a\n"},
      {"empty file", "", ""},
      {"windows line ends", "1,2,3,q\r\n4,5,6,s\r\n", "1,2,3,q\n4,5,6,s\n"},
      // Old Mac editors end lines with a lone CR; mixed endings come from copying between them.
      {"lone CR line ends", "1,2,3,q\r4,5,6,s\r", "1,2,3,q\n4,5,6,s\n"},
      {"mixed line ends", "1,2,3,q\r\n4,5,6,s\r7,7,7,b\n8,8,8,c", "1,2,3,q\n4,5,6,s\n7,7,7,b\n8,8,8,c\n"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "1,2,3,q\n4,5,6,s\n",
       "1,2,3,q\n4,5,6,s\n"},
      {"last line without line feed", "1,2,3,q\n4,5,6,s", "1,2,3,q\n4,5,6,s\n"},
      // Keys are the text as written: the two spellings stay separate lines, and the map takes
      // whichever stands later.
      {"spellings stay apart", "05,1,1,q\n5,1,1,s\n05,1,1,b\n", "5,1,1,s\n05,1,1,b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteWorld(WORLD_A, c.before);
    // The same id is opened again for each case, so this also relies on OpenWorld rereading the
    // file when that world is already open.
    ASSERT_TRUE(saves.OpenWorld(WORLD_A));
    EXPECT_EQ(ReadWorld(WORLD_A), c.after);
  }
}

TEST_F(SaveManagerTest, CondenseAgreesWithPairwiseRemovalOnRandomFiles) {
  // Few positions (and two spellings of some) so that every line has many duplicates and the
  // lookup table sees long probe runs.
  const char* keys[] = {"0,0,0",    "1,0,0",    "0,1,0",    "0,0,1",
                        "-1,-1,-1", "01,0,0",   "7,-3,12",  "-2147483648,0,2147483647",
                        "16,16,16", "15,15,15", "-16,0,16", "3,3,3"};
  // The seed is fixed and the output of mt19937 is set by the standard, so a failing round shows
  // up again on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<std::string, char>> entries;
    // Gives 0 to 299 lines, so a round may also be an empty file.
    const size_t count = rng() % 300;
    // Codes run from 'a' to 'z' although the table ends at 'u': condensing has to carry unknown
    // codes through unchanged, not turn them into 'a'.
    for (size_t i = 0; i < count; ++i)
      entries.push_back({keys[rng() % std::size(keys)], static_cast<char>('a' + rng() % 26)});
    std::string before, expected;
    for (const auto& [key, code] : entries) before += key + "," + code + "\n";
    // The removal as first written: drop every line that a later line of the same key follows.
    for (size_t i = 0; i < entries.size(); ++i) {
      bool later = false;
      // Keys are compared as text, so "01,0,0" and "1,0,0" do not remove each other. The quadratic
      // search is affordable at under 300 lines and serves as a simple reference for the result.
      for (size_t j = i + 1; j < entries.size() && !later; ++j) later = entries[j].first == entries[i].first;
      if (!later) expected += entries[i].first + "," + entries[i].second + "\n";
    }
    WriteWorld(WORLD_A, before);
    ASSERT_TRUE(saves.OpenWorld(WORLD_A));
    EXPECT_EQ(ReadWorld(WORLD_A), expected);
  }
}

TEST_F(SaveManagerTest, CondenseLoadsTheTable) {
  WriteWorld(WORLD_A, "1,2,3,q\n5,6,7,s\n1,2,3,f\n-8,-9,-10,u\n1,2,3,g\n9,9,9,z\n05,1,1,b\n5,1,1,c\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  // Eight lines give five positions: 1,2,3 occurs three times, and "05,1,1" and "5,1,1" are
  // different text but the same numbers. Both spellings stay in the file, and the later one
  // decides the block, hence Cobblestone below.
  EXPECT_EQ(saves.modifiedBlocks().Size(), 5u);
  EXPECT_EQ(NameAt(Int3(1, 2, 3)), "Grass");
  EXPECT_EQ(NameAt(Int3(5, 6, 7)), "Water");
  EXPECT_EQ(NameAt(Int3(-8, -9, -10)), "Leaves");
  // The code 'z' is outside the table, yet the line is well formed, so it is loaded as an Air
  // entry and not skipped.
  EXPECT_EQ(NameAt(Int3(9, 9, 9)), "Air");
  EXPECT_EQ(NameAt(Int3(5, 1, 1)), "Cobblestone");
  // The accessor must hand out one and the same object, not a fresh copy per call.
  EXPECT_EQ(&saves.modifiedBlocks(), &saves.modifiedBlocks());
}

TEST_F(SaveManagerTest, EmptyOrMissingWorldFileLeavesTheTableEmpty) {
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_TRUE(saves.modifiedBlocks().Empty());
  EXPECT_FALSE(std::filesystem::exists(PathOf(WORLD_A)));  // opening makes no file

  WriteWorld(WORLD_A, "");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_TRUE(saves.modifiedBlocks().Empty());
  EXPECT_TRUE(std::filesystem::exists(PathOf(WORLD_A)));
  EXPECT_EQ(ReadWorld(WORLD_A), "");
}

TEST_F(SaveManagerTest, EditsAppendAndReplayAfterReopening) {
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(saves.WorldFilepath(), PathOf(WORLD_A).string());
  // INT_MIN is spelled as a subtraction because the literal 2147483648 does not fit in an int.
  const Int3 far(-2147483647 - 1, -64, 2147483647);
  saves.AddBlock(Int3(-5, 70, -12), "Stone");
  saves.AddBlock(far, "Water");
  saves.AddBlock(Int3(3, 4, 5), "TNT");                    // not in the code table
  EXPECT_FALSE(std::filesystem::exists(PathOf(WORLD_A)));  // queued only
  saves.SaveBlocks();
  EXPECT_TRUE(saves.blocksToSave().empty());
  EXPECT_EQ(ReadWorld(WORLD_A), "-5,70,-12,q\n-2147483648,-64,2147483647,s\n3,4,5,a\n");
  EXPECT_TRUE(saves.modifiedBlocks().Empty());  // edits during play stay out of the table

  // Edits made through Journal() land in the same world file, after those already there. The
  // earlier line for this position stays for now, since appending does not condense.
  saves.Journal().AddBlock(Int3(-5, 70, -12), "Leaves");
  saves.Journal().SaveBlocks();
  EXPECT_EQ(ReadWorld(WORLD_A), "-5,70,-12,q\n-2147483648,-64,2147483647,s\n3,4,5,a\n-5,70,-12,u\n");

  // Reopening condenses the four lines to three: the first "-5,70,-12,q" goes because a later line
  // names the same position. Only now do the edits reach the table.
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(ReadWorld(WORLD_A), "-2147483648,-64,2147483647,s\n3,4,5,a\n-5,70,-12,u\n");
  EXPECT_EQ(saves.modifiedBlocks().Size(), 3u);
  EXPECT_EQ(NameAt(Int3(-5, 70, -12)), "Leaves");
  EXPECT_EQ(NameAt(far), "Water");
  EXPECT_EQ(NameAt(Int3(3, 4, 5)), "Air");
}

TEST_F(SaveManagerTest, SaveBlocksWithAnEmptyQueue) {
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  // Saving with nothing queued still creates the file, although opening the world did not. When
  // the file exists, as below, its content must stay as it is.
  saves.SaveBlocks();
  ASSERT_TRUE(std::filesystem::exists(PathOf(WORLD_A)));
  EXPECT_EQ(ReadWorld(WORLD_A), "");

  WriteWorld(WORLD_A, "1,2,3,q\n");
  saves.SaveBlocks();
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n");
}

TEST_F(SaveManagerTest, OpeningAnotherWorldStartsClean) {
  WriteWorld(WORLD_A, "1,2,3,q\n4,5,6,s\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  saves.AddBlock(Int3(7, 7, 7), "Dirt");  // left queued, as a scene left mid-edit would

  // Created after the first opening so that the exact list of Info lines below holds just those of
  // the second.
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_B));
  EXPECT_TRUE(saves.modifiedBlocks().Empty());
  // The Dirt edit queued for the first world is dropped by the switch. It must reach neither file,
  // which the two reads at the end confirm.
  EXPECT_TRUE(saves.blocksToSave().empty());
  std::vector<std::string> info;
  for (const LogLine& l : log.Lines())
    if (l.level == LogLevel::Info) info.push_back(l.text);
  EXPECT_EQ(info, (std::vector<std::string>{"1", "2", std::string("start, world id: ") + WORLD_B}));

  saves.AddBlock(Int3(8, 8, 8), "Sand");
  saves.SaveBlocks();
  EXPECT_EQ(ReadWorld(WORLD_B), "8,8,8,o\n");
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n4,5,6,s\n");
}

// A bad line costs itself and nothing else: it is reported once with file, line number and reason,
// removed from the world file and, unless blank, kept in a file beside it.
TEST_F(SaveManagerTest, MalformedLinesAreSkippedWithAWarningEach) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // Where a line has more than one fault, the expected reason shows which is reported: "1,2,3,,q"
  // has five fields, but its empty fourth field is what gets named. A trailing comma counts as the
  // start of a further field, so "1,2,3,s," has too many. The two large coordinates lie one step
  // outside the range of int.
  const Case cases[] = {
      {"", "empty line"},
      {"1,2", "too few fields"},
      {"1,2,3", "too few fields"},
      {"1,2,3,", "empty block code"},
      {"1,2,3,,q", "empty block code"},
      {"x,2,3,q", "coordinate"},
      {"1,2x,3,q", "coordinate"},
      {"1,2,3 ,q", "coordinate"},
      {" 1,2,3,q", "coordinate"},
      {"+1,2,3,q", "coordinate"},
      {"1,,3,q", "coordinate"},
      {"1.5,2,3,q", "coordinate"},
      {"2147483648,2,3,q", "coordinate"},
      {"1,-2147483649,3,q", "coordinate"},
      {"1,2,3,q,garbage", "more than four fields"},
      {"1,2,3,s,", "more than four fields"},
      {"4,5,6,Stone", "more than one character"},
      {"1,2,3,qx", "more than one character"},
      {"\xEF\xBB\xBF"
       "1,2,3,q",
       "coordinate"},  // a mark inside the file is no mark
      {"1,2,3,q"
       "\x01",
       "more than one character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\"");
    // The bad line stands at line 2, between a line it must not disturb and a line for the
    // same position that must still win.
    WriteWorld(WORLD_A, std::string("9,9,9,q\n") + c.line + "\n1,2,3,s\n");
    LogCapture log;
    ASSERT_TRUE(saves.OpenWorld(WORLD_A));
    ASSERT_EQ(log.Count(LogLevel::Warning), 1u);
    std::string warning;
    for (const LogLine& line : log.Lines())
      if (line.level == LogLevel::Warning) warning = line.text;
    EXPECT_NE(warning.find("line 2 "), std::string::npos) << warning;
    EXPECT_NE(warning.find(PathOf(WORLD_A).string()), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
    EXPECT_EQ(ReadWorld(WORLD_A), "9,9,9,q\n1,2,3,s\n");
    EXPECT_EQ(saves.modifiedBlocks().Size(), 2u);
    EXPECT_EQ(NameAt(Int3(1, 2, 3)), "Water");
    // The dropped line is kept beside the file, and the player hears of it; a blank line
    // holds nothing to keep.
    const auto rejected = _dir / (std::string("world-") + WORLD_A + ".rejected");
    // The first character is the terminator only for the blank line, so this picks "(missing)" for
    // that case and the kept text for the others.
    EXPECT_EQ(ReadFileText(rejected), *c.line ? std::string(c.line) + "\n" : "(missing)");
    EXPECT_EQ(saves.Notice(), *c.line ? "1 damaged line was set aside in " + rejected.string() : "");
    // Set-aside lines are appended to whatever this file already holds, so it has to go before the
    // next case checks its exact content.
    std::filesystem::remove(rejected);
  }
}

// Damaged lines leave the world file only once they are stored elsewhere. When that cannot be
// done, the file is left uncondensed, so nothing in it is lost.
TEST_F(SaveManagerTest, DamagedLinesThatCannotBeSetAsideStayInTheFile) {
  // The second line is bad because of the space before its first number, the third because "m " is
  // two characters. The missing final line feed matters in the second half of the test, where the
  // next append has to supply it.
  const std::string text = "9,9,9,q\n 1,64,0,m\n0,64,0,m \n1,2,3,s";
  const auto rejected = _dir / (std::string("world-") + WORLD_A + ".rejected");
  // Set aside after those of an earlier opening.
  WriteWorld(WORLD_A, text + "\n");
  std::ofstream(rejected) << "x\n";
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  // The new lines follow the "x" that was already there: earlier contents are extended, not
  // replaced.
  EXPECT_EQ(ReadFileText(rejected), "x\n 1,64,0,m\n0,64,0,m \n");
  EXPECT_EQ(saves.Notice(), "2 damaged lines were set aside in " + rejected.string());
  std::filesystem::remove(rejected);
  // A folder at the name: the lines stay where they are, the rest still loads, and the next
  // edit starts on a line of its own.
  WriteWorld(WORLD_A, text);
  std::filesystem::create_directory(rejected);
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_TRUE(log.Contains("is not condensed"));
  // Nothing was set aside this time, and the notice of the previous opening must not linger.
  EXPECT_EQ(saves.Notice(), "");
  EXPECT_EQ(ReadWorld(WORLD_A), text);
  EXPECT_EQ(saves.modifiedBlocks().Size(), 2u);
  saves.AddBlock(Int3(4, 5, 6), "Stone");
  saves.SaveBlocks();
  EXPECT_EQ(ReadWorld(WORLD_A), text + "\n4,5,6,q\n");
}

TEST_F(SaveManagerTest, OverlongLinesAreSkippedWithoutHoldingThem) {
  // The second line has a valid shape, but its first coordinate is 100000 digits long. It is
  // expected to be reported for its length, not as a bad coordinate.
  WriteWorld(WORLD_A, "9,9,9,q\n" + std::string(100000, '7') + ",1,1,q\n1,2,3,s\n");
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_TRUE(log.Contains("line 2 ")) << "the overlong line is reported";
  EXPECT_TRUE(log.Contains("too long"));
  EXPECT_EQ(ReadWorld(WORLD_A), "9,9,9,q\n1,2,3,s\n");
}

TEST_F(SaveManagerTest, AFloodOfBadLinesIsSummarised) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "junk\n";
  text += "1,2,3,q\n";
  WriteWorld(WORLD_A, text);
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  // At most 100 bad lines are reported one by one, followed by one summary. Of the 1000 junk lines
  // that leaves 1000 - 100 = 900 for the "900 more" below.
  EXPECT_LE(log.Count(LogLevel::Warning), 101u);
  EXPECT_TRUE(log.Contains("line 1 "));
  EXPECT_TRUE(log.Contains("900 more"));
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n");
}

// A refused id must have no side effect on disk, but it does close the world that was open. The
// ids include one a character short, one with a trailing slash, one with underscores for hyphens
// and one whose letters are not hexadecimal.
TEST_F(SaveManagerTest, IdsThatAreNotGuidsAreRefused) {
  WriteWorld(WORLD_A, "1,2,3,q\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  ASSERT_FALSE(saves.modifiedBlocks().Empty());
  // Counted after the valid world is open, so any extra file found at the end comes from a refused
  // id.
  const size_t filesBefore = FilesInFolder();

  for (const char* bad :
       {"", "../escape", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9/",
        "0f1e2d3c_4b5a_4978_8695_a4b3c2d1e0f9", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", "world"}) {
    SCOPED_TRACE(bad);
    LogCapture log;
    EXPECT_FALSE(saves.OpenWorld(bad));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_FALSE(saves.IsWorldOpen());
    EXPECT_TRUE(saves.WorldFilepath().empty());
    EXPECT_TRUE(saves.modifiedBlocks().Empty());
    // The previous world is closed too: its file must not receive this session's edits.
    saves.AddBlock(Int3(4, 5, 6), "Stone");
    saves.SaveBlocks();
    // Without an open world the edits are discarded, not held back for whichever world is opened
    // next.
    EXPECT_TRUE(saves.blocksToSave().empty());
  }
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n");
  EXPECT_EQ(FilesInFolder(), filesBefore);
  // FilesInFolder looks at the data folder alone, so names that would end up in its parent are
  // checked separately.
  EXPECT_FALSE(std::filesystem::exists(_dir.parent_path() / "escape.dat"));
  EXPECT_FALSE(std::filesystem::exists(_dir.parent_path() / "world-..dat"));
}

TEST_F(SaveManagerTest, NothingIsWrittenBeforeAWorldIsOpened) {
  saves.AddBlock(Int3(1, 1, 1), "Stone");
  saves.SaveBlocks();
  saves.Condense();
  EXPECT_TRUE(saves.blocksToSave().empty());
  // Also holds if the folder itself was never created, because FilesInFolder returns 0 for a
  // missing one.
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(SaveManagerTest, SavedBlocksDriveTheTerrain) {
  constexpr int32_t SEED = 1234;
  WorldState& world = *saves.world;
  // High in the sky (nothing generated), deep below bedrock level, and wherever the generator
  // would have put something else.
  const Int3 sky(3, 200, -7), low(-40, 1, 25), ground(10, 60, 10);
  // Shows that the generator puts nothing here, so the Stone found later can only come from the
  // save file.
  ASSERT_EQ(Terrain::GetBlockType(world, sky.x, sky.y, sky.z, SEED), nullptr);
  // The position 10,60,10 is listed twice. The later code 'u' wins, which is why Leaves is
  // expected and not Dirt.
  WriteWorld(WORLD_A, "3,200,-7,q\n-40,1,25,s\n10,60,10,f\n10,60,10,u\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  const std::pair<Int3, const char*> expected[] = {{sky, "Stone"}, {low, "Water"}, {ground, "Leaves"}};
  for (const auto& [p, name] : expected) {
    const BlockType* t = Terrain::GetBlockType(world, p.x, p.y, p.z, SEED);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->name, name);
  }
  saves.CloseWorld();
  // Closing the world empties the overrides, so the terrain goes back to what the seed generates.
  EXPECT_EQ(Terrain::GetBlockType(world, sky.x, sky.y, sky.z, SEED), nullptr);
}

TEST_F(SaveManagerTest, RewriteLeavesNoTemporaryFile) {
  WriteWorld(WORLD_A, "1,2,3,q\n1,2,3,s\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,s\n");
  // The duplicate position above forces a rewrite. Had its temporary file been left behind, it
  // would show up here as a second name.
  for (const auto& entry : std::filesystem::directory_iterator(_dir))
    EXPECT_EQ(entry.path().filename(), PathOf(WORLD_A).filename()) << entry.path();
}

TEST_F(SaveManagerTest, AFailedRewriteKeepsTheOldFileAndStillLoads) {
  // A directory where the temporary file would go makes the rewrite fail, as a full disk or a
  // read-only folder would (the tests may run as root, which ignores folder permissions).
  const std::string old = "1,2,3,q\n5,5,5,b\n1,2,3,s";  // the last line lost its line feed
  WriteWorld(WORLD_A, old);
  auto tmp = PathOf(WORLD_A);
  tmp += ".tmp";
  std::filesystem::create_directory(tmp);
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_GE(log.Count(LogLevel::Warning), 1u);
  EXPECT_EQ(ReadWorld(WORLD_A), old);
  // The table is right even though the file could not be rewritten: loading does not depend on the
  // condensed file reaching the disk.
  EXPECT_EQ(NameAt(Int3(1, 2, 3)), "Water");
  EXPECT_EQ(NameAt(Int3(5, 5, 5)), "Bedrock");

  // The next append must not glue its first record onto the unterminated line.
  saves.AddBlock(Int3(7, 8, 9), "Sand");
  saves.SaveBlocks();
  EXPECT_EQ(ReadWorld(WORLD_A), old + "\n7,8,9,o\n");
  saves.AddBlock(Int3(1, 1, 1), "Dirt");
  saves.SaveBlocks();
  // The separating line feed is added once. After the first append the file ends properly, so the
  // second record follows without a blank line between them.
  EXPECT_EQ(ReadWorld(WORLD_A), old + "\n7,8,9,o\n1,1,1,f\n");

  std::filesystem::remove(tmp);
  // With the obstacle gone, the next opening does the postponed work: "1,2,3,q" is dropped, and
  // the appended edits keep their order behind the older lines.
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(ReadWorld(WORLD_A), "5,5,5,b\n1,2,3,s\n7,8,9,o\n1,1,1,f\n");
}

TEST_F(SaveManagerTest, AFailedAppendKeepsTheEditsForTheNextSave) {
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  // Placed after opening, so the world opens normally and the append is the step that fails.
  std::filesystem::create_directories(PathOf(WORLD_A));  // appending to a directory fails
  LogCapture log;
  saves.AddBlock(Int3(1, 2, 3), "Stone");
  saves.SaveBlocks();
  EXPECT_GE(log.Count(LogLevel::Warning), 1u);
  // A failed save must leave the edit in the queue, since at this point it exists nowhere else.
  ASSERT_EQ(saves.blocksToSave().size(), 1u);

  std::filesystem::remove(PathOf(WORLD_A));
  saves.AddBlock(Int3(4, 5, 6), "Water");
  // One save now writes the held edit and the new one, oldest first. The order matters because for
  // equal positions the later line wins.
  saves.SaveBlocks();
  EXPECT_TRUE(saves.blocksToSave().empty());
  // The leading line feed closes whatever the failed write may have left; reopening drops it.
  EXPECT_EQ(ReadWorld(WORLD_A), "\n1,2,3,q\n4,5,6,s\n");
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n4,5,6,s\n");
}

TEST_F(SaveManagerTest, ReadOnlyFolderKeepsTheOldFile) {
  WriteWorld(WORLD_A, "1,2,3,q\n1,2,3,s\n");
  // Read and execute still allow the world file to be found and read, but without write permission
  // no temporary file can be created beside it.
  std::filesystem::permissions(_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Tries the permission instead of assuming it: a user who is exempt from the check could create
  // the probe, and the test would then prove nothing.
  if (std::ofstream(_dir / "probe")) {
    std::filesystem::remove(_dir / "probe");
    GTEST_SKIP() << "folder permissions are not enforced for this user";
  }
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n1,2,3,s\n");
  EXPECT_EQ(NameAt(Int3(1, 2, 3)), "Water");
}

namespace {
#ifndef S_IFIFO
#error "POSIX file types needed"
#endif
// Uses the effective user id because file permission checks go by it, not by the real one.
bool RunningAsRoot() { return ::geteuid() == 0; }
}  // namespace

// A file of nothing but line feeds is read in pieces: no memory per line, a summary warning,
// and it condenses to an empty file.
TEST_F(SaveManagerTest, AFileOfLineFeedsCostsNoMemoryPerLine) {
  // Writes 4 x 1048576 = 4194304 blank lines before the good one, which lets the memory cost of a
  // line show.
  WriteWorld(WORLD_A, std::string(4u << 20, '\n') + "1,2,3,q\n");
  LogCapture log;
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_LE(log.Count(LogLevel::Warning), 101u);
  // Blank lines count as bad lines and share the limit of 100 single warnings, so the summary
  // names 4194304 - 100 = 4194204 more.
  EXPECT_TRUE(log.Contains(std::to_string((4u << 20) - 100) + " more"));
  EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,q\n");
}

// A file too large to read is refused, left exactly as it is, and nothing is added to it.
TEST_F(SaveManagerTest, AWorldFileTooLargeToReadIsRefusedAndLeftAlone) {
  WriteWorld(WORLD_A, "1,2,3,q\n");
  // Growing the file to 629145600 bytes fills the rest with zeros. The valid first line must not
  // be loaded either, as the empty table below shows.
  std::filesystem::resize_file(PathOf(WORLD_A), uint64_t{600} << 20);  // sparse: costs no disk
  LogCapture log;
  // Opening still succeeds: the world can be played, and the trouble is reported through the log
  // and SaveProblem.
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  EXPECT_TRUE(log.Contains("cannot be read")) << (log.Lines().empty() ? "" : log.Lines().back().text);
  EXPECT_FALSE(saves.SaveProblem().empty());
  EXPECT_TRUE(saves.modifiedBlocks().Empty());
  saves.AddBlock(Int3(4, 5, 6), "Stone");
  saves.SaveBlocks();
  // The size is the proof that the edit was not appended. It stays queued, which is why the report
  // at quit counts one change.
  EXPECT_EQ(std::filesystem::file_size(PathOf(WORLD_A)), uint64_t{600} << 20);
  log.Clear();
  saves.ReportAtQuit();
  EXPECT_TRUE(log.Contains("1 block changes could not be saved"));
}

// Links, FIFOs and folders standing at save file names: nothing is written through them, the
// game never waits on them, and files outside the folder stay untouched.
TEST_F(SaveManagerTest, SpecialFilesAtSaveNamesAreNeverWrittenThrough) {
  // Lies next to the data folder, not inside it, so it survives the remove_all in each round and
  // stands for a file that the game has no business touching.
  const auto victim = _dir.parent_path() / (_dir.filename().string() + "-victim");
  struct Case {
    const char* label;
    bool atTemporary;  // planted at the rewrite's temporary name rather than the world file
    std::function<void(const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"link at the temporary name", true, [&](const auto& at) { std::filesystem::create_symlink(victim, at); }},
      {"dangling link at the temporary name", true,
       [&](const auto& at) { std::filesystem::create_symlink(_dir / "nowhere", at); }},
      {"link at the world file", false, [&](const auto& at) { std::filesystem::create_symlink(victim, at); }},
      {"FIFO at the world file", false, [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder at the world file", false, [](const auto& at) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Closes the world of the previous case before its folder is deleted, so that no leftover
    // state of that world carries into the next opening.
    saves.CloseWorld();
    std::filesystem::remove_all(_dir);
    std::filesystem::create_directories(_dir);
    std::ofstream(victim, std::ios::binary) << "precious\n";
    auto tmp = PathOf(WORLD_A);
    tmp += ".tmp";
    // Two lines for one position make condensing necessary. With a clean file no rewrite would
    // happen, and the planted temporary name would not be met.
    if (c.atTemporary) WriteWorld(WORLD_A, "1,2,3,q\n1,2,3,s\n");
    c.plant(c.atTemporary ? tmp : PathOf(WORLD_A));
    LogCapture log;
    ASSERT_TRUE(saves.OpenWorld(WORLD_A));
    saves.AddBlock(Int3(4, 5, 6), "Stone");
    // Opening a FIFO for writing normally blocks until a reader appears, and there is none here,
    // so a careless open would hang the test rather than fail it.
    saves.SaveBlocks();
    EXPECT_EQ(ReadFileText(victim), "precious\n");
    if (c.atTemporary) {
      // symlink_status reports on the name itself. Plain status would follow a link and call it a
      // regular file if its target were one.
      EXPECT_EQ(std::filesystem::symlink_status(PathOf(WORLD_A)).type(), std::filesystem::file_type::regular);
      EXPECT_EQ(ReadWorld(WORLD_A), "1,2,3,s\n4,5,6,q\n");
      // The planted link must be gone after the rewrite, while its target keeps its content, as
      // checked above.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
    } else {
      EXPECT_GE(log.Count(LogLevel::Warning), 1u);
      EXPECT_FALSE(saves.SaveProblem().empty()) << "the player is told edits are not saved";
      EXPECT_NE(std::filesystem::symlink_status(PathOf(WORLD_A)).type(), std::filesystem::file_type::regular);
    }
  }
  saves.CloseWorld();
  std::filesystem::remove(victim);
}

// A data folder that cannot be written is reported when the world opens, and the edits still
// waiting at quit get a last attempt and a warning that counts them.
TEST_F(SaveManagerTest, AnUnwritableDataFolderIsReportedAtStartAndAtQuit) {
  struct Case {
    const char* label;
    std::function<std::filesystem::path()> make;  // returns the data folder to use
  };
  const Case cases[] = {
      {"a file",
       [&] {
         std::ofstream(_dir / "file") << "x";
         return _dir / "file";
       }},
      {"below a file",
       [&] {
         std::ofstream(_dir / "file") << "x";
         return _dir / "file" / "saves";
       }},
      {"read-only",
       [&] {
         std::filesystem::create_directories(_dir / "ro");
         std::filesystem::permissions(_dir / "ro",
                                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return _dir / "ro";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Root is not bound by the permission bits, so the folder would turn out writable and the
    // expected warning would not come.
    if (std::string_view(c.label) == "read-only" && RunningAsRoot()) continue;  // root writes anyway
    // Each round ends by deleting this folder, and the makers below need it in place to put their
    // files in.
    std::filesystem::create_directories(_dir);
    DataFiles::SetFolder(c.make());
    LogCapture log;
    ASSERT_TRUE(saves.OpenWorld(WORLD_A));
    EXPECT_TRUE(log.Contains("cannot be written"));
    EXPECT_FALSE(saves.SaveProblem().empty());
    saves.AddBlock(Int3(4, 5, 6), "Stone");
    saves.SaveBlocks();
    // Discards the messages from opening and from the failed save, so that the match below can
    // only come from ReportAtQuit.
    log.Clear();
    saves.ReportAtQuit();
    EXPECT_TRUE(log.Contains("1 block changes could not be saved")) << c.label;
    saves.CloseWorld();
    std::error_code ec;
    // Write permission has to come back before the folder is deleted. In the cases that make no
    // "ro" folder this call fails, and the error code absorbs it.
    std::filesystem::permissions(_dir / "ro", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(_dir, ec);
    DataFiles::SetFolder(_dir);
  }
}

TEST_F(SaveManagerTest, TheLastAttemptAtQuitSavesWhatItCan) {
  ASSERT_TRUE(saves.OpenWorld(WORLD_A));
  std::filesystem::create_directories(PathOf(WORLD_A));  // appends fail for now
  saves.AddBlock(Int3(1, 2, 3), "Stone");
  saves.SaveBlocks();
  ASSERT_EQ(saves.blocksToSave().size(), 1u);
  EXPECT_FALSE(saves.SaveProblem().empty());
  std::filesystem::remove(PathOf(WORLD_A));
  LogCapture log;
  // Makes one more attempt to write the queue before it warns. The folder in the way is gone by
  // now, so the edit is saved and no loss is reported.
  saves.ReportAtQuit();
  EXPECT_FALSE(log.Contains("could not be saved"));
  // The leading line feed is there because an earlier append failed and might have left half a
  // line behind.
  EXPECT_EQ(ReadWorld(WORLD_A), "\n1,2,3,q\n");
}

// ---------------------------------------------------------------- the player file

namespace {

// A hotbar whose inventory lists the items by type (15 slots) and that shows what it restores.
class FakeHotbar : public Component, public HotbarSaveTarget {
 public:
  SaveFormats::HotbarEntries shown{0, 2, 7, 4};  // Dirt, Stone, Plank, Sand
  int restores = 0;
  // Needs at least as many entries as there are slots shown. An entry outside 0 to 14 leaves its
  // slot alone: with {0, 2, 7, 4} shown, restoring {99, 1, 2, 3} gives {0, 1, 2, 3}.
  void RestoreHotbar(const std::vector<int>& entries) override {
    ++restores;
    for (size_t i = 0; i < shown.size(); ++i)
      if (entries[i] >= 0 && entries[i] < InventorySlotCount()) shown[i] = entries[i];
  }
  // Makes 14 the highest index that is accepted, which is why the tests use 14 as a valid entry
  // and 99 as an invalid one.
  int InventorySlotCount() const override { return 15; }
  SaveFormats::HotbarEntries HotbarEntriesNow() const override { return shown; }
};

class PlayerFileTest : public SaveManagerTest {
 protected:
  // The base set-up must run first, as it points the data folder at the temporary one and silences
  // the log echo.
  void SetUp() override {
    SaveManagerTest::SetUp();
    player = engine.CreateObject("Player");
    hotbar = engine.CreateObject("Hotbar")->AddComponent<FakeHotbar>();
  }
  // Binds before opening because it is OpenWorld that reads the player file, moves the player and
  // restores the hotbar. A failed ASSERT in this helper leaves the helper only, not the calling
  // test.
  void Open(const char* id) {
    saves.BindPlayer(player, hotbar);
    ASSERT_TRUE(saves.OpenWorld(id));
  }
  std::filesystem::path PlayerPath(const char* id) const { return _dir / (std::string("player-") + id + ".dat"); }
  std::string ReadPlayer(const char* id) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(PlayerPath(id), ec);
    if (ec) return "(missing)";
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream(PlayerPath(id), std::ios::binary).read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }
  void WritePlayer(const char* id, const std::string& text) const {
    std::filesystem::create_directories(_dir);
    std::ofstream(PlayerPath(id), std::ios::binary) << text;
  }

  SceneObject* player = nullptr;
  FakeHotbar* hotbar = nullptr;
};

}  // namespace

TEST_F(PlayerFileTest, ANewWorldSavesTheHotbarItShowsAndReadsItBack) {
  player->SetPosition(Vec3(10.5f, 64, -3.25f));
  Open(WORLD_A);
  // No player file: the entries are what the hotbar holds, not fourteens.
  EXPECT_EQ(saves.hotbarItems(), (SaveFormats::HotbarEntries{0, 2, 7, 4}));
  // Without a player file there is nothing to restore, so the hotbar is asked for what it shows
  // and is not written to.
  EXPECT_EQ(hotbar->restores, 0);
  ASSERT_TRUE(saves.SavePlayer());
  EXPECT_EQ(ReadPlayer(WORLD_A), "10.5,64,-3.25\n0,2,7,4\n");

  // Changes the manager's own entries while the hotbar still shows {0, 2, 7, 4}. The file then
  // holds the new numbers, so SavePlayer writes hotbarItems() and not what the hotbar displays.
  saves.hotbarItems() = {14, 2, 14, 14};
  player->SetPosition(Vec3(1234567.875f, -0.5f, 1e-5f));
  ASSERT_TRUE(saves.SavePlayer());
  // At this size neighbouring floats are 0.125 apart, so the shorter 1234567.9 still reads back as
  // exactly 1234567.875. The small value comes out in exponent form, which the reader has to
  // accept as well.
  EXPECT_EQ(ReadPlayer(WORLD_A), "1234567.9,-0.5,1E-05\n14,2,14,14\n");

  // Moves the player and clears the hotbar so that the values checked after reopening must have
  // come from the file.
  player->SetPosition(Vec3(0));
  hotbar->shown = {0, 0, 0, 0};
  Open(WORLD_A);
  EXPECT_EQ(player->Position(), Vec3(1234567.875f, -0.5f, 1e-5f));
  EXPECT_EQ(hotbar->shown, (SaveFormats::HotbarEntries{14, 2, 14, 14}));
  EXPECT_EQ(saves.hotbarItems(), (SaveFormats::HotbarEntries{14, 2, 14, 14}));
}

// The two lines of a player file are judged separately: a bad one is dropped whole and leaves the
// scene's own values in place, while the good one still applies.
TEST_F(PlayerFileTest, DamagedFilesWarnWithFileAndLineAndKeepTheGoodLine) {
  struct Case {
    const char* label;
    const char* text;
    Vec3 position;
    SaveFormats::HotbarEntries entries;
    const char* warning;  // fragment, or nullptr for none
  };
  const Vec3 scene(5, 70, 5);
  // In "letters" a single 'b' rejects the whole hotbar line, so the slots keep {0, 2, 7, 4} and
  // the valid 1, 3 and 4 are not used. The number 99 does parse, so there only its own slot keeps
  // the old item and no warning is given. Positions beyond WORLD_LIMIT are pulled back to it with
  // the sign kept.
  const Case cases[] = {
      {"position only", "1,2,3\n", Vec3(1, 2, 3), {0, 2, 7, 4}, nullptr},
      {"short position", "1,2\n14,2,14,14\n", scene, {14, 2, 14, 14}, "line 1 of"},
      {"nan", "nan,2,3\n14,2,14,14\n", scene, {14, 2, 14, 14}, "line 1 of"},
      {"letters", "1,2,3\n1,b,3,4\n", Vec3(1, 2, 3), {0, 2, 7, 4}, "line 2 of"},
      // An index past the inventory keeps that slot's item, and the file will say so.
      {"99 as an index", "1,2,3\n99,1,2,3\n", Vec3(1, 2, 3), {0, 1, 2, 3}, nullptr},
      // Read, but brought back inside the world, and the value named.
      {"past the world's edge",
       "1E+09,64,-9000000\n14,2,14,14\n",
       Vec3(WORLD_LIMIT, 64, -WORLD_LIMIT),
       {14, 2, 14, 14},
       "Line 1 of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WritePlayer(WORLD_A, c.text);
    player->SetPosition(scene);
    // Resets what the previous case restored, because slots that are not overwritten show these
    // values in the result.
    hotbar->shown = {0, 2, 7, 4};
    LogCapture log;
    Open(WORLD_A);
    EXPECT_EQ(player->Position(), c.position);
    EXPECT_EQ(saves.hotbarItems(), c.entries);
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning));
      EXPECT_TRUE(log.Contains(PlayerPath(WORLD_A).string()));
      EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    } else {
      EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
    }
  }
}

TEST_F(PlayerFileTest, NothingIsWrittenWithoutAPlayerOrAWorld) {
  EXPECT_FALSE(saves.SavePlayer());  // no world open
  Open(WORLD_A);
  saves.BindPlayer(nullptr, hotbar);
  EXPECT_FALSE(saves.SavePlayer());
  EXPECT_EQ(ReadPlayer(WORLD_A), "(missing)");
  // A refused id closes the open world, so the save below must fail even though a player is bound
  // again.
  EXPECT_FALSE(saves.OpenWorld("../../etc/passwd"));
  saves.BindPlayer(player, hotbar);
  EXPECT_FALSE(saves.SavePlayer());
}

TEST_F(PlayerFileTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
  WritePlayer(WORLD_A, "1,2,3\n0,1,2,3\n");
  Open(WORLD_A);
  auto tmp = PlayerPath(WORLD_A);
  tmp += ".tmp";
  std::filesystem::create_directory(tmp);  // the temporary file cannot be made
  player->SetPosition(Vec3(9, 9, 9));
  LogCapture log;
  EXPECT_FALSE(saves.SavePlayer());
  EXPECT_TRUE(log.Contains("keeps its old content"));
  EXPECT_EQ(ReadPlayer(WORLD_A), "1,2,3\n0,1,2,3\n");
  // Copied so that it can be compared after the block save: a success in one file must not clear
  // or alter the message about the other.
  const std::string playerProblem = saves.SaveProblem();
  EXPECT_NE(playerProblem.find("player file"), std::string::npos) << playerProblem;
  // The notice stays while any file fails: appends that work say nothing about the player.
  saves.AddBlock(Int3(1, 2, 3), "Stone");
  saves.SaveBlocks();
  EXPECT_EQ(saves.SaveProblem(), playerProblem);
  // The save above created a regular file under this name, which has to go before a folder can
  // take its place.
  std::filesystem::remove(PathOf(WORLD_A));
  std::filesystem::create_directory(PathOf(WORLD_A));  // now appends fail too
  saves.AddBlock(Int3(1, 2, 3), "Dirt");
  saves.SaveBlocks();
  // With both files failing, one combined message has to cover them, in place of whichever failed
  // last.
  EXPECT_NE(saves.SaveProblem().find("Edits, your place"), std::string::npos) << saves.SaveProblem();
  std::filesystem::remove(tmp);
  EXPECT_TRUE(saves.SavePlayer());
  EXPECT_EQ(ReadPlayer(WORLD_A), "9,9,9\n0,1,2,3\n");
  // The player file has recovered, so the message narrows to the world file, whose edit is still
  // waiting.
  EXPECT_NE(saves.SaveProblem().find("world file"), std::string::npos) << saves.SaveProblem();
  std::filesystem::remove(PathOf(WORLD_A));
  // Writes the Dirt edit that stayed queued. With both files in order again, the message
  // disappears.
  saves.SaveBlocks();
  EXPECT_EQ(saves.SaveProblem(), "");
}

TEST_F(PlayerFileTest, AFileFarTooLargeForAPlayerIsNotReadAndSetAsideBeforeTheNextSave) {
  // Two good lines followed by 1 MiB of digits. The file is turned down for its size as a whole,
  // so even the valid position in front is not applied.
  const std::string huge = "1,2,3\n0,1,2,3\n" + std::string(1 << 20, '9');
  const auto aside = _dir / (std::string("player-") + WORLD_A + ".rejected");
  WritePlayer(WORLD_A, huge);
  player->SetPosition(Vec3(5, 70, 5));
  LogCapture log;
  Open(WORLD_A);
  EXPECT_TRUE(log.Contains("Could not read"));
  EXPECT_EQ(player->Position(), Vec3(5, 70, 5));
  EXPECT_EQ(saves.hotbarItems(), (SaveFormats::HotbarEntries{0, 2, 7, 4}));
  // Its good line survives the save that follows, in the file set aside.
  EXPECT_TRUE(saves.SavePlayer());
  EXPECT_EQ(ReadPlayer(WORLD_A), "5,70,5\n0,2,7,4\n");
  // The oversized file is kept complete under the other name, not cut to the part that could be
  // parsed.
  EXPECT_EQ(ReadFileText(aside), huge);
  EXPECT_EQ(saves.SaveProblem(), "");
  // With that name taken already, nothing is saved over the unreadable file.
  WritePlayer(WORLD_A, huge);
  Open(WORLD_A);
  // Unlike damaged world lines, which are appended to their file, an unreadable player file needs
  // the name for itself. As the name is taken, the save is refused and both files keep their
  // content.
  EXPECT_FALSE(saves.SavePlayer());
  EXPECT_EQ(ReadPlayer(WORLD_A), huge);
  EXPECT_EQ(ReadFileText(aside), huge);
  EXPECT_NE(saves.SaveProblem().find("player file cannot be read"), std::string::npos);
}
