/*
 * Builds the paged inventory panel in code and steers it from keys and a gamepad.
 * BuildInventoryPanel creates the backdrop, the title row, the three pages, the confirmation
 * dialog and the selection ring, and stores references to them in the hotbar controller, which the
 * buttons then call back. While building, it also registers the selectable widgets with
 * PanelCursor as rows and columns per page. A screen layout callback later resizes the parts and
 * renumbers the grid entries. Small components poll values each update to keep labels and sliders
 * current, and PanelCursor turns key presses into moves, clicks and the ring's position.
 */
#include "ui/inventory_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/hotbar_controller.h"
#include "ui/hotbar_view.h"
#include "ui/item_art.h"
#include "ui/screen_layout.h"

namespace {

// Counts the item types by the last one, so Blank has to stay the final enumerator: a type added
// after it would get no slot in the grid.
constexpr int ITEM_COUNT = static_cast<int>(SlotItemType::Blank) + 1;

constexpr Rgba PANEL_COLOR{0.10f, 0.11f, 0.14f, 0.94f};
constexpr Rgba BACKDROP_COLOR{0, 0, 0, 0.55f};
constexpr Rgba CAPTION_COLOR{0.80f, 0.83f, 0.88f, 1};
constexpr Rgba TEXT_COLOR{0.95f, 0.95f, 0.93f, 1};
constexpr Rgba DIM_TEXT_COLOR{0.62f, 0.65f, 0.70f, 1};
constexpr Rgba DANGER_COLOR{1, 0.52f, 0.48f, 1};

// Reference pixels.
constexpr float TOP_MARGIN = 30;  // clear of the frame-rate label
constexpr float HOTBAR_GAP = 12;  // between the panel and the hotbar
constexpr float MAX_WIDTH = 1000;
// Used both as the panel's inner margin and as the space between banner, close button and content,
// so the sums in the reflow below count it several times.
constexpr float INSET = 14;
constexpr float BANNER_HEIGHT = 64;
constexpr float SLOT_SIZE = 92;
constexpr float SLOT_NAME_HEIGHT = 24;

// The panel keeps the latest value of its sliders in a text beside each.
class SliderValueText : public Component {
 public:
  Ref<UiSlider> slider;
  Ref<UiText> text;

 protected:
  // Polled each update, so the text follows the slider whoever moved it, even where the change
  // raised no event. A normalized value of 0.333 is rounded to 33 and reads "33 %".
  void OnUpdate() override {
    const UiSlider* s = slider.Get();
    UiText* t = text.Get();
    if (s && t) t->text = std::to_string(static_cast<int>(std::lround(s->NormalizedValue() * 100))) + " %";
  }
};

// Keeps one of the player's settings on the page: the slider or the On/Off label shows the
// value in force (a change from elsewhere, or a slider snapped to whole steps), the text beside
// a slider says it in words.
class SettingRowView : public Component {
 public:
  std::function<float()> get;
  std::function<std::string(float)> format;
  Ref<UiSlider> slider;
  Ref<UiText> text;
  Ref<UiButton> toggle;

 protected:
  // The getter is the single source of truth here: the widgets are corrected to it, never the
  // other way round. A row without a getter is left as it was built.
  void OnUpdate() override {
    if (!get) return;
    const float v = get();
    // Written without notifying, since a notification would run the slider's listener and send the
    // value just read back to the setter. The comparison skips the write while nothing has
    // changed.
    if (UiSlider* s = slider.Get(); s && s->Value() != v) s->SetValueWithoutNotify(v);
    if (UiText* t = text.Get()) t->text = format ? format(v) : std::to_string(v);
    // Switches travel as floats like the sliders, with 0.5 as the dividing line: 1 reads "On", 0
    // and exactly 0.5 read "Off".
    if (UiButton* b = toggle.Get()) b->label = v > 0.5f ? "On" : "Off";
  }
};

// A caption that shows only while the text it labels has something to say.
class CaptionOf : public Component {
 public:
  Ref<UiText> caption, text;
  std::string label;

 protected:
  // The caption is blanked rather than deactivated, so this component, which sits on the caption's
  // own object, keeps running and can bring the label back.
  void OnUpdate() override {
    UiText* c = caption.Get();
    const UiText* t = text.Get();
    if (c) c->text = t && !t->text.empty() ? label : std::string();
  }
};

// The wheel over a shown slider moves it a twentieth of its range per step.
class SliderWheel : public Component {
 public:
  std::vector<Ref<UiSlider>> sliders;

 protected:
  void OnUpdate() override {
    const InputService& input = GetEngine().Input();
    const float wheel = input.GetAxis("Mouse ScrollWheel");
    // While the pointer is captured there is no free cursor to hover over a slider, so the wheel
    // is left to other readers.
    if (wheel == 0 || input.PointerCaptured()) return;
    UiSystem* ui = GetEngine().Ui();
    if (!ui) return;
    // Input counts from the top-left, the UI from the bottom-left.
    const Vec2 m = input.MousePosition();
    // On a screen 1080 pixels high, a mouse y of 100 from the top becomes 980 from the bottom,
    // which can be compared with ScreenRect.
    const Vec2 at(m.x, static_cast<float>(ui->ScreenHeight()) - m.y);
    for (const Ref<UiSlider>& r : sliders) {
      UiSlider* s = r.Get();
      if (!s || !s->IsShown() || !s->interactable) continue;
      // The step scales with the slider's range: one wheel step adds 0.05 on a slider from 0 to 1,
      // and 5 on one from 0 to 100. SetValue is used, not the silent variant, so that the
      // listeners apply the new value.
      if (s->ScreenRect().Contains(at)) s->SetValue(s->Value() + wheel * 0.05f * (s->maxValue - s->minValue));
    }
  }
};

// What the build helpers share: objects made through it land under the panel unless another parent
// is named.
struct Parts {
  Engine* engine;
  SceneObject* parent;

