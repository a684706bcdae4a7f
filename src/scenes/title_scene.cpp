#include "scenes/title_scene.h"

#include <algorithm>
#include <string>
#include <vector>

#include "persistence/title_controller.h"
#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_text_mesh.h"
#include "platform/ui/ui_widget.h"
#include "player/sound_mix.h"
#include "scenes/scene_music.h"
#include "ui/item_art.h"
#include "ui/menu_controller.h"
#include "ui/name_field_hint.h"
#include "ui/screenshot_notice.h"
#include "ui/snaz_text.h"
#include "ui/ui_click_sound.h"

namespace TitleScene {
namespace {

constexpr float ROW_HEIGHT = 112;
constexpr float ROW_BUTTON = 64;
constexpr float ROW_PLAY_WIDTH = 124;
constexpr float ROW_MARGIN = 16;
constexpr const char* EMPTY_HINT = "No worlds yet. Create one to start building!";
constexpr Rgba SKY_TOP{0.33f, 0.58f, 0.92f, 1};
constexpr Rgba SKY_BOTTOM{0.72f, 0.86f, 0.98f, 1};
constexpr Rgba PANEL{0.07f, 0.08f, 0.11f, 0.92f};
constexpr Rgba ROW{0.25f, 0.28f, 0.35f, 1};
constexpr Rgba PLAY_TINT{0.62f, 0.95f, 0.55f, 1};
constexpr Rgba REMOVE_TINT{1.0f, 0.62f, 0.58f, 1};
constexpr Rgba NEW_WORLD_TINT{1.0f, 0.90f, 0.55f, 1};
constexpr Rgba MUTED_TEXT{0.72f, 0.75f, 0.80f, 1};
constexpr Rgba HINT_TEXT{1.0f, 0.80f, 0.45f, 1};
constexpr Rgba LOGO_COLOR{1.0f, 0.86f, 0.30f, 1};
constexpr Rgba TITLE_FADE_TINT{1.0f, 0.94f, 0.86f, 1};

// Mixes all four channels, alpha included. t is not clamped; the sky passes 0 to 23/24.
Rgba Lerp(const Rgba& a, const Rgba& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

UiText* AddText(Engine& e, const char* name, SceneObject* parent, std::string text, float size, UiAlign align,
                const UiRect& rect, Rgba color = {1, 1, 1, 1}) {
  auto* t = e.CreateObject(name, parent)->AddComponent<UiText>();
  t->text = std::move(text);
  t->fontSize = size;
  t->alignment = align;
  t->rect = rect;
  t->color = color;
  return t;
}

// A layer over the whole screen that darkens what is under it and takes every pointer: the
// ground of a question or a panel shown over the title.
SceneObject* AddDimmer(Engine& e, const char* name, SceneObject* parent, float alpha) {
  SceneObject* o = e.CreateObject(name, parent);
  auto* back = o->AddComponent<UiImage>();
  back->rect = UiRect::Fill();
  back->color = Rgba{0.03f, 0.03f, 0.05f, alpha};
  back->blocksPointers = true;
  return o;
}

// An invisible box over the whole canvas. TitleLayout scales this box, so whatever should shrink
// on a narrow screen must hang below it and not directly on the canvas.
UiImage* MakeRoot(Engine& e, SceneObject* canvas) {
  auto* root = e.CreateObject("Root", canvas)->AddComponent<UiImage>();
  root->rect = UiRect::Fill();
  root->color = Rgba{0, 0, 0, 0};
  return root;
}

// Follows the screen's shape (a phone held upright or a wide window) and keeps the texts that
// depend on the list up to date.
class TitleLayout : public Component {
 public:
  // Fill the screen but draw their contents smaller on a narrow screen, so that the panel's
  // rows keep room for the name beside the buttons.
  std::vector<Ref<UiImage>> roots;
  Ref<UiImage> panel;
  Ref<SceneObject> logo;
  Ref<UiTextMesh> title;
  Ref<UiTextMesh> titleShadow;
  Ref<UiText> emptyHint;
  Ref<UiText> loadingText;
  Ref<UiButton> quit;
  Ref<UiImage> removedBox;  // the removed worlds stand where the panel does

 protected:
  // Running every frame picks up a turned phone or a resized window without any event for it.
  void OnUpdate() override { Apply(); }
  void OnStart() override { Apply(); }

 private:
  void Apply() {
    const UiSystem* ui = GetEngine().Ui();
    if (!ui) return;
    const bool portrait = ui->ScreenWidth() < ui->ScreenHeight();
    const float canvasScale = ui->CanvasScale();
    const Vec2 screen(static_cast<float>(ui->ScreenWidth()), static_cast<float>(ui->ScreenHeight()));
    const float referenceWidth = screen.x / canvasScale;  // the screen's width in reference pixels
    const float wanted = portrait ? 620.0f : 820.0f;
    const float shrink = std::min(1.0f, referenceWidth / wanted);
    for (const Ref<UiImage>& r : roots) {
      UiImage* root = r.Get();
      if (!root) continue;
      root->Object().SetLocalScale(Vec3(shrink, shrink, 1));
      root->rect = UiRect{Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), screen * (1 / shrink - 1) / canvasScale};
    }
    if (UiImage* p = panel.Get()) {
      p->rect = portrait ? UiRect{{0.04f, 0.04f}, {0.96f, 0.74f}, {0.5f, 0.5f}, {0, 0}, {0, 0}}
                         : UiRect{{0.5f, 0.04f}, {0.5f, 0.67f}, {0.5f, 0.5f}, {0, 0}, {780, 0}};
      if (UiImage* r = removedBox.Get()) r->rect = p->rect;
    }
    // Reference pixels follow the screen's height: an upright phone gets a smaller logo so the
    // word fits across.
    const float logoSize = portrait ? 80 : 104;
    if (SceneObject* l = logo.Get())
      if (UiImage* box = l->GetComponent<UiImage>())
        box->rect = UiRect::At({0.5f, 1}, {0, portrait ? -150.0f : -92.0f}, {1000, logoSize * 1.2f});
    if (UiTextMesh* t = title.Get()) t->fontSize = logoSize;
    if (UiTextMesh* s = titleShadow.Get()) s->fontSize = logoSize;
    const TitleController* controller = TitleController::Instance(GetEngine());
    if (UiText* hint = emptyHint.Get()) {
      hint->Object().SetActive(controller && controller->worlds.empty());
      hint->text = controller && controller->ListUnreadable() ? "The saved worlds could not be read." : EMPTY_HINT;
    }
    if (UiText* loading = loadingText.Get();
        loading && loading->IsShown()) {  // a look-up in the list: only while shown
      const World* w = controller ? controller->GetSelectedWorld() : nullptr;
      loading->text = w && !w->name.empty() ? "Loading " + w->name + "..." : "Loading world...";
    }
  }
};

// Asks before a world leaves the list (its files stay), offers to take the removal back for a
// few seconds, and lists the worlds whose files are still in the data folder, each with a
// Restore button.
class TitleRemoval : public Component {
 public:
  static constexpr float UNDO_SECONDS = 8;

