// Where the game finds its assets: the environment's folder, then "assets" beside the
// executable, then the installed share folder, and "assets" beside it when neither exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/io/resources.h"

namespace fs = std::filesystem;

TEST(Resources, AssetRootLookupOrder) {
  const fs::path prefix = fs::temp_directory_path() / ("blockgame-resources-" + std::to_string(::getpid()));
  fs::remove_all(prefix);
  const fs::path bin = prefix / "bin", beside = bin / "assets", shared = prefix / Resources::INSTALLED_ASSETS;
  fs::create_directories(bin);
  // With a trailing separator, as SDL reports the executable's folder, and without.
  for (const fs::path& exe : {bin, fs::path(bin.string() + "/")}) {
    SCOPED_TRACE(exe.string());
    EXPECT_EQ(Resources::FindRoot(nullptr, exe), beside) << "nothing there: named beside the executable";
    fs::create_directories(shared);
    EXPECT_EQ(Resources::FindRoot(nullptr, exe), shared.lexically_normal()) << "an installed game";
    EXPECT_EQ(Resources::FindRoot("", exe), shared.lexically_normal()) << "an empty variable is no override";
    fs::create_directories(beside);
    EXPECT_EQ(Resources::FindRoot(nullptr, exe), beside) << "beside the executable comes first";
    EXPECT_EQ(Resources::FindRoot("/elsewhere/assets", exe), fs::path("/elsewhere/assets")) << "the override wins";
    fs::remove_all(beside);
    fs::remove_all(shared);
  }
  fs::remove_all(prefix);
}
