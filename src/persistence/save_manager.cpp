#include "persistence/save_manager.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "persistence/hotbar_save_target.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"

namespace {

// Code characters 'a'..'u' in order. Stored files depend on this table: never reorder it, only
// append ("Leaves" came last, which is why it is out of alphabetical place).
constexpr std::array<std::string_view, 21> BLOCK_CODE_NAMES = {
    "Air",      "Bedrock",    "Cobblestone", "Daisy",      "Diamond Ore", "Dirt",        "Grass",
    "Gravel",   "Iron Ore",   "Log",         "Orange Tulip", "Pink Tulip", "Plank",      "Red Tulip",
    "Sand",     "Sandstone",  "Stone",       "Tall Grass", "Water",       "Yellow Flower", "Leaves"};
constexpr char FIRST_CODE = 'a';
constexpr char LAST_CODE = static_cast<char>('a' + BLOCK_CODE_NAMES.size() - 1);

// A player file is two short lines; anything this large is not one.
constexpr uintmax_t MAX_PLAYER_FILE_BYTES = 64u << 10;

void LogIssues(const std::vector<SaveFormats::LineIssue>& issues, const std::string& path) {
  for (const auto& issue : issues)
    Log::Warning("Skipping line " + std::to_string(issue.line) + " of " + path + " (" + issue.reason + ").");
}

// A corrupted file could hold millions of bad lines; past this many, one summary line says how
// many more were skipped.
constexpr size_t MAX_LINE_WARNINGS = 100;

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

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  text.resize(static_cast<size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (in.bad()) return false;
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

bool ParseCoordinate(std::string_view field, int32_t& value) {
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// One well-formed line of the world file.
struct WorldLine {
  std::string_view key;  // "x,y,z" exactly as written: the identity of the position
  Int3 pos;
  char code;
};

// Why the line is not a record, or nullptr when it is one.
const char* ParseWorldLine(std::string_view line, WorldLine& out) {
  if (line.empty()) return "empty line";
  size_t commas[3];
  size_t from = 0;
  for (size_t& c : commas) {
    c = line.find(',', from);
    if (c == std::string_view::npos) return "too few fields";
    from = c + 1;
  }
  const std::string_view codeField = line.substr(commas[2] + 1);
  if (codeField.empty() || codeField.front() == ',') return "empty block code";
  if (!ParseCoordinate(line.substr(0, commas[0]), out.pos.x) ||
      !ParseCoordinate(line.substr(commas[0] + 1, commas[1] - commas[0] - 1), out.pos.y) ||
      !ParseCoordinate(line.substr(commas[1] + 1, commas[2] - commas[1] - 1), out.pos.z))
    return "a coordinate is not a 32-bit integer";
  out.key = line.substr(0, commas[2]);
  out.code = codeField.front();
  return nullptr;
}

// For each line, whether it is the last line of its key. Keys compare by their text; equal
// text means equal coordinates, so the parsed position gives a cheap, well-spread hash. An open
// addressing table of line indices, walked from the end: the first sighting of a key wins.
std::vector<char> LastLineOfEachKey(const std::vector<WorldLine>& lines) {
  std::vector<char> keep(lines.size(), 0);
  size_t capacity = 16;
  while (capacity < lines.size() * 2) capacity *= 2;
  constexpr size_t EMPTY = SIZE_MAX;
  std::vector<size_t> slots(capacity, EMPTY);
  const size_t mask = capacity - 1;
  for (size_t i = lines.size(); i-- > 0;) {
    const WorldLine& line = lines[i];
    size_t s = Int3Hash()(line.pos) & mask;
    for (;; s = (s + 1) & mask) {
      if (slots[s] == EMPTY) {
        slots[s] = i;
        keep[i] = 1;
        break;
      }
      const WorldLine& other = lines[slots[s]];
      if (other.pos == line.pos && other.key == line.key) break;
    }
  }
  return keep;
}

class SaveManagerJournal final : public EditJournal {
 public:
  void AddBlock(Int3 pos, std::string_view name) override { SaveManager::AddBlock(pos, name); }
  void SaveBlocks() override { SaveManager::SaveBlocks(); }
};

}  // namespace

bool SaveManager::OpenWorld(std::string_view worldId) {
  Log::Info(std::to_string(blocksToSave.size()));
  Log::Info(std::to_string(modifiedBlocks.Size()));
  // Both still hold the previous world's data when the player comes back from the title.
  blocksToSave.clear();
  modifiedBlocks.Clear();
  _worldFileName.clear();
  _playerFileName.clear();
  _worldFileNeedsLineBreak = false;
  Log::Info("start, world id: " + std::string(worldId));
  // The id becomes part of a file name: anything but a GUID could name another file.
  if (!IsGuid(worldId)) {
    Log::Warning("Refusing world id \"" + std::string(worldId) + "\": not a GUID. No world is open; edits are not saved.");
    return false;
  }
  _worldFileName = "/world-" + std::string(worldId) + ".dat";
  _playerFileName = "/player-" + std::string(worldId) + ".dat";
  hotbarItems.fill(SaveFormats::DEFAULT_HOTBAR_ENTRY);
  GetPlayer();
  Condense();
  return true;
}

void SaveManager::CloseWorld() {
  blocksToSave.clear();
  modifiedBlocks.Clear();
  _worldFileName.clear();
  _playerFileName.clear();
  _worldFileNeedsLineBreak = false;
  hotbarItems.fill(SaveFormats::DEFAULT_HOTBAR_ENTRY);
  _player = Ref<SceneObject>();
  _hotbar = Ref<Component>();
  _title = Ref<TitleController>();
}

std::string SaveManager::WorldFilepath() {
  return IsWorldOpen() ? DataFiles::PathFor(_worldFileName).string() : std::string();
}

std::string SaveManager::PlayerFilepath() {
  return IsWorldOpen() ? DataFiles::PathFor(_playerFileName).string() : std::string();
}

void SaveManager::BindPlayer(SceneObject* player, HotbarSaveTarget* hotbar) {
  _player = player ? player->GetRef() : Ref<SceneObject>();
  Component* hotbarComponent = dynamic_cast<Component*>(hotbar);
  _hotbar = hotbarComponent ? hotbarComponent->GetRef() : Ref<Component>();
}

void SaveManager::GetPlayer() {
  HotbarSaveTarget* hotbar = dynamic_cast<HotbarSaveTarget*>(_hotbar.Get());
  // What the hotbar shows stands in for every entry the file does not give.
  const auto adoptHotbar = [hotbar] {
    if (hotbar) hotbarItems = hotbar->HotbarEntriesNow();
  };
  if (!IsWorldOpen() || !DataFiles::Exists(_playerFileName)) {
    adoptHotbar();
    return;
  }
  const std::string path = PlayerFilepath();
  std::string text;
  if (!DataFiles::ReadAll(_playerFileName, text, MAX_PLAYER_FILE_BYTES)) {
    Log::Warning("Could not read " + path + "; the player starts at the scene's place.");
    adoptHotbar();
    return;
  }
  std::vector<SaveFormats::LineIssue> issues;
  const SaveFormats::PlayerFile file = SaveFormats::ParsePlayerFile(text, issues);
  LogIssues(issues, path);
  if (file.hasPosition)
    if (SceneObject* player = _player.Get()) player->SetPosition(file.position);
  if (!file.hasHotbar) {
    adoptHotbar();
    return;
  }
  hotbarItems = file.hotbar;
  if (!hotbar) return;
  // A hotbar without an inventory has nothing to restore from; it keeps the scene's items.
  if (hotbar->InventorySlotCount() > 0) hotbar->RestoreHotbar(std::vector<int>(hotbarItems.begin(), hotbarItems.end()));
  // An entry that names no inventory slot left its slot as it was: keep that item instead.
  const SaveFormats::HotbarEntries now = hotbar->HotbarEntriesNow();
  const int count = hotbar->InventorySlotCount();
  for (size_t i = 0; i < hotbarItems.size(); ++i)
    if (hotbarItems[i] < 0 || hotbarItems[i] >= count) hotbarItems[i] = now[i];
}

bool SaveManager::SavePlayer() {
  SceneObject* player = _player.Get();
  if (!player || !IsWorldOpen()) return false;
  const std::string text = SaveFormats::FormatPlayerFile(player->Position(), hotbarItems);
  if (text.empty()) {
    Log::Warning("Not saving the player: its position is not a number. " + PlayerFilepath() + " keeps its old content.");
    return false;
  }
  if (!DataFiles::WriteAll(_playerFileName, text)) {
    Log::Warning("The player was not saved; " + PlayerFilepath() + " keeps its old content.");
    return false;
  }
  return true;
}

TitleController* SaveManager::Title() { return _title.Get(); }

float SaveManager::SoundLevel() {
  if (TitleController* t = _title.Get()) return t->soundLevel;
  return _soundLevel;
}

float SaveManager::MusicLevel() {
  if (TitleController* t = _title.Get()) return t->musicLevel;
  return _musicLevel;
}

void SaveManager::SetSoundLevel(float level) {
  if (TitleController* t = _title.Get()) {
    t->SetSoundLevel(level);
  } else {
    _soundLevel = SaveFormats::SanitizeLevel(level, _soundLevel);
  }
  Audio::Get().SetSoundLevel(SoundLevel());
}

void SaveManager::SetMusicLevel(float level) {
  if (TitleController* t = _title.Get()) {
    t->SetMusicLevel(level);
  } else {
    _musicLevel = SaveFormats::SanitizeLevel(level, _musicLevel);
  }
  Audio::Get().SetMusicLevel(MusicLevel());
}

void SaveManager::AddBlock(Int3 pos, std::string_view name) { blocksToSave.push_back({pos, std::string(name)}); }

void SaveManager::SaveBlocks() {
  if (!IsWorldOpen()) {
    blocksToSave.clear();  // nowhere to keep them
    return;
  }
  std::string text;
  text.reserve(blocksToSave.size() * 20 + 1);
  if (_worldFileNeedsLineBreak) text.push_back('\n');
  for (const BlockAndPos& b : blocksToSave) AppendSaveString(text, b.pos, b.name);
  if (DataFiles::Append(_worldFileName, text)) {
    blocksToSave.clear();
    _worldFileNeedsLineBreak = false;
  } else {
    // Keep the edits for the next save rather than lose them; the failed write may have left
    // part of a line behind.
    _worldFileNeedsLineBreak = true;
    Log::Warning(std::to_string(blocksToSave.size()) + " block changes kept for the next save.");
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
  if (!IsWorldOpen() || !DataFiles::Exists(_worldFileName)) return;
  const std::string path = WorldFilepath();
  std::string text;
  if (!ReadWholeFile(path, text)) {
    // Rewriting now would replace edits we could not see: leave the file as it is.
    Log::Warning("Could not read " + path + "; its saved block changes are not loaded.");
    return;
  }

  std::vector<WorldLine> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t malformed = 0;
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    WorldLine parsed;
    if (const char* why = ParseWorldLine(line, parsed)) {
      if (++malformed <= MAX_LINE_WARNINGS)
        Log::Warning("Skipping line " + std::to_string(lineNumber) + " of " + path + " (" + why + ").");
      continue;
    }
    lines.push_back(parsed);
  }
  if (malformed > MAX_LINE_WARNINGS)
    Log::Warning("Skipped " + std::to_string(malformed - MAX_LINE_WARNINGS) + " more malformed lines of " + path + ".");

  // The last line of each position wins and stays where it stands.
  const std::vector<char> keep = LastLineOfEachKey(lines);

  std::string condensed;
  condensed.reserve(text.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) continue;
    condensed.append(lines[i].key);
    condensed.push_back(',');
    condensed.push_back(lines[i].code);
    condensed.push_back('\n');
  }
  // WriteAll replaces the file through a synced temporary file, so a crash here keeps the old
  // file whole. If it fails the old file stays and is still what we load below.
  if (!DataFiles::WriteAll(_worldFileName, condensed)) {
    Log::Warning("Could not condense " + path + "; it keeps its old lines.");
    _worldFileNeedsLineBreak = !text.empty() && text.back() != '\n';
  }

  for (size_t i = 0; i < lines.size(); ++i)
    if (keep[i]) modifiedBlocks.Set(lines[i].pos, std::string(GetBlockName(lines[i].code)));
}

EditJournal& SaveManager::Journal() {
  static SaveManagerJournal journal;
  return journal;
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
      _soundLevel = data.soundLevel;
      _musicLevel = data.musicLevel;
    }
  }
  // The game is heard at the saved levels from its first sound on.
  Audio::Get().SetSoundLevel(SoundLevel());
  Audio::Get().SetMusicLevel(MusicLevel());
  SceneObject* player = engine.Find("Player");
  HotbarSaveTarget* hotbar = nullptr;
  if (SceneObject* o = engine.Find("Hotbar"))
    for (Component* c : o->GetComponents<Component>())
      if ((hotbar = dynamic_cast<HotbarSaveTarget*>(c))) break;
  BindPlayer(player, hotbar);
  OpenWorld(id);
}

void SaveManager::OnQuit() { SavePlayer(); }
