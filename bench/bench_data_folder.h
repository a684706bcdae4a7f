// The data folder benchmarks save into: one per process, removed at exit, so that the edits one
// benchmark saves never reach the next one, a later run, or another benchmark process running
// at the same time (a corner cell broken once stayed broken in a shared world file).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/io/data_files.h"

inline const std::filesystem::path& BenchDataFolder() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("blockgame-bench-" + std::to_string(getpid()));
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  return folder.path;
}

// Empties this process's data folder and makes it the game's.
inline void StartOnEmptyDataFolder() {
  std::error_code ec;
  std::filesystem::remove_all(BenchDataFolder(), ec);
  DataFiles::SetFolder(BenchDataFolder());
}
