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

#include <functional>

class Engine;
class HotbarController;
class SceneObject;

struct InventoryPanelActions {
  std::function<void(int)> choose;  // an inventory slot was tapped
  std::function<void()> close;      // the close button
};

// Returns the panel's root object (the parent of the inventory's slots).
SceneObject* BuildInventoryPanel(Engine& engine, HotbarController& hotbar, InventoryPanelActions actions);

// The help page's texts, one per kind of control.
const char* HelpTouchText();
const char* HelpDesktopText();
