// Read-only game assets (records, the atlas, sounds) that the build places next to the executables.
// One root per process, not per engine: the block catalogue and the clip library read from it
// once and are shared by every engine of the process.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace Resources {
// Where the share folder's copy of the assets lies below an installation prefix.
inline constexpr const char* INSTALLED_ASSETS = "share/blockgame";

// The asset root: BLOCKGAME_ASSETS from the environment when set; else "assets" beside the
// executable (the build tree, a game unpacked into one folder); else "../share/blockgame"
// from the executable (an installed game: <prefix>/bin and <prefix>/share/blockgame). When
// neither exists, "assets" beside the executable, so the missing files are named there.
std::filesystem::path Root();
// The same choice from given parts (env may be null), for tests.
std::filesystem::path FindRoot(const char* env, const std::filesystem::path& executableDir);
// Overrides the root (tests point it at the build tree).
void SetRoot(const std::filesystem::path& root);
// Regular files of the named folder under the root whose extension is `extension` (".json"),
// sorted by file name. Empty when the folder does not exist.
std::vector<std::filesystem::path> ListFolder(std::string_view folder, std::string_view extension);
}  // namespace Resources
