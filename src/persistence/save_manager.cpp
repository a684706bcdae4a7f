#include "persistence/save_manager.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "persistence/hotbar_save_target.h"
#include "persistence/title_controller.h"
#include "persistence/world_file.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/ui/ui_system.h"

namespace {

// Code characters 'a'..'u' in order. Stored files depend on this table: never reorder it, only
// append ("Leaves" came last, which is why it is out of alphabetical place).
constexpr std::array<std::string_view, 21> BLOCK_CODE_NAMES = {
    "Air",    "Bedrock",   "Cobblestone", "Daisy",        "Diamond Ore", "Dirt",          "Grass",
    "Gravel", "Iron Ore",  "Log",         "Orange Tulip", "Pink Tulip",  "Plank",         "Red Tulip",
    "Sand",   "Sandstone", "Stone",       "Tall Grass",   "Water",       "Yellow Flower", "Leaves"};
constexpr char FIRST_CODE = 'a';
constexpr char LAST_CODE = static_cast<char>('a' + BLOCK_CODE_NAMES.size() - 1);

// A player file is two short lines; anything this large is not one.
constexpr uintmax_t MAX_PLAYER_FILE_BYTES = 64u << 10;

void LogIssues(const std::vector<SaveFormats::LineIssue>& issues, const std::string& path) {
  for (const auto& issue : issues)
    Log::Warning("Skipping line " + std::to_string(issue.line) + " of " + path + " (" + issue.reason + ").");
}

// Lines read with a value brought into range: said once, at the reading, with the value.
void LogAdjusted(const std::vector<SaveFormats::LineIssue>& adjusted, const std::string& path) {
  for (const auto& a : adjusted) Log::Warning("Line " + std::to_string(a.line) + " of " + path + ": " + a.reason + ".");
}

// A corrupted file could hold millions of bad lines; past this many, one summary line says how
// many more were skipped.
constexpr size_t MAX_LINE_WARNINGS = 100;
// World files beyond this size are refused (and left alone) rather than read: a world with a
// million changed blocks needs about 20 MB.
constexpr uint64_t MAX_WORLD_FILE_BYTES = uint64_t{512} << 20;
// Damaged lines set aside are written out in pieces of about this size.
constexpr size_t REJECTED_FLUSH_BYTES = size_t{1} << 20;
// How long the line about set-aside lines stays on the screen.
constexpr double NOTICE_SECONDS = 10;

void AppendInt(std::string& out, int32_t v) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 16 characters hold any int32
  out.append(buf, end);
}

void AppendSaveString(std::string& out, Int3 pos, std::string_view name) {
  AppendInt(out, pos.x);
  out.push_back(',');
  AppendInt(out, pos.y);
  out.push_back(',');
  AppendInt(out, pos.z);
  out.push_back(',');
  out.push_back(SaveManager::GetBlockIndex(name));
  out.push_back('\n');
}

}  // namespace

bool SaveManager::OpenWorld(std::string_view id) {
  Log::Info(std::to_string(world->blocksToSave.size()));
  Log::Info(std::to_string(world->modifiedBlocks.Size()));
  // Both still hold the earlier world's data when a manager opens a second one.
  world->blocksToSave.clear();
  world->modifiedBlocks.Clear();
  ResetWorldState();
  Log::Info("start, world id: " + std::string(id));
  // The id becomes part of a file name: anything but a GUID could name another file.
  if (!IsGuid(id)) {
    Log::Warning("Refusing world id \"" + std::string(id) + "\": not a GUID. No world is open; edits are not saved.");
    return false;
  }
  world->worldFileName = "/world-" + std::string(id) + ".dat";
  world->playerFileName = "/player-" + std::string(id) + ".dat";
  std::string why;
  if (!DataFiles::CheckWritable(&why)) {
    Log::Warning("The data folder " + DataFiles::Folder().string() + " cannot be written (" + why +
                 "): edits in this world are not saved.");
    _folderUnwritable = true;
    UpdateSaveProblem();
  }
  world->hotbarItems.fill(SaveFormats::DEFAULT_HOTBAR_ENTRY);
  GetPlayer();
  Condense();
  return true;
}

