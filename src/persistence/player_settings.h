// The player's own settings, kept in DataFiles::SettingsFile() (~/.config/blockgame/settings.txt):
// look sensitivity for the mouse, for a pad and for touch, inverted look, the field of view, full
// screen and the view distance in chunks.
//
// The file is `key=value` lines. Lines it does not know (other keys, comments, blank lines)
// are written back as they stood (unless they are not text at all), so a newer or older build can share the file; a
// value that does not parse or lies outside its range falls back to the default with a warning. Writing replaces the
// whole file atomically (a crash leaves the old file or the new one).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PlayerSettingsValues {
  static constexpr float MOUSE_SENSITIVITY_MIN = 10, MOUSE_SENSITIVITY_MAX = 400;
  static constexpr float GAMEPAD_SENSITIVITY_MIN = 30, GAMEPAD_SENSITIVITY_MAX = 360;  // degrees per second
  static constexpr float TOUCH_SENSITIVITY_MIN = 25, TOUCH_SENSITIVITY_MAX = 400;      // per cent of the default
  static constexpr float FIELD_OF_VIEW_MIN = 50, FIELD_OF_VIEW_MAX = 110;              // vertical degrees
  static constexpr int VIEW_DISTANCE_MIN = 2, VIEW_DISTANCE_MAX = 16;                  // chunks

  float mouseSensitivity = 100;
  float gamepadSensitivity = 150;
  float touchSensitivity = 100;
  bool invertLook = false;
  float fieldOfView = 60;
  bool fullscreen = false;
  int viewDistance = 4;

  bool operator==(const PlayerSettingsValues&) const = default;
};

class PlayerSettings {
 public:
  // The file's name in the data folder, where it lives when one is set (--data-dir, tests).
  static constexpr const char* FILE_NAME = "/settings.txt";

  explicit PlayerSettings(PlayerSettingsValues defaults = {}) : values(defaults), _defaults(defaults) {}

  // The file's settings over the defaults; a missing file gives the defaults and no warning.
  // `warn` false: a look ahead that logs nothing (the full-screen choice before the window
  // opens), so the game scene's read is the one that warns.
  static PlayerSettings Load(const PlayerSettingsValues& defaults = {}, bool warn = true);
  // The same from lines already read; each bad value logs one warning, and lines that are not
  // text (control characters, broken UTF-8) are dropped with one warning for all of them.
  static PlayerSettings Parse(const std::vector<std::string>& lines, const PlayerSettingsValues& defaults = {},
                              bool warn = true);
  // Every known key with its value, in the order of the file, unknown lines kept; keys the
  // file lacked come last.
  std::string Serialize() const;
  // Writes the file; false (with a warning from the data files) when it could not.
  bool Save() const;

  const PlayerSettingsValues& Defaults() const { return _defaults; }

  PlayerSettingsValues values;

 private:
  // The file's lines in order: a known key keeps its place (its value comes from `values` on
  // writing); anything else is kept word for word.
  struct Line {
    std::string key;   // empty: kept verbatim
    std::string text;  // the whole line, for verbatim ones
  };
  std::vector<Line> _lines;
  PlayerSettingsValues _defaults;
};