  SceneObject* Object(const std::string& name, SceneObject* under = nullptr) const {
    return engine->CreateObject(name, under ? under : parent);
  }
};

// Also serves for plain layout: a box with a fully transparent colour draws nothing but gives its
// children a rectangle to anchor to.
UiImage* Box(SceneObject* o, const UiRect& rect, Rgba color, float radius = 0) {
  auto* image = o->AddComponent<UiImage>();
  image->rect = rect;
  image->color = color;
  image->cornerRadius = radius;
  return image;
}

UiText* Text(SceneObject* o, const UiRect& rect, std::string text, float size, Rgba color, UiAlign align,
             bool wrap = false) {
  auto* t = o->AddComponent<UiText>();
  t->rect = rect;
  t->text = std::move(text);
  t->fontSize = size;
  t->color = color;
  t->alignment = align;
  t->wrap = wrap;
  return t;
}

// The click callback may be empty; the button then does nothing until a listener is added, as the
// settings switches do below.
UiButton* Button(SceneObject* o, const UiRect& rect, std::string label, float size, std::function<void()> onClick,
                 Rgba tint = {1, 1, 1, 1}) {
  auto* b = o->AddComponent<UiButton>();
  b->rect = rect;
  b->label = std::move(label);
  b->fontSize = size;
  b->color = tint;
  b->onClick.AddListener([fn = std::move(onClick)] {
    if (fn) fn();
  });
  return b;
}

// An area that fills its parent widget (a page inside the panel's content box).
UiRect FillArea() { return UiRect::Fill(0); }

}  // namespace

// Plain wording that reads no bindings: when a control changes, the matching line here has to be
// changed by hand. The same goes for the desktop text.
const char* HelpTouchText() {
  return "Drag the stick at the bottom left to walk.\n"
         "Drag anywhere else to look around.\n"
         "The round button at the bottom right jumps, and swims up in water.\n"
         "Tap a block to place the chosen item against it.\n"
         "Hold a finger still on a block for a second to break it.\n"
         "With TNT chosen, a tap throws it. The two buttons left of the jump button throw an "
         "ender pearl and use bone meal at the centre of the view.\n"
         "Tap a hotbar slot to choose it. The last slot opens and closes this panel; \u00d7 closes it too.\n"
         "Here, tap an item to put it into the chosen hotbar slot; the arrows turn the pages.";
}

const char* HelpDesktopText() {
  return "Click into the world to take the mouse; move it to look.\n"
         "W A S D walk, Space jumps (swims up in water).\n"
         "Right click places the chosen item; hold the left button to break.\n"
         "1 to 4 or the mouse wheel choose a hotbar slot; with TNT chosen, right click throws it.\n"
         "Q throws an ender pearl, B uses bone meal; R drops you onto the ground, T teleports you "
         "to the block under the crosshair.\n"
         "E opens and closes this panel; Esc pauses here and frees the mouse, Esc again goes back.\n"
         "H hides or shows the figures at the top left. F2 saves a screenshot.\n"
         "On this panel click or drag the sliders, or turn the wheel over one; the arrow keys "
         "move a selection and Enter chooses.\n"
         "A game controller: sticks walk and look, A jumps, the right trigger breaks, the left "
         "places, X throws a pearl, B uses bone meal, bumpers choose, Y or Start opens this panel; the "
         "D-pad and A work it, B backs out.";
}

