/*
 * Runs the item slots and the panel that opens over the game with its help, inventory and settings
 * pages. Initialize finds the title controller, gathers both sets of slots from the scene and must
 * run before anything selects or restores a slot. SelectItem moves the hotbar selection, and
 * InventorySelectItem copies a panel item into the selected slot and hands the change on to be
 * saved. The sound and music levels belong to the title controller when there is one, else to the
 * save manager. Slider changes go to that owner first and then to the audio, and SaveGameData
 * writes them to the game data file.
 */
#include "ui/hotbar_controller.h"

#include <algorithm>

#include "persistence/save_formats.h"
#include "persistence/save_manager.h"
#include "persistence/title_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/ui/ui_widget.h"
#include "ui/joystick.h"

namespace {

// One shared object, so the const accessors below can return a reference even when no slot is
// there to refer to.
const SlotItem& BlankItem() {
  static const SlotItem blank{"", {}, SlotItemType::Blank};
  return blank;
}

// The Slot components below `parent` in scene order, each initialised, with their items.
void CollectSlots(SceneObject* parent, std::vector<Ref<Slot>>& slots, std::vector<SlotItem>& items) {
  // Both lists are filled in step, so index i means the same slot in each; the selection code
  // relies on that. The parent's own Slot, if it has one, is not collected.
  slots.clear();
  items.clear();
  if (!parent) return;
  // A lambda cannot name itself, so it is passed to itself for the recursion. An object is visited
  // before its children, which fixes the slot numbers that the saved hotbar refers to: reordering
  // the scene objects changes what those numbers mean.
  const auto visit = [&](auto&& self, SceneObject& object) -> void {
    if (Slot* slot = object.GetComponent<Slot>()) {
      slot->Initialize();
      slots.push_back(slot->GetRefAs<Slot>());
      items.push_back(slot->item);
    }
    for (SceneObject* child : object.Children()) self(self, *child);
  };
  for (SceneObject* child : parent->Children()) visit(visit, *child);
}

// A part of the panel that was not wired up, or is gone, is skipped.
void SetShown(const Ref<SceneObject>& object, bool shown) {
  if (SceneObject* o = object.Get()) o->SetActive(shown);
}

class LoggingAdvertising : public Advertising {
 public:
  void RequestInterstitial() override { Log::Info("Interstitial advertisement requested; this build shows none."); }
};

}  // namespace

std::shared_ptr<Advertising> MakeLoggingAdvertising() { return std::make_shared<LoggingAdvertising>(); }

void HotbarController::OnStart() {
  if (SceneObject* o = GetEngine().Find(Joystick::OBJECT_NAME))
    if (Joystick* j = o->GetComponent<Joystick>()) joystick = j->GetRefAs<Joystick>();
  Initialize();
}

void HotbarController::Initialize() {
  // Cleared first, so a repeated call does not hold on to a title controller that can no longer be
  // found.
  title = Ref<TitleController>();
  if (SceneObject* o = GetEngine().Find(TitleController::OBJECT_NAME))
    if (TitleController* t = o->GetComponent<TitleController>()) title = t->GetRefAs<TitleController>();
  const World* world = title ? title->GetSelectedWorld() : nullptr;
  if (world) {
    if (UiTextInput* field = worldTitleField.Get()) field->SetText(world->name);
    if (UiText* date = worldBirthdayText.Get()) date->text = world->birthday;
  } else if (const SaveManager* save = GetEngine().FindComponent<SaveManager>()) {
    // Opened by id, past the title screen: the list still knows its name and date.
    if (const auto listed = TitleController::ListedWorld(save->worldId)) {
      if (UiTextInput* field = worldTitleField.Get()) field->SetText(listed->name);
      if (UiText* date = worldBirthdayText.Get()) date->text = listed->birthday;
    }
  }
  // The name is edited here only for a world of the title's list, through the title's rule.
  if (UiTextInput* field = worldTitleField.Get()) {
    field->interactable = world != nullptr;
    // Added only while no listener is recorded, since Initialize can run again. The callback holds
    // a Ref instead of `this`, so an edit that arrives after the controller is gone does nothing.
    if (_nameListener == 0) {
      const Ref<HotbarController> self = GetRefAs<HotbarController>();
      _nameListener = field->onEndEdit.AddListener([self](const std::string& name) {
        if (HotbarController* h = self.Get()) h->OnEditWorldName(name);
      });
    }
  }
  // Needs the title looked up above, which decides whose levels are taken.
  ApplyLevels();
  // The slots must be collected before SelectItem, which refuses any index outside the list.
  CollectSlots(slotParent.Get(), _slots, items);
  SelectItem(_selectedItemIndex);
  CollectSlots(inventorySlotParent.Get(), _inventorySlots, inventoryItems);
  InventorySelectItem(_selectedItemIndex);  // nothing while the panel is closed
  // The panel is built shown, so that everything in it finds its parts at creation; it starts
  // closed.
  SetPanelShown(inventoryOpen);
  ShowNav(inventoryOpen ? navIndex : -1);
}