  Ref<SceneObject> question;  // the dialog, over the whole title
  Ref<UiText> questionDetail;
  Ref<UiButton> cancel, confirm;
  Ref<SceneObject> undoBar;  // inside the world panel, under the list
  Ref<UiText> undoText;
  Ref<UiScrollList> worldList;
  Ref<UiButton> removedButton;  // in the panel's header, while there are removed worlds
  Ref<SceneObject> removedPanel;
  Ref<UiScrollList> removedList;
  Ref<UiButton> closeRemoved;
  Ref<UiText> removedEmpty;

  bool Asking() const { return Shown(question); }
  bool RemovedOpen() const { return Shown(removedPanel); }
  const std::string& Pending() const { return _pending; }
  float UndoLeft() const { return _undoLeft; }
  size_t RemovedCount() const { return _removedCount; }

  void Ask(const std::string& id) {
    const TitleController* t = TitleController::Instance(GetEngine());
    const World* w = nullptr;
    if (t)
      for (const World& each : t->worlds)
        if (each.id == id) w = &each;
    if (!w) return;
    _pending = id;
    if (UiText* d = questionDetail.Get())
      d->text = (w->name.empty() ? std::string("This world") : "\"" + w->name + "\"") +
                " leaves the list; its files stay, and Removed worlds brings it back.";
    SetShown(question, true);
  }
  void Cancel() {
    _pending.clear();
    SetShown(question, false);
  }
  void Confirm() {
    const std::string id = std::move(_pending);
    _pending.clear();
    SetShown(question, false);
    TitleController* t = TitleController::Instance(GetEngine());
    if (!t || id.empty()) return;
    std::string name;
    for (const World& w : t->worlds)
      if (w.id == id) name = w.name;
    t->RemoveWorld(id);
    if (!t->CanUndoRemove()) return;
    if (UiText* u = undoText.Get())
      u->text = (name.empty() ? std::string("The world") : "\"" + name + "\"") + " was removed.";
    _undoLeft = UNDO_SECONDS;
    ShowUndo(true);
    Recount();
  }
  void Undo() {
    if (TitleController* t = TitleController::Instance(GetEngine())) t->UndoRemove();
    _undoLeft = 0;
    ShowUndo(false);
    Recount();
  }
  void OpenRemoved() {
    Fill();
    SetShown(removedPanel, true);
  }
  void CloseRemoved() { SetShown(removedPanel, false); }
  void Restore(const std::string& id) {
    TitleController* t = TitleController::Instance(GetEngine());
    if (!t || !t->RestoreWorld(id)) return;
    if (UiScrollList* l = worldList.Get()) l->SetScroll(0);  // it comes back at the top
    _undoLeft = 0;
    ShowUndo(false);
    Fill();
  }

 protected:
  void OnStart() override {
    if (TitleController* t = TitleController::Instance(GetEngine())) {
      const Ref<TitleRemoval> self = GetRefAs<TitleRemoval>();
      t->confirmRemove = [self](const std::string& id) {
        if (TitleRemoval* r = self.Get()) r->Ask(id);
      };
    }
    SetShown(question, false);
    SetShown(removedPanel, false);
    ShowUndo(false);
    Recount();
  }
  void OnDestroy() override {
    if (TitleController* t = TitleController::Instance(GetEngine())) t->confirmRemove = nullptr;
  }
  void OnUpdate() override {
    if (_undoLeft <= 0) return;
    _undoLeft -= GetEngine().Time().unscaledDeltaTime;
    const TitleController* t = TitleController::Instance(GetEngine());
    if (_undoLeft <= 0 || !t || !t->CanUndoRemove()) {
      _undoLeft = 0;
      ShowUndo(false);
    }
  }

