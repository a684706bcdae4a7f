#include "scenes/game_scenes.h"

#include "platform/audio.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "scenes/chunk_materials.h"
#include "entities/block_entity_template.h"
#include "entities/entity_manager.h"
#include "persistence/save_manager.h"
#include "streaming/chunk_manager.h"
#include "ui/fly_camera.h"

namespace GameScenes {
namespace {

void BuildGameScene(Engine& engine, const Settings& settings) {
  // Until the player controller exists, a fly camera stands where the player would and
  // centres the load range (tests move it); it also hears the world.
  SceneObject* player = engine.CreateObject("Player");
  player->SetTag("Player");
  player->SetPosition(settings.spawn);
  player->SetEulerAngles(Vec3(20, 35, 0));
  player->AddComponent<Camera>();
  player->AddComponent<AudioListener>();
  player->AddComponent<FlyCamera>();
  ApplyWorldLook(engine);

  // Set-up order matters: the save manager opens the world file (filling the table of saved
  // blocks) before the chunk manager generates the start range.
  SceneObject* saveObject = engine.CreateObject("Save Manager");
  saveObject->AddComponent<SaveManager>()->worldId = settings.worldId;

  SceneObject* managerObject = engine.CreateObject(ChunkManager::OBJECT_NAME);
  auto* manager = managerObject->AddComponent<ChunkManager>();
  const ChunkMaterials materials = CreateChunkMaterials();
  manager->seed = settings.seed;
  manager->player = player->GetRef();
  manager->chunkOpaqueMaterial = materials.opaque;
  manager->chunkWaterMaterial = materials.water;
  manager->chunkFoliageMaterial = materials.foliage;
  manager->editJournal = &SaveManager::Journal();

  // Falling blocks: made from their template, drawn with the chunks' opaque material.
  SceneObject* entityObject = engine.CreateObject("Entity Manager");
  auto* entities = entityObject->AddComponent<EntityManager>();
  entities->chunkManager = manager;
  entities->blockEntityTemplate = MakeBlockEntityTemplate();
  entities->blockMaterial = materials.opaque;
  manager->entityManager = entities;
}

}  // namespace

void Register(Engine& engine, const Settings& settings) {
  // The title screen grows with the world list; the game scene with the player and the UI.
  engine.RegisterScene(TITLE_SCENE, [](Engine&) {});
  engine.RegisterScene(GAME_SCENE, [settings](Engine& e) { BuildGameScene(e, settings); });
}
}  // namespace GameScenes
