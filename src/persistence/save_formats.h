// The text forms of the player file and the game data file, as pure functions from text to data
// and back: no file access, no engine, no locale. Readers never fail as a whole; they take what
// they can and list every line they skipped (with its 1-based number and why), and they survive
// any bytes at all (truncated, binary, huge, a byte-order mark, CR or CRLF line ends).
//
// Player file ("/player-<id>.dat"), two lines:
//   x,y,z        the player's position, three floats
//   h0,h1,h2,h3  for each hotbar item slot, the inventory slot index whose item it holds
//
// Game data file ("/game.dat"):
//   sound,music                 the two levels, floats in 0..1
//   name,id,seed,birthday       one line per world, in list order
//
// Floats are written in the short general form ("64", "10.5", "1E+07", "1E-05"): seven
// significant digits, or eight or nine where seven would not read back to the same float.
// Always '.' as decimal mark, whatever the locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

namespace SaveFormats {

constexpr int HOTBAR_ENTRIES = 4;
constexpr int32_t DEFAULT_HOTBAR_ENTRY = 14;  // the Blank item's inventory slot
constexpr float DEFAULT_SOUND_LEVEL = 1.0f;
constexpr float DEFAULT_MUSIC_LEVEL = 0.5f;
// Positions beyond this are refused on reading: the world's cells are 32-bit integers, and
// a player far outside them would overflow every cell computation.
constexpr float MAX_COORDINATE = 1.0e9f;

using HotbarEntries = std::array<int32_t, HOTBAR_ENTRIES>;

// A line that a reader skipped, or read with a value brought into range (the reason says which
// value and what was used instead).
struct LineIssue {
  size_t line = 0;  // from 1
  std::string reason;
};

// --- numbers ---
// The short general form of a finite float (non-finite values give "0": never written).
std::string FormatFloat(float value);
void AppendFloat(std::string& out, float value);
void AppendInt(std::string& out, int32_t value);
// The whole field as a finite float (plain or exponent form, '.' only); false for anything else,
// NaN and infinities included.
bool ParseFloat(std::string_view field, float& value);
// The whole field as a signed 32-bit decimal integer; false for anything else.
bool ParseInt32(std::string_view field, int32_t& value);

// Calls fn(lineNumber, line) for every line of `text`, numbered from 1, without its line end
// (LF, CRLF or a lone CR). A leading byte-order mark is dropped; a last line without a line end
// counts, an empty text has no lines.
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    fn(++number, text.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

// --- player file ---
struct PlayerFile {
  bool hasPosition = false;
  Vec3 position{0};  // always inside the world (ClampToWorld)
  bool hasHotbar = false;
  HotbarEntries hotbar{DEFAULT_HOTBAR_ENTRY, DEFAULT_HOTBAR_ENTRY, DEFAULT_HOTBAR_ENTRY, DEFAULT_HOTBAR_ENTRY};
  // A position past the world's edge (but within MAX_COORDINATE) is read as the nearest place
  // inside it; the line is listed here, not among the skipped ones.
  std::vector<LineIssue> adjusted;
};
PlayerFile ParsePlayerFile(std::string_view text, std::vector<LineIssue>& issues);
// The two lines, each ended by a line feed. Empty when the position is not finite (such a
// file could not be read back).
std::string FormatPlayerFile(Vec3 position, const HotbarEntries& hotbar);

// --- game data file ---
struct WorldRecord {
  std::string name;
  std::string id;
  int32_t seed = 0;
  std::string birthday;
  friend bool operator==(const WorldRecord&, const WorldRecord&) = default;
};

struct GameData {
  bool hasLevels = false;  // line 0 was read
  float soundLevel = DEFAULT_SOUND_LEVEL;
  float musicLevel = DEFAULT_MUSIC_LEVEL;
  std::vector<WorldRecord> worlds;
  // World lines that could not be read, exactly as they stood: written back after the worlds
  // so that nothing the player had is lost to a damaged line.
  std::vector<std::string> keptLines;
  // A level outside 0..1 is read as the nearest end; the line is listed here.
  std::vector<LineIssue> adjusted;
};
// Levels that are missing or unreadable take the given defaults; every level ends up in 0..1.
// A world line is read from the right (id, seed and birthday are the last three fields), so a
// name that holds a ',' from an older file still reads whole.
GameData ParseGameData(std::string_view text, std::vector<LineIssue>& issues, float defaultSound = DEFAULT_SOUND_LEVEL,
                       float defaultMusic = DEFAULT_MUSIC_LEVEL);
std::string FormatGameData(const GameData& data);
// A level as it is kept: non-finite gives the fallback, the rest is clamped to 0..1.
float SanitizeLevel(float value, float fallback);

// A world name as the player may give it: without ',' and line breaks (they would split the
// record) and without other control characters.
std::string CleanWorldName(std::string_view name);

}  // namespace SaveFormats