 private:
  static bool Shown(const Ref<SceneObject>& r) {
    const SceneObject* o = r.Get();
    return o && o->ActiveSelf();
  }
  static void SetShown(const Ref<SceneObject>& r, bool on) {
    if (SceneObject* o = r.Get()) o->SetActive(on);
  }
  void ShowUndo(bool on) {
    SetShown(undoBar, on);
    // The list gives up the room the bar takes, so nothing lies under it.
    if (UiScrollList* l = worldList.Get()) {
      l->rect.offset.y = on ? 10 + UNDO_BAR : 10;
      l->rect.size.y = on ? -90 - UNDO_BAR : -90;
    }
  }
  void Recount() {
    const TitleController* t = TitleController::Instance(GetEngine());
    _removedCount = t ? t->RemovedWorlds().size() : 0;
    if (UiButton* b = removedButton.Get()) {
      b->Object().SetActive(_removedCount > 0);
      b->label = "Removed (" + std::to_string(_removedCount) + ")";
    }
  }
  // One row per removed world: its name (or its id's start), its date and Restore.
  void Fill() {
    UiScrollList* l = removedList.Get();
    const TitleController* t = TitleController::Instance(GetEngine());
    if (!l || !t) return;
    for (SceneObject* child : l->Object().Children()) GetEngine().Destroy(child);
    Engine& e = GetEngine();
    const std::vector<TitleController::RemovedWorld> removed = t->RemovedWorlds();
    const Ref<TitleRemoval> self = GetRefAs<TitleRemoval>();
    for (const TitleController::RemovedWorld& r : removed) {
      SceneObject* row = e.CreateObject("Removed World", &l->Object());
      auto* back = row->AddComponent<UiImage>();
      back->rect.size = Vec2(600, REMOVED_ROW);
      back->color = ROW;
      back->cornerRadius = 14;
      const std::string name = !r.record.name.empty() ? r.record.name
                               : r.known              ? std::string("Unnamed world")
                                                      : "World " + r.record.id.substr(0, 8);
      auto* label = e.CreateObject("Name", row)->AddComponent<UiText>();
      label->rect = {{0, 1}, {1, 1}, {0, 1}, {ROW_MARGIN + 4, -10}, {-(2 * ROW_MARGIN + 170), 40}};
      label->text = name;
      label->fontSize = 28;
      label->alignment = UiAlign::Left;
      auto* date = e.CreateObject("Date", row)->AddComponent<UiText>();
      date->rect = {{0, 0}, {1, 0}, {0, 0}, {ROW_MARGIN + 4, 8}, {-(2 * ROW_MARGIN + 170), 30}};
      date->text = r.known ? "Created " + r.record.birthday : "Found in the data folder";
      date->fontSize = 20;
      date->alignment = UiAlign::Left;
      date->color = MUTED_TEXT;
      auto* restore = e.CreateObject("Restore", row)->AddComponent<UiButton>();
      restore->rect = UiRect::At({1, 0.5f}, {-ROW_MARGIN, 0}, {150, ROW_BUTTON}, {1, 0.5f});
      restore->label = "Restore";
      restore->fontSize = 26;
      restore->color = PLAY_TINT;
      restore->onClick.AddListener([self, id = r.record.id] {
        if (TitleRemoval* m = self.Get()) m->Restore(id);
      });
    }
    _removedCount = removed.size();
    if (UiText* empty = removedEmpty.Get()) empty->Object().SetActive(removed.empty());
    if (UiButton* b = removedButton.Get()) {
      b->Object().SetActive(_removedCount > 0);
      b->label = "Removed (" + std::to_string(_removedCount) + ")";
    }
  }

 public:
  static constexpr float UNDO_BAR = 72;
  static constexpr float REMOVED_ROW = 92;

 private:
  std::string _pending;
  float _undoLeft = 0;
  size_t _removedCount = 0;
};

// The title worked without a pointer: the arrow keys or a pad's D-pad move a ring over
// "Create New World", each world's Play and remove buttons, the removed worlds' button and Quit;
// Enter or A presses. While a question or the removed worlds are up, the ring works those. The
// list scrolls to keep the ring in view (bringing in rows not built yet); a touch or click takes
// the ring away.
class TitleCursor : public Component {
 public:
  Ref<UiScrollList> list;
  Ref<UiButton> newWorld, quit;
  Ref<UiImage> ring;
  Ref<TitleRemoval> removal;

  int Row() const { return _row; }
  int Column() const { return _column; }

 protected:
  void OnStart() override {
    const Ref<TitleCursor> self = GetRefAs<TitleCursor>();
    _listener = UiSystem::For(GetEngine()).onPointerDown.AddListener([self](const UiPointerEvent&) {
      if (TitleCursor* c = self.Get()) c->_shown = false;
    });
  }
  void OnDestroy() override {
    if (UiSystem* ui = GetEngine().Ui()) ui->onPointerDown.RemoveListener(_listener);
  }
  void OnUpdate() override {
    const InputService& input = GetEngine().Input();
    const auto pressed = [&](const char* key, GamepadButton pad) {
      return input.GetKeyDown(key) || input.GetGamepadButtonDown(pad);
    };
    const int dx =
        (pressed("Right", GamepadButton::DPadRight) ? 1 : 0) - (pressed("Left", GamepadButton::DPadLeft) ? 1 : 0);
    const int dy = (pressed("Down", GamepadButton::DPadDown) ? 1 : 0) - (pressed("Up", GamepadButton::DPadUp) ? 1 : 0);
    const bool press = input.GetKeyDown("Return") || input.GetGamepadButtonDown(GamepadButton::A);
    TitleRemoval* r = removal.Get();
    // B or Esc backs out of a question or the removed worlds.
    if (r && (input.GetKeyDown("Escape") || input.GetGamepadButtonDown(GamepadButton::B))) {
      if (r->Asking()) {
        r->Cancel();
      } else if (r->RemovedOpen()) {
        r->CloseRemoved();
      }
    }
    const int mode = r && r->Asking() ? 1 : r && r->RemovedOpen() ? 2 : 0;
    if (mode != _mode) {
      // Each layer starts at its first control; the list's place is kept for coming back.
      if (_mode == 0) _listRow = _row, _listColumn = _column;
      _row = mode == 0 ? _listRow : 0;
      _column = mode == 0 ? _listColumn : 0;
      _mode = mode;
    }
    const int count = RowCount();
    if (count == 0) return;
    // The first key only shows where the ring is.
    const bool wasShown = _shown;
    if (dx != 0 || dy != 0 || press) _shown = true;
    if (wasShown) {
      _row = std::clamp(_row + dy, 0, count - 1);
      _column += dx;
    }
    _row = std::clamp(_row, 0, count - 1);
    const std::vector<UiButton*> row = ButtonsOf(_row);
    if (row.empty()) return;
    _column = std::clamp(_column, 0, static_cast<int>(row.size()) - 1);
    UiButton* target = row[static_cast<size_t>(_column)];
    if (press && wasShown && target->interactable) target->Click();  // rows re-read next frame
    Place(target);
  }

