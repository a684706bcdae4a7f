/*
 * Keeps three things in step: the list of worlds in memory, its file game.dat and the rows on the
 * title screen. Loading the title scene makes the one surviving controller look up the scene's
 * objects and read the file; edits then change `worlds` and end in SaveGameData, while SyncRows
 * matches the rows to a window of the list. A failed save is tried again from OnUpdate, and a file
 * that could not be read is not written until its content has been merged back in. A removed world
 * is noted in a second file, so that it can return with its name and seed.
 */
#include "persistence/title_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_set>

#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

namespace {

// Moves `object` among its siblings so that it stands right after `anchor`.
void PlaceAfter(SceneObject* object, SceneObject* anchor) {
  // Sibling indices can only be compared under one parent, so objects with different parents are
  // left where they are.
  if (!object || !anchor || object == anchor || object->Parent() != anchor->Parent()) return;
  const int own = object->SiblingIndex();
  // With own 1 and target 4 the anchor slides down to 3, so 4 is the place after it; with own 5
  // and target 2 the anchor stays put and the place is 3.
  const int target = anchor->SiblingIndex();
  // Taking the object out first shifts everything after it down by one.
  object->SetSiblingIndex(own < target ? target : target + 1);
}

// The removed worlds' records: the world lines of game.dat, without its levels line.
std::vector<SaveFormats::WorldRecord> ReadRemovedRecords() {
  std::string text;
  // A failed read counts as no removed worlds, and the lines the parser objects to are not
  // reported.
  if (!DataFiles::ReadAll(TitleController::REMOVED_WORLDS_FILE, text, TitleController::MAX_GAME_DATA_BYTES)) return {};
  std::vector<SaveFormats::LineIssue> issues;
  // The same reader as the list's, behind a levels line of its own.
  return SaveFormats::ParseGameData("1,1\n" + text, issues).worlds;
}

// An empty list is stored as no file at all, so success then means that the file is already
// missing or could be deleted.
bool WriteRemovedRecords(const std::vector<SaveFormats::WorldRecord>& records) {
  if (records.empty())
    return !DataFiles::Exists(TitleController::REMOVED_WORLDS_FILE) ||
           DataFiles::Delete(TitleController::REMOVED_WORLDS_FILE);
  SaveFormats::GameData data;
  data.worlds = records;
  std::string text = SaveFormats::FormatGameData(data);
  // Cuts up to and including the first line feed. ReadRemovedRecords puts a levels line of its own
  // in front, so one left here would be met as a second.
  text.erase(0, text.find('\n') + 1);  // no levels line
  return DataFiles::WriteAll(TitleController::REMOVED_WORLDS_FILE, text);
}

// "MM/dd/yyyy" of a file's last change, for a world found without a record.
std::string DateOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto when = std::filesystem::last_write_time(file, ec);
  if (ec) return TitleController::Today();
  // The file clock may count from another epoch than the system clock, so only the file's age is
  // carried over: a file changed two hours ago becomes the system's now minus two hours.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      when - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t t = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  localtime_r(&t, &local);
  // Months count from 0 and years from 1900: tm_mon 2, tm_mday 7 and tm_year 125 give
  // "03/07/2025". Three ints of up to 11 characters, two slashes and the end mark need 36 bytes at
  // most.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- life

void TitleController::OnCreate() {
  Log::Info("awake");
  // `_surviving` is still false here, so the very first controller gets nullptr and goes on to
  // become the survivor. A later one leaves before it adds a listener and so does not react to
  // scene loads.
  if (TitleController* existing = Instance(GetEngine()); existing && existing != this) {
    // A later title scene: the first controller takes over this scene's objects.
    GetEngine().Destroy(&Object());
    return;
  }
  _surviving = true;
  Log::Info("awake once");
  // Init hangs on the scene-loaded event rather than on creation because it has to run again for
  // each title scene, whose objects are new.
  GetEngine().AddSceneLoadedListener(this, [this](const std::string& name) { OnSceneLoaded(name); });
}

// From here on Instance() no longer returns this controller, even if the engine still finds it.
void TitleController::OnDestroy() { _surviving = false; }

TitleController* TitleController::Instance(const Engine& engine) {
  // Objects are kept in creation order, so the surviving controller comes before any later one.
  TitleController* first = engine.FindComponent<TitleController>();
  // Only the first controller found is looked at: if it is not the survivor the answer is nullptr,
  // without a search through the others.
  return first && first->_surviving ? first : nullptr;
}

void TitleController::OnSceneLoaded(const std::string& sceneName) {
  if (sceneName != TITLE_SCENE) return;
  Log::Info("scene loaded");
  Init();
}

void TitleController::Init() {
  Log::Info("init");
  // Survives the change to the game scene, so that the selected world and the levels can still be
  // asked for there.
  GetEngine().DontDestroyOnLoad(&Object());
  gameFilepath = DataFiles::PathFor(GAME_DATA_FILE).string();
  // Must come before GetGameData, which builds rows by copying the template found here and places
  // them after the button found here.
  GetComps();
  if (SceneObject* loading = loadingScreen.Get()) loading->SetActive(false);
  GetGameData();
}

void TitleController::GetComps() {
  Engine& engine = GetEngine();
  const auto find = [&engine](const char* name) {
    // An object the scene lacks gives an empty Ref, which also replaces the one from an earlier
    // title scene; users of these fields test Get() for null.
    SceneObject* o = engine.Find(name);
    return o ? o->GetRef() : Ref<SceneObject>();
  };
  spacerListItem = find(SPACER_NAME);
  newWorldButton = find(NEW_WORLD_BUTTON_NAME);
  worldListItem = find(WORLD_LIST_ITEM_NAME);
  // Hides the template itself: it serves as the source of BuildRowFor's copies and as the measure
  // for RowPitch.
  if (SceneObject* templ = worldListItem.Get()) templ->SetActive(false);
  _rowsAbove = find(ROWS_ABOVE_NAME);
  _rowsBelow = find(ROWS_BELOW_NAME);
  worldSelect = find(WORLD_SELECT_NAME);
  loadingScreen = find(LOADING_SCREEN_NAME);
  // Emptied first, so that a scene without the audio object or its source does not leave the
  // earlier scene's source in place.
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
  // The controller outlives its title scenes, so each load starts by dropping the rows, the list
  // and the flags of the previous one.
  for (World& w : worlds)
    if (WorldListItem* row = w.world.Get()) GetEngine().Destroy(&row->Object());
  worlds.clear();
  _lastRemoved.reset();  // its row and its place went with the earlier title scene
  _windowFirst = 0;
  _windowCount = DEFAULT_ROW_WINDOW;
  _keptLines.clear();
  _gameDataUnreadable = false;
  _saveFailed = false;
  if (gameFilepath.empty()) gameFilepath = DataFiles::PathFor(GAME_DATA_FILE).string();

  if (!DataFiles::Exists(GAME_DATA_FILE)) {
    // The first start: the levels keep their scene values until the first save.
    ApplyLevels();
    return;
  }
  std::string text, why;
  if (DataFiles::ReadText(GAME_DATA_FILE, MAX_GAME_DATA_BYTES, text, &why) != DataFiles::ReadStatus::Ok) {
    // This flag makes SaveGameData refuse to write, which keeps the unread content from being
    // replaced by an empty list; OnUpdate tries the read again.
    _gameDataUnreadable = true;
    _unreadableWhy = why;
    Log::Warning("Could not read " + gameFilepath + " (" + why +
                 "); the world list stays empty and the file is left as it is.");
    UpdateSaveProblem();
    ApplyLevels();
    return;
  }
  UpdateSaveProblem();

  std::vector<SaveFormats::LineIssue> issues;
  SaveFormats::GameData data = SaveFormats::ParseGameData(text, issues, soundLevel, musicLevel);
  for (const auto& issue : issues)
    Log::Warning("Skipping line " + std::to_string(issue.line) + " of " + gameFilepath + " (" + issue.reason + ").");
  for (const auto& a : data.adjusted)
    Log::Warning("Line " + std::to_string(a.line) + " of " + gameFilepath + ": " + a.reason + ".");
  soundLevel = data.soundLevel;
  musicLevel = data.musicLevel;
  ApplyLevels();
  // Holds back the SyncRows call in AddWorld: 200 worlds are then laid out once, by the call
  // below, instead of 200 times.
  _loading = true;
  worlds.reserve(data.worlds.size());
  // The world waiting for deletion is left out of the list, so the save in CarryOutPendingDeletion
  // is what takes it out of the file.
  for (const SaveFormats::WorldRecord& w : data.worlds)
    if (w.id != worldToDeleteId) AddWorld(w.name, w.id, w.seed, w.birthday);
  _loading = false;
  SyncRows();
  // Has to be in place before the pending deletion runs, because that saves the file and would
  // otherwise write it without these lines.
  _keptLines = std::move(data.keptLines);

  if (!worldToDeleteId.empty()) CarryOutPendingDeletion();
}

void TitleController::CarryOutPendingDeletion() {
  // A copy, since the member is cleared before the id is used for the file names.
  const std::string id = worldToDeleteId;
  // The files go only once the list no longer names the world: a failed write keeps both and
  // tries again at the next title screen.
  if (!SaveGameData()) {
    Log::Warning("The world " + id + " stays on the deletion list until the game data file can be written.");
    return;
  }
  worldToDeleteId.clear();
  // The id becomes part of file names, so only the form of a GUID is let through. For any other id
  // the request is already cleared and no file is touched.
  if (!IsGuid(id)) {
    Log::Warning("Not deleting files for world id \"" + id + "\": not a GUID.");
    return;
  }
  DataFiles::Delete("/world-" + id + ".dat");
  DataFiles::Delete("/player-" + id + ".dat");
  DataFiles::Delete("/world-" + id + ".rejected");
  DataFiles::Delete("/player-" + id + ".rejected");
  ForgetRemoved(id);  // deleted for good: nothing left to restore
}

void TitleController::UpdateSaveProblem() {
  // Tested first because both flags can be set: a save refused for an unreadable file also sets
  // `_saveFailed`, and the unreadable file is the cause to show.
  if (_gameDataUnreadable) {
    // The reason is in the log; the screen gets a line that fits.
    _saveProblem = "The world list (game.dat) cannot be read: it is kept as it is, and changes are not saved.";
  } else if (_saveFailed) {
    _saveProblem = "Changes to the world list are not saved yet: game.dat cannot be written.";
  } else {
    _saveProblem.clear();
  }
}

void TitleController::MarkSaved(bool saved) {
  // A save writes the whole list, so success clears the mark of every world at once. After a
  // failure the marks stay as the callers set them.
  _saveFailed = !saved;
  if (saved)
    for (World& w : worlds) w.unsaved = false;
  for (World& w : worlds)
    if (WorldListItem* row = w.world.Get()) row->SetUnsaved(w.unsaved);
  UpdateSaveProblem();
}

bool TitleController::ReadAgainForMerge() {
  std::string text, why;
  const DataFiles::ReadStatus status = DataFiles::ReadText(GAME_DATA_FILE, MAX_GAME_DATA_BYTES, text, &why);
  // A missing file is no obstacle: the text stays empty and the merged list is just the worlds
  // made meanwhile.
  if (status != DataFiles::ReadStatus::Ok && status != DataFiles::ReadStatus::Missing) {
    _unreadableWhy = why;
    return false;
  }
  // What the file holds comes first, as if it had been read at the start; the worlds made
  // meanwhile follow it (newer, so higher on the screen), still marked as not saved.
  std::vector<SaveFormats::LineIssue> issues;
  SaveFormats::GameData data = SaveFormats::ParseGameData(text, issues, soundLevel, musicLevel);
  // Moved aside so that AddWorld, which appends, can rebuild the list with the file's worlds
  // first. The old rows are destroyed because AddWorld's new entries start without one.
  std::vector<World> made = std::move(worlds);
  worlds.clear();
  for (World& w : made)
    if (WorldListItem* row = w.world.Get()) GetEngine().Destroy(&row->Object());
  for (const SaveFormats::WorldRecord& w : data.worlds) {
    // For an id on both sides the version in memory wins: a file with A and B merged with B and C
    // in memory gives A, B, C. The world waiting for deletion is skipped too.
    bool known = w.id == worldToDeleteId;
    for (const World& have : made) known = known || have.id == w.id;
    if (!known) AddWorld(w.name, w.id, w.seed, w.birthday);
  }
  for (const World& w : made) {
    AddWorld(w.name, w.id, w.seed, w.birthday);
    // AddWorld makes a fresh entry without the mark, so it is set again here.
    worlds.back().unsaved = true;
  }
  _keptLines = std::move(data.keptLines);
  // Cleared only after the merge is complete, since this is what allows the SaveGameData that
  // follows in OnUpdate to write.
  _gameDataUnreadable = false;
  Log::Info("Read " + gameFilepath + " again; its worlds are back in the list.");
  return true;
}

void TitleController::OnUpdate() {
  if (_gameDataUnreadable || _saveFailed) {
    const double now = GetEngine().Time().unscaledTime;
    if (now >= _nextRetry) {
      // Set before the attempt, so a failing one also waits the full interval instead of being
      // repeated every frame.
      _nextRetry = now + SAVE_RETRY_SECONDS;
      // An unreadable file must first be read and merged; if that fails again, the save is not
      // attempted.
      if (!_gameDataUnreadable || ReadAgainForMerge()) SaveGameData();
      UpdateSaveProblem();
    }
  }
  // The game scene shows its own notices; the list's belongs on the title screen.
  if (_saveProblem.empty() || !newWorldButton.Get()) return;
  UiSystem& ui = UiSystem::For(GetEngine());
  const float h = static_cast<float>(ui.ScreenHeight());
  // 2.8 % of the screen height but at least 14: a height of 1080 gives about 30, a height of 400
  // would give 11.2 and gets 14.
  const float size = std::max(14.0f, h * 0.028f);
  UiLabelStyle style;
  style.fontSize = size;
  style.color = Rgba{0.85f, 0.1f, 0.1f, 1};
  style.alignment = UiAlign::Top;
  ui.Label(UiPixelRect::FromTopLeft(0, size * 0.4f, static_cast<float>(ui.ScreenWidth()), size * 1.4f, h), _saveProblem,
           style);
}

bool TitleController::SaveGameData() {
  if (_gameDataUnreadable) {
    Log::Warning("Not writing " + gameFilepath + ": it could not be read, and writing would lose what it holds.");
    MarkSaved(false);
    return false;
  }
  SaveFormats::GameData data;
  data.hasLevels = true;
  data.soundLevel = soundLevel;
  data.musicLevel = musicLevel;
  data.worlds.reserve(worlds.size());
  for (const World& w : worlds) data.worlds.push_back({w.name, w.id, w.seed, w.birthday});
  // Lines kept from reading go back with each save, because the file is rewritten as a whole.
  data.keptLines = _keptLines;
  if (!DataFiles::WriteAll(GAME_DATA_FILE, SaveFormats::FormatGameData(data))) {
    Log::Warning("The world list was not saved; " + DataFiles::PathFor(GAME_DATA_FILE).string() +
                 " keeps its old content.");
    MarkSaved(false);
    return false;
  }
  MarkSaved(true);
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
  // Marked before the save: success clears the mark, failure leaves it for MarkSaved to show on
  // the row.
  worlds.back().unsaved = true;
  SaveGameData();
}

void TitleController::AddWorld(std::string_view name, std::string_view id, int32_t seed, std::string_view birthday) {
  World w;
  w.id = std::string(id);
  w.name = std::string(name);
  w.seed = seed;
  w.birthday = std::string(birthday);
  // The end of the list is the top of the screen. Appending may move all entries in memory, so
  // pointers and references to a World do not outlast this call.
  worlds.push_back(std::move(w));
  if (!_loading) SyncRows();
}

WorldListItem* TitleController::BuildRowFor(World& w) {
  SceneObject* templateObject = worldListItem.Get();
  const WorldListItem* templ = templateObject ? templateObject->GetComponent<WorldListItem>() : nullptr;
  // Without a template the world simply stays in the list without a row, and the next SyncRows
  // that wants it tries again.
  if (!templ) return nullptr;
  WorldListItem* row = templ->Copy(templateObject->Parent(), w.id);
  if (!row) return nullptr;
  row->title = GetRefAs<TitleController>();
  if (UiTextInput* input = row->input.Get()) input->SetText(w.name);
  if (UiText* date = row->birthdayText.Get()) date->text = "Created " + w.birthday;
  // Tells SyncRows that this world has its row; without it a second one would be built.
  w.world = row->GetRefAs<WorldListItem>();
  return row;
}

float TitleController::RowPitch() const {
  const SceneObject* templ = worldListItem.Get();
  const UiWidget* box = templ ? templ->GetComponent<UiWidget>() : nullptr;
  if (!box) return 0;
  const UiScrollList* list = templ->Parent() ? templ->Parent()->GetComponent<UiScrollList>() : nullptr;
  // The distance from one row's top to the next: a height of 60 with a list spacing of 8 gives 68.
  return box->rect.size.y + (list ? list->spacing : 0);
}

World* TitleController::WorldAtDisplay(size_t position) {
  // Position 0 is the newest: of 5 worlds, position 0 is worlds[4] and position 4 is worlds[0].
  // The bound is tested first because the unsigned subtraction would wrap. The pointer holds until
  // `worlds` changes.
  return position < worlds.size() ? &worlds[worlds.size() - 1 - position] : nullptr;
}

void TitleController::ShowRows(size_t first, size_t count) {
  // An unchanged window costs nothing, so this can be called on every scroll step.
  if (first == _windowFirst && count == _windowCount) return;
  _windowFirst = first;
  _windowCount = count;
  SyncRows();
}

void TitleController::SyncRows() {
  const size_t n = worlds.size();
  // Clamps the window to the list: for 10 worlds, first 6 and count 8 give positions 6 to 9, and a
  // first beyond the end gives an empty range.
  const size_t first = std::min(_windowFirst, n), last = std::min(n, first + _windowCount);
  // Newest first: display position d shows worlds[n - 1 - d].
  for (size_t i = 0; i < n; ++i) {
    World& w = worlds[i];
    const size_t d = n - 1 - i;
    // With 10 worlds and positions 2 to 4 wanted, worlds 7, 6 and 5 have rows and the others give
    // theirs up.
    const bool wanted = d >= first && d < last;
    WorldListItem* row = w.world.Get();
    if (!wanted && row) {
      row->Object().SetActive(false);  // gone from the screen and from input at once
      GetEngine().Destroy(&row->Object());
      // Emptied right away so that the next SyncRows sees no row here and can build a new one,
      // whenever the destruction takes effect.
      w.world = Ref<WorldListItem>();
    } else if (wanted && !row) {
      BuildRowFor(w);
    }
  }
  // The rows in display order right after the new-world button, between their stand-ins;
  // the spacer after the last of them.
  SceneObject* previous = newWorldButton.Get();
  const SceneObject* templ = worldListItem.Get();
  const UiWidget* templBox = templ ? templ->GetComponent<UiWidget>() : nullptr;
  const float pitch = RowPitch();
  const float spacing = templBox ? pitch - templBox->rect.size.y : 0.0f;
  const auto standIn = [&](const Ref<SceneObject>& ref, size_t rows) {
    SceneObject* o = ref.Get();
    if (!o) return;
    o->SetActive(rows > 0);
    if (UiWidget* box = o->GetComponent<UiWidget>(); box && rows > 0)
      box->rect.size.y = static_cast<float>(rows) * pitch - spacing;
    PlaceAfter(o, previous);
    previous = o;
  };
  standIn(_rowsAbove, first);
  for (size_t d = first; d < last; ++d)
    if (WorldListItem* row = worlds[n - 1 - d].world.Get()) {
      PlaceAfter(&row->Object(), previous);
      previous = &row->Object();
    }
  standIn(_rowsBelow, n - last);
  if (n > 0) PlaceAfter(spacerListItem.Get(), previous);
}

void TitleController::UpdateName(std::string_view id, std::string_view name) {
  const std::string clean = SaveFormats::CleanWorldName(name);
  for (World& w : worlds) {
    if (w.id != id) continue;
    w.name = clean;
    // Set before the save below, which clears it on success and shows it on the row otherwise.
    w.unsaved = true;
    // The field shows what is kept, without the characters taken out.
    if (WorldListItem* row = w.world.Get())
      if (UiTextInput* input = row->input.Get(); input && input->Text() != clean) input->SetText(clean);
  }
  SaveGameData();
}

void TitleController::RemoveWorld(std::string_view id) {
  // Tests before it decrements, so the unsigned index runs from the last entry to 0 without
  // wrapping.
  for (size_t i = worlds.size(); i-- > 0;) {
    if (worlds[i].id != id) continue;
    if (WorldListItem* row = worlds[i].world.Get()) {
      row->Object().SetActive(false);  // gone from the screen and from input at once
      GetEngine().Destroy(&row->Object());
    }
    // The index is kept along with the world so that UndoRemove can put it back in its old place;
    // the row reference is dropped because the row is going.
    LastRemoved last{worlds[i], i};
    last.world.world = Ref<WorldListItem>();
    worlds.erase(worlds.begin() + static_cast<std::ptrdiff_t>(i));
    // Kept with its name and seed, so that it can come back as it was.
    std::vector<SaveFormats::WorldRecord> records = ReadRemovedRecords();
    // Compares with the copy's id, as `id` may view the string of the entry just erased. Taking
    // out an older record first leaves one record for each removal of the same world.
    std::erase_if(records, [&](const SaveFormats::WorldRecord& r) { return r.id == last.world.id; });
    records.push_back({last.world.name, last.world.id, last.world.seed, last.world.birthday});
    if (!WriteRemovedRecords(records))
      Log::Warning("The removed world " + last.world.id + " was not noted; its files stay.");
    _lastRemoved = std::move(last);
    break;
  }
  // Comes after the note of the removal: if the game stops between the two writes, the world
  // stands in both files and RemovedWorlds leaves it out as listed, whereas the other order could
  // lose its name and seed.
  SaveGameData();
  SyncRows();
}

void TitleController::RequestRemove(std::string_view id) {
  // With a hook set nothing is removed here; it gets its own copy of the id, which it can hold
  // until the player answers.
  if (confirmRemove) {
    confirmRemove(std::string(id));
  } else {
    RemoveWorld(id);
  }
}

bool TitleController::UndoRemove() {
  if (!_lastRemoved) return false;
  LastRemoved last = std::move(*_lastRemoved);
  // Only the latest removal can be undone, and only once: a second call finds nothing and returns
  // false.
  _lastRemoved.reset();
  // Copied before the world is moved into the list, since ForgetRemoved still needs it.
  const std::string id = last.world.id;
  // The list may have become shorter since: a world removed from index 4 goes to the end when only
  // 2 are left.
  worlds.insert(worlds.begin() + static_cast<std::ptrdiff_t>(std::min(last.index, worlds.size())),
                std::move(last.world));
  ForgetRemoved(id);
  SaveGameData();
  SyncRows();
  return true;
}

void TitleController::ForgetRemoved(std::string_view id) {
  std::vector<SaveFormats::WorldRecord> records = ReadRemovedRecords();
  const size_t before = records.size();
  std::erase_if(records, [&](const SaveFormats::WorldRecord& r) { return r.id == id; });
  // Leaves the file alone when no record matched. Taking out the last record deletes it, through
  // WriteRemovedRecords.
  if (records.size() != before) WriteRemovedRecords(records);
}

std::vector<TitleController::RemovedWorld> TitleController::RemovedWorlds() const {
  // Starts with the worlds on the list and takes in each id given out below, so a failed insert
  // means the world is already accounted for and is skipped.
  std::unordered_set<std::string> listed;
  listed.reserve(worlds.size());
  for (const World& w : worlds) listed.insert(w.id);
  std::vector<RemovedWorld> out;
  const std::vector<SaveFormats::WorldRecord> records = ReadRemovedRecords();
  // New removals are appended to the file, so walking it backwards puts the latest first.
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (listed.insert(it->id).second) out.push_back({*it, true});
  // Files of worlds that no record names (copied in by hand, or from an older version).
  std::error_code ec;
  std::vector<RemovedWorld> found;
  // The error_code forms do not throw: a folder that cannot be read just ends the loop with what
  // was found so far.
  for (std::filesystem::directory_iterator dir(DataFiles::Folder(), ec), end; !ec && dir != end; dir.increment(ec)) {
    const std::string name = dir->path().filename().string();
    for (const char* prefix : {"world-", "player-"}) {
      const size_t p = std::char_traits<char>::length(prefix);
      // The whole name has a fixed length: 6 for the prefix, 36 for the id and 4 for ".dat" make
      // 46, which also rules out the ".rejected" files.
      if (name.size() != p + 36 + 4 || name.compare(0, p, prefix) != 0 || name.compare(name.size() - 4, 4, ".dat") != 0)
        continue;
      const std::string id = name.substr(p, 36);
      // The insert comes last so that an id is noted only once a file has passed the other tests.
      // A world with both files is taken from whichever is met first.
      if (!IsGuid(id) || !dir->is_regular_file(ec) || !listed.insert(id).second) continue;
      found.push_back({{"", id, UNLISTED_SEED, DateOf(dir->path())}, false});
    }
  }
  // The folder is walked in no particular order; sorting by id keeps the result the same from call
  // to call.
  std::sort(found.begin(), found.end(),
            [](const RemovedWorld& a, const RemovedWorld& b) { return a.record.id < b.record.id; });
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

bool TitleController::RestoreWorld(std::string_view id) {
  // A second entry with the same id would share its files with the first, so a listed world is
  // refused.
  for (const World& w : worlds)
    if (w.id == id) return false;
  for (const RemovedWorld& r : RemovedWorlds()) {
    if (r.record.id != id) continue;
    // Otherwise a later UndoRemove would insert the same world a second time.
    if (_lastRemoved && _lastRemoved->world.id == id) _lastRemoved.reset();
    // Unlike an undo, this puts the world at the top of the screen and not in its former place.
    AddWorld(r.record.name, r.record.id, r.record.seed, r.record.birthday);
    ForgetRemoved(id);
    SaveGameData();
    return true;
  }
  return false;
}

std::optional<SaveFormats::WorldRecord> TitleController::ListedWorld(std::string_view id) {
  std::string text;
  // Looks in the file and not in `worlds`, so changes not yet saved are not seen. A failed read
  // gives the same answer as an id that is not listed.
  if (!DataFiles::ReadAll(GAME_DATA_FILE, text, MAX_GAME_DATA_BYTES)) return std::nullopt;
  std::vector<SaveFormats::LineIssue> issues;
  for (SaveFormats::WorldRecord& w : SaveFormats::ParseGameData(text, issues).worlds)
    if (w.id == id) return std::move(w);
  return std::nullopt;
}

void TitleController::PlayWorld(std::string_view id) {
  if (SceneObject* select = worldSelect.Get()) select->SetActive(false);
  if (SceneObject* loading = loadingScreen.Get()) loading->SetActive(true);
  // Set before the load starts, because GetSelectedWorld compares with it when the new scene asks
  // for its world.
  selectedWorldId = std::string(id);
  if (loadScene) {
    loadScene(GAME_SCENE);
  } else {
    GetEngine().LoadScene(GAME_SCENE);
  }
}

const World* TitleController::GetSelectedWorld() const {
  // Gives nullptr when nothing is selected or the selected world has left the list; the pointer
  // holds until `worlds` changes.
  for (const World& w : worlds)
    if (w.id == selectedWorldId) return &w;
  return nullptr;
}

void TitleController::SetSoundLevel(float level) {
  // The new level is heard at once but not written here; it reaches the file with the next
  // SaveGameData. The same goes for the music level.
  soundLevel = SaveFormats::SanitizeLevel(level, soundLevel);
  ApplyLevels();
}

void TitleController::SetMusicLevel(float level) {
  musicLevel = SaveFormats::SanitizeLevel(level, musicLevel);
  ApplyLevels();
}
