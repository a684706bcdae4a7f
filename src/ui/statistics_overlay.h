// The statistics overlay of the game scene: the frame-rate label along the top-left edge and,
// below it, a small column of the Monitor's figures (placed, broken, travelled, exploded,
// chunks in memory, memory in use, diamonds), each a caption and a value on a dark strip.
//
// It stays in the top-left corner, clear of the hotbar and the touch controls at every screen
// size, and draws below every other canvas. Every piece of it is (or rides on) a text widget of
// the overlay's canvas, so the player's H key (ToggleUI) hides and shows all of it; the
// frame-rate label is drawn by an FPSDisplay on such an object and stops with it.
#pragma once

class Engine;
class FPSDisplay;
class MonitorController;
class SceneObject;

class UiButton;

struct StatisticsOverlayLayout {
  int sortOrder = 1;  // above the touch controls, below the hotbar and the panel
  float margin = 8;   // reference pixels from the screen's left edge
  float rowWidth = 200;
  float rowHeight = 24;
  float rowGap = 3;
  float fontSize = 17;
};

struct StatisticsOverlay {
  SceneObject* canvas = nullptr;         // what the player's ToggleUI walks
  MonitorController* monitor = nullptr;  // on "Monitor"
  FPSDisplay* fps = nullptr;
  // Over the frame-rate label and the figures: a tap (or click) there is touch's H. Covers the
  // figures only while they show.
  UiButton* tapArea = nullptr;
};

StatisticsOverlay BuildStatisticsOverlay(Engine& engine, const StatisticsOverlayLayout& layout = {});