// The order matters in places: the cursor is made before the widgets that register with it, and
// the layout callback comes last because it copies the references collected on the way. Click
// handlers hold a Ref to the hotbar and look it up on each click, so a click after the controller
// is gone does nothing.
SceneObject* BuildInventoryPanel(Engine& engine, HotbarController& hotbar, InventoryPanelActions actions) {
  UiSystem::For(engine);
  const ItemArt& art = ItemArt::Shared();

  // The backdrop: its own canvas below the hotbar's, so the hotbar shows over it.
  SceneObject* backdropCanvas = engine.CreateObject("Inventory Backdrop");
  // Must stay below the hotbar canvas, whose default sort order is 2; the panel uses 6.
  backdropCanvas->AddComponent<UiCanvas>()->sortOrder = 1;
  Box(backdropCanvas, UiRect::Fill(), BACKDROP_COLOR)->blocksPointers = true;
  hotbar.inventoryBlackBackground = backdropCanvas->GetRef();

  // The panel above everything else (the crosshair included); built shown, the hotbar hides it
  // at its set-up once every slot has found its pictures.
  SceneObject* panel = engine.CreateObject("Inventory Panel");
  panel->AddComponent<UiCanvas>()->sortOrder = 6;
  // The size is a starting value; the layout callback at the end replaces the whole rectangle.
  UiImage* panelBox = Box(panel, UiRect::At({0.5f, 0}, {0, 0}, {MAX_WIDTH, 500}, {0.5f, 0}), PANEL_COLOR, 18);
  panelBox->blocksPointers = true;  // a tap between the controls touches nothing behind
  const Parts p{&engine, panel};

  // Title row: banner with the page arrows at its ends, the close button beside it.
  SceneObject* bannerObject = p.Object("Title Banner");
  UiImage* banner = Box(bannerObject, UiRect::At({0, 1}, {INSET, -INSET}, {500, BANNER_HEIGHT}, {0, 1}), {}, 14);
  UiText* title = Text(p.Object("Title", bannerObject), FillArea(), "Inventory", 34, TEXT_COLOR, UiAlign::Center);
  hotbar.titleBanner = banner->GetRefAs<UiImage>();
  hotbar.titleText = title->GetRefAs<UiText>();
  // These three arrays are indexed by page number, so their order has to match HELP_PAGE,
  // INVENTORY_PAGE and SETTINGS_PAGE.
  hotbar.titleTexts = {"Help", "Inventory", "Settings"};
  hotbar.titleColors = {Rgba{1, 1, 1, 1}, Rgba{1, 1, 0.92f, 1}, Rgba{1, 0.97f, 0.92f, 1}};
  hotbar.titleBannerColors = {Rgba{0.22f, 0.45f, 0.78f, 1}, Rgba{0.30f, 0.58f, 0.24f, 1}, Rgba{0.74f, 0.46f, 0.16f, 1}};
  // Captured by the handlers in place of a pointer, which could dangle if the hotbar were
  // destroyed before the panel.
  const Ref<HotbarController> h = hotbar.GetRefAs<HotbarController>();
  SceneObject* left = p.Object("Left", bannerObject);
  Button(left, UiRect::At({0, 0.5f}, {8, 0}, {76, 50}, {0, 0.5f}), "<", 34, [h] {
    if (HotbarController* c = h.Get()) c->GoLeft();
  });
  SceneObject* right = p.Object("Right", bannerObject);
  Button(right, UiRect::At({1, 0.5f}, {-8, 0}, {76, 50}, {1, 0.5f}), ">", 34, [h] {
    if (HotbarController* c = h.Get()) c->GoRight();
  });
  hotbar.leftButton = left->GetRef();
  hotbar.rightButton = right->GetRef();
  Button(p.Object("Close"), UiRect::At({1, 1}, {-INSET, -INSET}, {BANNER_HEIGHT, BANNER_HEIGHT}, {1, 1}), "\u00d7", 40,
         actions.close);

  // The pages share the content box under the title row.
  SceneObject* content = p.Object("Content");
  UiImage* contentBox = Box(content, UiRect::Fill(), {0, 0, 0, 0});
  // Makes an invisible page that fills the content box. Help and settings use it; the grid does
  // not, as it hangs directly under the panel.
  const auto page = [&](const char* name) {
    SceneObject* o = p.Object(name, content);
    Box(o, FillArea(), {0, 0, 0, 0});
    return o;
  };

  // ---- help
  SceneObject* help = page("Help Page");
  hotbar.helpPage = help->GetRef();
  std::vector<Ref<UiImage>> helpColumns;
  std::vector<Ref<UiText>> helpTexts;
  // Column 0 is touch, column 1 mouse and keyboard. Both fill the page for now; the layout
  // callback places them by their index in helpColumns.
  for (int i = 0; i < 2; ++i) {
    SceneObject* column = p.Object(i == 0 ? "Touch" : "Mouse and Keyboard", help);
    helpColumns.push_back(Box(column, FillArea(), {1, 1, 1, 0.05f}, 12)->GetRefAs<UiImage>());
    Text(p.Object("heading", column), UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, -12}, {-32, 34}},
         i == 0 ? "On a touch screen" : "With mouse and keyboard", 25,
         i == 0 ? Rgba{0.55f, 0.78f, 1, 1} : Rgba{1, 0.82f, 0.45f, 1}, UiAlign::Left);
    // The text stretches with its column: it starts 56 below the top, under the heading, and being
    // 68 shorter than the column it ends 12 above the bottom. It is 32 narrower, which leaves 16
    // on each side.
    helpTexts.push_back(Text(p.Object("text", column), UiRect{{0, 0}, {1, 1}, {0.5f, 1}, {0, -56}, {-32, -68}},
                             i == 0 ? HelpTouchText() : HelpDesktopText(), 18, TEXT_COLOR, UiAlign::TopLeft, true)
                            ->GetRefAs<UiText>());
  }

  // ---- inventory grid: one slot per item, in item order
  // A direct child of the panel: the hotbar shows and hides the panel as the slots' parent.
  SceneObject* grid = p.Object("Inventory Slots");
  Box(grid, FillArea(), {0, 0, 0, 0});
  hotbar.inventoryGrid = grid->GetRef();
  hotbar.inventorySlotParent = grid->GetRef();
  Text(p.Object("hint", grid), UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, -4}, {0, 26}},
       "Tap or click an item to put it into the chosen hotbar slot.", 18, DIM_TEXT_COLOR, UiAlign::Center);
  // Sits on the panel's own object, because PlaceRing reads the panel's rectangle from the UiImage
  // beside it.
  auto* cursor = panel->AddComponent<PanelCursor>();
  cursor->hotbar = h;
  // Moved out of actions into one shared callable, so actions.choose must not be used after this
  // line.
  auto choose = std::make_shared<std::function<void(int)>>(std::move(actions.choose));
  std::vector<Ref<UiImage>> slotFrames;
  // The loop index is at once the item type, the number passed to choose, and the position in
  // slotFrames and in the cursor's entries. The layout callback relies on these running in step,
  // so no slot may be skipped or reordered in one of them alone.
  for (int i = 0; i < ITEM_COUNT; ++i) {
    const SlotItem item = art.Item(static_cast<SlotItemType>(i));
    SceneObject* slotObject = p.Object(item.name.empty() ? "Blank" : item.name, grid);
    UiImage* frame = Box(slotObject, UiRect::At({0, 1}, {0, 0}, Vec2(SLOT_SIZE), {0, 1}), {1, 1, 1, 1});
    frame->sprite = art.frame;
    slotFrames.push_back(frame->GetRefAs<UiImage>());
    SceneObject* picture = p.Object("item", slotObject);
    picture->AddComponent<UiImage>()->rect = UiRect::Fill(12);
    Text(p.Object("name", slotObject),
         UiRect{{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, -2}, {SLOT_SIZE + 30, SLOT_NAME_HEIGHT}},
         item.name.empty() ? "Empty" : item.name, 15, item.name.empty() ? DIM_TEXT_COLOR : CAPTION_COLOR,
         UiAlign::Center);
    auto* touch = slotObject->AddComponent<UiButton>();
    // A copy, not a link: whoever changes the frame's rectangle later has to write it to the
    // button too, as the layout callback does.
    touch->rect = frame->rect;
    touch->color = Rgba{1, 1, 1, 0};  // the frame is the picture; the button only takes the tap
    touch->onClick.AddListener([choose, i] {
      if (*choose) (*choose)(i);
    });
    // Row 0 and column i are provisional; the layout callback overwrites them once the number of
    // columns is known.
    cursor->entries[HotbarController::INVENTORY_PAGE].push_back({touch->GetRefAs<UiWidget>(), 0, i});
    auto* slot = slotObject->AddComponent<Slot>();
    slot->slotFrameSprite = art.frame;
    slot->selectedSlotFrameSprite = art.selectedFrame;
    slot->item = item;
  }

  // ---- settings
  SceneObject* settings = page("Settings Page");
  hotbar.settingsPage = settings->GetRef();
  // The form scrolls where the page is too low to hold it (a wide, low window).
  SceneObject* form = p.Object("Form", settings);
  auto* formBox = form->AddComponent<UiScrollList>();
  formBox->rect = UiRect::At({0.5f, 1}, {0, -6}, {640, 420}, {0.5f, 1});
  formBox->padding = 8;
  formBox->spacing = 16;
  // Rows stretch across the form and differ in height alone. They all carry a zero offset, which
  // leaves their vertical position to the scroll list, so the order of the calls is the order on
  // the page.
  const auto row = [&](const char* name, float height) {
    SceneObject* o = p.Object(name, form);
    Box(o, UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, height}}, {0, 0, 0, 0});
    return o;
  };
  constexpr float CAPTION_WIDTH = 130;
  const auto caption = [&](SceneObject* rowObject, const char* text) {
    Text(p.Object("caption", rowObject), UiRect{{0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {CAPTION_WIDTH, 0}}, text, 24,
         CAPTION_COLOR, UiAlign::Left);
  };
  // Stretched to the row and then cut by the caption's width: in a row 600 wide it starts at 130
  // and is 470 wide.
  const UiRect afterCaption{{0, 0}, {1, 1}, {0, 0.5f}, {CAPTION_WIDTH, 0}, {-CAPTION_WIDTH, 0}};

  // Esc pauses here: Resume comes first, then the world, the settings and the way out.
  std::function<void()> close = actions.close;
  UiButton* resume = Button(
      p.Object("Resume", row("Resume Row", 60)), UiRect::Fill(), "Resume", 28,
      [close] {
        if (close) close();
      },
      Rgba{0.62f, 0.95f, 0.55f, 1});
  // Rows on the settings page are numbered by hand across this function: Resume 0, sound 1, music
  // 2, the player's settings from 3, and the last row for the two exits. Inserting a selectable
  // row means shifting the ones after it.
  cursor->entries[HotbarController::SETTINGS_PAGE].push_back({resume->GetRefAs<UiWidget>(), 0, 0});

  SceneObject* nameRow = row("World Name", 54);
  caption(nameRow, "World");
  auto* nameField = p.Object("field", nameRow)->AddComponent<UiTextInput>();
  nameField->rect = afterCaption;
  nameField->fontSize = 26;
  nameField->placeholder = "Unnamed world";
  nameField->interactable = false;  // shown, not edited here: the title screen names worlds
  hotbar.worldTitleField = nameField->GetRefAs<UiTextInput>();
  SceneObject* dateRow = row("World Date", 28);
  SceneObject* dateCaption = p.Object("caption", dateRow);
  UiText* created = Text(dateCaption, UiRect{{0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {CAPTION_WIDTH, 0}}, "", 20,
                         DIM_TEXT_COLOR, UiAlign::Left);
  UiText* date = Text(p.Object("date", dateRow), afterCaption, "", 20, DIM_TEXT_COLOR, UiAlign::Left);
  hotbar.worldBirthdayText = date->GetRefAs<UiText>();
  // "Created" appears once the controller has put a date into the text, so a world without one
  // shows an empty line and no lone caption.
  auto* createdFollows = dateCaption->AddComponent<CaptionOf>();
  createdFollows->caption = created->GetRefAs<UiText>();
  createdFollows->text = date->GetRefAs<UiText>();
  createdFollows->label = "Created";

  // The controller takes index 0 as sound and 1 as music. Clearing first and keeping the order of
  // the names below preserves that, also for the two lookups after the loop.
  hotbar.sliders.clear();
  // One component on the panel serves all sliders of the page; the player's own sliders are added
  // to its list further down.
  auto* wheel = panel->AddComponent<SliderWheel>();
  for (const char* name : {"Sound", "Music"}) {
    SceneObject* sliderRow = row(name, 52);
    caption(sliderRow, name);
    auto* slider = p.Object("slider", sliderRow)->AddComponent<UiSlider>();
    // The 90 left free at the right holds the 80 wide value and a gap of 10. In a row 600 wide the
    // slider runs from 130 to 510 and the value from 520 to 600.
    slider->rect = UiRect{{0, 0}, {1, 1}, {0, 0.5f}, {CAPTION_WIDTH, 0}, {-CAPTION_WIDTH - 90, -8}};
    slider->minValue = 0;
    slider->maxValue = 1;
    SceneObject* valueObject = p.Object("value", sliderRow);
    UiText* value =
        Text(valueObject, UiRect{{1, 0}, {1, 1}, {1, 0.5f}, {0, 0}, {80, 0}}, "", 22, TEXT_COLOR, UiAlign::Right);
    auto* follow = valueObject->AddComponent<SliderValueText>();
    follow->slider = slider->GetRefAs<UiSlider>();
    follow->text = value->GetRefAs<UiText>();
    hotbar.sliders.push_back(slider->GetRefAs<UiSlider>());
    // Read after the push, so it is 1 for sound and 2 for music.
    const int cursorRow = static_cast<int>(hotbar.sliders.size());  // under Resume
    cursor->entries[HotbarController::SETTINGS_PAGE].push_back({slider->GetRefAs<UiWidget>(), cursorRow, 0});
    wheel->sliders.push_back(slider->GetRefAs<UiSlider>());
  }
  UiSlider* soundSlider = hotbar.sliders[0].Get();
  UiSlider* musicSlider = hotbar.sliders[1].Get();
  // The new value is dropped from the call: the controller holds references to the sliders and is
  // merely told which of them moved.
  soundSlider->onValueChanged.AddListener([h](float) {
    if (HotbarController* c = h.Get()) c->OnChangeSound();
  });
  musicSlider->onValueChanged.AddListener([h](float) {
    if (HotbarController* c = h.Get()) c->OnChangeMusic();
  });

  // The player's own settings, each caption above its slider or switch: a slider takes half a
  // line and a switch a quarter, so that a slider is a thumb's travel wide even on a phone. A
  // line is filled in order; within it the D-pad steps from left to right (a slider takes Left
  // and Right itself, so switches come before sliders on a line they share).
  struct Cell {
    // An index into actions.settings, which stays untouched while the lines are laid out and
    // built.
    size_t setting;
    float from, to;  // of the line's width
  };
  std::vector<std::vector<Cell>> lines;
  // Starts as a full line, so the first setting always opens a new one and lines.back() is valid.
  // With no settings at all, lines stays empty and the loop below makes no rows.
  float used = 1;
  for (size_t k = 0; k < actions.settings.size(); ++k) {
    const float width = actions.settings[k].toggle ? 0.25f : 0.5f;
    // A switch and a slider fill 0.75 of a line; another slider would reach 1.25 and wraps, while
    // another switch reaches 1 and still fits. The margin of 0.001 keeps rounding from wrapping an
    // exactly full line.
    if (used + width > 1.001f) {
      lines.emplace_back();
      used = 0;
    }
    lines.back().push_back({k, used, used + width});
    used += width;
  }
  // Follows Resume, sound and music (0 to 2), and grows by one per line.
  int cursorRow = 3;
  for (const std::vector<Cell>& cells : lines) {
    SceneObject* line = row("Player Settings", 52);
    for (size_t column = 0; column < cells.size(); ++column) {
      const Cell& c = cells[column];
      const SettingRow& setting = actions.settings[c.setting];
      SceneObject* cell = p.Object(setting.name.c_str(), line);
      // Decides which side loses the 12 taken off the cell's width: a cell at the left edge is cut
      // on its right, one at the right edge on its left, and one in between by 6 on each side. The
      // outer edges thus stay flush with the row.
      const float pivot = c.from == 0 ? 0.0f : c.to >= 1 ? 1.0f : 0.5f;
      Box(cell, UiRect{{c.from, 0}, {c.to, 1}, {pivot, 0.5f}, {0, 0}, {-12, 0}}, {0, 0, 0, 0});
      constexpr float CAPTION_HEIGHT = 22, VALUE_WIDTH = 96;
      Text(p.Object("caption", cell), UiRect{{0, 1}, {1, 1}, {0, 1}, {0, 0}, {0, CAPTION_HEIGHT}}, setting.name, 19,
           CAPTION_COLOR, UiAlign::Left, true);
      // Gets its widgets in the branches below: a switch fills toggle, a slider fills slider and
      // text. The view skips whichever stays empty.
      auto* view = cell->AddComponent<SettingRowView>();
      view->get = setting.get;
      view->format = setting.format;
      UiWidget* widget = nullptr;
      if (setting.toggle) {
        // Reads the setting itself, not the button's text, and falls back to "Off" without a
        // getter.
        const auto label = [get = setting.get] { return get && get() > 0.5f ? "On" : "Off"; };
        UiButton* toggle =
            Button(p.Object("toggle", cell), UiRect{{0, 0}, {0, 1}, {0, 0}, {0, 0}, {110, -CAPTION_HEIGHT - 2}},
                   label(), 22, nullptr);
        // The click asks for the current value and sets the opposite, so it is right even if the
        // setting changed elsewhere since the label was drawn. The label is read again after the
        // set, and therefore shows what took effect: a setter that refuses leaves it unchanged.
        toggle->onClick.AddListener([get = setting.get, set = setting.set, label, b = toggle->GetRefAs<UiButton>()] {
          if (get && set) set(get() > 0.5f ? 0.0f : 1.0f);
          if (UiButton* button = b.Get()) button->label = label();
        });
        view->toggle = toggle->GetRefAs<UiButton>();
        widget = toggle;
      } else {
        // The value on the caption's line, at its right end; the slider below, the cell's width.
        auto* slider = p.Object("slider", cell)->AddComponent<UiSlider>();
        slider->rect = UiRect{{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, -CAPTION_HEIGHT}};
        slider->minValue = setting.minValue;
        slider->maxValue = setting.maxValue;
        // Shows the current value silently and before the listener exists, so that opening the
        // page never writes a setting back.
        if (setting.get) slider->SetValueWithoutNotify(setting.get());
        slider->onValueChanged.AddListener([set = setting.set](float v) {
          if (set) set(v);
        });
        UiText* value =
            Text(p.Object("value", cell), UiRect{{1, 1}, {1, 1}, {1, 1}, {0, 0}, {VALUE_WIDTH, CAPTION_HEIGHT}}, "", 19,
                 TEXT_COLOR, UiAlign::Right);
        view->slider = slider->GetRefAs<UiSlider>();
        view->text = value->GetRefAs<UiText>();
        wheel->sliders.push_back(slider->GetRefAs<UiSlider>());
        widget = slider;
      }
      // Hands the finished slider or button to whoever supplied the setting. It runs once per
      // setting, after the widget's listeners are in place.
      if (setting.made) setting.made(*widget);
      // The column counts cells on the line and not their widths, so that Left and Right step to
      // the direct neighbour.
      cursor->entries[HotbarController::SETTINGS_PAGE].push_back(
          {widget->GetRefAs<UiWidget>(), cursorRow, static_cast<int>(column)});
    }
    ++cursorRow;
  }

  SceneObject* actionsRow = row("Actions", 60);
  UiButton* saveButton = Button(p.Object("Save and Exit", actionsRow),
                                UiRect{{0, 0}, {0.5f, 1}, {0, 0.5f}, {0, 0}, {-10, 0}}, "Save and exit", 26, [h] {
                                  if (HotbarController* c = h.Get()) c->SaveAndExit();
                                });
  UiButton* deleteButton = Button(
      p.Object("Delete World", actionsRow), UiRect{{0.5f, 0}, {1, 1}, {1, 0.5f}, {0, 0}, {-10, 0}}, "Delete world", 26,
      [h] {
        if (HotbarController* c = h.Get()) c->DeleteWorld();
      },
      DANGER_COLOR);
  // After the loop cursorRow is the first free row: with two lines of settings they took 3 and 4,
  // and both buttons stand on row 5, side by side as columns 0 and 1.
  cursor->entries[HotbarController::SETTINGS_PAGE].push_back({saveButton->GetRefAs<UiWidget>(), cursorRow, 0});
  cursor->entries[HotbarController::SETTINGS_PAGE].push_back({deleteButton->GetRefAs<UiWidget>(), cursorRow, 1});

  // ---- the confirmation dialog, over the whole panel
  SceneObject* dialog = p.Object("Confirmation Dialog");
  // Stretches over the panel and takes the pointer, so the pages behind cannot be tapped while the
  // question is open.
  Box(dialog, UiRect::Fill(), {0.03f, 0.03f, 0.05f, 0.82f}, 18)->blocksPointers = true;
  SceneObject* dialogBox = p.Object("box", dialog);
  Box(dialogBox, UiRect::At({0.5f, 0.5f}, {0, 0}, {560, 270}), {0.16f, 0.17f, 0.21f, 1}, 18);
  Text(p.Object("question", dialogBox), UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, -26}, {-48, 40}}, "Delete this world?",
       32, TEXT_COLOR, UiAlign::Center);
  Text(p.Object("detail", dialogBox), UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, -78}, {-60, 70}},
       "Everything built in it and the place you stand are gone for good.", 20, CAPTION_COLOR, UiAlign::Top, true);
  UiButton* cancel =
      Button(p.Object("Cancel", dialogBox), UiRect::At({0.5f, 0}, {-125, 28}, {220, 62}, {0.5f, 0}), "Cancel", 26, [h] {
        if (HotbarController* c = h.Get()) c->CancelDeletion();
      });
  UiButton* confirm = Button(
      p.Object("Delete", dialogBox), UiRect::At({0.5f, 0}, {125, 28}, {220, 62}, {0.5f, 0}), "Delete", 26,
      [h] {
        if (HotbarController* c = h.Get()) c->ConfirmDeletion();
      },
      DANGER_COLOR);
  hotbar.confirmationDialog = dialog->GetRef();
  // The dialog has a list of its own beside the three pages, which CurrentPage selects while the
  // dialog is shown. The keys then reach these two buttons and nothing on the page below.
  cursor->entries[PanelCursor::DIALOG] = {{cancel->GetRefAs<UiWidget>(), 0, 0}, {confirm->GetRefAs<UiWidget>(), 0, 1}};

  // The selection ring: four bars on the edges of a box that the cursor moves.
  SceneObject* ring = p.Object("Selection Ring");
  // Anchored to the panel's bottom-left corner, the same origin PlaceRing measures from. The bars
  // are anchored to this box's edges and follow its size.
  Box(ring, UiRect::At({0, 0}, {0, 0}, {100, 100}, {0, 0}), {0, 0, 0, 0});
  const Rgba ringColor{1, 0.85f, 0.25f, 1};
  for (const UiRect& edge :
       {UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 4}}, UiRect{{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 4}},
        UiRect{{0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {4, 0}}, UiRect{{1, 0}, {1, 1}, {1, 0.5f}, {0, 0}, {4, 0}}})
    Box(p.Object("edge", ring), edge, ringColor);
  ring->SetActive(false);
  cursor->ring = ring->GetRef();

  // ---- reflow with the screen
  const Ref<UiImage> panelRef = panelBox->GetRefAs<UiImage>(), bannerRef = banner->GetRefAs<UiImage>(),
                     contentRef = contentBox->GetRefAs<UiImage>();
  const Ref<UiScrollList> formRef = formBox->GetRefAs<UiScrollList>();
  const Ref<UiImage> gridRef = grid->GetComponent<UiImage>()->GetRefAs<UiImage>();
  // A default layout, read for its slot size and bottom margin: the panel's lower edge fits a
  // hotbar that was built with the same defaults.
  const HotbarLayout bar;
  const Ref<PanelCursor> cursorRef = cursor->GetRefAs<PanelCursor>();
  // Works from the outside in: the panel's size, then the content box, then help columns and grid
  // cells. Example used below: a landscape screen of 1280 by 720 reference pixels.
  ScreenLayout::For(engine).Add([=](const ScreenShape& shape) {
    UiImage *box = panelRef.Get(), *ban = bannerRef.Get(), *area = contentRef.Get(), *gridArea = gridRef.Get();
    UiScrollList* formArea = formRef.Get();
    if (!box || !ban || !area || !formArea || !gridArea) return;
    // The panel hides the touch controls, so the hotbar sits at the bottom while it is open.
    const float hotbarTop = bar.bottomMargin + bar.slotSize;
    // The example gives a width of min(1256, 1000) = 1000 and a height of 720 - 30 - 94 - 12 =
    // 584, where 94 is the hotbar's top edge (14 + 80). The floor of 200 keeps the height positive
    // on very low screens.
    const float w = std::min(shape.reference.x - 24, MAX_WIDTH);
    const float hgt = std::max(shape.reference.y - TOP_MARGIN - hotbarTop - HOTBAR_GAP, 200.0f);
    box->rect = UiRect::At({0.5f, 0}, {0, hotbarTop + HOTBAR_GAP}, {w, hgt}, {0.5f, 0});
    // Three insets: left of the banner, between banner and close button, and right of the button.
    // 1000 - 42 - 64 = 894.
    ban->rect.size = {w - 3 * INSET - BANNER_HEIGHT, BANNER_HEIGHT};
    const float top = INSET + BANNER_HEIGHT + INSET;
    // Offset one inset from the bottom-left corner and 106 shorter than the panel (92 for the
    // title row with its margins, 14 at the bottom), so 972 by 478 in the example.
    area->rect = UiRect{{0, 0}, {1, 1}, {0, 0}, {INSET, INSET}, {-2 * INSET, -top - INSET}};
    // The grid is no child of the content box and has to be given the same rectangle itself.
    gridArea->rect = area->rect;
    formArea->rect.size = {std::min(w - 4 * INSET, 680.0f), hgt - top - INSET - 6};

    // Help: side by side when wide, one above the other (and larger) when upright.
    for (const Ref<UiText>& r : helpTexts)
      if (UiText* t = r.Get()) t->fontSize = shape.portrait ? 21 : 18;
    // The content box's size in numbers, needed because its rectangle holds differences from the
    // panel. It must agree with the sums for area above.
    const float cw = w - 2 * INSET, ch = hgt - top - INSET;
    for (size_t i = 0; i < helpColumns.size(); ++i) {
      UiImage* c = helpColumns[i].Get();
      if (!c) continue;
      if (shape.portrait) {
        const float half = (ch - 12) / 2;
        c->rect = UiRect::At({0, 1}, {0, -static_cast<float>(i) * (half + 12)}, {cw, half}, {0, 1});
      } else {
        const float half = (cw - 16) / 2;
        c->rect = UiRect::At({0, 1}, {static_cast<float>(i) * (half + 16), 0}, {half, ch}, {0, 1});
      }
    }

    // Grid: five columns when wide, three when upright; centred under the hint.
    const int columns = shape.portrait ? 3 : 5;
    // Division rounded up: 12 items in five columns would make (12 + 4) / 5 = 3 rows, in three
    // columns 4.
    const int rows = (ITEM_COUNT + columns - 1) / columns;
    const float gapX = shape.portrait ? 44 : 26, gapY = 12;
    // Size of the whole grid for a given slot size. The gaps and the name's height do not scale,
    // so doubling the slot does not double the grid.
    const auto gridSize = [&](float slot) {
      const float cellH = slot + SLOT_NAME_HEIGHT;
      return Vec2(static_cast<float>(columns) * slot + static_cast<float>(columns - 1) * gapX,
                  static_cast<float>(rows) * cellH + static_cast<float>(rows - 1) * gapY);
    };
    // The slots grow into a roomy page (an upright phone) and shrink into a cramped one.
    constexpr float HINT = 34;
    const Vec2 natural = gridSize(SLOT_SIZE);
    // The tighter of the two directions wins. Three rows of five at 92 measure 564 by 372; in 972
    // by 478 the width allows 1.71 and the height 436 / 372 = 1.17, so the slots grow to about
    // 108.
    const float fit = std::min((cw - 8) / natural.x, (ch - HINT - 8) / natural.y);
    const float slot = SLOT_SIZE * std::clamp(fit, 0.6f, 1.4f);
    // Measured again with the final slot size, since the fixed gaps make it differ from the
    // natural size times the factor.
    const Vec2 gridBox = gridSize(slot);
    const float left0 = (cw - gridBox.x) / 2;
    // Spare height is split above and below the grid. The lower bound of 0 keeps the first row
    // from sliding up over the hint when no height is spare.
    const float top0 = HINT + std::max((ch - HINT - gridBox.y) / 2, 0.0f);
    for (size_t i = 0; i < slotFrames.size(); ++i) {
      UiImage* f = slotFrames[i].Get();
      if (!f) continue;
      const int col = static_cast<int>(i) % columns, r = static_cast<int>(i) / columns;
      f->rect.size = Vec2(slot);
      // Anchored at the top-left, hence the negative y. In five columns slot 7 stands in column 2
      // of row 1.
      f->rect.offset = {left0 + static_cast<float>(col) * (slot + gapX),
                        -(top0 + static_cast<float>(r) * (slot + SLOT_NAME_HEIGHT + gapY))};
      if (auto* b = f->Object().GetComponent<UiButton>()) b->rect = f->rect;
    }
    // The cursor has to know the new arrangement, or Up and Down would step by the old number of
    // columns. Slot 7 moves from row 1, column 2 to row 2, column 1 when the screen turns upright.
    if (PanelCursor* c = cursorRef.Get())
      for (size_t i = 0; i < c->entries[HotbarController::INVENTORY_PAGE].size(); ++i) {
        c->entries[HotbarController::INVENTORY_PAGE][i].row = static_cast<int>(i) / columns;
        c->entries[HotbarController::INVENTORY_PAGE][i].column = static_cast<int>(i) % columns;
      }
  });
  return panel;
}

