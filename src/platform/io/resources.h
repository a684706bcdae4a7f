// Read-only game assets (records, the atlas, sounds) that the build places next to the executables.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace Resources {
// The asset root: BLOCKGAME_ASSETS from the environment when set, else "assets" beside the executable.
std::filesystem::path Root();
// Overrides the root (tests point it at the build tree).
void SetRoot(const std::filesystem::path& root);
// Regular files of the named folder under the root whose extension is `extension` (".json"),
// sorted by file name. Empty when the folder does not exist.
std::vector<std::filesystem::path> ListFolder(std::string_view folder, std::string_view extension);
}  // namespace Resources
