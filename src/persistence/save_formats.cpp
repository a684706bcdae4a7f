/*
 * Converts the player file and the game data file between text and structs, on top of a shared
 * layer that reads and writes numbers. Writing goes through AppendFloat, which tries AppendGeneral
 * at rising precision and uses ParseFloat to check that the text gives the same float back.
 * Reading goes through ForEachLine and SplitFields; the line's number decides how it is read, and
 * a rejected line adds a reason to `issues` while the read goes on. A value brought into range is
 * reported in the result's own `adjusted` list instead, which lets the caller tell a skipped line
 * from a corrected one.
 */
#include "persistence/save_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/io/data_files.h"

namespace SaveFormats {
namespace {

// The general form at `precision` significant digits: fixed notation while the decimal
// exponent lies in -5 < e < precision, else the exponent form with 'E', a sign and at least two
// exponent digits. Trailing zeros and a bare decimal mark are dropped. Finite, non-zero values.
void AppendGeneral(std::string& out, float value, int precision) {
  char buf[48];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  const std::string_view sci(buf, static_cast<size_t>(result.ptr - buf));  // "-d.dddde+XX"
  size_t i = 0;
  const bool negative = sci[0] == '-';
  if (negative) ++i;
  const size_t ePos = sci.find('e');
  std::string digits;
  for (size_t k = i; k < ePos; ++k)
    if (sci[k] != '.') digits.push_back(sci[k]);
  int exponent = 0;
  // from_chars does not take a leading '+', so it is stepped over; a '-' stays and is read as part
  // of the exponent.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (negative) out.push_back('-');
  // At seven digits 10.5 arrives as 1.050000e+01: digits "105", exponent 1, so two digits go
  // before the mark and "5" after it. 100 has digits "1" and exponent 2 and gets two zeros;
  // 0.00025 has exponent -4 and gets three zeros after "0.". 10000000 has exponent 7, not below
  // the precision, and becomes "1E+07".
  if (exponent > -5 && exponent < precision) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out.append(digits);
        out.append(whole - digits.size(), '0');
      } else {
        out.append(digits, 0, whole);
        out.push_back('.');
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out.append(digits);
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('E');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out.push_back('0');
  AppendInt(out, magnitude);
}

// Gives one more field than there are commas, so an empty line yields one empty field. The views
// point into `line`, which must outlive them; ParseGameData also uses their addresses to find
// where a name ends.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

void AppendWithoutLineBreaks(std::string& out, std::string_view text) {
  for (char c : text)
    if (c != '\n' && c != '\r') out.push_back(c);
}

// Past this many, further bad lines are counted but not listed one by one.
constexpr size_t MAX_ISSUES = 100;

void AddIssue(std::vector<LineIssue>& issues, size_t line, std::string reason) {
  // A list filled only through here stops at 101 entries: the closing one carries the number of
  // the first line left out, and later calls add nothing.
  if (issues.size() < MAX_ISSUES) {
    issues.push_back({line, std::move(reason)});
  } else if (issues.size() == MAX_ISSUES) {
    issues.push_back({line, "and every later unreadable line"});
  }
}

}  // namespace

// ---------------------------------------------------------------- numbers

void AppendInt(std::string& out, int32_t value) {
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void AppendFloat(std::string& out, float value) {
  if (value == 0 || !std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  // Seven digits where they read back exactly; nine always do for a float.
  for (int precision = 7; precision < 9; ++precision) {
    // 16777216 shows why the read-back is needed: seven digits give "1.677722E+07", which reads as
    // 16777220, while eight give "16777216" and match. The candidate is built apart so that a
    // failed try leaves nothing in `out`.
    std::string candidate;
    AppendGeneral(candidate, value, precision);
    float back = 0;
    if (ParseFloat(candidate, back) && back == value) {
      out.append(candidate);
      return;
    }
  }
  AppendGeneral(out, value, 9);
}

std::string FormatFloat(float value) {
  std::string s;
  AppendFloat(s, value);
  return s;
}

bool ParseFloat(std::string_view field, float& value) {
  if (field.empty()) return false;
  // from_chars takes "inf", "nan" and hexadecimal-free general forms; refuse what we never
  // write and what could not be a coordinate or a level.
  for (char c : field)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  float v = 0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, v, std::chars_format::general);
  // The character filter alone lets "1-2" and "1e" through; both stop the parse early and fail on
  // ptr. "1e99" does not fit a float and fails on ec.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ParseInt32(std::string_view field, int32_t& value) {
  if (field.empty()) return false;
  int32_t v = 0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, v);
  if (ec != std::errc() || ptr != end) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------- player file

PlayerFile ParsePlayerFile(std::string_view text, std::vector<LineIssue>& issues) {
  PlayerFile out;
  ForEachLine(text, [&](size_t number, std::string_view line) {
    if (number > 2) return;  // later lines carry nothing we know
    const std::vector<std::string_view> fields = SplitFields(line);
    if (number == 1) {
      if (fields.size() < 3) {
        AddIssue(issues, number, line.empty() ? "empty line" : "too few fields for a position");
        return;
      }
      Vec3 p{0};
      for (int k = 0; k < 3; ++k) {
        if (!ParseFloat(fields[static_cast<size_t>(k)], p[k])) {
          AddIssue(issues, number, "a coordinate is not a finite number");
          return;
        }
        // Tested on the value as read: beyond this bound the whole position is refused, while one
        // within it but past the world's edge is moved inside by ClampToWorld and listed as
        // adjusted.
        if (std::fabs(p[k]) > MAX_COORDINATE) {
          AddIssue(issues, number, "the position lies outside the world");
          return;
        }
      }
      out.hasPosition = true;
      out.position = ClampToWorld(p);
      if (out.position != p) {
        std::string reason = "the position ";
        for (int k = 0; k < 3; ++k) {
          if (k) reason.push_back(',');
          AppendFloat(reason, p[k]);
        }
        reason += " lies past the world's edge at " + std::to_string(WORLD_LIMIT) + "; ";
        for (int k = 0; k < 3; ++k) {
          if (k) reason.push_back(',');
          AppendFloat(reason, out.position[k]);
        }
        reason += " is used";
        AddIssue(out.adjusted, number, std::move(reason));
      }
      return;
    }
    if (fields.size() < HOTBAR_ENTRIES) {
      AddIssue(issues, number, line.empty() ? "empty line" : "too few fields for the hotbar");
      return;
    }
    // Filled apart from `out`, so one bad entry leaves all four defaults in place. Only the
    // integer form is checked here; SaveManager::GetPlayer replaces entries that are negative or
    // not below the inventory's slot count.
    HotbarEntries entries{};
    for (int k = 0; k < HOTBAR_ENTRIES; ++k) {
      if (!ParseInt32(fields[static_cast<size_t>(k)], entries[static_cast<size_t>(k)])) {
        AddIssue(issues, number, "a hotbar entry is not a 32-bit integer");
        return;
      }
    }
    out.hasHotbar = true;
    out.hotbar = entries;
  });
  return out;
}

std::string FormatPlayerFile(Vec3 position, const HotbarEntries& hotbar) {
  // A caller must take the empty string as a refusal and not write it; SavePlayer does so, and the
  // old file stays.
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return {};
  std::string s;
  s.reserve(64);
  for (int k = 0; k < 3; ++k) {
    if (k) s.push_back(',');
    AppendFloat(s, position[k]);
  }
  s.push_back('\n');
  for (int k = 0; k < HOTBAR_ENTRIES; ++k) {
    if (k) s.push_back(',');
    AppendInt(s, hotbar[static_cast<size_t>(k)]);
  }
  s.push_back('\n');
  return s;
}

// ---------------------------------------------------------------- game data file

float SanitizeLevel(float value, float fallback) {
  // NaN compares false with both ends, so the clamp cannot be relied on to remove it. The fallback
  // passes through the clamp as well: a fallback of 3 gives 1.
  if (!std::isfinite(value)) value = std::isfinite(fallback) ? fallback : 1.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

GameData ParseGameData(std::string_view text, std::vector<LineIssue>& issues, float defaultSound, float defaultMusic) {
  GameData out;
  // Set before any line is read, so an empty text still yields levels in range.
  out.soundLevel = SanitizeLevel(defaultSound, DEFAULT_SOUND_LEVEL);
  out.musicLevel = SanitizeLevel(defaultMusic, DEFAULT_MUSIC_LEVEL);
  ForEachLine(text, [&](size_t number, std::string_view line) {
    if (line.empty()) {
      AddIssue(issues, number, "empty line");
      return;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    if (number == 1) {
      if (fields.size() == 2) {
        // Each level on its own: a damaged one takes its default, the other is kept.
        float sound = 0, music = 0;
        const bool soundRead = ParseFloat(fields[0], sound), musicRead = ParseFloat(fields[1], music);
        out.hasLevels = soundRead || musicRead;
        // `read` is finite here, so only the clamp can alter it: 1.5 becomes 1 and is listed in
        // `adjusted`, while 0.25 stays and is not listed.
        const auto take = [&](const char* which, float read, float& level) {
          level = SanitizeLevel(read, level);
          if (level != read)
            AddIssue(out.adjusted, number,
                     std::string("the ") + which + " level " + FormatFloat(read) + " lies outside 0..1; " +
                         FormatFloat(level) + " is used");
        };
        if (soundRead) take("sound", sound, out.soundLevel);
        if (musicRead) take("music", music, out.musicLevel);
        if (!soundRead || !musicRead)
          AddIssue(issues, number,
                   std::string(soundRead ? "the music" : "the sound") +
                       (soundRead || musicRead ? " level is" : " and music levels are") +
                       " not a number; the default is used");
        return;
      }
      AddIssue(issues, number, "not the two levels; the default levels are used");
      // A file that lost its levels line may start with a world: keep that line below.
      if (fields.size() < 4) return;
    }
    const char* why = nullptr;
    WorldRecord world;
    if (fields.size() < 4) {
      why = "too few fields for a world";
    } else {
      // Counted from the right: in "My,World,ID,7,DAY", with ID standing for a GUID, n is 5,
      // fields[2] is the id, and the name is all the text before the comma ahead of it,
      // "My,World".
      const size_t n = fields.size();
      world.id = std::string(fields[n - 3]);
      world.birthday = std::string(fields[n - 1]);
      // A name may hold ',' when an older version let it through: it is everything before id.
      world.name = std::string(line.substr(0, static_cast<size_t>(fields[n - 3].data() - line.data()) - 1));
      if (!IsGuid(world.id)) {
        why = "the world id is not a GUID";
      } else if (!ParseInt32(fields[n - 2], world.seed)) {
        why = "the seed is not a 32-bit integer";
      }
    }
    // FormatGameData writes keptLines after the worlds, so a damaged line that stood between two
    // worlds moves below them on the next save.
    if (why) {
      AddIssue(issues, number, std::string(why) + "; the line is kept as it is");
      out.keptLines.emplace_back(line);
      return;
    }
    out.worlds.push_back(std::move(world));
  });
  return out;
}

std::string FormatGameData(const GameData& data) {
  std::string s;
  AppendFloat(s, SanitizeLevel(data.soundLevel, DEFAULT_SOUND_LEVEL));
  s.push_back(',');
  AppendFloat(s, SanitizeLevel(data.musicLevel, DEFAULT_MUSIC_LEVEL));
  s.push_back('\n');
  for (const WorldRecord& w : data.worlds) {
    // A line break would split the record; a comma in a name reads back (see ParseGameData).
    AppendWithoutLineBreaks(s, w.name);
    s.push_back(',');
    AppendWithoutLineBreaks(s, w.id);
    s.push_back(',');
    AppendInt(s, w.seed);
    s.push_back(',');
    AppendWithoutLineBreaks(s, w.birthday);
    s.push_back('\n');
  }
  for (const std::string& line : data.keptLines) {
    s.append(line);
    s.push_back('\n');
  }
  return s;
}

std::string CleanWorldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned copy matters: where char is signed, UTF-8 bytes from 0x80 up would be negative,
    // count as below 0x20 and be dropped. A name made only of refused characters comes back empty.
    if (c == ',' || u < 0x20 || u == 0x7F) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace SaveFormats
