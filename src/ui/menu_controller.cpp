/*
 * Scene loads take one of two routes: straight to the engine, or recorded as a pending name that
 * OnUpdate loads once enough frame time has added up. The logo turns its own accumulated time into
 * a uniform x and y scale.
 */
#include "ui/menu_controller.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

void MenuController::TransitionToScene(std::string_view sceneName) { GetEngine().LoadScene(sceneName); }

void MenuController::BeginTransitionToScene(std::string_view sceneName) {
  if (SceneObject* screen = loadingScreen.Get()) screen->SetActive(true);
  isTransitioning = true;
  sceneToLoad = std::string(sceneName);
}

void MenuController::OnUpdate() {
  if (!isTransitioning || _loadIssued) return;
  transitionTimer += GetEngine().Time().deltaTime;
  if (transitionTimer >= TRANSITION_DURATION) {
    // Set before the load, so later updates return early instead of issuing it again.
    _loadIssued = true;
    GetEngine().LoadScene(sceneToLoad);
  }
}

float LogoController::ScaleAt(float seconds) const {
  constexpr float PI = 3.1415927f;
  // With the defaults, a quarter second gives a = 1 and scale 1.2.
  const float a = animationInterval > 0 ? std::sin(seconds * 2 * PI / animationInterval) : 0.0f;
  return minScale + (maxScale - minScale) * (a + 1) / 2;
}

void LogoController::OnUpdate() {
  _timer += GetEngine().Time().deltaTime;
  const float s = ScaleAt(_timer);
  Object().SetLocalScale(Vec3(s, s, 1));
}
