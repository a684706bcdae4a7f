#include "scenes/game_scenes.h"

#include <memory>
#include <string>
#include <vector>

#include "entities/block_entity_template.h"
#include "entities/entity_manager.h"
#include "persistence/player_settings.h"
#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/io/data_files.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "platform/render/wire_cube.h"
#include "platform/ui/ui_widget.h"
#include "player/player_controller.h"
#include "player/sound_mix.h"
#include "scenes/chunk_materials.h"
#include "scenes/effect_templates.h"
#include "scenes/item_templates.h"
#include "scenes/player_settings_keeper.h"
#include "scenes/scene_music.h"
#include "scenes/title_scene.h"
#include "streaming/chunk_manager.h"
#include "ui/desktop_controls.h"
#include "ui/hotbar_controller.h"
#include "ui/hotbar_view.h"
#include "ui/inventory_view.h"
#include "ui/item_art.h"
#include "ui/joystick.h"
#include "ui/monitor_controller.h"
#include "ui/music_player.h"
#include "ui/screen_layout.h"
#include "ui/screenshot_notice.h"
#include "ui/statistics_overlay.h"
#include "ui/touch_controls.h"
#include "ui/ui_click_sound.h"
#include "world/block_type.h"
#include "world/world_chunk.h"

#ifdef __EMSCRIPTEN__
#include "platform/web/web_page.h"
#endif

