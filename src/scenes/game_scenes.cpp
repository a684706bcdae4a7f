#include "scenes/game_scenes.h"

#include "platform/engine.h"

namespace GameScenes {
void Register(Engine& engine) {
  // Both scenes grow as the title screen, the world and the player arrive.
  engine.RegisterScene(TITLE_SCENE, [](Engine&) {});
  engine.RegisterScene(GAME_SCENE, [](Engine&) {});
}
}  // namespace GameScenes
