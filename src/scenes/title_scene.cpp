#include "scenes/title_scene.h"

#include <algorithm>
#include <string>
#include <vector>

#include "persistence/title_controller.h"
#include "persistence/world_list_item.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/io/input.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_text_mesh.h"
#include "platform/ui/ui_widget.h"
#include "ui/item_art.h"
#include "scenes/scene_music.h"
#include "ui/menu_controller.h"
#include "ui/snaz_text.h"

namespace TitleScene {
namespace {

constexpr float ROW_HEIGHT = 112;
constexpr float ROW_BUTTON = 64;
constexpr float ROW_PLAY_WIDTH = 124;
constexpr float ROW_MARGIN = 16;
constexpr Rgba SKY_TOP{0.33f, 0.58f, 0.92f, 1};
constexpr Rgba SKY_BOTTOM{0.72f, 0.86f, 0.98f, 1};
constexpr Rgba PANEL{0.07f, 0.08f, 0.11f, 0.92f};
constexpr Rgba ROW{0.25f, 0.28f, 0.35f, 1};
constexpr Rgba PLAY_TINT{0.62f, 0.95f, 0.55f, 1};
constexpr Rgba REMOVE_TINT{1.0f, 0.62f, 0.58f, 1};
constexpr Rgba NEW_WORLD_TINT{1.0f, 0.90f, 0.55f, 1};
constexpr Rgba MUTED_TEXT{0.72f, 0.75f, 0.80f, 1};
constexpr Rgba LOGO_COLOR{1.0f, 0.86f, 0.30f, 1};
constexpr Rgba TITLE_FADE_TINT{1.0f, 0.94f, 0.86f, 1};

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

 protected:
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
    if (UiText* hint = emptyHint.Get())
      hint->Object().SetActive(controller && controller->worlds.empty());
    if (UiText* loading = loadingText.Get()) {
      const World* w = controller ? controller->GetSelectedWorld() : nullptr;
      loading->text = w && !w->name.empty() ? "Loading " + w->name + "..." : "Loading world...";
    }
  }
};

// The title worked without a pointer: the arrow keys or a pad's D-pad move a ring over
// "Create New World", each world's Play and remove buttons and Quit; Enter or A presses. The
// list scrolls to keep the ring in view; a touch or click takes the ring away.
class TitleCursor : public Component {
 public:
  Ref<UiScrollList> list;
  Ref<UiButton> newWorld, quit;
  Ref<UiImage> ring;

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
    const int dx = (pressed("Right", GamepadButton::DPadRight) ? 1 : 0) - (pressed("Left", GamepadButton::DPadLeft) ? 1 : 0);
    const int dy = (pressed("Down", GamepadButton::DPadDown) ? 1 : 0) - (pressed("Up", GamepadButton::DPadUp) ? 1 : 0);
    const bool press = input.GetKeyDown("Return") || input.GetGamepadButtonDown(GamepadButton::A);
    const std::vector<std::vector<UiButton*>> rows = Rows();
    if (rows.empty()) return;
    // The first key only shows where the ring is.
    const bool wasShown = _shown;
    if (dx != 0 || dy != 0 || press) _shown = true;
    if (wasShown) {
      _row = std::clamp(_row + dy, 0, static_cast<int>(rows.size()) - 1);
      _column += dx;
    }
    _row = std::clamp(_row, 0, static_cast<int>(rows.size()) - 1);
    const auto& row = rows[static_cast<size_t>(_row)];
    _column = std::clamp(_column, 0, static_cast<int>(row.size()) - 1);
    UiButton* target = row[static_cast<size_t>(_column)];
    if (press && wasShown && target->interactable) target->onClick.Invoke();  // rows re-read next frame
    Place(target);
  }

 private:
  std::vector<std::vector<UiButton*>> Rows() const {
    std::vector<std::vector<UiButton*>> rows;
    if (UiButton* b = newWorld.Get(); b && b->IsShown()) rows.push_back({b});
    if (const UiScrollList* l = list.Get())
      for (SceneObject* child : l->Object().Children()) {
        const WorldListItem* item = child->ActiveInHierarchy() ? child->GetComponent<WorldListItem>() : nullptr;
        if (!item) continue;
        std::vector<UiButton*> buttons;
        for (UiButton* b : {item->playButton.Get(), item->removeButton.Get()})
          if (b) buttons.push_back(b);
        if (!buttons.empty()) rows.push_back(buttons);
      }
    if (UiButton* b = quit.Get(); b && b->IsShown()) rows.push_back({b});
    return rows;
  }
  void Place(UiButton* target) {
    UiImage* box = ring.Get();
    UiSystem* ui = GetEngine().Ui();
    if (!box || !ui) return;
    box->Object().SetActive(_shown);
    if (!_shown) return;
    const float scale = ui->CanvasScale();
    // Keep the target inside the list's view.
    if (UiScrollList* l = list.Get(); l && target != quit.Get()) {
      const UiPixelRect view = ui->ScreenRectOf(*l), t = ui->ScreenRectOf(*target);
      constexpr float MARGIN = 12;
      if (t.max.y > view.max.y) l->SetScroll(l->Scroll() - (t.max.y - view.max.y) / scale - MARGIN);
      if (t.min.y < view.min.y) l->SetScroll(l->Scroll() + (view.min.y - t.min.y) / scale + MARGIN);
      l->Layout();
    }
    const UiPixelRect t = ui->ScreenRectOf(*target);
    constexpr float PAD = 5;
    box->rect = UiRect::At({0, 0}, t.min / scale - Vec2(PAD), t.Size() / scale + Vec2(2 * PAD), {0, 0});
  }

  int _row = 0, _column = 0;
  bool _shown = false;
  size_t _listener = 0;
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

  item->birthdayText = AddText(e, "Date", row, "", 22, UiAlign::Left,
                               {{0, 0}, {1, 0}, {0, 0}, {ROW_MARGIN + 6, 10}, {-(ROW_MARGIN + buttons), 34}}, MUTED_TEXT)
                           ->GetRefAs<UiText>();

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

