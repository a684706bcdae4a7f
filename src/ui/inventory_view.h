// Builds the inventory panel of the game scene and hands its parts to the hotbar: a dark
// backdrop over the world (it keeps every touch and click off the world while the panel is
// open), and above it a rounded panel with a coloured title banner, page arrows, a close
// button and three pages: help, the grid of all fifteen items (in item order, Blank last) and
// settings (world name and date, sound and music sliders, save and exit, delete world with a
// confirmation dialog).
//
// The panel reflows with the screen: a wide screen gets a five-column grid and the two help
// columns side by side, an upright phone three columns and the help texts one above the other.
// It always ends above the hotbar, which stays visible and tappable (its fifth slot closes the
// panel again).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

class Engine;
class HotbarController;
class SceneObject;
class UiImage;
class UiWidget;

// The panel worked without a pointer (arrow keys, later a gamepad's D-pad): one current
// selection per page and one in the confirmation dialog. Move steps it through the page's
// controls in their rows, moves a slider sideways, and turns the page at the row's ends;
// Activate clicks the selected button or inventory slot. A ring marks the selection while keys
// are in use and goes at the next touch or click. On the panel's root object.
class PanelCursor : public Component {
 public:
  struct Entry {
    Ref<UiWidget> widget;  // a UiButton or a UiSlider
    int row = 0, column = 0;
  };
  static constexpr int DIALOG = 3;  // index of the dialog's entries after the three pages

  Ref<HotbarController> hotbar;
  std::array<std::vector<Entry>, 4> entries;  // help, inventory, settings, dialog
  Ref<SceneObject> ring;                      // four bars around the selection

  // dx: -1 left, +1 right; dy: -1 up, +1 down.
  void Move(int dx, int dy);
  void Activate();
  // The selection of a page (0 to 2) or of the dialog (DIALOG).
  int Selection(int page) const { return _selection[static_cast<size_t>(page)]; }
  // Where the selection of the current page is now: the open dialog's, else the page's.
  int CurrentPage() const;

 protected:
  void OnStart() override;
  void OnEnable() override;  // each opening starts without the ring
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void PlaceRing();

  std::array<int, 4> _selection{0, 0, 0, 0};
  bool _ringShown = false;
  size_t _listener = 0;
};

// One of the player's settings on the settings page, below the two level sliders: a slider
// over [minValue, maxValue] or, for a toggle, an On/Off button. `get` reads the value now (0 or
// 1 for a toggle) whenever the page shows it, `set` takes the player's change at once, and
// `format` writes the value beside a slider.
struct SettingRow {
  std::string name;
  bool toggle = false;
  float minValue = 0, maxValue = 1;
  std::function<float()> get;
  std::function<void(float)> set;
  std::function<std::string(float)> format;
  // Handed the row's slider or switch once it exists (the browser build needs the switch).
  std::function<void(UiWidget&)> made = nullptr;
};

struct InventoryPanelActions {
  std::function<void(int)> choose;   // an inventory slot was tapped
  std::function<void()> close;       // the close button
  std::vector<SettingRow> settings;  // in order; a slider takes half a line, a switch a quarter
};

// Returns the panel's root object (the parent of the inventory's slots).
SceneObject* BuildInventoryPanel(Engine& engine, HotbarController& hotbar, InventoryPanelActions actions);

// The help page's texts, one per kind of control.
const char* HelpTouchText();
const char* HelpDesktopText();
