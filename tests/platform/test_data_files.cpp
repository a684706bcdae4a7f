#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "support/temp_folder.h"

namespace {
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _dir = _temp / "data";  // its parent is ours too, for the tests of names that leave the folder
    std::filesystem::remove_all(_dir);
    DataFiles::SetFolder(_dir);
  }
  void TearDown() override { DataFiles::SetFolder(TestDataFolder()); }
  TempFolder _temp{"data-files"};
  std::filesystem::path _dir;
};
}  // namespace

TEST_F(DataFilesTest, WriteAppendReadDelete) {
  EXPECT_FALSE(DataFiles::Exists("/game.dat"));
  EXPECT_TRUE(DataFiles::ReadLines("/game.dat").empty());
  ASSERT_TRUE(DataFiles::WriteAll("/game.dat", "1,0.5\nworld,abc\n"));
  EXPECT_TRUE(DataFiles::Exists("/game.dat"));
  EXPECT_TRUE(std::filesystem::exists(_dir / "game.dat"));
  ASSERT_TRUE(DataFiles::Append("/game.dat", "third\r\nlast"));
  EXPECT_EQ(DataFiles::ReadLines("/game.dat"), (std::vector<std::string>{"1,0.5", "world,abc", "third", "last"}));
  ASSERT_TRUE(DataFiles::WriteAll("/game.dat", "replaced\n"));
  EXPECT_EQ(DataFiles::ReadLines("/game.dat"), (std::vector<std::string>{"replaced"}));
  EXPECT_FALSE(std::filesystem::exists(_dir / "game.dat.tmp"));
  EXPECT_TRUE(DataFiles::Delete("/game.dat"));
  EXPECT_FALSE(DataFiles::Exists("/game.dat"));
  EXPECT_FALSE(DataFiles::Delete("/game.dat"));
}

TEST_F(DataFilesTest, NamesThatLeaveTheFolderAreRefused) {
  Log::SetEcho(false);
  LogCapture log;
  for (const char* bad : {"/../escape.dat", "../escape.dat", "/a/b.dat", "", "/", "..", "a\\b"}) {
    EXPECT_TRUE(DataFiles::PathFor(bad).empty()) << bad;
    EXPECT_FALSE(DataFiles::WriteAll(bad, "x")) << bad;
  }
  Log::SetEcho(true);
  EXPECT_GT(log.Count(LogLevel::Warning), 0u);
  EXPECT_FALSE(std::filesystem::exists(_dir.parent_path() / "escape.dat"));
}

TEST(Guid, FormatAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = NewGuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(IsGuid(id)) << id;
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  for (const char* bad : {"", "not-a-guid", "0123456789abcdef0123456789abcdef0123", "../../../etc/passwd-aaaaaaaaaaaa",
                          "0000000g-0000-0000-0000-000000000000"})
    EXPECT_FALSE(IsGuid(bad)) << bad;
}