 private:
  // Rows: in the list, "Create New World", one per world (newest first), the removed worlds'
  // button, Quit; in the question, Cancel and Remove; among the removed worlds, one Restore
  // per world and the close button. Counted, not gathered: a list of thousands costs nothing.
  int RowCount() const {
    if (_mode == 1) return 1;
    if (_mode == 2) return static_cast<int>(RestoreButtons().size()) + 1;
    const TitleController* t = TitleController::Instance(GetEngine());
    int n = t ? static_cast<int>(t->worlds.size()) : 0;
    if (Shown(newWorld.Get())) ++n;
    if (const TitleRemoval* r = removal.Get(); r && Shown(r->removedButton.Get())) ++n;
    if (Shown(quit.Get())) ++n;
    return n;
  }
  std::vector<UiButton*> ButtonsOf(int index) {
    TitleRemoval* r = removal.Get();
    if (_mode == 1) return {r->cancel.Get(), r->confirm.Get()};
    if (_mode == 2) {
      const std::vector<UiButton*> restore = RestoreButtons();
      if (index < static_cast<int>(restore.size())) return {restore[static_cast<size_t>(index)]};
      return {r->closeRemoved.Get()};
    }
    if (UiButton* b = newWorld.Get(); Shown(b)) {
      if (index == 0) return {b};
      --index;
    }
    TitleController* t = TitleController::Instance(GetEngine());
    const int worlds = t ? static_cast<int>(t->worlds.size()) : 0;
    if (index < worlds) {
      const size_t position = static_cast<size_t>(index);
      World* w = t->WorldAtDisplay(position);
      if (!w->world.Get()) {
        // Not built: move the window of rows over it first.
        const size_t count = t->RowWindowCount();
        t->ShowRows(position > count / 2 ? position - count / 2 : 0, count);
        if (UiScrollList* l = list.Get()) l->Layout();
      }
      std::vector<UiButton*> buttons;
      if (const WorldListItem* item = w->world.Get())
        for (UiButton* b : {item->playButton.Get(), item->removeButton.Get()})
          if (b) buttons.push_back(b);
      return buttons;
    }
    index -= worlds;
    if (UiButton* b = r ? r->removedButton.Get() : nullptr; Shown(b)) {
      if (index == 0) return {b};
      --index;
    }
    if (UiButton* b = quit.Get(); Shown(b)) return {b};
    return {};
  }
  std::vector<UiButton*> RestoreButtons() const {
    std::vector<UiButton*> out;
    const TitleRemoval* r = removal.Get();
    const UiScrollList* l = r ? r->removedList.Get() : nullptr;
    if (!l) return out;
    for (SceneObject* child : l->Object().Children()) {
      if (child->IsDestroyed()) continue;
      if (SceneObject* o = child->FindChild("Restore"))
        if (UiButton* b = o->GetComponent<UiButton>()) out.push_back(b);
    }
    return out;
  }
  static bool Shown(const UiButton* b) { return b && b->IsShown(); }
  void Place(UiButton* target) {
    UiImage* box = ring.Get();
    UiSystem* ui = GetEngine().Ui();
    if (!box || !ui) return;
    box->Object().SetActive(_shown);
    if (!_shown) return;
    const float scale = ui->CanvasScale();
    // Keep the target inside its list's view.
    if (UiScrollList* l = UiScrollList::Around(*target)) l->ScrollIntoView(*target);
    const UiPixelRect t = ui->ScreenRectOf(*target);
    constexpr float PAD = 5;
    box->rect = UiRect::At({0, 0}, t.min / scale - Vec2(PAD), t.Size() / scale + Vec2(2 * PAD), {0, 0});
  }

  int _row = 0, _column = 0;
  int _listRow = 0, _listColumn = 0;
  int _mode = 0;  // 0 the list, 1 the question, 2 the removed worlds
  // A touch clears only this flag. The row and column are kept, so the next key brings the ring
  // back where it was.
  bool _shown = false;
  size_t _listener = 0;
};

// Builds rows only for the part of the world list in view (and a few beyond), as the list
// scrolls: the controller stands in for the others with two boxes of their height.
class TitleRowWindow : public Component {
 public:
  Ref<UiScrollList> list;
  Ref<UiWidget> newWorld;

