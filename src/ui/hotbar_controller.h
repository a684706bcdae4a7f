// The hotbar on "Hotbar": four slots of items the player places and a fifth that opens and
// closes the inventory panel. The player reads the selected item from here and forwards slot
// taps (and the number keys and the wheel on a desktop).
//
// The open inventory is the game's pause panel, three pages paged with two arrows: help (0),
// the inventory grid (1) and settings (2: the world's name and date, the sound and music
// levels, save and exit, delete the world with a confirmation). The panel's objects come from
// the scene (BuildInventoryPanel); whatever the scene leaves out is simply skipped.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "persistence/hotbar_save_target.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/ui_types.h"
#include "ui/slot.h"

class AudioSource;
class Joystick;
class SaveManager;
class TitleController;
class SceneObject;
class UiImage;
class UiSlider;
class UiText;
class UiTextInput;

// Where the game asks for an interstitial advertisement when the panel closes. This build
// shows none: the default only logs that it was asked.
class Advertising {
 public:
  virtual ~Advertising() = default;
  virtual void RequestInterstitial() = 0;
};
std::shared_ptr<Advertising> MakeLoggingAdvertising();

class HotbarController : public Component, public HotbarSaveTarget {
 public:
  static constexpr const char* OBJECT_NAME = "Hotbar";
  static constexpr int ITEM_SLOTS = 4;      // slots 0 to 3 hold items
  static constexpr int INVENTORY_SLOT = 4;  // the slot that opens and closes the panel
  static constexpr int PAGE_COUNT = 3;
  static constexpr int HELP_PAGE = 0, INVENTORY_PAGE = 1, SETTINGS_PAGE = 2;
  static constexpr const char* TITLE_SCENE = "Start Screen";

  Ref<Joystick> joystick;
  bool inventoryOpen = false;
  Ref<TitleController> title;  // the surviving title controller, found at set-up; may be none
  // The open world's save manager: the player file, and the levels while no title controller
  // exists (a game started straight in a world). The game scene hands it over; may be none.
  Ref<SaveManager> saveManager;
  int navIndex = INVENTORY_PAGE;
  std::array<Rgba, PAGE_COUNT> titleColors{Rgba{1, 1, 1, 1}, Rgba{1, 1, 1, 1}, Rgba{1, 1, 1, 1}};
  std::array<Rgba, PAGE_COUNT> titleBannerColors{Rgba{0.2f, 0.2f, 0.2f, 1}, Rgba{0.2f, 0.2f, 0.2f, 1},
                                                 Rgba{0.2f, 0.2f, 0.2f, 1}};
  std::array<std::string, PAGE_COUNT> titleTexts{"Help", "Inventory", "Settings"};
  Ref<SceneObject> leftButton, rightButton;
  Ref<UiText> titleText;
  Ref<UiImage> titleBanner;
  Ref<SceneObject> inventoryGrid;
  Ref<SceneObject> helpPage;
  Ref<SceneObject> settingsPage;
  Ref<UiTextInput> worldTitleField;
  Ref<UiText> worldBirthdayText;
  Ref<SceneObject> confirmationDialog;
  Ref<AudioSource> gameMusic;
  std::vector<Ref<AudioSource>> gameAudios;
  std::vector<Ref<UiSlider>> sliders;  // [0] sound level, [1] music level
  Ref<SceneObject> slotParent;
  Ref<SceneObject> inventoryBlackBackground;
  Ref<SceneObject> inventorySlotParent;
  // Asked for an interstitial each time the panel closes; logs one line by default.
  std::shared_ptr<Advertising> advertising = MakeLoggingAdvertising();
  // Called with (hotbar slot, inventory slot) when an inventory choice fills a hotbar slot,
  // then savePlayer: the player file keeps which inventory item each hotbar slot holds.
  std::function<void(int, int)> recordHotbarItem;
  std::function<void()> savePlayer;

  void Initialize();

  // The item of the selected hotbar slot (a Blank item when there are no slots).
  const SlotItem& SeletedItem() const;
  // The first inventory item (a Blank item when there is no inventory).
  const SlotItem& InventorySeletedItem() const;
  int SelectedIndex() const { return _selectedItemIndex; }
  const std::vector<SlotItem>& Items() const { return items; }
  const std::vector<Ref<Slot>>& Slots() const { return _slots; }

  // Out-of-range indices are ignored.
  void SelectItem(int index);
  void DeselectAll();
  void InventorySelectItem(int index);
  void InventoryDeselectAll();
  void OpenInventory();
  // The panel on its settings page, Resume first: what Esc and a pad's Start open.
  void OpenPause();
  void CloseInventory();
  // Fills hotbar slots 0 to 3 with the items of the given inventory slots; the selection stays.
  void RestoreHotbar(const std::vector<int>& hotbarItems) override;
  int InventorySlotCount() const override { return static_cast<int>(_inventorySlots.size()); }
  SaveFormats::HotbarEntries HotbarEntriesNow() const override;

  // Page arrows: one page left or right, stopping at the first and the last.
  void GoLeft();
  void GoRight();
  bool ConfirmationShown() const;
  // Asks to confirm the deletion; the dialog's two buttons cancel or confirm it.
  void DeleteWorld();
  void CancelDeletion();
  // Marks the selected world for deletion (the title screen removes it and its files) and goes
  // to the title screen. Nothing is saved on this path.
  void ConfirmDeletion();
  // Writes the player file and the game data, then goes to the title screen.
  void SaveAndExit();
  // The sliders moved: the sound level goes to every game sound, the music level to the music.
  void OnChangeSound();
  void OnChangeMusic();

 protected:
  void OnStart() override;
  void OnUpdate() override;
  // The levels set on the settings page are kept when the game quits with the panel open.
  void OnQuit() override;

 private:
  // The levels into the sliders, then into every source: also when a slider already showed the
  // level and so raised no change.
  void ApplyLevels();
  // The levels and the world list as the game data file: the title controller's, or, when the
  // game started straight in a world, the file's own list with the new levels.
  void SaveGameData();
  void PushSoundLevel(float level);
  void PushMusicLevel(float level);
  void OnEditWorldName(const std::string& name);
  bool _levelsReadAgain = false;
  size_t _nameListener = 0;
  // Shows one page (0 to 2) with its title and arrows, or hides every part of the panel (-1).
  void ShowNav(int index);
  void SetPanelShown(bool shown);

  std::vector<SlotItem> items;
  int _selectedItemIndex = 0;
  std::vector<Ref<Slot>> _slots;
  int _prevSelectedItemIndex = 0;
  std::vector<SlotItem> inventoryItems;
  int _inventorySelectedItemIndex = 0;
  std::vector<Ref<Slot>> _inventorySlots;
};