// ---------------------------------------------------------------- PanelCursor

void PanelCursor::OnStart() {
  // The listener lives in the UI system and not in this component, so it holds a Ref and checks it
  // on each call.
  const Ref<PanelCursor> self = GetRefAs<PanelCursor>();
  // A touch or click takes over from the keys: the ring goes.
  _listener = UiSystem::For(GetEngine()).onPointerDown.AddListener([self](const UiPointerEvent&) {
    if (PanelCursor* c = self.Get()) {
      c->_ringShown = false;
      c->PlaceRing();
    }
  });
}

// The panel opens without a ring, while the selection per page is kept for the next key press.
void PanelCursor::OnEnable() { _ringShown = false; }

// Asks the engine for an existing UI system and accepts none, as the UI may already be gone when
// the scene is torn down.
void PanelCursor::OnDestroy() {
  if (UiSystem* ui = GetEngine().Ui()) ui->onPointerDown.RemoveListener(_listener);
}

// Gives the index into entries and _selection. The dialog goes before the page it covers; without
// a hotbar the inventory page stands in.
int PanelCursor::CurrentPage() const {
  const HotbarController* h = hotbar.Get();
  if (!h) return HotbarController::INVENTORY_PAGE;
  return h->ConfirmationShown() ? DIALOG : h->navIndex;
}