SceneObject* BuildWorldRow(Engine& e) { return &BuildRow(e)->Object(); }

void Build(Engine& e) {
  UiSystem::For(e);

  // The controller first: a second one removes itself here, and the linker below finds the
  // surviving one by name.
  e.CreateObject(TitleController::OBJECT_NAME)->AddComponent<TitleController>();

  SceneObject* audio = e.CreateObject(TitleController::TITLE_AUDIO_NAME);
  auto* music = audio->AddComponent<AudioSource>();
  music->loop = true;
  music->spatial = false;
  SceneMusic::AttachTitleMusic(e);  // random pieces with pauses, at the music level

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
  AddText(e, "Header", select, "Select World", 36, UiAlign::Left, {{0, 1}, {1, 1}, {0, 1}, {28, -14}, {-56, 56}});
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

  SceneObject* spacer = e.CreateObject(TitleController::SPACER_NAME, listObject);
  auto* spacerBox = spacer->AddComponent<UiImage>();
  spacerBox->rect.size = Vec2(600, 4);
  spacerBox->color = Rgba{0, 0, 0, 0};

  WorldListItem* templItem = BuildRow(e);
  SceneObject* templ = &templItem->Object();
  templ->SetName(TitleController::WORLD_LIST_ITEM_NAME);
  templ->SetParent(listObject, false);
  templItem->copyTemplate.build = BuildWorldRow;

  auto* hint = AddText(e, "Empty Hint", select, "No worlds yet. Create one to start building!", 26, UiAlign::Center,
                       {{0, 1}, {1, 1}, {0.5f, 1}, {0, -200}, {-40, 50}}, MUTED_TEXT);

  // --- quitting, on a desktop ---
  auto* quit = e.CreateObject(TitleScene::QUIT_BUTTON_NAME, ui)->AddComponent<UiButton>();
  quit->rect = UiRect::At({1, 1}, {-20, -20}, {130, 56}, {1, 1});
  quit->label = "Quit";
  quit->fontSize = 28;
  quit->onClick.AddListener([&e] { e.RequestQuit(); });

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
  pulseBox->rect = UiRect::At({0.5f, 0.5f}, {0, 20}, {1000, 80});
  pulseBox->color = Rgba{0, 0, 0, 0};
  auto* pulseLogo = pulse->AddComponent<LogoController>();
  pulseLogo->minScale = 0.96f;
  pulseLogo->maxScale = 1.06f;
  pulseLogo->animationInterval = 1.2f;
  auto* loadingText = AddText(e, "Loading Text", pulse, "Loading world...", 48, UiAlign::Center, UiRect::Fill(),
                              LOGO_COLOR);
  AddText(e, "Loading Hint", &loadingRoot->Object(), "Growing hills, filling lakes", 26, UiAlign::Center,
          UiRect::At({0.5f, 0.5f}, {0, -50}, {1000, 40}), MUTED_TEXT);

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

  // The ring of the keys' and the pad's selection, over the title's own canvas.
  SceneObject* ringCanvas = e.CreateObject("Title Selection");
  ringCanvas->AddComponent<UiCanvas>()->sortOrder = 15;
  auto* ring = e.CreateObject("Selection Ring", ringCanvas)->AddComponent<UiImage>();
  ring->rect = UiRect::At({0, 0}, {0, 0}, {100, 100}, {0, 0});
  ring->color = Rgba{0, 0, 0, 0};
  const Rgba ringColor{1, 0.85f, 0.25f, 1};
  for (const UiRect& edge : {UiRect{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 4}}, UiRect{{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 4}},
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
}

}  // namespace TitleScene
