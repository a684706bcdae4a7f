// The player's settings in the game scene: read from their file when the scene starts, shown
// as rows on the panel's settings page, applied at once when one changes and written back at
// the end of that frame.
#pragma once

#include <functional>
#include <vector>

#include "persistence/player_settings.h"
#include "platform/core/component.h"
#include "ui/inventory_view.h"

class PlayerSettingsKeeper : public Component {
 public:
  static constexpr const char* OBJECT_NAME = "Player Settings";

  PlayerSettings settings;
  // Puts values into the game (sensitivities, view, window, view distance and fog).
  std::function<void(const PlayerSettingsValues&)> apply;

  // Changes the values, applies them and marks the file for writing.
  void Change(const std::function<void(PlayerSettingsValues&)>& edit);
  // Writes now if anything changed since the last write.
  void Flush();
  bool Dirty() const { return _dirty; }

  // The settings page's rows, bound to this keeper (which must outlive the page: both belong
  // to the game scene).
  std::vector<SettingRow> Rows();

 protected:
  void OnLateUpdate() override { Flush(); }
  void OnQuit() override { Flush(); }
  void OnDestroy() override { Flush(); }

 private:
  bool _dirty = false;
};