// Takes steps of -1, 0 or 1, with positive dy going down the page. It does nothing while the panel
// is closed. A step changes a slider, moves the selection or turns the page, and in each case
// brings the ring up.
void PanelCursor::Move(int dx, int dy) {
  HotbarController* h = hotbar.Get();
  if (!h || !h->inventoryOpen) return;
  _ringShown = true;
  const int page = CurrentPage();
  const auto& list = entries[static_cast<size_t>(page)];
  // A reference into _selection, so assigning to it below stores the choice for this page.
  int& selected = _selection[static_cast<size_t>(page)];
  // The help page registers no entries, so there Left and Right turn the page and Up and Down have
  // no effect.
  if (list.empty()) {
    if (dx < 0) h->GoLeft();
    if (dx > 0) h->GoRight();
    PlaceRing();
    return;
  }
  // Guards the lookup below against a stored selection that lies outside the list.
  selected = std::clamp(selected, 0, static_cast<int>(list.size()) - 1);
  // Both directions start from this entry. If dx and dy arrive together, the row step is still
  // measured from here and replaces the column step's result.
  const Entry& at = list[static_cast<size_t>(selected)];
  const auto find = [&](int row, int column) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].row == row && list[i].column == column) return static_cast<int>(i);
    return -1;
  };
  if (dx != 0) {
    // A usable slider keeps Left and Right for itself, even at the end of its range, so such a row
    // is left with Up or Down. Twenty presses cover the range.
    if (auto* slider = dynamic_cast<UiSlider*>(at.widget.Get()); slider && slider->interactable) {
      slider->SetValue(slider->Value() + static_cast<float>(dx) * 0.05f * (slider->maxValue - slider->minValue));
    } else if (const int next = find(at.row, at.column + dx); next >= 0) {
      selected = next;
    } else if (page != DIALOG) {
      // Past the row's end: the next page, whose selection is kept from the last visit.
      if (dx < 0) h->GoLeft();
      if (dx > 0) h->GoRight();
    }
  }
  if (dy != 0) {
    // The next row that has entries; the nearest column in it.
    int row = at.row + dy;
    int maxRow = 0;
    for (const Entry& e : list) maxRow = std::max(maxRow, e.row);
    // Rows without entries are passed over, and running off either end leaves the selection where
    // it was. From column 4 into a last row holding columns 0 and 1, column 1 is chosen; on a tie
    // the entry listed first wins.
    while (row >= 0 && row <= maxRow) {
      int best = -1;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].row == row && (best < 0 || std::abs(list[i].column - at.column) <
                                                   std::abs(list[static_cast<size_t>(best)].column - at.column)))
          best = static_cast<int>(i);
      if (best >= 0) {
        selected = best;
        break;
      }
      row += dy;
    }
  }
  PlaceRing();
}

