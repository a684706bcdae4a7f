// Scene changes for the menus. MenuController loads a named scene at once, or shows its loading
// screen and loads the scene half a second later (one delayed transition per scene's life: a
// second call during the delay only changes the target). LogoController makes its object pulse
// in size between minScale and maxScale, one full cycle per animationInterval seconds,
// starting at the middle size and growing.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/ref.h"

class SceneObject;

class MenuController : public Component {
 public:
  static constexpr float TRANSITION_DURATION = 0.5f;  // seconds

  Ref<SceneObject> loadingScreen;
  std::string sceneToLoad;
  bool isTransitioning = false;
  float transitionTimer = 0;

  void TransitionToScene(std::string_view sceneName);
  void BeginTransitionToScene(std::string_view sceneName);

 protected:
  void OnUpdate() override;

 private:
  bool _loadIssued = false;  // the delayed load goes out once, even if it fails
};

class LogoController : public Component {
 public:
  float maxScale = 1.2f;
  float minScale = 1;
  float animationInterval = 1;  // seconds per full pulse; 0 or less holds the middle size

  // The scale at `seconds` after the logo appeared.
  float ScaleAt(float seconds) const;

 protected:
  void OnUpdate() override;

 private:
  float _timer = 0;
};
