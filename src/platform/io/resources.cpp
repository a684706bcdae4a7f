/*
 * Picks the folder that game assets are read from and lists files in it. Root() tries a path set
 * through SetRoot, then the environment, then the search in FindRoot. ListFolder asks Root() on
 * each call, so an override set later changes later listings but not files already read.
 */
#include "platform/io/resources.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace {
std::optional<std::filesystem::path>& Override() {
  static std::optional<std::filesystem::path> root;
  return root;
}

std::filesystem::path ExecutableDir() {
  // SDL_GetBasePath works before SDL_Init and on every platform SDL runs on.
  char* base = SDL_GetBasePath();
  std::filesystem::path dir = base ? std::filesystem::path(base) : std::filesystem::current_path();
  SDL_free(base);
  return dir;
}
}  // namespace

namespace Resources {
std::filesystem::path FindRoot(const char* env, const std::filesystem::path& executableDir) {
  if (env && *env) return env;
  std::error_code ec;
  std::filesystem::path beside = executableDir / "assets";
  if (std::filesystem::is_directory(beside, ec)) return beside;
  // executableDir usually ends in a separator ("/usr/bin/"): step over the empty last part.
  const std::filesystem::path bin = executableDir.has_filename() ? executableDir : executableDir.parent_path();
  // From "/usr/bin/", bin is "/usr/bin" and its parent "/usr", which gives "/usr/share/blockgame".
  std::filesystem::path shared = (bin.parent_path() / INSTALLED_ASSETS).lexically_normal();
  if (std::filesystem::is_directory(shared, ec)) return shared;
  return beside;
}

std::filesystem::path Root() {
  if (Override()) return *Override();
  // Looked up once: the executable does not move while it runs.
  if (const char* env = std::getenv("BLOCKGAME_ASSETS"); env && *env) return env;
  // The environment was handled above, hence the null. Only this search result is frozen; the
  // override and the variable are looked at on every call.
  static const std::filesystem::path found = FindRoot(nullptr, ExecutableDir());
  return found;
}

void SetRoot(const std::filesystem::path& root) { Override() = root; }

std::vector<std::filesystem::path> ListFolder(std::string_view folder, std::string_view extension) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(Root() / folder, ec);
  if (ec) return files;
  for (const auto& entry : it) {
    // The comparison includes the dot and is case-sensitive: ".json" does not match "a.JSON".
    if (entry.is_regular_file(ec) && entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the list repeatable.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return files;
}
}  // namespace Resources