void SaveManager::CloseWorld() {
  world->blocksToSave.clear();
  world->modifiedBlocks.Clear();
  ResetWorldState();
  world->hotbarItems.fill(SaveFormats::DEFAULT_HOTBAR_ENTRY);
  _player = Ref<SceneObject>();
  _hotbar = Ref<Component>();
  _title = Ref<TitleController>();
}

void SaveManager::ResetWorldState() {
  world->worldFileName.clear();
  world->playerFileName.clear();
  world->worldFileNeedsLineBreak = false;
  world->worldFileRefused = false;
  world->droppedEdits = 0;
  _folderUnwritable = _blocksSaveFailed = _playerSaveFailed = _playerFileRefused = false;
  world->saveProblem.clear();
  _notice.clear();
}

void SaveManager::UpdateSaveProblem() {
  // Each file fails on its own: one that works again clears only its own part.
  if (world->worldFileRefused) {
    world->saveProblem = "Edits are not saved: the world file cannot be read.";
  } else if (_playerFileRefused) {
    world->saveProblem = "Your place and the hotbar are not saved: the player file cannot be read.";
  } else if (_blocksSaveFailed && _playerSaveFailed) {
    world->saveProblem = "Edits, your place and the hotbar are not saved yet: the world's files cannot be written.";
  } else if (_blocksSaveFailed) {
    world->saveProblem = "Edits are not saved yet: the world file cannot be written.";
  } else if (_playerSaveFailed) {
    world->saveProblem = "Your place and the hotbar are not saved yet: the player file cannot be written.";
  } else if (_folderUnwritable) {
    world->saveProblem = "Your place and the hotbar are not saved: the data folder cannot be written.";
  } else {
    world->saveProblem.clear();
  }
}

std::string SaveManager::WorldFilepath() const {
  return IsWorldOpen() ? DataFiles::PathFor(world->worldFileName).string() : std::string();
}

std::string SaveManager::PlayerFilepath() const {
  return IsWorldOpen() ? DataFiles::PathFor(world->playerFileName).string() : std::string();
}

void SaveManager::BindPlayer(SceneObject* player, HotbarSaveTarget* hotbar) {
  _player = player ? player->GetRef() : Ref<SceneObject>();
  Component* hotbarComponent = dynamic_cast<Component*>(hotbar);
  _hotbar = hotbarComponent ? hotbarComponent->GetRef() : Ref<Component>();
}

void SaveManager::GetPlayer() {
  HotbarSaveTarget* hotbar = dynamic_cast<HotbarSaveTarget*>(_hotbar.Get());
  // What the hotbar shows stands in for every entry the file does not give.
  const auto adoptHotbar = [this, hotbar] {
    if (hotbar) world->hotbarItems = hotbar->HotbarEntriesNow();
  };
  if (!IsWorldOpen() || !DataFiles::Exists(world->playerFileName)) {
    adoptHotbar();
    return;
  }
  const std::string path = PlayerFilepath();
  std::string text, why;
  if (const DataFiles::ReadStatus read = DataFiles::ReadText(world->playerFileName, MAX_PLAYER_FILE_BYTES, text, &why);
      read != DataFiles::ReadStatus::Ok) {
    Log::Warning("Could not read " + path + " (" + why + "); the player starts at the scene's place.");
    adoptHotbar();
    if (read == DataFiles::ReadStatus::NotRegular) return;  // replacing it writes nothing through it
    // The next save would replace a file that may still hold a good position: move it aside,
    // or save nothing over it.
    const std::string aside = world->playerFileName.substr(0, world->playerFileName.size() - 4) + ".rejected";
    if (DataFiles::SetAside(world->playerFileName, aside)) {
      Log::Warning(path + " was set aside as " + DataFiles::PathFor(aside).string() + ".");
    } else {
      Log::Warning(path + " could not be set aside; the player is not saved over it.");
      _playerFileRefused = true;
      UpdateSaveProblem();
    }
    return;
  }
  std::vector<SaveFormats::LineIssue> issues;
  const SaveFormats::PlayerFile file = SaveFormats::ParsePlayerFile(text, issues);
  LogIssues(issues, path);
  LogAdjusted(file.adjusted, path);
  if (file.hasPosition)
    if (SceneObject* player = _player.Get()) player->SetPosition(file.position);
  if (!file.hasHotbar) {
    adoptHotbar();
    return;
  }
  world->hotbarItems = file.hotbar;
  if (!hotbar) return;
  // A hotbar without an inventory has nothing to restore from; it keeps the scene's items.
  if (hotbar->InventorySlotCount() > 0)
    hotbar->RestoreHotbar(std::vector<int>(world->hotbarItems.begin(), world->hotbarItems.end()));
  // An entry that names no inventory slot left its slot as it was: keep that item instead.
  const SaveFormats::HotbarEntries now = hotbar->HotbarEntriesNow();
  const int count = hotbar->InventorySlotCount();
  for (size_t i = 0; i < world->hotbarItems.size(); ++i)
    if (world->hotbarItems[i] < 0 || world->hotbarItems[i] >= count) world->hotbarItems[i] = now[i];
}

