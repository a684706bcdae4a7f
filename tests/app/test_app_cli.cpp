// Runs the real executable the way users and scripts do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {
// Runs the built executable through a shell and checks its exit code and printed text. RunGame
// merges stderr into stdout and returns both results in a RunResult, which the first two tests
// inspect. The windowed test opens its own pipe, because its command has to strip environment
// variables before the executable starts.
struct RunResult {
  int exitCode;
  std::string out;
};

// `env`: variable assignments for the run ("HOME='/tmp/x' ...").
RunResult RunGame(const std::string& args, const std::string& env = "") {
  const std::string cmd = (env.empty() ? "" : "env " + env + " ") + "'" + BLOCKGAME_EXE + "' " + args + " 2>&1";
  RunResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
}  // namespace

TEST(AppCli, HeadlessRunPrintsOneStatsLine) {
  const TempFolder data("cli");
  const RunResult r = RunGame("--headless --frames 12 --stats --data-dir '" + data.Path().string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The keys below are searched from this position on, so text printed before the stats cannot
  // satisfy them.
  const size_t at = r.out.find("{\"frames\": 12");
  ASSERT_NE(at, std::string::npos) << r.out;
  for (const char* key : {"\"frame_ms_p50\"", "\"frame_ms_p99\"", "\"frame_ms_max\"", "\"peak_rss_mb\""})
    EXPECT_NE(r.out.find(key, at), std::string::npos) << key << " in " << r.out;
}

TEST(AppCli, HelpVersionAndBadOptions) {
  struct Case {
    const char* args;
    int exitCode;
    const char* mustContain;
  };
  const Case cases[] = {
      {"--help", 0, "--headless"},
      {"--version", 0, "blockgame "},
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"--headless --frames", 2, "--frames needs"},
      {"--headless --frames -3", 2, "--frames needs"},
      {"--headless --frames ten", 2, "--frames needs"},
      {"--size 12", 2, "--size needs"},
      {"--gl vulkan", 2, "--gl takes es or desktop"},
      {"--gl", 2, "--gl needs"},
      {"--view-distance 1", 2, "--view-distance needs"},
      {"--view-distance 13", 2, "--view-distance needs"},
      {"--view-distance far", 2, "--view-distance needs"},
      {"--leave-out", 2, "--leave-out needs"},
      {"--leave-out sky,clouds", 2, "--leave-out takes sky and water, not 'clouds'"},
      {"--leave-out water,", 2, "--leave-out takes sky and water, not ''"},
      {"--headless --scene Nowhere --frames 1", 2, "no scene named"},
      // Seeds are 32 bits on every platform: a wider value is refused, not clamped.
      {"--headless --seed 99999999999", 2, "--seed needs"},
      {"--headless --seed 2147483648", 2, "--seed needs"},
      {"--headless --seed -2147483649", 2, "--seed needs"},
      {"--headless --seed abc", 2, "--seed needs"},
      {"--headless --seed 12x", 2, "--seed needs"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunGame(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.mustContain), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(AppCli, AWindowedStartWithoutADisplayExitsWithOneLine) {
  // Neither a display nor a chosen video driver: a window could only run invisibly.
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '") + BLOCKGAME_EXE +
                          "' --frames 5 --data-dir /tmp/blockgame-cli-test 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  // Stderr is merged in, so the whole message, with all three phrases below, must fit on a single
  // line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("no display"), std::string::npos) << out;
  EXPECT_NE(out.find("--headless"), std::string::npos) << out;
  EXPECT_NE(out.find("--screenshot"), std::string::npos) << out;
}

TEST(AppCli, AStaleDisplayGivesTheOneLineInsteadOfAnInvisibleRun) {
  // A display variable naming no server: SDL would fall back to drawing offscreen, unseen.
  const TempFolder data("cli-stale-display");
  for (const char* env : {"-u WAYLAND_DISPLAY DISPLAY=:77", "-u DISPLAY WAYLAND_DISPLAY=blockgame-no-such-display"}) {
    const RunResult r =
        RunGame("--frames 5 --data-dir '" + data.Path().string() + "'", std::string("-u SDL_VIDEODRIVER ") + env);
    EXPECT_EQ(r.exitCode, 1) << env << "\n" << r.out;
    EXPECT_NE(r.out.find("cannot be reached; use --headless"), std::string::npos) << env << "\n" << r.out;
  }
}

TEST(AppCli, ASecondGameOnTheSameDataFolderSaysSoAndWritesNothing) {
  const TempFolder data("cli-lock");
  // Another game holds the folder (its lock, as flock sees it, is this descriptor's).
  const int held = ::open(data.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult second = RunGame("--headless --frames 30 --data-dir '" + data.Path().string() + "'");
  EXPECT_EQ(second.exitCode, 1) << second.out;
  EXPECT_NE(second.out.find("another blockgame is already using the data folder"), std::string::npos) << second.out;
  EXPECT_TRUE(std::filesystem::is_empty(data.Path())) << "the second game wrote into the folder";
  ::close(held);
  // Once the first has gone, a game starts as usual.
  const RunResult next = RunGame("--headless --frames 3 --data-dir '" + data.Path().string() + "'");
  EXPECT_EQ(next.exitCode, 0) << next.out;
  // A folder that cannot even be made holds nothing to guard: the game runs without saving.
  { std::ofstream(data / "file") << "x"; }
  const RunResult nowhere = RunGame("--headless --frames 3 --data-dir '" + (data / "file" / "sub").string() + "'");
  EXPECT_EQ(nowhere.exitCode, 0) << nowhere.out;
}

TEST(AppCli, AWorldWhoseListCannotBeReadIsNotGeneratedUnderAnotherSeed) {
  const TempFolder data("cli-world-list");
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  // Far over the list's size cap (a sparse file: no disk used).
  const auto gameDat = data / "game.dat";
  { std::ofstream(gameDat) << "1,0.5\nCave," << id << ",-77,12/20/2026\n"; }
  std::filesystem::resize_file(gameDat, uintmax_t{1} << 30);
  const std::string dir = " --data-dir '" + data.Path().string() + "'";
  const RunResult refused = RunGame("--headless --frames 3 --world " + id + dir);
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("cannot look up the seed of world " + id), std::string::npos) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(data / ("world-" + id + ".dat")));
  // With the seed given it plays, and leaves the list it could not read as it was at quit.
  const RunResult seeded = RunGame("--headless --frames 3 --seed -77 --world " + id + dir);
  EXPECT_EQ(seeded.exitCode, 0) << seeded.out;
  EXPECT_EQ(std::filesystem::file_size(gameDat), uintmax_t{1} << 30);
  std::ifstream in(gameDat);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "1,0.5");
  // A world the list does not name is played with the default seed, and the run says so.
  const RunResult unlisted = RunGame("--headless --frames 3 --world 11111111-2222-4333-8444-555555555555 --data-dir '" +
                                     (data / "other").string() + "'");
  EXPECT_EQ(unlisted.exitCode, 0) << unlisted.out;
  EXPECT_NE(unlisted.out.find("is not in the world list"), std::string::npos) << unlisted.out;
}

// Without --data-dir the saves live in $XDG_DATA_HOME/blockgame and the settings in
// $XDG_CONFIG_HOME/blockgame; an earlier version's folder one level deeper moves up at the start,
// leaving alone a file whose name the new place already has, and its settings move on.
TEST(AppCli, EarlierSavesAndSettingsMoveToTheXdgFoldersOnce) {
  const TempFolder home("cli-home");
  const std::filesystem::path data = home / "share" / "blockgame";
  std::filesystem::create_directories(data / "blockgame");
  std::ofstream(data / "blockgame" / "world-old.dat") << "old world";
  std::ofstream(data / "blockgame" / "world-both.dat") << "earlier copy";
  std::ofstream(data / "world-both.dat") << "current copy";
  // The settings, beside those saves then, go on to the config folder.
  std::ofstream(data / "blockgame" / "settings.txt") << "view_distance=7\n";
  const std::string env = "HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + (home / "share").string() +
                          "' XDG_CONFIG_HOME='" + (home / "config").string() + "'";
  const RunResult r = RunGame("--headless --scene Singleplayer --frames 2", env);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string text;
  std::getline(std::ifstream(data / "world-old.dat"), text);
  EXPECT_EQ(text, "old world");
  std::getline(std::ifstream(data / "world-both.dat"), text);
  EXPECT_EQ(text, "current copy");
  std::getline(std::ifstream(data / "blockgame" / "world-both.dat"), text);
  EXPECT_EQ(text, "earlier copy");
  EXPECT_NE(r.out.find("world-both.dat"), std::string::npos) << "the file left behind is named: " << r.out;
  std::getline(std::ifstream(home / "config" / "blockgame" / "settings.txt"), text);
  EXPECT_EQ(text, "view_distance=7");
  EXPECT_FALSE(std::filesystem::exists(data / "settings.txt"));
}