 protected:
  void OnLateUpdate() override {
    TitleController* t = TitleController::Instance(GetEngine());
    UiScrollList* l = list.Get();
    UiSystem* ui = GetEngine().Ui();
    if (!t || !l || !ui) return;
    const float pitch = t->RowPitch();
    const float scale = ui->ScaleOf(*l);
    if (pitch <= 0 || scale <= 0) return;
    const UiWidget* button = newWorld.Get();
    const float above = l->padding + (button && button->Object().ActiveSelf() ? button->rect.size.y + l->spacing : 0);
    const float visible = ui->ScreenRectOf(*l).Size().y / scale;
    constexpr size_t SPARE = 3;  // rows built beyond each edge
    const float firstInView = std::max(0.0f, (l->Scroll() - above) / pitch);
    const size_t first = static_cast<size_t>(firstInView);
    const size_t count = static_cast<size_t>(std::ceil(visible / pitch)) + 1 + 2 * SPARE;
    t->ShowRows(first > SPARE ? first - SPARE : 0, count);
    l->Layout();  // rows built now stand in their places before the frame is drawn
  }
};

}  // namespace

namespace {
WorldListItem* BuildRow(Engine& e) {
  SceneObject* row = e.CreateObject("World Row");
  auto* backdrop = row->AddComponent<UiImage>();
  backdrop->rect.size = Vec2(600, ROW_HEIGHT);
  backdrop->color = ROW;
  backdrop->cornerRadius = 16;
  auto* item = row->AddComponent<WorldListItem>();

  const float buttons = ROW_MARGIN + ROW_BUTTON + 12 + ROW_PLAY_WIDTH + ROW_MARGIN;
  auto* name = e.CreateObject("Name", row)->AddComponent<UiTextInput>();
  name->rect = {{0, 1}, {1, 1}, {0, 1}, {ROW_MARGIN, -12}, {-(ROW_MARGIN + buttons), 54}};
  name->placeholder = "Name your world";
  name->fontSize = 30;
  name->characterLimit = 32;
  item->input = name->GetRefAs<UiTextInput>();

  item->birthdayText =
      AddText(e, "Date", row, "", 22, UiAlign::Left,
              {{0, 0}, {1, 0}, {0, 0}, {ROW_MARGIN + 6, 10}, {-(ROW_MARGIN + buttons), 34}}, MUTED_TEXT)
          ->GetRefAs<UiText>();
  // A comma is refused as it is typed, and the limit named as it is reached, where the date was.
  name->refusedCharacters = ",";
  auto* hint = AddText(e, "Name Hint", row, "", 22, UiAlign::Left,
                       {{0, 0}, {1, 0}, {0, 0}, {ROW_MARGIN + 6, 10}, {-(ROW_MARGIN + buttons), 34}}, HINT_TEXT);
  auto* hintFollows = row->AddComponent<NameFieldHint>();
  hintFollows->field = name->GetRefAs<UiTextInput>();
  hintFollows->hint = hint->GetRefAs<UiText>();
  hintFollows->replaces = item->birthdayText;

  auto* play = e.CreateObject("Play", row)->AddComponent<UiButton>();
  play->rect = UiRect::At({1, 0.5f}, {-(ROW_MARGIN + ROW_BUTTON + 12), 0}, {ROW_PLAY_WIDTH, ROW_BUTTON}, {1, 0.5f});
  play->label = "Play";
  play->color = PLAY_TINT;
  item->playButton = play->GetRefAs<UiButton>();

  auto* remove = e.CreateObject("Remove", row)->AddComponent<UiButton>();
  remove->rect = UiRect::At({1, 0.5f}, {-ROW_MARGIN, 0}, Vec2(ROW_BUTTON), {1, 0.5f});
  remove->label = "\xC3\x97";  // ×
  remove->fontSize = 40;
  remove->color = REMOVE_TINT;
  item->removeButton = remove->GetRefAs<UiButton>();
  const Ref<WorldListItem> ref = item->GetRefAs<WorldListItem>();
  remove->onClick.AddListener([ref] {
    if (WorldListItem* i = ref.Get()) i->OnRemove();
  });
  return item;
}
}  // namespace

// The same builder as for the template, in the form that copyTemplate.build takes.
SceneObject* BuildWorldRow(Engine& e) { return &BuildRow(e)->Object(); }

void Build(Engine& e) {
  BuildUiClickSound(e, SoundMix::UI_CLICK_VOLUME);
  UiSystem::For(e);

  // The controller first: a second one removes itself here, and the linker below finds the
  // surviving one by name.
  e.CreateObject(TitleController::OBJECT_NAME)->AddComponent<TitleController>();

  SceneObject* audio = e.CreateObject(TitleController::TITLE_AUDIO_NAME);
  auto* music = audio->AddComponent<AudioSource>();
  music->loop = true;
  music->spatial = false;
  SceneMusic::AttachTitleMusic(e);  // random pieces with pauses, at the music level
  // Above the logo: the title screen has no save notices.
  e.CreateObject("Screenshot Notice")->AddComponent<ScreenshotNotice>()->topInFontSizes = 1.6f;

  // --- the sky and a strip of ground ---
  SceneObject* back = e.CreateObject("Title Background");
  back->AddComponent<UiCanvas>()->sortOrder = 0;
  constexpr int BANDS = 24;
  for (int i = 0; i < BANDS; ++i) {
    auto* band = e.CreateObject("Sky", back)->AddComponent<UiImage>();
    const float t = static_cast<float>(i) / BANDS;
    band->rect = {{0, 1 - t - 1.0f / BANDS}, {1, 1 - t}, Vec2(0.5f), Vec2(0), Vec2(0, 1)};
    band->color = Lerp(SKY_TOP, SKY_BOTTOM, t);
  }
  const ItemArt& art = ItemArt::Shared();
  constexpr int GROUND = 18;
  for (int i = 0; i < GROUND; ++i) {
    auto* block = e.CreateObject("Ground", back)->AddComponent<UiImage>();
    const float x = (static_cast<float>(i) + 0.5f) / GROUND;
    block->rect = UiRect::At({x, 0}, {0, -30}, Vec2(96), {0.5f, 0});
    block->sprite = art.Item(i % 7 == 3 ? SlotItemType::Sand : SlotItemType::Grass).Image;
  }

  // --- the logo ---
  SceneObject* titleCanvas = e.CreateObject("Title Canvas");
  titleCanvas->AddComponent<UiCanvas>()->sortOrder = 1;
  UiImage* titleRoot = MakeRoot(e, titleCanvas);
  SceneObject* ui = &titleRoot->Object();
  SceneObject* logo = e.CreateObject(LOGO_NAME, ui);
  auto* logoBox = logo->AddComponent<UiImage>();
  logoBox->color = Rgba{0, 0, 0, 0};
  logo->AddComponent<LogoController>()->maxScale = 1.08f;
  // The letters fade one after another and come back; the shadow fades with them (both start
  // together, so they keep in step), the letters warming a little as they go.
  SceneObject* shadowObject = e.CreateObject("Title Shadow", logo);
  auto* shadow = shadowObject->AddComponent<UiTextMesh>();
  shadow->rect = UiRect{Vec2(0), Vec2(1), Vec2(0.5f), {5, -6}, Vec2(0)};
  shadow->color = Rgba{0.12f, 0.10f, 0.08f, 0.55f};
  shadow->fontSize = 112;
  shadow->SetText(TITLE_TEXT);
  shadowObject->AddComponent<SnazText>();
  SceneObject* titleObject = e.CreateObject(TITLE_TEXT_NAME, logo);
  auto* title = titleObject->AddComponent<UiTextMesh>();
  title->rect = UiRect::Fill();
  title->color = LOGO_COLOR;
  title->SetText(TITLE_TEXT);
  titleObject->AddComponent<SnazText>()->ColorTint = TITLE_FADE_TINT;

  // --- the world selection panel ---
  SceneObject* select = e.CreateObject(TitleController::WORLD_SELECT_NAME, ui);
  auto* panel = select->AddComponent<UiImage>();
  panel->color = PANEL;
  panel->cornerRadius = 22;
  panel->blocksPointers = true;
  AddText(e, "Header", select, "Select World", 36, UiAlign::Left, {{0, 1}, {1, 1}, {0, 1}, {28, -14}, {-300, 56}});
  auto* removedButton = e.CreateObject("Removed Worlds btn", select)->AddComponent<UiButton>();
  removedButton->rect = UiRect::At({1, 1}, {-20, -16}, {230, 54}, {1, 1});
  removedButton->label = "Removed";
  removedButton->fontSize = 24;
  SceneObject* listObject = e.CreateObject(WORLD_LIST_NAME, select);
  auto* list = listObject->AddComponent<UiScrollList>();
  list->rect = {{0, 0}, {1, 1}, {0.5f, 0}, {0, 10}, {-16, -90}};
  list->padding = 12;
  list->spacing = 10;

  SceneObject* newWorld = e.CreateObject(TitleController::NEW_WORLD_BUTTON_NAME, listObject);
  auto* newWorldButton = newWorld->AddComponent<UiButton>();
  newWorldButton->rect.size = Vec2(600, 78);
  newWorldButton->label = "+  Create New World";
  newWorldButton->fontSize = 32;
  newWorldButton->color = NEW_WORLD_TINT;

  // Stand-ins for the rows scrolled far out of view (the controller sizes them).
  for (const char* name : {TitleController::ROWS_ABOVE_NAME, TitleController::ROWS_BELOW_NAME}) {
    SceneObject* standIn = e.CreateObject(name, listObject);
    auto* box = standIn->AddComponent<UiImage>();
    box->rect.size = Vec2(600, 0);
    box->color = Rgba{0, 0, 0, 0};
    standIn->SetActive(false);
  }

  SceneObject* spacer = e.CreateObject(TitleController::SPACER_NAME, listObject);
  auto* spacerBox = spacer->AddComponent<UiImage>();
  spacerBox->rect.size = Vec2(600, 4);
  spacerBox->color = Rgba{0, 0, 0, 0};

  WorldListItem* templItem = BuildRow(e);
  SceneObject* templ = &templItem->Object();
  templ->SetName(TitleController::WORLD_LIST_ITEM_NAME);
  templ->SetParent(listObject, false);
  templItem->copyTemplate.build = BuildWorldRow;

  auto* hint = AddText(e, "Empty Hint", select, EMPTY_HINT, 26, UiAlign::Center,
                       {{0, 1}, {1, 1}, {0.5f, 1}, {0, -200}, {-40, 50}}, MUTED_TEXT);

  // --- quitting, on a desktop (a page is left by closing its tab: a Quit there would only stop
  // the game and leave its last picture behind) ---
  auto* quit = e.CreateObject(TitleScene::QUIT_BUTTON_NAME, ui)->AddComponent<UiButton>();
  quit->rect = UiRect::At({1, 1}, {-20, -20}, {130, 56}, {1, 1});
  quit->label = "Quit";
  quit->fontSize = 28;
  quit->onClick.AddListener([&e] { e.RequestQuit(); });
#ifdef __EMSCRIPTEN__
  quit->Object().SetActive(false);
#endif

  // --- removing a world: the undo bar under the list, the question, the removed worlds ---
  SceneObject* undoBar = e.CreateObject("Undo Bar", select);
  auto* undoBox = undoBar->AddComponent<UiImage>();
  undoBox->rect = {{0, 0}, {1, 0}, {0.5f, 0}, {0, 12}, {-40, TitleRemoval::UNDO_BAR - 12}};
  undoBox->color = ROW;
  undoBox->cornerRadius = 14;
  auto* undoText =
      AddText(e, "Undo Text", undoBar, "", 24, UiAlign::Left, {{0, 0}, {1, 1}, {0, 0.5f}, {18, 0}, {-(18 + 170), 0}});
  auto* undoButton = e.CreateObject("Undo", undoBar)->AddComponent<UiButton>();
  undoButton->rect = UiRect::At({1, 0.5f}, {-10, 0}, {150, 48}, {1, 0.5f});
  undoButton->label = "Undo";
  undoButton->fontSize = 24;
  undoButton->color = NEW_WORLD_TINT;

  // The question, in the style of the game's "Delete world".
  SceneObject* question = AddDimmer(e, "Remove Question", ui, 0.82f);
  SceneObject* questionBox = e.CreateObject("box", question);
  auto* questionPlate = questionBox->AddComponent<UiImage>();
  questionPlate->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, {560, 270});
  questionPlate->color = Rgba{0.16f, 0.17f, 0.21f, 1};
  questionPlate->cornerRadius = 18;
  AddText(e, "question", questionBox, "Remove this world from the list?", 30, UiAlign::Center,
          {{0, 1}, {1, 1}, {0.5f, 1}, {0, -26}, {-48, 40}});
  auto* questionDetail = AddText(e, "detail", questionBox, "", 20, UiAlign::Top,
                                 {{0, 1}, {1, 1}, {0.5f, 1}, {0, -78}, {-60, 70}}, MUTED_TEXT);
  questionDetail->wrap = true;
  auto* cancelRemove = e.CreateObject("Cancel", questionBox)->AddComponent<UiButton>();
  cancelRemove->rect = UiRect::At({0.5f, 0}, {-125, 28}, {220, 62}, {0.5f, 0});
  cancelRemove->label = "Cancel";
  cancelRemove->fontSize = 26;
  auto* confirmRemove = e.CreateObject("Remove", questionBox)->AddComponent<UiButton>();
  confirmRemove->rect = UiRect::At({0.5f, 0}, {125, 28}, {220, 62}, {0.5f, 0});
  confirmRemove->label = "Remove";
  confirmRemove->fontSize = 26;
  confirmRemove->color = REMOVE_TINT;