const SlotItem& HotbarController::SeletedItem() const {
  // Covers the time before the slots are collected as well as a selection past the end.
  if (_selectedItemIndex < 0 || _selectedItemIndex >= static_cast<int>(items.size())) return BlankItem();
  return items[static_cast<size_t>(_selectedItemIndex)];
}

const SlotItem& HotbarController::InventorySeletedItem() const {
  if (inventoryItems.empty()) return BlankItem();
  return inventoryItems[static_cast<size_t>(_inventorySelectedItemIndex)];
}

// An index out of range leaves the selection as it is. The slot being left is remembered, so
// SelectItem(_prevSelectedItemIndex) swaps the two: with slot 2 chosen and then slot 5, previous
// is 2 and selected 5; going back gives previous 5 and selected 2. The index is passed by value,
// so it survives the overwriting of the member it came from.
void HotbarController::SelectItem(int index) {
  if (index < 0 || index >= static_cast<int>(_slots.size())) return;
  DeselectAll();
  _prevSelectedItemIndex = _selectedItemIndex;
  _selectedItemIndex = index;
  if (Slot* slot = _slots[static_cast<size_t>(index)].Get()) slot->Select();
}

void HotbarController::DeselectAll() {
  for (const Ref<Slot>& r : _slots)
    if (Slot* slot = r.Get()) slot->Deselect();
}

// Puts the item of an inventory slot into the selected hotbar slot. The inventory slot gets no
// lasting mark, as all of them are deselected.
void HotbarController::InventorySelectItem(int index) {
  if (!inventoryOpen) return;
  if (index < 0 || index >= static_cast<int>(_inventorySlots.size())) return;
  InventoryDeselectAll();
  const auto selected = static_cast<size_t>(_selectedItemIndex);
  if (selected < _slots.size()) {
    if (Slot* chosen = _inventorySlots[static_cast<size_t>(index)].Get()) {
      // The item is held twice, in `items` for SeletedItem and in the Slot itself; both must
      // change together, and the Slot is initialised again with its new item.
      items[selected] = chosen->item;
      if (Slot* slot = _slots[selected].Get()) {
        slot->item = chosen->item;
        slot->Initialize();
      }
    }
  }
  // Slots from ITEM_SLOTS on are not recorded. Recording comes before savePlayer, so the save can
  // already include the new choice.
  if (_selectedItemIndex < ITEM_SLOTS && recordHotbarItem) recordHotbarItem(_selectedItemIndex, index);
  if (savePlayer) savePlayer();
}

void HotbarController::InventoryDeselectAll() {
  for (const Ref<Slot>& r : _inventorySlots)
    if (Slot* slot = r.Get()) slot->Deselect();
}

// The values are inventory slot indices, so both slot lists must have been collected. Entries
// beyond ITEM_SLOTS are ignored, and slots without an entry keep their item. Neither
// recordHotbarItem nor savePlayer is called, so restoring does not itself trigger a save.
void HotbarController::RestoreHotbar(const std::vector<int>& hotbarItems) {
  for (int i = 0; i < ITEM_SLOTS && i < static_cast<int>(hotbarItems.size()); ++i) {
    const int k = hotbarItems[static_cast<size_t>(i)];
    if (i >= static_cast<int>(_slots.size()) || k < 0 || k >= static_cast<int>(_inventorySlots.size())) {
      Log::Warning("The saved hotbar names inventory slot " + std::to_string(k) + " for slot " + std::to_string(i) +
                   ", which does not exist; the slot keeps its item");
      continue;
    }
    Slot* source = _inventorySlots[static_cast<size_t>(k)].Get();
    Slot* slot = _slots[static_cast<size_t>(i)].Get();
    if (!source || !slot) continue;
    items[static_cast<size_t>(i)] = slot->item = source->item;
    slot->Initialize();
  }
}

SaveFormats::HotbarEntries HotbarController::HotbarEntriesNow() const {
  SaveFormats::HotbarEntries entries{};
  for (size_t i = 0; i < entries.size(); ++i) {
    // The number of the type stands as the entry unless an inventory slot with that type is found.
    const SlotItemType type = i < items.size() ? items[i].Type : SlotItemType::Blank;
    entries[i] = static_cast<int32_t>(type);
    for (size_t k = 0; k < inventoryItems.size(); ++k)
      if (inventoryItems[k].Type == type) {
        // The first match wins: if inventory slots 3 and 7 hold the same type, the entry is 3.
        entries[i] = static_cast<int32_t>(k);
        break;
      }
  }
  return entries;
}

