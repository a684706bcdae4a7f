// Where the saves and screenshots go on a Linux desktop, and the move of an
// earlier version's saves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/io/user_folders.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UserFolders, PicturesFolderAsTheUserDirsFileNamesIt) {
  const fs::path home = "/home/ana";
  struct Case {
    const char *userDirs;
    const char *expected;
  };
  for (const Case c : {
           Case{"", "/home/ana/Pictures"},
           Case{"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ana/Bilder"},
           Case{"# written by "
                "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "  XDG_PICTURES_DIR=\"/srv/photos/ana\"  \r\n",
                "/srv/photos/ana"},
           Case{"XDG_PICTURES_DIR=\"$HOME/My \\\"Photos\\\"\"\n", "/home/ana/My \"Photos\""},
           // The home folder itself turns the folder off; unquoted or relative
           // values are not the format.
           Case{"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ana/Pictures"},
           Case{"XDG_PICTURES_DIR=$HOME/Raw\n", "/home/ana/Pictures"},
           Case{"XDG_PICTURES_DIR=\"Pictures/x\"\n", "/home/ana/Pictures"},
           Case{"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/ana/Pictures"},
       })
    EXPECT_EQ(UserFolders::PicturesFrom(c.userDirs, home), fs::path(c.expected)) << c.userDirs;
}

// Worlds in both places: each moves up unless the new place already has one of
// that name, which then stays untouched on both sides; the earlier folder goes
// once it is empty.
TEST(UserFolders, MovingSavesNeverOverwritesOrLosesAFile) {
  const TempFolder root("user-folders");
  const fs::path to = root / "blockgame";
  const fs::path from = to / "blockgame";
  Write(from / "game.dat", "old game");
  Write(from / "world-a.dat", "old a");
  Write(from / "world-b.dat", "old b");
  Write(from / "settings.txt", "fullscreen=true\n");
  Write(to / "world-b.dat", "new b");

  UserFolders::MoveResult r = UserFolders::MoveEntries(from, to);
  EXPECT_EQ(r.moved, (std::vector<std::string>{"game.dat", "settings.txt", "world-a.dat"}));
  EXPECT_EQ(r.kept, std::vector<std::string>{"world-b.dat"});
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(Read(to / "game.dat"), "old game");
  EXPECT_EQ(Read(to / "world-a.dat"), "old a");
  EXPECT_EQ(Read(to / "settings.txt"), "fullscreen=true\n");
  EXPECT_EQ(Read(to / "world-b.dat"), "new b");
  EXPECT_EQ(Read(from / "world-b.dat"), "old b");
  EXPECT_FALSE(fs::exists(from / "world-a.dat"));

  // Once the name is free the last one follows, and the earlier folder is gone.
  fs::rename(to / "world-b.dat", root / "world-b-backup.dat");
  r = UserFolders::MoveEntries(from, to);
  EXPECT_EQ(r.moved, std::vector<std::string>{"world-b.dat"});
  EXPECT_TRUE(r.kept.empty());
  EXPECT_EQ(Read(to / "world-b.dat"), "old b");
  EXPECT_FALSE(fs::exists(from));

  // No earlier folder: nothing happens, and that is said.
  r = UserFolders::MoveEntries(from, to);
  EXPECT_TRUE(r.moved.empty());
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