  // The removed worlds, over the panel's place.
  SceneObject* removedPanel = AddDimmer(e, "Removed Worlds", ui, 0.6f);
  SceneObject* removedBoxObject = e.CreateObject("box", removedPanel);
  auto* removedBox = removedBoxObject->AddComponent<UiImage>();
  removedBox->color = Rgba{PANEL.r, PANEL.g, PANEL.b, 1};  // the list under it does not show through
  removedBox->cornerRadius = 22;
  AddText(e, "Header", removedBoxObject, "Removed worlds", 36, UiAlign::Left,
          {{0, 1}, {1, 1}, {0, 1}, {28, -14}, {-130, 56}});
  auto* closeRemoved = e.CreateObject("Close", removedBoxObject)->AddComponent<UiButton>();
  closeRemoved->rect = UiRect::At({1, 1}, {-16, -14}, {64, 56}, {1, 1});
  closeRemoved->label = "\xC3\x97";  // ×
  closeRemoved->fontSize = 40;
  AddText(e, "Hint", removedBoxObject, "Their files are still in the data folder.", 22, UiAlign::Left,
          {{0, 1}, {1, 1}, {0, 1}, {30, -70}, {-60, 30}}, MUTED_TEXT);
  auto* removedList = e.CreateObject("Removed List", removedBoxObject)->AddComponent<UiScrollList>();
  removedList->rect = {{0, 0}, {1, 1}, {0.5f, 0}, {0, 10}, {-16, -112}};
  removedList->padding = 12;
  removedList->spacing = 10;
  auto* removedEmpty = AddText(e, "Empty Hint", removedBoxObject, "No removed worlds.", 26, UiAlign::Center,
                               {{0, 1}, {1, 1}, {0.5f, 1}, {0, -200}, {-40, 50}}, MUTED_TEXT);