bool SaveManager::SavePlayer() {
  SceneObject* player = _player.Get();
  if (!player || !IsWorldOpen()) return false;
  const std::string text = SaveFormats::FormatPlayerFile(player->Position(), world->hotbarItems);
  if (text.empty()) {
    Log::Warning("Not saving the player: its position is not a number. " + PlayerFilepath() +
                 " keeps its old content.");
    return false;
  }
  if (_playerFileRefused) return false;  // said at opening, and on screen
  if (!DataFiles::WriteAll(world->playerFileName, text)) {
    Log::Warning("The player was not saved; " + PlayerFilepath() + " keeps its old content.");
    _playerSaveFailed = true;
    UpdateSaveProblem();
    return false;
  }
  // Replacing a file takes a writable folder.
  _playerSaveFailed = _folderUnwritable = false;
  UpdateSaveProblem();
  return true;
}

TitleController* SaveManager::Title() const { return _title.Get(); }

float SaveManager::SoundLevel() const {
  if (TitleController* t = _title.Get()) return t->soundLevel;
  return _soundLevel;
}

float SaveManager::MusicLevel() const {
  if (TitleController* t = _title.Get()) return t->musicLevel;
  return _musicLevel;
}

void SaveManager::SetSoundLevel(float level) {
  if (TitleController* t = _title.Get()) {
    t->SetSoundLevel(level);
  } else {
    _soundLevel = SaveFormats::SanitizeLevel(level, _soundLevel);
  }
  GetEngine().Audio().SetSoundLevel(SoundLevel());
}

void SaveManager::SetMusicLevel(float level) {
  if (TitleController* t = _title.Get()) {
    t->SetMusicLevel(level);
  } else {
    _musicLevel = SaveFormats::SanitizeLevel(level, _musicLevel);
  }
  GetEngine().Audio().SetMusicLevel(MusicLevel());
}

void SaveManager::AddBlock(Int3 pos, std::string_view name) { world->blocksToSave.push_back({pos, std::string(name)}); }

void SaveManager::SaveBlocks() {
  if (!IsWorldOpen()) {
    world->blocksToSave.clear();  // nowhere to keep them
    return;
  }
  if (world->worldFileRefused) {
    // Appending to a file that every opening refuses would only bury the edits deeper.
    world->droppedEdits += world->blocksToSave.size();
    world->blocksToSave.clear();
    return;
  }
  std::string text;
  text.reserve(world->blocksToSave.size() * 20 + 1);
  if (world->worldFileNeedsLineBreak) text.push_back('\n');
  for (const BlockAndPos& b : world->blocksToSave) AppendSaveString(text, b.pos, b.name);
  if (DataFiles::Append(world->worldFileName, text)) {
    world->blocksToSave.clear();
    world->worldFileNeedsLineBreak = false;
    _blocksSaveFailed = false;  // appending works (again)
    UpdateSaveProblem();
  } else {
    // Keep the edits for the next save rather than lose them; the failed write may have left
    // part of a line behind.
    world->worldFileNeedsLineBreak = true;
    _blocksSaveFailed = true;
    UpdateSaveProblem();
    Log::Warning(std::to_string(world->blocksToSave.size()) + " block changes kept for the next save.");
  }
}

