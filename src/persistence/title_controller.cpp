#include "persistence/title_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/ui/ui_widget.h"

namespace {

// Moves `object` among its siblings so that it stands right after `anchor`.
void PlaceAfter(SceneObject* object, SceneObject* anchor) {
  if (!object || !anchor || object == anchor || object->Parent() != anchor->Parent()) return;
  const int own = object->SiblingIndex();
  const int target = anchor->SiblingIndex();
  // Taking the object out first shifts everything after it down by one.
  object->SetSiblingIndex(own < target ? target : target + 1);
}

}  // namespace

// ---------------------------------------------------------------- life

void TitleController::OnCreate() {
  Log::Info("awake");
  if (TitleController* existing = Instance(GetEngine()); existing && existing != this) {
    // A later title scene: the first controller takes over this scene's objects.
    GetEngine().Destroy(&Object());
    return;
  }
  _surviving = true;
  Log::Info("awake once");
  GetEngine().AddSceneLoadedListener(this, [this](const std::string& name) { OnSceneLoaded(name); });
}

void TitleController::OnDestroy() { _surviving = false; }

TitleController* TitleController::Instance(const Engine& engine) {
  // Objects are kept in creation order, so the surviving controller comes before any later one.
  TitleController* first = engine.FindComponent<TitleController>();
  return first && first->_surviving ? first : nullptr;
}

void TitleController::OnSceneLoaded(const std::string& sceneName) {
  if (sceneName != TITLE_SCENE) return;
  Log::Info("scene loaded");
  Init();
}

void TitleController::Init() {
  Log::Info("init");
  GetEngine().DontDestroyOnLoad(&Object());
  gameFilepath = DataFiles::PathFor(GAME_DATA_FILE).string();
  GetComps();
  if (SceneObject* loading = loadingScreen.Get()) loading->SetActive(false);
  GetGameData();
}

void TitleController::GetComps() {
  Engine& engine = GetEngine();
  const auto find = [&engine](const char* name) {
    SceneObject* o = engine.Find(name);
    return o ? o->GetRef() : Ref<SceneObject>();
  };
  spacerListItem = find(SPACER_NAME);
  newWorldButton = find(NEW_WORLD_BUTTON_NAME);
  worldListItem = find(WORLD_LIST_ITEM_NAME);
  if (SceneObject* templ = worldListItem.Get()) templ->SetActive(false);
  worldSelect = find(WORLD_SELECT_NAME);
  loadingScreen = find(LOADING_SCREEN_NAME);
  titleAudio = Ref<AudioSource>();
  if (SceneObject* audio = engine.Find(TITLE_AUDIO_NAME))
    if (AudioSource* source = audio->GetComponent<AudioSource>()) titleAudio = source->GetRefAs<AudioSource>();
}

// ---------------------------------------------------------------- the file

// The levels belong to the sound output: every effect plays at the sound level and the music
// (the title's "Title Audio" and the game's) at the music level, changed live.
void TitleController::ApplyLevels() {
  GetEngine().Audio().SetSoundLevel(soundLevel);
  GetEngine().Audio().SetMusicLevel(musicLevel);
}

void TitleController::GetGameData() {
  Log::Info("get game data");
  for (World& w : worlds)
    if (WorldListItem* row = w.world.Get()) GetEngine().Destroy(&row->Object());
  worlds.clear();
  _keptLines.clear();
  _gameDataUnreadable = false;
  if (gameFilepath.empty()) gameFilepath = DataFiles::PathFor(GAME_DATA_FILE).string();

  if (!DataFiles::Exists(GAME_DATA_FILE)) {
    // The first start: the levels keep their scene values until the first save.
    ApplyLevels();
    return;
  }
  std::string text;
  if (!DataFiles::ReadAll(GAME_DATA_FILE, text, MAX_GAME_DATA_BYTES)) {
    _gameDataUnreadable = true;
    Log::Warning("Could not read " + gameFilepath + "; the world list stays empty and the file is left as it is.");
    ApplyLevels();
    return;
  }

  std::vector<SaveFormats::LineIssue> issues;
  SaveFormats::GameData data = SaveFormats::ParseGameData(text, issues, soundLevel, musicLevel);
  for (const auto& issue : issues)
    Log::Warning("Skipping line " + std::to_string(issue.line) + " of " + gameFilepath + " (" + issue.reason + ").");
  soundLevel = data.soundLevel;
  musicLevel = data.musicLevel;
  ApplyLevels();
  for (const SaveFormats::WorldRecord& w : data.worlds)
    if (w.id != worldToDeleteId) AddWorld(w.name, w.id, w.seed, w.birthday);
  _keptLines = std::move(data.keptLines);

  if (!worldToDeleteId.empty()) CarryOutPendingDeletion();
}