void HotbarController::SetPanelShown(bool shown) {
  if (SceneObject* backdrop = inventoryBlackBackground.Get()) backdrop->SetActive(shown);
  // The panel is the parent of the slot parent, so the pages and buttons beneath it go with it.
  if (SceneObject* slots = inventorySlotParent.Get())
    if (SceneObject* panel = slots->Parent()) panel->SetActive(shown);
}

void HotbarController::OpenInventory() {
  // The tap on the inventory slot selected it; go back to the item slot chosen before.
  SelectItem(_prevSelectedItemIndex);
  SetPanelShown(true);
  InventoryDeselectAll();
  // From here InventorySelectItem accepts taps, and the desktop controls hide the crosshair and
  // let go of a held trigger.
  inventoryOpen = true;
  ShowNav(INVENTORY_PAGE);
  if (Joystick* j = joystick.Get()) j->HideControls();
  Log::Info("A1");
}

void HotbarController::OpenPause() {
  OpenInventory();
  navIndex = SETTINGS_PAGE;
  // OpenInventory has just shown the inventory page; this replaces it.
  ShowNav(SETTINGS_PAGE);
}

void HotbarController::CloseInventory() {
  SelectItem(_prevSelectedItemIndex);
  SetPanelShown(false);
  InventoryDeselectAll();
  inventoryOpen = false;
  ShowNav(-1);
  if (Joystick* j = joystick.Get()) j->ShowControls();
  // Levels changed on the settings page are written when the panel closes, not at each slider
  // movement.
  SaveGameData();
  Log::Info("A2");
  if (advertising) advertising->RequestInterstitial();
}

void HotbarController::GoLeft() {
  // Stops at the first page instead of wrapping round.
  navIndex = std::max(navIndex - 1, 0);
  ShowNav(navIndex);
}

void HotbarController::GoRight() {
  navIndex = std::min(navIndex + 1, PAGE_COUNT - 1);
  ShowNav(navIndex);
}

void HotbarController::ShowNav(int index) {
  if (index < -1 || index >= PAGE_COUNT) return;
  // Closing returns before navIndex is touched, so -1 never gets into it and it stays a valid
  // page. This is also the only case that hides the confirmation dialog.
  if (index == -1) {
    for (const Ref<SceneObject>* o :
         {&leftButton, &rightButton, &helpPage, &inventoryGrid, &settingsPage, &confirmationDialog})
      SetShown(*o, false);
    return;
  }
  // Each arrow disappears on the page where it would have nowhere to go.
  SetShown(leftButton, index > HELP_PAGE);
  SetShown(rightButton, index < SETTINGS_PAGE);
  SetShown(helpPage, index == HELP_PAGE);
  SetShown(inventoryGrid, index == INVENTORY_PAGE);
  SetShown(settingsPage, index == SETTINGS_PAGE);
  navIndex = index;
  // The range check and the -1 case above make this a valid index; the title texts, title colours
  // and banner colours each need an entry for every page.
  const auto page = static_cast<size_t>(index);
  if (UiText* t = titleText.Get()) {
    t->text = titleTexts[page];
    t->color = titleColors[page];
  }
  if (UiImage* banner = titleBanner.Get()) banner->color = titleBannerColors[page];
}

bool HotbarController::ConfirmationShown() const {
  const SceneObject* dialog = confirmationDialog.Get();
  return dialog && dialog->ActiveSelf();
}

// Only asks; ConfirmDeletion acts on the answer.
void HotbarController::DeleteWorld() { SetShown(confirmationDialog, true); }

void HotbarController::CancelDeletion() { SetShown(confirmationDialog, false); }

// Removes nothing here: it leaves the world's id with the title controller and goes to the title
// scene. Without a title or a selected world only the scene changes.
void HotbarController::ConfirmDeletion() {
  if (TitleController* t = title.Get())
    if (const World* world = t->GetSelectedWorld()) t->worldToDeleteId = world->id;
  GetEngine().LoadScene(TITLE_SCENE);
}

void HotbarController::SaveAndExit() {
  // Both saves come before the scene change, while the save manager and the title are still at
  // hand.
  if (SaveManager* m = saveManager.Get()) m->SavePlayer();
  SaveGameData();
  GetEngine().LoadScene(TITLE_SCENE);
}