  auto* removal = e.CreateObject("World Removal")->AddComponent<TitleRemoval>();
  removal->question = question->GetRef();
  removal->questionDetail = questionDetail->GetRefAs<UiText>();
  removal->cancel = cancelRemove->GetRefAs<UiButton>();
  removal->confirm = confirmRemove->GetRefAs<UiButton>();
  removal->undoBar = undoBar->GetRef();
  removal->undoText = undoText->GetRefAs<UiText>();
  removal->worldList = list->GetRefAs<UiScrollList>();
  removal->removedButton = removedButton->GetRefAs<UiButton>();
  removal->removedPanel = removedPanel->GetRef();
  removal->removedList = removedList->GetRefAs<UiScrollList>();
  removal->closeRemoved = closeRemoved->GetRefAs<UiButton>();
  removal->removedEmpty = removedEmpty->GetRefAs<UiText>();
  {
    const Ref<TitleRemoval> r = removal->GetRefAs<TitleRemoval>();
    const auto on = [r](void (TitleRemoval::*fn)()) {
      return [r, fn] {
        if (TitleRemoval* m = r.Get()) (m->*fn)();
      };
    };
    cancelRemove->onClick.AddListener(on(&TitleRemoval::Cancel));
    confirmRemove->onClick.AddListener(on(&TitleRemoval::Confirm));
    undoButton->onClick.AddListener(on(&TitleRemoval::Undo));
    removedButton->onClick.AddListener(on(&TitleRemoval::OpenRemoved));
    closeRemoved->onClick.AddListener(on(&TitleRemoval::CloseRemoved));
  }

