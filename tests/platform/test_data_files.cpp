/*
 * Drives DataFiles against a real folder on disk and checks both the returned values and the files
 * left behind. The folder is process-wide state, so the fixture points it at a temporary place
 * before a test and hands it back to the shared test folder afterwards. Tests about refusals plant
 * a link, a FIFO, a folder or a second hard link at a file name, then check that the calls fail
 * and that the file outside keeps its content. The folder lock is tested with a second open of the
 * same folder, and the settings file gets its own rules for links. The last test covers the format
 * of the GUIDs from NewGuid and needs no folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "support/temp_folder.h"

namespace {
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _dir = _temp / "data";  // its parent is ours too, for the tests of names that leave the folder
    // Starts without the folder, so the first write in a test has to work from nothing. Tests that
    // plant files by hand call create_directories first.
    std::filesystem::remove_all(_dir);
    DataFiles::SetFolder(_dir);
  }
  // Runs before the fixture's members are destroyed, so DataFiles no longer points into _temp when
  // that goes away.
  void TearDown() override { DataFiles::SetFolder(TestDataFolder()); }
  TempFolder _temp{"data-files"};
  std::filesystem::path _dir;
};
}  // namespace

TEST_F(DataFilesTest, WriteAppendReadDelete) {
  EXPECT_FALSE(DataFiles::Exists("/game.dat"));
  // A missing file reads as no lines, the same result as an empty one; Exists is what tells them
  // apart.
  EXPECT_TRUE(DataFiles::ReadLines("/game.dat").empty());
  ASSERT_TRUE(DataFiles::WriteAll("/game.dat", "1,0.5\nworld,abc\n"));
  EXPECT_TRUE(DataFiles::Exists("/game.dat"));
  EXPECT_TRUE(std::filesystem::exists(_dir / "game.dat"));
  // The file ended in a line feed, so "third" starts a line of its own. "last" has no line end and
  // still counts as a line below.
  ASSERT_TRUE(DataFiles::Append("/game.dat", "third\r\nlast"));
  EXPECT_EQ(DataFiles::ReadLines("/game.dat"), (std::vector<std::string>{"1,0.5", "world,abc", "third", "last"}));
  ASSERT_TRUE(DataFiles::WriteAll("/game.dat", "replaced\n"));
  EXPECT_EQ(DataFiles::ReadLines("/game.dat"), (std::vector<std::string>{"replaced"}));
  // No temporary file may stay beside the real one after a replace.
  EXPECT_FALSE(std::filesystem::exists(_dir / "game.dat.tmp"));
  EXPECT_TRUE(DataFiles::Delete("/game.dat"));
  EXPECT_FALSE(DataFiles::Exists("/game.dat"));
  // The result tells whether a file was removed, so deleting the same name twice gives false.
  EXPECT_FALSE(DataFiles::Delete("/game.dat"));
}

TEST_F(DataFilesTest, NamesThatLeaveTheFolderAreRefused) {
  Log::SetEcho(false);
  LogCapture log;
  // One leading slash is accepted, as "/game.dat" shows. A further slash, a backslash, a dot-dot
  // or a name with nothing in it gives an empty path, and WriteAll fails on the same names.
  for (const char* bad : {"/../escape.dat", "../escape.dat", "/a/b.dat", "", "/", "..", "a\\b"}) {
    EXPECT_TRUE(DataFiles::PathFor(bad).empty()) << bad;
    EXPECT_FALSE(DataFiles::WriteAll(bad, "x")) << bad;
  }
  Log::SetEcho(true);
  EXPECT_GT(log.Count(LogLevel::Warning), 0u);
  EXPECT_FALSE(std::filesystem::exists(_dir.parent_path() / "escape.dat"));
}

TEST_F(DataFilesTest, LinesEndAtCrLfOrCrlfAndAByteOrderMarkIsDropped) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
  };
  // In the mixed case the CRLF ends "a", the lone CR after it ends an empty line, the LF ends "b",
  // and "c" counts without an end. The literals are split after the mark because a hex escape
  // would take a following "a" or "b" as another digit.
  const Case cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"mixed, last without an end", "a\r\n\rb\nc", {"a", "", "b", "c"}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\nb",
       {"a", "b"}},
      {"half a mark is text",
       "\xEF\xBB"
       "a\n",
       {"\xEF\xBB"
        "a"}},
      {"only a mark", "\xEF\xBB\xBF", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(DataFiles::WriteAll("/game.dat", c.text));
    EXPECT_EQ(DataFiles::ReadLines("/game.dat"), c.lines);
    // Fed a byte at a time, the splitter must find the same lines (pieces split CRLF and marks).
    std::vector<std::string> bytewise;
    DataFiles::LineSplitter split([&](std::string_view line, bool) { bytewise.emplace_back(line); });
    for (char ch : c.text) split.Feed(std::string_view(&ch, 1));
    // Feed can't know that the text is over, so Finish has to hand out a last line without an end,
    // such as the "c" of the mixed case.
    split.Finish();
    EXPECT_EQ(bytewise, c.lines);
  }
}

TEST_F(DataFilesTest, OnlyRegularFilesAreReadOrWritten) {
  Log::SetEcho(false);
  // Lies beside the data folder, not in it, so clearing the folder for the next case leaves it
  // alone.
  const auto outside = _dir.parent_path() / (_dir.filename().string() + "-outside");
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"link", [&](const auto& at) { std::filesystem::create_symlink(outside, at); }},
      {"FIFO", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder", [](const auto& at) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case planted. remove_all deletes a link itself and does not follow
    // it to the file outside.
    std::filesystem::remove_all(_dir);
    std::filesystem::create_directories(_dir);
    { std::ofstream(outside) << "outside\n"; }
    c.plant(_dir / "game.dat");
    LogCapture log;
    EXPECT_FALSE(DataFiles::Exists("/game.dat"));
    EXPECT_TRUE(DataFiles::ReadLines("/game.dat").empty());  // and does not wait on a FIFO
    EXPECT_FALSE(DataFiles::Append("/game.dat", "x\n"));
    EXPECT_FALSE(DataFiles::WriteAll("/game.dat", "x\n"));
    EXPECT_GE(log.Count(LogLevel::Warning), 3u);
    // Had a write gone through the link, the first line here would have changed.
    std::ifstream in(outside);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "outside");
  }
  std::filesystem::remove(outside);
  Log::SetEcho(true);
}

TEST_F(DataFilesTest, AHardLinkAtASaveFileNameIsNeverWrittenThrough) {
  Log::SetEcho(false);
  std::filesystem::create_directories(_dir);
  const auto outside = _dir.parent_path() / "outside.dat";
  { std::ofstream(outside) << "outside\n"; }
  std::filesystem::create_hard_link(outside, _dir / "world-x.dat");
  LogCapture log;
  // An append changes the file in place and would show under both names, so it is refused with a
  // single warning.
  EXPECT_FALSE(DataFiles::Append("/world-x.dat", "1,2,3,q\n"));
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  // Replacing the whole file takes the name over; the other name keeps its own content.
  EXPECT_TRUE(DataFiles::WriteAll("/world-x.dat", "1,2,3,q\n"));
  Log::SetEcho(true);
  std::string text;
  ASSERT_TRUE(DataFiles::ReadAll("/world-x.dat", text));
  EXPECT_EQ(text, "1,2,3,q\n");
  std::ifstream in(outside);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "outside");
  // The second read must hit the end at once; an append that got through would show here as a
  // second line.
  EXPECT_TRUE(std::getline(in, line).eof());
  // Once the name is the file's only one again, appends go on.
  EXPECT_TRUE(DataFiles::Append("/world-x.dat", "4,5,6,a\n"));
}

TEST_F(DataFilesTest, TheFolderLockKeepsOthersOutAndClearsOrphanProbes) {
  std::filesystem::create_directories(_dir);
  // Only a probe name that ends in a GUID counts as a leftover. The "notes" file shares the prefix
  // but must survive the cleaning.
  const std::string probe = ".write-probe-" + NewGuid();
  { std::ofstream(_dir / probe) << ""; }
  { std::ofstream(_dir / ".write-probe-notes") << "not ours"; }
  ASSERT_EQ(DataFiles::LockFolder(), DataFiles::LockStatus::Locked);
  EXPECT_EQ(DataFiles::LockFolder(), DataFiles::LockStatus::Locked);  // held already: fine
  EXPECT_FALSE(std::filesystem::exists(_dir / probe));
  EXPECT_TRUE(std::filesystem::exists(_dir / ".write-probe-notes"));
  // Another open of the folder (another process's, as far as flock is concerned) is kept out.
  const int other = ::open(_dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  DataFiles::UnlockFolder();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  // Now the lock is someone else's.
  std::string why;
  EXPECT_EQ(DataFiles::LockFolder(&why), DataFiles::LockStatus::HeldElsewhere);
  EXPECT_NE(why.find("another blockgame"), std::string::npos) << why;
  ::close(other);
  // Closing the descriptor gave up the lock taken through it, so the folder can be locked again.
  EXPECT_EQ(DataFiles::LockFolder(), DataFiles::LockStatus::Locked);
  DataFiles::UnlockFolder();
}

// The settings file may be a link (dotfile managers make them): it is read through the link and
// written by replacing the file it names, so the link stays; a FIFO there is still refused.
TEST_F(DataFilesTest, TheSettingsFileMayBeALinkASaveFileMayNot) {
  const auto dotfiles = _dir.parent_path() / (_dir.filename().string() + "-dotfiles");
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(_dir);
  { std::ofstream(dotfiles / "blockgame-settings") << "fullscreen=true\n"; }
  std::filesystem::create_symlink(dotfiles / "blockgame-settings", _dir / "settings.txt");
  ASSERT_EQ(DataFiles::SettingsFile(), _dir / "settings.txt");
  EXPECT_EQ(DataFiles::ReadSettingsLines(), std::vector<std::string>{"fullscreen=true"});
  EXPECT_TRUE(DataFiles::WriteSettings("fullscreen=false\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(_dir / "settings.txt"));
  EXPECT_EQ(DataFiles::ReadSettingsLines(), std::vector<std::string>{"fullscreen=false"});
  std::ifstream in(dotfiles / "blockgame-settings");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "fullscreen=false");
  // The same link read as a save file is refused.
  Log::SetEcho(false);
  EXPECT_TRUE(DataFiles::ReadLines("/settings.txt").empty());
  std::filesystem::remove(_dir / "settings.txt");
  // The link had to go first, since mkfifo fails on a name that exists.
  ASSERT_EQ(::mkfifo((_dir / "settings.txt").c_str(), 0600), 0);
  EXPECT_TRUE(DataFiles::ReadSettingsLines().empty());
  EXPECT_FALSE(DataFiles::WriteSettings("x\n"));
  Log::SetEcho(true);
  std::filesystem::remove_all(dotfiles);
}

TEST(Guid, FormatAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = NewGuid();
    // 32 hex digits and 4 dashes.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(IsGuid(id)) << id;
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  // The third has the right length of 36 but no dashes; the last has the right length and dashes
  // but a "g" among the digits.
  for (const char* bad : {"", "not-a-guid", "0123456789abcdef0123456789abcdef0123", "../../../etc/passwd-aaaaaaaaaaaa",
                          "0000000g-0000-0000-0000-000000000000"})
    EXPECT_FALSE(IsGuid(bad)) << bad;
}
