/*
 * Holds the rules for changing, saving and showing the player's settings. The rows made here carry
 * closures that read a value from the keeper or send a new one through Change, which stores it,
 * applies it and marks it unsaved. Flush later writes the marked values to the file, so several
 * changes within a frame cost one write.
 */
#include "scenes/player_settings_keeper.h"

#include <cmath>
#include <string>

#include "platform/core/ref.h"
#include "platform/ui/ui_widget.h"

#ifdef __EMSCRIPTEN__
#include "platform/web/web_page.h"
#endif

// The edit works on a copy, which is then compared with the current values. An edit that changes
// nothing, such as a slider set to the value it already has, is neither applied nor saved.
void PlayerSettingsKeeper::Change(const std::function<void(PlayerSettingsValues&)>& edit) {
  PlayerSettingsValues v = settings.values;
  edit(v);
  if (v == settings.values) return;
  // Stored before apply runs, so code called from apply that reads the settings sees the new
  // values.
  settings.values = v;
  if (apply) apply(v);
  _dirty = true;
}

// Called from the late update, on quit and on destruction; the flag makes the repeated calls free
// when nothing is waiting.
void PlayerSettingsKeeper::Flush() {
  if (!_dirty) return;
  _dirty = false;
  settings.Save();
}

std::vector<SettingRow> PlayerSettingsKeeper::Rows() {
  using V = PlayerSettingsValues;
  // The closures hold a Ref instead of a plain pointer: once the keeper is gone, reads give 0 and
  // writes do nothing.
  const Ref<PlayerSettingsKeeper> self = GetRefAs<PlayerSettingsKeeper>();
  const auto read = [self](float V::*field) {
    return [self, field]() -> float {
      const PlayerSettingsKeeper* k = self.Get();
      return k ? k->settings.values.*field : 0.0f;
    };
  };
  const auto write = [self](float V::*field) {
    return [self, field](float value) {
      if (PlayerSettingsKeeper* k = self.Get()) k->Change([&](V& v) { v.*field = value; });
    };
  };
  // Makes the getter and setter of a switch, which travels as a float: true reads as 1, and a
  // written value counts as true above 0.5, so exactly 0.5 is false.
  const auto flag = [self](bool V::*field) {
    return std::pair{[self, field]() -> float {
                       const PlayerSettingsKeeper* k = self.Get();
                       return k && k->settings.values.*field ? 1.0f : 0.0f;
                     },
                     [self, field](float value) {
                       if (PlayerSettingsKeeper* k = self.Get()) k->Change([&](V& v) { v.*field = value > 0.5f; });
                     }};
  };
  // Rounds for display alone, the stored value keeps its fraction: 72.6 with the unit "%" shows
  // "73%". The unit pointer is kept in the closure, so pass a string literal.
  const auto whole = [](const char* unit) {
    return [unit](float v) { return std::to_string(static_cast<int>(std::lround(v))) + unit; };
  };
  const auto [invertGet, invertSet] = flag(&V::invertLook);

  std::vector<SettingRow> rows;
  rows.push_back({"Mouse look", false, V::MOUSE_SENSITIVITY_MIN, V::MOUSE_SENSITIVITY_MAX, read(&V::mouseSensitivity),
                  write(&V::mouseSensitivity), whole("")});
  rows.push_back({"Pad look", false, V::GAMEPAD_SENSITIVITY_MIN, V::GAMEPAD_SENSITIVITY_MAX,
                  read(&V::gamepadSensitivity), write(&V::gamepadSensitivity), whole("\xc2\xb0/s")});
  rows.push_back({"Field of view", false, V::FIELD_OF_VIEW_MIN, V::FIELD_OF_VIEW_MAX, read(&V::fieldOfView),
                  write(&V::fieldOfView), whole("\xc2\xb0")});
  // Whole chunks: a move of the slider goes to the next whole number in its direction, so
  // small steps (a D-pad press is a twentieth of the range) never round back.
  rows.push_back(
      {"View distance", false, static_cast<float>(V::VIEW_DISTANCE_MIN), static_cast<float>(V::VIEW_DISTANCE_MAX),
       [self]() -> float {
         const PlayerSettingsKeeper* k = self.Get();
         return k ? static_cast<float>(k->settings.values.viewDistance) : 0.0f;
       },
       [self](float value) {
         PlayerSettingsKeeper* k = self.Get();
         if (!k) return;
         const float now = static_cast<float>(k->settings.values.viewDistance);
         // From 8, a slider value of 8.2 becomes 9 and 7.8 becomes 7, while 8.0 stays 8 and Change
         // then ignores it.
         const int chunks = static_cast<int>(value > now ? std::ceil(value) : std::floor(value));
         k->Change([&](V& v) { v.viewDistance = std::clamp(chunks, V::VIEW_DISTANCE_MIN, V::VIEW_DISTANCE_MAX); });
       },
       whole(" chunks")});
  rows.push_back({"Invert look", true, 0, 1, invertGet, invertSet, nullptr});
#ifdef __EMSCRIPTEN__
  // A page enters full screen only inside the tap's own event handler: the page switches it
  // there (see platform/web/web_page.h) and the page, not this file, remembers the choice.
  // The row shows the page's state.
  SettingRow full{"Full screen", true, 0, 1, nullptr, [](float) {}, nullptr};
  full.get = [] { return WebPage::IsFullscreen() ? 1.0f : 0.0f; };
  full.made = [](UiWidget& toggle) { WebPage::SetFullscreenToggle(toggle.GetRefAs<UiWidget>()); };
  rows.push_back(std::move(full));
#else
  // Here the switch goes through Change like the other rows, so the choice is applied and saved
  // with them.
  const auto [fullGet, fullSet] = flag(&V::fullscreen);
  rows.push_back({"Full screen", true, 0, 1, fullGet, fullSet, nullptr});
#endif
  // Beside the two switches, on the third line.
  rows.push_back({"Touch look", false, V::TOUCH_SENSITIVITY_MIN, V::TOUCH_SENSITIVITY_MAX, read(&V::touchSensitivity),
                  write(&V::touchSensitivity), whole("%")});
  return rows;
}