  // --- the loading screen, over everything ---
  SceneObject* loading = e.CreateObject(TitleController::LOADING_SCREEN_NAME);
  loading->AddComponent<UiCanvas>()->sortOrder = 20;
  auto* loadingBack = e.CreateObject("Backdrop", loading)->AddComponent<UiImage>();
  loadingBack->rect = UiRect::Fill();
  loadingBack->color = Rgba{0.05f, 0.06f, 0.09f, 1};
  loadingBack->blocksPointers = true;
  UiImage* loadingRoot = MakeRoot(e, loading);
  SceneObject* pulse = e.CreateObject("Loading Pulse", &loadingRoot->Object());
  auto* pulseBox = pulse->AddComponent<UiImage>();
  pulseBox->rect = UiRect{{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 20}, {-80, 80}};  // across any screen
  pulseBox->color = Rgba{0, 0, 0, 0};
  auto* pulseLogo = pulse->AddComponent<LogoController>();
  pulseLogo->minScale = 0.96f;
  pulseLogo->maxScale = 1.06f;
  pulseLogo->animationInterval = 1.2f;
  auto* loadingText =
      AddText(e, "Loading Text", pulse, "Loading world...", 48, UiAlign::Center, UiRect::Fill(), LOGO_COLOR);
  AddText(e, "Loading Hint", &loadingRoot->Object(), "Growing hills, filling lakes", 26, UiAlign::Center,
          UiRect{{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, -50}, {-80, 40}}, MUTED_TEXT);

  // --- wiring ---
  SceneObject* menuObject = e.CreateObject(MENU_NAME);
  auto* menu = menuObject->AddComponent<MenuController>();
  menu->loadingScreen = loading->GetRef();
  if (TitleController* controller = TitleController::Instance(e)) {
    // Choosing a world shows the loading screen for half a second before the game loads.
    const Ref<MenuController> menuRef = menu->GetRefAs<MenuController>();
    controller->loadScene = [menuRef, &e](const std::string& scene) {
      if (MenuController* m = menuRef.Get()) {
        m->BeginTransitionToScene(scene);
      } else {
        e.LoadScene(scene);
      }
    };
  }

  SceneObject* linkerObject = e.CreateObject("Linker");
  linkerObject->SetActive(false);  // links on creation: the template must be set first
  linkerObject->AddComponent<Linker>()->worldListItemTemplate = templItem->GetRefAs<WorldListItem>();
  linkerObject->SetActive(true);

  SceneObject* layoutObject = e.CreateObject("Title Layout");
  auto* layout = layoutObject->AddComponent<TitleLayout>();
  layout->roots = {titleRoot->GetRefAs<UiImage>(), loadingRoot->GetRefAs<UiImage>()};
  layout->panel = panel->GetRefAs<UiImage>();
  layout->logo = logo->GetRef();
  layout->title = title->GetRefAs<UiTextMesh>();
  layout->titleShadow = shadow->GetRefAs<UiTextMesh>();
  layout->emptyHint = hint->GetRefAs<UiText>();
  layout->loadingText = loadingText->GetRefAs<UiText>();
  layout->quit = quit->GetRefAs<UiButton>();
  layout->removedBox = removedBox->GetRefAs<UiImage>();
  auto* window = layoutObject->AddComponent<TitleRowWindow>();
  window->list = list->GetRefAs<UiScrollList>();
  window->newWorld = newWorldButton->GetRefAs<UiWidget>();

  // The ring of the keys' and the pad's selection, over the title's own canvas.
  SceneObject* ringCanvas = e.CreateObject("Title Selection");
  ringCanvas->AddComponent<UiCanvas>()->sortOrder = 15;
  auto* ring = e.CreateObject("Selection Ring", ringCanvas)->AddComponent<UiImage>();
  ring->rect = UiRect::At({0, 0}, {0, 0}, {100, 100}, {0, 0});
  ring->color = Rgba{0, 0, 0, 0};
  const Rgba ringColor{1, 0.85f, 0.25f, 1};
  for (const UiRect& edge :
       {UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 4}}, UiRect{{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 4}},
        UiRect{{0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {4, 0}}, UiRect{{1, 0}, {1, 1}, {1, 0.5f}, {0, 0}, {4, 0}}}) {
    auto* bar = e.CreateObject("edge", &ring->Object())->AddComponent<UiImage>();
    bar->rect = edge;
    bar->color = ringColor;
  }
  ring->Object().SetActive(false);
  auto* cursor = ringCanvas->AddComponent<TitleCursor>();
  cursor->list = list->GetRefAs<UiScrollList>();
  cursor->newWorld = newWorldButton->GetRefAs<UiButton>();
  cursor->quit = quit->GetRefAs<UiButton>();
  cursor->ring = ring->GetRefAs<UiImage>();
  cursor->removal = removal->GetRefAs<TitleRemoval>();
}

}  // namespace TitleScene