// Clicks the selected widget if it is a button that is shown and enabled; a slider gets the ring
// but no click. The click may turn the page or open the dialog, which is why PlaceRing works out
// the page afresh afterwards.
void PanelCursor::Activate() {
  HotbarController* h = hotbar.Get();
  if (!h || !h->inventoryOpen) return;
  const int page = CurrentPage();
  const auto& list = entries[static_cast<size_t>(page)];
  const int selected = _selection[static_cast<size_t>(page)];
  if (selected < 0 || selected >= static_cast<int>(list.size())) return;
  _ringShown = true;
  if (auto* button = dynamic_cast<UiButton*>(list[static_cast<size_t>(selected)].widget.Get());
      button && button->interactable && button->IsShown())
    button->Click();
  PlaceRing();
}

// Reads one step per key press, since it asks for keys that went down this frame and not for held
// ones. While the panel is closed it keeps the ring hidden and reads no keys.
void PanelCursor::OnUpdate() {
  const HotbarController* h = hotbar.Get();
  if (!h || !h->inventoryOpen) {
    _ringShown = false;
    PlaceRing();
    return;
  }
  const InputService& input = GetEngine().Input();
  const auto pressed = [&](const char* key, GamepadButton pad) {
    return input.GetKeyDown(key) || input.GetGamepadButtonDown(pad);
  };
  // Opposite directions pressed in the same frame cancel out to 0.
  const int dx =
      (pressed("Right", GamepadButton::DPadRight) ? 1 : 0) - (pressed("Left", GamepadButton::DPadLeft) ? 1 : 0);
  const int dy = (pressed("Down", GamepadButton::DPadDown) ? 1 : 0) - (pressed("Up", GamepadButton::DPadUp) ? 1 : 0);
  if (dx != 0 || dy != 0) Move(dx, dy);
  // A clicks as Enter does; B backs out (the player's pause keys read it).
  if (input.GetKeyDown("Return") || input.GetKeyDown("Keypad Enter") || input.GetGamepadButtonDown(GamepadButton::A))
    Activate();
  PlaceRing();  // the page or the layout may have changed under the selection
}

