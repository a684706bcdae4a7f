// Runs the real executable the way users and scripts do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

#include "support/temp_folder.h"

namespace {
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
      {"--headless --scene Nowhere --frames 1", 2, "no scene named"},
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
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("no display"), std::string::npos) << out;
  EXPECT_NE(out.find("--headless"), std::string::npos) << out;
  EXPECT_NE(out.find("--screenshot"), std::string::npos) << out;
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
