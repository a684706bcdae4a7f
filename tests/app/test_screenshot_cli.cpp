// `blockgame --screenshot` renders offscreen and writes a PNG.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Runs the executable through the shell to draw a 160 by 90 picture, keeping its data, log and
// picture in one folder named by process id, then checks the exit status and the first 24 bytes of
// the picture.
TEST(ScreenshotCli, WritesAPngOfTheRequestedSizeAndExitsZero) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("blockgame-screenshot-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path png = dir / "preview.png";
  // The folder may already exist from an earlier run with the same process id, and a picture left
  // in it would pass the checks below.
  std::filesystem::remove(png);
  const std::string cmd = std::string("'") + BLOCKGAME_EXE + "' --scene Preview --size 160x90 --screenshot '" +
                          png.string() + "' --data-dir '" + dir.string() + "' > '" + (dir / "run.log").string() +
                          "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << [&] {
    std::ifstream log(dir / "run.log");
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
  }();
  std::ifstream in(png, std::ios::binary);
  ASSERT_TRUE(in.good());
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(std::memcmp(header, signature, 8), 0);
  // IHDR: big-endian width and height.
  auto be32 = [&](int at) {
    // Bytes 0, 0, 0, 160 from offset 16 give 160.
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  EXPECT_EQ(be32(16), 160);
  EXPECT_EQ(be32(20), 90);
  std::filesystem::remove_all(dir);
}