// Puts the ring around the current page's selection, or hides it when there is no valid target or
// the target is not shown. It changes no selection, so it can be called at any time.
void PanelCursor::PlaceRing() {
  SceneObject* ringObject = ring.Get();
  if (!ringObject) return;
  const int page = CurrentPage();
  const auto& list = entries[static_cast<size_t>(page)];
  const int selected = _selection[static_cast<size_t>(page)];
  const UiWidget* target = selected >= 0 && selected < static_cast<int>(list.size())
                               ? list[static_cast<size_t>(selected)].widget.Get()
                               : nullptr;
  const bool show = _ringShown && target && target->IsShown();
  // Comes before the early return, so that the hiding takes effect even when there is nothing to
  // place.
  ringObject->SetActive(show);
  UiImage* box = ringObject->GetComponent<UiImage>();
  const UiImage* panelBox = Object().GetComponent<UiImage>();
  UiSystem* ui = GetEngine().Ui();
  if (!show || !box || !panelBox || !ui) return;
  // Has to happen before the rectangles are read: scrolling moves the target, and the ring would
  // otherwise be drawn at its old place.
  if (UiScrollList* around = UiScrollList::Around(*target)) around->ScrollIntoView(*target);
  // Both rectangles are in screen pixels, while the ring is placed in reference pixels relative to
  // the panel. At scale 2, a target starting at x 300 in a panel starting at 100 lies at 100, and
  // with the padding the ring starts at 95; a target 184 pixels wide gets a ring of 92 + 10 = 102.
  const UiPixelRect t = ui->ScreenRectOf(*target), p = ui->ScreenRectOf(*panelBox);
  const float scale = ui->CanvasScale();
  constexpr float PAD = 5;
  box->rect = UiRect::At({0, 0}, (t.min - p.min) / scale - Vec2(PAD), t.Size() / scale + Vec2(2 * PAD), {0, 0});
}
