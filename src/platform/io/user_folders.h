// Where a Linux desktop keeps a user's files, after the XDG base directory and
// user directory conventions: the saves in $XDG_DATA_HOME/blockgame
// (~/.local/share/blockgame), screenshots in the pictures folder that
// `xdg-user-dir PICTURES` names (~/Pictures), under Blockgame/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace UserFolders {
// The home folder: $HOME, else the password database's entry.
std::filesystem::path Home();
// $XDG_DATA_HOME/blockgame when that is an absolute path, else
// ~/.local/share/blockgame.
std::filesystem::path Data();
// $XDG_CONFIG_HOME/blockgame when that is an absolute path, else ~/.config/blockgame.
std::filesystem::path Config();
// The pictures folder's Blockgame/ subfolder (not created here).
std::filesystem::path Screenshots();

// The pictures folder named by the text of a user-dirs.dirs file
// (XDG_PICTURES_DIR="$HOME/..." or an absolute path), as xdg-user-dir reads it;
// home/Pictures when the file names none, or names the home folder itself
// (which is how a user turns the folder off).
std::filesystem::path PicturesFrom(std::string_view userDirs, const std::filesystem::path &home);

// Moves every entry of `from` into `to`, each by one rename that never replaces
// what stands in `to` (a name present in both stays where it is and is listed
// in `kept`); removes `from` when it ends up empty. Nothing is copied, so
// nothing can be half-moved.
struct MoveResult {
  std::vector<std::string> moved;
  std::vector<std::string> kept;
  std::string error;  // why moving failed, when it did (the entries not moved
                      // are left in place)
};
MoveResult MoveEntries(const std::filesystem::path &from, const std::filesystem::path &to);
}  // namespace UserFolders