// Every level change of the game goes through these two.
void HotbarController::OnChangeSound() {
  // Slider 0 is the sound and slider 1 the music.
  const UiSlider* slider = sliders.size() > 0 ? sliders[0].Get() : nullptr;
  if (!slider) return;
  float level = slider->Value();
  if (TitleController* t = title.Get()) {
    t->SetSoundLevel(level);
    // Read back from its owner, so the audio gets the level as it was kept, should the setter have
    // adjusted it. With no owner the slider's own value is used.
    level = t->soundLevel;
  } else if (SaveManager* m = saveManager.Get()) {
    m->SetSoundLevel(level);
    level = m->SoundLevel();
  }
  PushSoundLevel(level);
}

void HotbarController::OnChangeMusic() {
  const UiSlider* slider = sliders.size() > 1 ? sliders[1].Get() : nullptr;
  if (!slider) return;
  float level = slider->Value();
  if (TitleController* t = title.Get()) {
    t->SetMusicLevel(level);
    level = t->musicLevel;
  } else if (SaveManager* m = saveManager.Get()) {
    m->SetMusicLevel(level);
    level = m->MusicLevel();
  }
  PushMusicLevel(level);
}

// The one place where the panel's levels reach the audio: every effect source and one-shot is
// heard at its own volume times the sound level, the music at the music level, changed live.
// The sources keep their own volumes, so the level is never counted twice.
void HotbarController::PushSoundLevel(float level) { GetEngine().Audio().SetSoundLevel(level); }

void HotbarController::PushMusicLevel(float level) { GetEngine().Audio().SetMusicLevel(level); }

void HotbarController::ApplyLevels() {
  const TitleController* t = title.Get();
  const SaveManager* m = saveManager.Get();
  if (!t && !m) return;  // nobody keeps levels: the sliders stay as they are
  // The check above leaves at least one of the two, so `m` is set whenever `t` is not.
  const float sound = t ? t->soundLevel : m->SoundLevel();
  const float music = t ? t->musicLevel : m->MusicLevel();
  if (UiSlider* s = sliders.size() > 0 ? sliders[0].Get() : nullptr) s->SetValue(sound);
  if (UiSlider* s = sliders.size() > 1 ? sliders[1].Get() : nullptr) s->SetValue(music);
  // A slider that already stood at the level raised nothing.
  OnChangeSound();
  OnChangeMusic();
}

void HotbarController::OnUpdate() {
  // Without a title screen the save manager reads the levels from the game data file during
  // its set-up, which follows this one: take them once the scene runs.
  if (_levelsReadAgain) return;
  // Set before the test, so this happens on the first update only, whether or not there is a
  // title.
  _levelsReadAgain = true;
  if (!title) ApplyLevels();
}

void HotbarController::OnQuit() { SaveGameData(); }

void HotbarController::SaveGameData() {
  if (TitleController* t = title.Get()) {
    t->SaveGameData();
    return;
  }
  // Started straight in a world: keep the file's list (and its unreadable lines) as it stands.
  const SaveManager* m = saveManager.Get();
  if (!m) return;  // and without a save manager there are no levels to keep
  const std::string path = DataFiles::PathFor(TitleController::GAME_DATA_FILE).string();
  std::string text, why;
  const DataFiles::ReadStatus read =
      DataFiles::ReadText(TitleController::GAME_DATA_FILE, TitleController::MAX_GAME_DATA_BYTES, text, &why);
  // A missing file is no obstacle, as a new one is written. After any other failure, writing would
  // replace a list of worlds that could not be read.
  if (read != DataFiles::ReadStatus::Ok && read != DataFiles::ReadStatus::Missing) {
    Log::Warning("Could not read " + path + " (" + why + "); the levels are not saved, so that it keeps its worlds.");
    return;
  }
  std::vector<SaveFormats::LineIssue> issues;
  // The whole file is parsed and written back with only the levels changed, because the worlds
  // share it.
  SaveFormats::GameData data = SaveFormats::ParseGameData(text, issues);
  data.hasLevels = true;
  data.soundLevel = m->SoundLevel();
  data.musicLevel = m->MusicLevel();
  if (!DataFiles::WriteAll(TitleController::GAME_DATA_FILE, SaveFormats::FormatGameData(data)))
    Log::Warning("The sound and music levels were not saved; " + path + " keeps its old content.");
}

void HotbarController::OnEditWorldName(const std::string& name) {
  TitleController* t = title.Get();
  const World* world = t ? t->GetSelectedWorld() : nullptr;
  if (!world) return;
  // The title's rule: no ',' or line breaks; the field shows the name as it is kept.
  const std::string id = world->id;
  t->UpdateName(id, name);
  // Looked up again instead of using `world`, which may no longer be valid after the update.
  if (const World* kept = t->GetSelectedWorld())
    if (UiTextInput* field = worldTitleField.Get()) field->SetText(kept->name);
}