std::string SaveManager::BlockToSaveString(Int3 pos, std::string_view name) {
  std::string s;
  AppendSaveString(s, pos, name);
  return s;
}

char SaveManager::GetBlockIndex(std::string_view name) {
  for (size_t i = 1; i < BLOCK_CODE_NAMES.size(); ++i)
    if (BLOCK_CODE_NAMES[i] == name) return static_cast<char>(FIRST_CODE + i);
  return FIRST_CODE;
}

std::string_view SaveManager::GetBlockName(char code) {
  if (code <= FIRST_CODE || code > LAST_CODE) return BLOCK_CODE_NAMES[0];
  return BLOCK_CODE_NAMES[static_cast<size_t>(code - FIRST_CODE)];
}

void SaveManager::Condense() {
  if (!IsWorldOpen()) return;
  const std::string path = WorldFilepath();
  size_t warned = 0;
  // The lines the condense would drop go to a file beside the world's first: a damaged record
  // may still be plain to a person (" 1,64,0,m").
  const std::string rejectedName = world->worldFileName.substr(0, world->worldFileName.size() - 4) + ".rejected";
  std::string rejected;
  size_t setAside = 0;
  bool setAsideFailed = false;
  const auto flushRejected = [&] {
    if (rejected.empty() || setAsideFailed) return;
    setAsideFailed = !DataFiles::Append(rejectedName, rejected);
    rejected.clear();
  };
  WorldFileReader reader([&](size_t lineNumber, const char* why, std::string_view line) {
    if (++warned <= MAX_LINE_WARNINGS)
      Log::Warning("Skipping line " + std::to_string(lineNumber) + " of " + path + " (" + why + ").");
    if (line.empty()) return;  // nothing to keep
    ++setAside;
    rejected.append(line);
    rejected.push_back('\n');
    if (rejected.size() >= REJECTED_FLUSH_BYTES) flushRejected();
  });
  std::string why;
  bool endsWithLineFeed = true;
  const DataFiles::ReadStatus status = DataFiles::ReadPieces(
      world->worldFileName, MAX_WORLD_FILE_BYTES,
      [&](std::string_view piece) {
        reader.Feed(piece);
        endsWithLineFeed = piece.back() == '\n';
      },
      &why);
  if (status == DataFiles::ReadStatus::Missing) return;
  if (status != DataFiles::ReadStatus::Ok || reader.TooManyRecords()) {
    // Rewriting now would replace edits we could not see: leave the file as it is, and add
    // nothing to it that the next opening would refuse again.
    if (reader.TooManyRecords())
      why = "it holds more than " + std::to_string(WorldFileReader::MAX_RECORDS) + " changed positions";
    RefuseWorldFile("The world file " + path + " cannot be read (" + why +
                    "); its saved block changes are not loaded.");
    return;
  }
  reader.Finish();
  flushRejected();
  if (reader.BadLines() > MAX_LINE_WARNINGS)
    Log::Warning("Skipped " + std::to_string(reader.BadLines() - MAX_LINE_WARNINGS) + " more malformed lines of " +
                 path + ".");

  // The last line of each position wins and stays where it stands.
  const std::vector<WorldRecord> records = reader.Records();
  // WriteAll replaces the file through a synced temporary file, so a crash here keeps the old
  // file whole. If it fails the old file stays and is still what we load below; so it does
  // when its damaged lines could not be set aside.
  const std::string rejectedPath = DataFiles::PathFor(rejectedName).string();
  if (setAsideFailed) {
    Log::Warning("Could not set the damaged lines of " + path + " aside in " + rejectedPath +
                 "; the file keeps them and is not condensed.");
    world->worldFileNeedsLineBreak = !endsWithLineFeed;
  } else if (!DataFiles::WriteAll(world->worldFileName, WorldFileText(records))) {
    Log::Warning("Could not condense " + path + "; it keeps its old lines.");
    world->worldFileNeedsLineBreak = !endsWithLineFeed;
  } else if (setAside > 0) {
    _notice = std::to_string(setAside) + (setAside == 1 ? " damaged line was" : " damaged lines were") +
              " set aside in " + rejectedPath;
    _noticeShownFrom = -1;
    Log::Info(_notice + ".");
  }
  for (const WorldRecord& r : records) world->modifiedBlocks.Set(r.pos, std::string(GetBlockName(r.code)));
}