void TitleController::CarryOutPendingDeletion() {
  const std::string id = worldToDeleteId;
  // The files go only once the list no longer names the world: a failed write keeps both and
  // tries again at the next title screen.
  if (!SaveGameData()) {
    Log::Warning("The world " + id + " stays on the deletion list until the game data file can be written.");
    return;
  }
  worldToDeleteId.clear();
  if (!IsGuid(id)) {
    Log::Warning("Not deleting files for world id \"" + id + "\": not a GUID.");
    return;
  }
  DataFiles::Delete("/world-" + id + ".dat");
  DataFiles::Delete("/player-" + id + ".dat");
}

bool TitleController::SaveGameData() {
  if (_gameDataUnreadable) {
    Log::Warning("Not writing " + gameFilepath + ": it could not be read, and writing would lose what it holds.");
    return false;
  }
  SaveFormats::GameData data;
  data.hasLevels = true;
  data.soundLevel = soundLevel;
  data.musicLevel = musicLevel;
  data.worlds.reserve(worlds.size());
  for (const World& w : worlds) data.worlds.push_back({w.name, w.id, w.seed, w.birthday});
  data.keptLines = _keptLines;
  if (!DataFiles::WriteAll(GAME_DATA_FILE, SaveFormats::FormatGameData(data))) {
    Log::Warning("The world list was not saved; " + DataFiles::PathFor(GAME_DATA_FILE).string() + " keeps its old content.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the list

std::string TitleController::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return buf;
}

void TitleController::CreateNewWorld() {
  const std::string id = NewGuid();
  const int32_t seed = random.RangeInt(INT32_MIN, INT32_MAX);
  AddWorld("", id, seed, Today());
  SaveGameData();
}

void TitleController::AddWorld(std::string_view name, std::string_view id, int32_t seed, std::string_view birthday) {
  World w;
  w.id = std::string(id);
  w.name = std::string(name);
  w.seed = seed;
  w.birthday = std::string(birthday);
  SceneObject* templateObject = worldListItem.Get();
  const WorldListItem* templ = templateObject ? templateObject->GetComponent<WorldListItem>() : nullptr;
  if (templ) {
    if (WorldListItem* row = templ->Copy(templateObject->Parent(), w.id)) {
      row->title = GetRefAs<TitleController>();
      if (UiTextInput* input = row->input.Get()) input->SetText(w.name);
      if (UiText* date = row->birthdayText.Get()) date->text = "Created " + w.birthday;
      w.world = row->GetRefAs<WorldListItem>();
      // Newest first: right after the new-world button.
      PlaceAfter(&row->Object(), newWorldButton.Get());
      // The spacer follows the first row; later rows go in before it, so it stays last.
      if (worlds.empty()) PlaceAfter(spacerListItem.Get(), &row->Object());
    }
  }
  worlds.push_back(std::move(w));
}

void TitleController::UpdateName(std::string_view id, std::string_view name) {
  const std::string clean = SaveFormats::CleanWorldName(name);
  for (World& w : worlds) {
    if (w.id != id) continue;
    w.name = clean;
    // The field shows what is kept, without the characters taken out.
    if (WorldListItem* row = w.world.Get())
      if (UiTextInput* input = row->input.Get(); input && input->Text() != clean) input->SetText(clean);
  }
  SaveGameData();
}

void TitleController::RemoveWorld(std::string_view id) {
  for (size_t i = worlds.size(); i-- > 0;) {
    if (worlds[i].id != id) continue;
    if (WorldListItem* row = worlds[i].world.Get()) {
      row->Object().SetActive(false);  // gone from the screen and from input at once
      GetEngine().Destroy(&row->Object());
    }
    worlds.erase(worlds.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  SaveGameData();
}

void TitleController::PlayWorld(std::string_view id) {
  if (SceneObject* select = worldSelect.Get()) select->SetActive(false);
  if (SceneObject* loading = loadingScreen.Get()) loading->SetActive(true);
  selectedWorldId = std::string(id);
  if (loadScene) {
    loadScene(GAME_SCENE);
  } else {
    GetEngine().LoadScene(GAME_SCENE);
  }
}

const World* TitleController::GetSelectedWorld() const {
  for (const World& w : worlds)
    if (w.id == selectedWorldId) return &w;
  return nullptr;
}

void TitleController::SetSoundLevel(float level) {
  soundLevel = SaveFormats::SanitizeLevel(level, soundLevel);
  ApplyLevels();
}

void TitleController::SetMusicLevel(float level) {
  musicLevel = SaveFormats::SanitizeLevel(level, musicLevel);
  ApplyLevels();
}
