// Layout that follows the screen's shape. Widgets are placed in reference pixels that scale with
// the shorter side of the screen, so a phone held upright gets a tall, narrow canvas (720 wide)
// and a desktop window a wide one (720 high). Builders whose boxes must move between the two
// (the hotbar rises above the touch controls when upright, the inventory panel reflows its
// grid) register a function here; it runs whenever the screen size changes and once at once.
//
// One per engine, on its own always-active object of the scene ("Screen Layout").
#pragma once

#include <functional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/types.h"

class Engine;

struct ScreenShape {
  Vec2 pixels{1280, 720};     // the screen in pixels
  Vec2 reference{1280, 720};  // the same in reference pixels of the canvas
  bool portrait = false;      // taller than wide
};

class ScreenLayout : public Component {
 public:
  static constexpr const char* OBJECT_NAME = "Screen Layout";

  // The scene's layout component, made on a new object when there is none.
  static ScreenLayout& For(Engine& engine);

  // Runs `apply` now and again after every change of the screen's size.
  void Add(std::function<void(const ScreenShape&)> apply);
  // The screen as the UI system sees it now.
  ScreenShape Shape() const;
  // Runs every function again (the next frame would anyway).
  void Apply();

 protected:
  void OnUpdate() override;

 private:
  std::vector<std::function<void(const ScreenShape&)>> _apply;
  Vec2 _applied{0};
};
