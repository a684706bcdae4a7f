// Text files in the game's persistent data folder (saves, the game data file).
//
// File names are given as the game writes them ("/game.dat", "/world-<id>.dat"): a leading
// slash is dropped and the name is taken relative to the data folder. Names that would leave
// the folder (separators, "..") are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace DataFiles {
// The folder: --data-dir when given, else SDL's per-user data path for the game. Created on demand.
std::filesystem::path Folder();
void SetFolder(const std::filesystem::path& folder);

// The full path for a game file name, or an empty path when the name is not a plain file name.
std::filesystem::path PathFor(std::string_view name);

bool Exists(std::string_view name);
// The whole file into `text`. False (with `text` empty) when the name is refused, the file is
// missing, cannot be read or is larger than `maxBytes`.
bool ReadAll(std::string_view name, std::string& text, uintmax_t maxBytes = UINTMAX_MAX);
// Every line without its line ending ("\r\n" or "\n"); empty when the file is missing.
std::vector<std::string> ReadLines(std::string_view name);
// Replaces the whole file (written to a temporary file first, then renamed over the old one,
// so a crash never leaves half a file). Returns false and logs a warning on failure.
bool WriteAll(std::string_view name, std::string_view text);
// Appends text to the file, creating it when missing.
bool Append(std::string_view name, std::string_view text);
bool Delete(std::string_view name);
}  // namespace DataFiles

// A random 128-bit identifier in the lowercase hyphenated 8-4-4-4-12 form (version 4).
// Drawn from the operating system's entropy, never from the game's random generator.
std::string NewGuid();
// True for the lowercase or uppercase hexadecimal 8-4-4-4-12 form.
bool IsGuid(std::string_view text);