namespace GameScenes {
namespace {

constexpr float PLAYER_HEIGHT = 1.8f;
constexpr float EYE_HEIGHT = 1.6f;                   // above the capsule's bottom
constexpr float FOG_START_FRACTION = 36.0f / 64.0f;  // of the fog's end distance

// The capsule's centre standing on the highest solid block of the spawn column. The terrain is
// asked from the sky down with the world's random sequence saved and restored, so choosing the
// spawn changes no ore or plant of the world.
Vec3 GroundSpawn(const Settings& settings, WorldState& world) {
  const Int3 column = RoundToCell(settings.spawn);
  const Random::State saved = world.random.GetState();
  int top = 0;
  for (int y = 120; y > 0 && top == 0; --y) {
    const BlockType* t = WorldChunk::GetBlockType(world, column.x, y, column.z, settings.seed);
    if (t && !t->isTransparent) top = y;
  }
  world.random.SetState(saved);
  return Vec3(settings.spawn.x, static_cast<float>(top) + 0.5f + PLAYER_HEIGHT * 0.5f + 0.05f, settings.spawn.z);
}

// The world the game scene opens: the one chosen on the title screen, or the scene's own
// (--world and --seed) when the game started straight in a world.
Settings ChosenWorld(Engine& engine, Settings settings) {
  SceneObject* o = engine.Find(TitleController::OBJECT_NAME);
  const TitleController* title = o ? o->GetComponent<TitleController>() : nullptr;
  if (!title || title->selectedWorldId.empty()) return settings;
  settings.worldId = title->selectedWorldId;
  if (const World* world = title->GetSelectedWorld()) settings.seed = world->seed;
  return settings;
}

void BuildGameScene(Engine& engine, const Settings& sceneSettings) {
  const Settings settings = ChosenWorld(engine, sceneSettings);
  // Everything of the world being opened, handed to each part that keeps or reads it.
  const auto world = std::make_shared<WorldState>();
  world->random = settings.randomSeed ? Random(*settings.randomSeed) : Random::FromEntropy();
  // The save manager comes after the hotbar (see below); what is set up before it reaches it here.
  const auto saves = std::make_shared<Ref<SaveManager>>();
  const auto savePlayer = [saves] {
    if (SaveManager* s = saves->Get()) s->SavePlayer();
  };
#ifdef __EMSCRIPTEN__
  // After a reset of the graphics the page reloads into this world, from what was saved here.
  WebPage::SetResumeQuery(std::string("scene=") + GAME_SCENE + "&world=" + settings.worldId +
                          "&seed=" + std::to_string(settings.seed));
  WebPage::SetSaveNow([saves] {
    if (SaveManager* s = saves->Get()) {
      s->SaveBlocks();
      s->SavePlayer();
    }
  });
#endif
  // The controls: their taps reach the player in the frame they happen, as the frame order
  // (platform/core/frame_runner.h) runs them before the player whatever order they are made in.
  const TouchControls touch = BuildTouchControls(engine);
  BuildDesktopControls(engine, touch.canvas, touch.joystick);
  BuildUiClickSound(engine, SoundMix::UI_CLICK_VOLUME);

  // The player: a capsule about 1.8 high that fits through openings one block wide and two
  // high. Its own layer keeps it out of every aim at the world.
  SceneObject* player = engine.CreateObject(PlayerController::OBJECT_NAME);
  player->SetTag("Player");
  player->SetLayer(Layers::PLAYER);
  player->SetPosition(settings.spawnOnGround ? GroundSpawn(settings, *world) : settings.spawn);
  auto* capsule = player->AddComponent<CharacterController>();
  capsule->height = PLAYER_HEIGHT;
  capsule->radius = 0.3f;
  const float capsuleBottom = -PLAYER_HEIGHT * 0.5f;
  // The feet stand in the centre of the cell the player stands in.
  const float feetY = capsuleBottom + 0.5f;

  SceneObject* feet = engine.CreateObject("feet", player);
  feet->SetLocalPosition(Vec3(0, feetY, 0));
  // Body turns with the view's yaw and carries the step-up ray origins.
  SceneObject* body = engine.CreateObject(Joystick::BODY_NAME, player);
  body->SetLayer(Layers::PLAYER);
  const char* points[] = {PlayerController::KNEES_NAME, PlayerController::CHEST_NAME, PlayerController::HEAD_NAME};
  for (int i = 0; i < 3; ++i) {
    SceneObject* point = engine.CreateObject(points[i], body);
    point->SetLocalPosition(Vec3(0, feetY + static_cast<float>(i), 0));
  }
  SceneObject* cameraObject = engine.CreateObject(Joystick::CAMERA_NAME, player);
  cameraObject->SetLocalPosition(Vec3(0, capsuleBottom + EYE_HEIGHT, 0));
  cameraObject->AddComponent<Camera>();
  cameraObject->AddComponent<AudioListener>();

  auto* controller = player->AddComponent<PlayerController>();
  controller->joystick = touch.joystick->GetRefAs<Joystick>();
  controller->world = world;
  controller->characterController = capsule->GetRefAs<CharacterController>();
  // Strong enough that the automatic step-up (0.85 of it) clears a whole block against the
  // gravity of 30: 8.5^2 / 60 is about 1.2 blocks.
  controller->jumpPower = 10;
  controller->body = body->GetRef();
  controller->feet = feet->GetRef();
  controller->camera = cameraObject->GetRef();
  auto* stepSource = player->AddComponent<AudioSource>();
  controller->stepAudioSource = stepSource->GetRefAs<AudioSource>();
  controller->fallLandSmallClip = AudioClip::Load("land_small");
  controller->fallLandLargeClip = AudioClip::Load("land_large");
  controller->fallingClip = AudioClip::Load("fall_wind");
  controller->jumpClip = AudioClip::Load("jump");
  // A deep blue-green: under water the near world takes it and the short fog fades into it.
  controller->waterTintColor = Rgba{0.2f, 0.44f, 0.52f, 1};
  controller->refusedClip = AudioClip::Load("place_refused");
  controller->splashEffect.build = [](Engine& e) {
    SceneObject* splash = e.CreateObject("Splash");
    auto* source = splash->AddComponent<AudioSource>();
    source->clip = AudioClip::Load("splash");
    source->playOnAwake = true;
    return splash;
  };
  // The outline on the block under the finger; hidden until the finger first aims at one.
  SceneObject* highlight = engine.CreateObject("Highlight Block");
  highlight->SetLayer(Layers::IGNORE_RAYCAST);
  highlight->AddComponent<WireCube>();
  highlight->SetLocalScale(Vec3(PlayerController::HIGHLIGHT_SCALE));
  highlight->SetActive(false);
  controller->highlightBlock = highlight->GetRef();
  controller->breakEffect = [](const BlockType* type) { return EffectTemplates::BreakBurst(type); };
  controller->teleportEffect = EffectTemplates::Teleport();
  controller->growthEffect = EffectTemplates::Growth();
  controller->tntTemplate = ItemTemplates::TNT();
  controller->enderPearlTemplate = ItemTemplates::EnderPearl();
  controller->teleportClip = AudioClip::Load("teleport");
  controller->hitClip = AudioClip::Load("pearl_hit");
  controller->savePlayer = savePlayer;
  const StatisticsOverlay overlay = BuildStatisticsOverlay(engine);
  controller->monitorController = overlay.monitor->GetRefAs<MonitorController>();
  controller->canvas = overlay.canvas->GetRef();
  overlay.tapArea->onClick.AddListener([&engine, playerRef = controller->GetRefAs<PlayerController>()] {
    if (PlayerController* p = playerRef.Get()) p->ToggleUI();
    ScreenLayout::For(engine).Apply();  // the tap area follows what shows
  });
  // To begin with, the hotbar holds three building basics and TNT;
  // the inventory panel offers everything else.
  const ItemArt& art = ItemArt::Shared();
  const Ref<PlayerController> playerRef = controller->GetRefAs<PlayerController>();
  HotbarController* hotbar = BuildHotbar(engine,
                                         {art.Item(SlotItemType::Dirt), art.Item(SlotItemType::Stone),
                                          art.Item(SlotItemType::Plank), art.Item(SlotItemType::TNT)},
                                         [playerRef](int index) {
                                           if (PlayerController* p = playerRef.Get()) p->HandleHotbarSelection(index);
                                         });
  controller->hotbarController = hotbar->GetRefAs<HotbarController>();
  // The player's settings: the scene's values are the defaults of those the file lacks.
  PlayerSettingsValues defaults;
  defaults.mouseSensitivity = controller->mouseSensitivity;
  defaults.gamepadSensitivity = controller->gamepadSensitivity;
  defaults.invertLook = controller->invertLook;
  if (const Camera* c = cameraObject->GetComponent<Camera>()) defaults.fieldOfView = c->fieldOfView;
  defaults.viewDistance = ChunkManager::DEFAULT_VIEW_DISTANCE;
  auto* keeper = engine.CreateObject(PlayerSettingsKeeper::OBJECT_NAME)->AddComponent<PlayerSettingsKeeper>();
  keeper->settings = PlayerSettings::Load(defaults);
  BuildInventoryPanel(engine, *hotbar,
                      {[playerRef](int index) {
                         if (PlayerController* p = playerRef.Get()) p->HandleInventorySelection(index);
                       },
                       [playerRef] {
                         // As a tap on the inventory slot, so the item slot stays selected.
                         if (PlayerController* p = playerRef.Get())
                           p->HandleHotbarSelection(HotbarController::INVENTORY_SLOT);
                       },
                       keeper->Rows()});
  hotbar->gameAudios.push_back(stepSource->GetRefAs<AudioSource>());
  // An inventory choice is kept in the player file at once.
  hotbar->recordHotbarItem = [world](int slot, int inventoryIndex) {
    if (slot >= 0 && slot < static_cast<int>(world->hotbarItems.size()))
      world->hotbarItems[static_cast<size_t>(slot)] = inventoryIndex;
  };
  hotbar->savePlayer = savePlayer;
  ApplyWorldLook(engine);

  // The save manager opens the world file (filling the table of saved blocks) before the chunk
  // manager generates the start range: the frame order starts it first.
  engine.CreateObject("Screenshot Notice")->AddComponent<ScreenshotNotice>();

  SceneObject* saveObject = engine.CreateObject("Save Manager");
  auto* saveManager = saveObject->AddComponent<SaveManager>();
  saveManager->worldId = settings.worldId;
  saveManager->world = world;
  saveManager->placePlayerOnSurface = [ref = controller->GetRefAs<PlayerController>()] {
    if (PlayerController* c = ref.Get()) c->PlacePlayerOnSurface(false);
  };
  *saves = saveManager->GetRefAs<SaveManager>();
  hotbar->saveManager = *saves;

  SceneObject* managerObject = engine.CreateObject(ChunkManager::OBJECT_NAME);
  auto* manager = managerObject->AddComponent<ChunkManager>();
  const ChunkMaterials materials = CreateChunkMaterials();
  manager->seed = settings.seed;
  manager->occlusionCulling = settings.occlusionCulling;
  manager->selectedWorldSeed = [&engine]() -> std::optional<int32_t> {
    SceneObject* o = engine.Find(TitleController::OBJECT_NAME);
    const TitleController* title = o ? o->GetComponent<TitleController>() : nullptr;
    const World* chosen = title ? title->GetSelectedWorld() : nullptr;
    if (!chosen) return std::nullopt;
    return chosen->seed;
  };
  manager->player = player->GetRef();
  manager->chunkOpaqueMaterial = materials.opaque;
  manager->chunkWaterMaterial = materials.water;
  manager->chunkFoliageMaterial = materials.foliage;
  manager->editJournal = &saveManager->Journal();
  manager->world = world;
  controller->chunkManager = manager->GetRefAs<ChunkManager>();
  overlay.monitor->chunkCountSource = [ref = manager->GetRefAs<ChunkManager>()]() -> size_t {
    const ChunkManager* m = ref.Get();
    return m ? m->LoadedChunkCount() : 0;
  };
  controller->materialsToColor = {materials.opaque, materials.water, materials.foliage};

  // Falling blocks: made from their template, drawn with the chunks' opaque material.
  SceneObject* entityObject = engine.CreateObject("Entity Manager");
  auto* entities = entityObject->AddComponent<EntityManager>();
  entities->chunkManager = manager;
  entities->blockEntityTemplate = MakeBlockEntityTemplate();
  entities->blockMaterial = materials.opaque;
  manager->entityManager = entities;

  // The settings in force from the first frame; the page changes them live.
  Camera* camera = cameraObject->GetComponent<Camera>();
  const Ref<Camera> cameraRef = camera ? camera->GetRefAs<Camera>() : Ref<Camera>();
  const Ref<ChunkManager> managerRef = manager->GetRefAs<ChunkManager>();
  const Ref<Joystick> joystickRef = touch.joystick ? touch.joystick->GetRefAs<Joystick>() : Ref<Joystick>();
  keeper->apply = [&engine, playerRef, cameraRef, managerRef, joystickRef,
                   first = std::make_shared<bool>(true)](const PlayerSettingsValues& v) {
    if (Joystick* j = joystickRef.Get()) j->lookSpeed = v.touchSensitivity / 100.0f;
    if (PlayerController* p = playerRef.Get()) {
      p->mouseSensitivity = v.mouseSensitivity;
      p->gamepadSensitivity = v.gamepadSensitivity;
      p->invertLook = v.invertLook;
    }
    if (Camera* c = cameraRef.Get()) c->fieldOfView = v.fieldOfView;
    // A window already full screen from the command line stays so at start; the page's
    // toggle decides from then on.
    engine.Input().SetFullscreenWanted(v.fullscreen || (*first && engine.Input().FullscreenWanted()));
    *first = false;
    if (ChunkManager* m = managerRef.Get()) {
      m->SetViewDistance(v.viewDistance);
      // The fog closes in where the loaded range ends, at the same proportions as the default.
      RenderSettings& rs = engine.Render();
      rs.fogEndDistance = static_cast<float>(v.viewDistance * m->chunkSize.x);
      rs.fogStartDistance = rs.fogEndDistance * FOG_START_FRACTION;
    }
  };
  PlayerSettingsValues start = keeper->settings.values;
  if (settings.viewDistance) start.viewDistance = *settings.viewDistance;
  keeper->apply(start);

  if (MusicPlayer* music = SceneMusic::AttachGameMusic(engine)) {
    music->random = std::shared_ptr<Random>(world, &world->random);
    if (AudioSource* source = music->Object().GetComponent<AudioSource>())
      hotbar->gameMusic = source->GetRefAs<AudioSource>();
  }
}

}  // namespace

bool SavedFullscreen() { return PlayerSettings::Load({}, /*warn=*/false).values.fullscreen; }

std::vector<std::string> MissingBlockTypes() { return BlockType::MissingRequiredTypes(); }

SeedLookup ListedSeed(std::string_view worldId, std::string* why) {
  std::string text, reason;
  const DataFiles::ReadStatus read =
      DataFiles::ReadText(TitleController::GAME_DATA_FILE, TitleController::MAX_GAME_DATA_BYTES, text, &reason);
  if (read == DataFiles::ReadStatus::Missing) return {};
  if (read != DataFiles::ReadStatus::Ok) {
    if (why) *why = DataFiles::PathFor(TitleController::GAME_DATA_FILE).string() + " cannot be read (" + reason + ")";
    return {SeedLookup::Unreadable, 0};
  }
  std::vector<SaveFormats::LineIssue> issues;
  for (const SaveFormats::WorldRecord& w : SaveFormats::ParseGameData(text, issues).worlds)
    if (w.id == worldId) return {SeedLookup::Found, w.seed};
  return {};
}

void Register(Engine& engine, const Settings& settings) {
  engine.RegisterScene(TITLE_SCENE, [](Engine& e) {
#ifdef __EMSCRIPTEN__
    WebPage::SetResumeQuery("");
    WebPage::SetSaveNow(nullptr);
#endif
    TitleScene::Build(e);
  });
  engine.RegisterScene(GAME_SCENE, [settings](Engine& e) { BuildGameScene(e, settings); });
}
}  // namespace GameScenes
