/*
 * Turns settings lines into a PlayerSettings object and back into text. Parse starts from the
 * defaults, splits each line at its first '=', and lets Assign put a range-checked value into
 * `values`; in _lines it records the place of each known key and of the foreign lines it keeps.
 * Serialize walks _lines in that order and asks ValueOf for the current values, so a change made
 * to `values` between reading and saving reaches the file without moving its lines. Load and Save
 * tie these two to DataFiles.
 */
#include "persistence/player_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/io/data_files.h"

namespace {

// Serialize appends the keys that _lines lacks in this order. A new setting needs an entry here
// and a branch in both ValueOf and Assign: without the entry its line is treated as unknown text,
// and without the Assign branch its values all count as bad.
constexpr const char* KEYS[] = {"mouse_sensitivity", "gamepad_sensitivity", "invert_look",      "field_of_view",
                                "fullscreen",        "view_distance",       "touch_sensitivity"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool ParseFloat(std::string_view text, float min, float max, float& out) {
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check refuses a number with anything after it, so "90deg" fails. isfinite is needed
  // because NaN compares false with both bounds and would slip past them. The bounds themselves
  // are allowed, and `out` is untouched on failure.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < min || v > max) return false;
  out = v;
  return true;
}

bool ParseInt(std::string_view text, int min, int max, int& out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A fraction such as "4.5" stops the parse at the '.', so it is refused rather than cut to 4.
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  out = v;
  return true;
}

bool ParseBool(std::string_view text, bool& out) {
  if (text == "true" || text == "1" || text == "on" || text == "yes") {
    out = true;
    return true;
  }
  if (text == "false" || text == "0" || text == "off" || text == "no") {
    out = false;
    return true;
  }
  return false;
}

// Floats with '.' whatever the locale, as short as they read back exactly.
std::string FormatFloat(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string ValueOf(const PlayerSettingsValues& v, std::string_view key) {
  if (key == "mouse_sensitivity") return FormatFloat(v.mouseSensitivity);
  if (key == "gamepad_sensitivity") return FormatFloat(v.gamepadSensitivity);
  if (key == "touch_sensitivity") return FormatFloat(v.touchSensitivity);
  if (key == "invert_look") return v.invertLook ? "true" : "false";
  if (key == "field_of_view") return FormatFloat(v.fieldOfView);
  if (key == "fullscreen") return v.fullscreen ? "true" : "false";
  if (key == "view_distance") return std::to_string(v.viewDistance);
  return "";
}

// Reads one known key's value into `v`; false when the value is bad.
bool Assign(PlayerSettingsValues& v, std::string_view key, std::string_view text) {
  using V = PlayerSettingsValues;
  if (key == "mouse_sensitivity")
    return ParseFloat(text, V::MOUSE_SENSITIVITY_MIN, V::MOUSE_SENSITIVITY_MAX, v.mouseSensitivity);
  if (key == "gamepad_sensitivity")
    return ParseFloat(text, V::GAMEPAD_SENSITIVITY_MIN, V::GAMEPAD_SENSITIVITY_MAX, v.gamepadSensitivity);
  if (key == "touch_sensitivity")
    return ParseFloat(text, V::TOUCH_SENSITIVITY_MIN, V::TOUCH_SENSITIVITY_MAX, v.touchSensitivity);
  if (key == "invert_look") return ParseBool(text, v.invertLook);
  if (key == "field_of_view") return ParseFloat(text, V::FIELD_OF_VIEW_MIN, V::FIELD_OF_VIEW_MAX, v.fieldOfView);
  if (key == "fullscreen") return ParseBool(text, v.fullscreen);
  if (key == "view_distance") return ParseInt(text, V::VIEW_DISTANCE_MIN, V::VIEW_DISTANCE_MAX, v.viewDistance);
  return false;
}

// Text a person or another build could have written: valid UTF-8 without control characters
// (tabs aside). Anything else in the file is damage, not a setting of some other version.
bool IsText(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    // The lead byte gives the sequence length. Stray continuation bytes (0x80 to 0xBF), and 0xC0
    // and 0xC1, which could only begin overlong forms of ASCII, give 0.
    const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the line is refused here, before the loop below could read
    // past it.
    if (n == 0 || i + n > line.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool Known(std::string_view key) {
  for (const char* k : KEYS)
    if (key == k) return true;
  return false;
}

}  // namespace

PlayerSettings PlayerSettings::Parse(const std::vector<std::string>& lines, const PlayerSettingsValues& defaults,
                                     bool warn) {
  PlayerSettings s(defaults);
  size_t dropped = 0;
  for (const std::string& raw : lines) {
    const std::string_view line = Trim(raw);
    const size_t eq = line.find('=');
    // A line without '=' gets the empty key, which matches nothing in KEYS, so it takes the
    // unknown path. "# fullscreen=true" does too, since its key is "# fullscreen".
    const std::string_view key = eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
    if (!Known(key)) {
      if (IsText(raw))
        s._lines.push_back({"", raw});
      else
        ++dropped;
      continue;
    }
    // A repeated key keeps its first place but takes its last value: view_distance=6 and later
    // view_distance=9 leave one line with 9.
    bool seen = false;
    for (const Line& l : s._lines) seen = seen || l.key == key;
    if (!seen) s._lines.push_back({std::string(key), ""});
    // A known key implies that '=' was found, so eq + 1 is a valid start; an empty value is
    // refused by Assign.
    const std::string_view value = Trim(line.substr(eq + 1));
    if (!Assign(s.values, key, value)) {
      // The default again, also over an earlier good line of the same key.
      const PlayerSettingsValues fallback = defaults;
      Assign(s.values, key, ValueOf(fallback, key));
      if (warn)
        Log::Warning("Settings: bad value '" + std::string(value) + "' for " + std::string(key) + ", using " +
                     ValueOf(fallback, key) + ".");
    }
  }
  if (dropped > 0 && warn)
    Log::Warning("Settings: dropped " + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
                 " that is not text (a damaged file?).");
  return s;
}

PlayerSettings PlayerSettings::Load(const PlayerSettingsValues& defaults, bool warn) {
  return Parse(DataFiles::ReadSettingsLines(), defaults, warn);
}

std::string PlayerSettings::Serialize() const {
  std::string out;
  bool written[std::size(KEYS)] = {};
  for (const Line& l : _lines) {
    if (l.key.empty()) {
      out += l.text;
    } else {
      out += l.key + "=" + ValueOf(values, l.key);
      // Marks the key so that the loop below does not append it a second time.
      for (size_t k = 0; k < std::size(KEYS); ++k) written[k] = written[k] || l.key == KEYS[k];
    }
    out += '\n';
  }
  for (size_t k = 0; k < std::size(KEYS); ++k)
    if (!written[k]) out += std::string(KEYS[k]) + "=" + ValueOf(values, KEYS[k]) + "\n";
  return out;
}

bool PlayerSettings::Save() const { return DataFiles::WriteSettings(Serialize()); }