void SaveManager::RefuseWorldFile(const std::string& message) {
  world->worldFileRefused = true;
  Log::Warning(message + " Edits in this world are not saved.");
  UpdateSaveProblem();
}

void SaveManager::ReportAtQuit() {
  if (!world->blocksToSave.empty()) SaveBlocks();  // a last attempt
  const size_t lost = world->blocksToSave.size() + world->droppedEdits;
  if (lost > 0)
    Log::Warning(std::to_string(lost) + " block changes could not be saved to " + WorldFilepath() + " and are lost.");
  world->blocksToSave.clear();
  world->droppedEdits = 0;
}

void SaveManager::OnQuit() {
  SavePlayer();
  ReportAtQuit();
}

void SaveManager::OnUpdate() {
  const double now = GetEngine().Time().unscaledTime;
  if (!_notice.empty()) {
    if (_noticeShownFrom < 0) _noticeShownFrom = now;
    if (now - _noticeShownFrom > NOTICE_SECONDS) _notice.clear();
  }
  if (world->saveProblem.empty() && _notice.empty()) return;
  UiSystem& ui = UiSystem::For(GetEngine());
  const float h = static_cast<float>(ui.ScreenHeight());
  const float size = std::max(14.0f, h * 0.028f);
  UiLabelStyle style;
  style.fontSize = size;
  style.alignment = UiAlign::Top;
  float top = size * 1.6f;
  for (const std::string* line : {&world->saveProblem, &_notice}) {
    if (line->empty()) continue;
    style.color = line == &world->saveProblem ? Rgba{0.85f, 0.1f, 0.1f, 1} : Rgba{1.0f, 0.85f, 0.3f, 1};
    ui.Label(UiPixelRect::FromTopLeft(0, top, static_cast<float>(ui.ScreenWidth()), size * 1.4f, h), *line, style);
    top += size * 1.4f;
  }
}

void SaveManager::OnStart() {
  Engine& engine = GetEngine();
  _title = Ref<TitleController>();
  if (SceneObject* o = engine.Find(TitleController::OBJECT_NAME))
    if (TitleController* t = o->GetComponent<TitleController>()) _title = t->GetRefAs<TitleController>();
  // The title screen's choice; a game started straight in a world (--world) names its own.
  std::string id = worldId;
  if (TitleController* t = _title.Get(); t && !t->selectedWorldId.empty()) id = t->selectedWorldId;
  if (!_title) {
    // No title screen ran: the levels come from the game data file, as the title would read them.
    std::string text;
    if (DataFiles::ReadAll(TitleController::GAME_DATA_FILE, text, TitleController::MAX_GAME_DATA_BYTES)) {
      std::vector<SaveFormats::LineIssue> issues;
      const SaveFormats::GameData data = SaveFormats::ParseGameData(text, issues, _soundLevel, _musicLevel);
      LogAdjusted(data.adjusted, DataFiles::PathFor(TitleController::GAME_DATA_FILE).string());
      _soundLevel = data.soundLevel;
      _musicLevel = data.musicLevel;
    }
  }
  // The game is heard at the saved levels from its first sound on.
  GetEngine().Audio().SetSoundLevel(SoundLevel());
  GetEngine().Audio().SetMusicLevel(MusicLevel());
  SceneObject* player = engine.Find("Player");
  HotbarSaveTarget* hotbar = nullptr;
  if (SceneObject* o = engine.Find("Hotbar"))
    for (Component* c : o->GetComponents<Component>())
      if ((hotbar = dynamic_cast<HotbarSaveTarget*>(c))) break;
  BindPlayer(player, hotbar);
  OpenWorld(id);
  if (world->worldFileRefused && placePlayerOnSurface) placePlayerOnSurface();
}
