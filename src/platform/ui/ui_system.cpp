/*
 * Keeps the engine's widgets and canvases, works out where they lie, and routes queued input to
 * them. Layout is computed on demand from anchors, ancestors and the safe area, and both hit
 * testing and drawing rely on it. DrawOrder gives the stacking: drawing goes through it forwards,
 * WidgetAt backwards, so the widget seen on top is also the one touched. Injected events wait in a
 * queue until ProcessInput delivers them, once per engine frame; a press captures its widget, and
 * later moves and the release go there wherever the pointer is. Positions are in screen pixels
 * with y pointing up.
 */
#include "platform/ui/ui_system.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_widget.h"

namespace {
// The font is baked once, large, and drawn smaller: the UI scales with the screen height and a
// rebuild of the atlas on every resize would cost a texture upload.
constexpr float FONT_BAKE_SIZE = 48;

ImVec4 ToImVec4(const Rgba& c) { return {c.r, c.g, c.b, c.a}; }

ImFont* LoadFont(ImGuiIO& io) {
  ImFontConfig config;
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  // The game's own font when the assets carry one, else the system's DejaVu Sans.
  const std::filesystem::path candidates[] = {
      Resources::Root() / "fonts" / "ui.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  for (const auto& path : candidates) {
    std::error_code ec;
    // The error_code overload keeps a path that can't be examined from throwing; it just counts as
    // no font.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (ImFont* f = io.Fonts->AddFontFromFileTTF(path.string().c_str(), FONT_BAKE_SIZE, &config)) return f;
  }
  Log::Warning("No UI font found; using ImGui's built-in bitmap font.");
  ImFontConfig fallback;
  // Same size as the baked fonts, so text drawn from the fallback is scaled from the same base.
  fallback.SizePixels = FONT_BAKE_SIZE;
  return io.Fonts->AddFontDefault(&fallback);
}

// Runs once, from the constructor: later changes to `theme` reach the widgets but not the ImGui
// style. Sizes here are plain pixels and do not follow the canvas scale.
void ApplyTheme(const UiTheme& t, ImGuiStyle& s) {
  s.WindowBorderSize = 0;
  s.WindowRounding = t.cornerRadius;
  s.FrameRounding = t.cornerRadius;
  s.GrabRounding = t.cornerRadius;
  s.FramePadding = ImVec2(16, 12);
  s.ItemSpacing = ImVec2(12, 12);
  s.TouchExtraPadding = ImVec2(6, 6);
  s.GrabMinSize = 28;
  s.ScrollbarSize = 24;
  s.Colors[ImGuiCol_Button] = ToImVec4(t.buttonColor);
  s.Colors[ImGuiCol_ButtonHovered] = ToImVec4(t.buttonColor);
  s.Colors[ImGuiCol_ButtonActive] = ToImVec4(t.buttonPressedColor);
  s.Colors[ImGuiCol_Text] = ToImVec4(t.labelColor);
  s.Colors[ImGuiCol_FrameBg] = ToImVec4(t.sliderTrackColor);
  s.Colors[ImGuiCol_SliderGrab] = ToImVec4(t.sliderHandleColor);
  s.Colors[ImGuiCol_SliderGrabActive] = ToImVec4(t.sliderHandleColor);
  s.Colors[ImGuiCol_WindowBg] = ImVec4(0.08f, 0.08f, 0.1f, 0.85f);
}

// Depth-first position of an object among everything under its root: sibling indices from
// the root down, so a parent sorts before its children and siblings by their order.
void SiblingPath(const SceneObject* o, std::vector<int>& out) {
  // The paths compare lexicographically: {0} sorts before {0, 2}, and that before {1}, which gives
  // the depth-first order DrawOrder needs.
  out.clear();
  for (; o; o = o->Parent()) out.push_back(o->SiblingIndex());
  std::reverse(out.begin(), out.end());
}

// The nearest canvas wins, and the search starts at the object itself, so a widget on the canvas's
// own object belongs to that canvas.
const UiCanvas* CanvasOf(const SceneObject& o) {
  for (const SceneObject* p = &o; p; p = p->Parent())
    if (const UiCanvas* c = p->GetComponent<UiCanvas>()) return c;
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------- life

UiSystem::UiSystem() {
  // Several engines (tests) each own a context: every entry point that touches ImGui makes its
  // own current and puts the caller's back.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  _context = ImGui::CreateContext();
  ImGui::SetCurrentContext(_context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini next to the game
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.DisplaySize = ImVec2(REFERENCE_WIDTH, REFERENCE_HEIGHT);
  _font = LoadFont(io);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the atlas; headless runs measure with it
  ApplyTheme(theme, ImGui::GetStyle());
  ImGui::SetCurrentContext(previous);
}

UiSystem::~UiSystem() {
  // Must come before the context goes, because it still resets the font texture id inside it.
  ShutdownRenderer();
  ImGui::DestroyContext(_context);
}

UiSystem& UiSystem::For(Engine& engine) {
  if (UiSystem* ui = engine.Ui()) return *ui;
  SceneObject* o = engine.CreateObject("UI System");
  engine.DontDestroyOnLoad(o);
  return *o->AddComponent<UiSystem>();
}

void UiSystem::OnCreate() {
  // The first system to get here takes both engine slots. A second one leaves them alone, and
  // OnDestroy clears them only for the system that holds them.
  if (!GetEngine()._ui) {
    GetEngine()._ui = this;
    GetEngine()._uiFrame = this;
  }
}

void UiSystem::OnDestroy() {
  if (GetEngine()._ui == this) {
    GetEngine()._ui = nullptr;
    GetEngine()._uiFrame = nullptr;
  }
}

void UiSystem::Register(UiWidget* widget) {
  Ref<UiWidget> ref = widget->GetRefAs<UiWidget>();
  // Registering twice keeps the first position. The order matters little, since DrawOrder sorts
  // anyway and falls back on it only for complete ties.
  if (std::find(_widgets.begin(), _widgets.end(), ref) == _widgets.end()) _widgets.push_back(ref);
}

void UiSystem::RegisterCanvas(UiCanvas* canvas) {
  // Dropping dead canvases shifts the ranks of the others but not their relative order, so
  // canvases of equal sortOrder keep their stacking.
  std::erase_if(_canvases, [](const Ref<UiCanvas>& r) { return !r; });
  _canvases.push_back(canvas->GetRefAs<UiCanvas>());
}

void UiSystem::Unregister(UiWidget* widget) {
  // Also sweeps out references whose widget is already gone.
  std::erase_if(_widgets, [widget](const Ref<UiWidget>& r) { return !r || r.Get() == widget; });
}

void UiSystem::NewFrame(int screenWidth, int screenHeight, float deltaTime) {
  // A minimised window may report 0. At least 1 pixel keeps CanvasScale above zero, and code that
  // divides by it depends on that.
  _screenWidth = std::max(screenWidth, 1);
  _screenHeight = std::max(screenHeight, 1);
  // ImGui asserts on a frame time that isn't positive, so a zero or negative one leaves the last
  // good value in place.
  if (deltaTime > 0) _deltaTime = deltaTime;
}

// ---------------------------------------------------------------- layout

UiPixelRect UiSystem::Screen() const {
  return {{0, 0}, {static_cast<float>(_screenWidth), static_cast<float>(_screenHeight)}};
}

void UiSystem::SetSafeInsets(float left, float top, float right, float bottom) {
  // NaN, infinite and negative insets all become 0, so SafeArea never has to deal with them.
  auto sane = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  _insetLeft = sane(left);
  _insetTop = sane(top);
  _insetRight = sane(right);
  _insetBottom = sane(bottom);
}

UiPixelRect UiSystem::SafeArea() const {
  const UiPixelRect s = Screen();
  // Insets that would leave less than half the screen are not a notch: ignore them.
  if (_insetLeft + _insetRight > s.Size().x * 0.5f || _insetTop + _insetBottom > s.Size().y * 0.5f) return s;
  // With y up, the bottom inset raises min.y and the top inset lowers max.y.
  return {{s.min.x + _insetLeft, s.min.y + _insetBottom}, {s.max.x - _insetRight, s.max.y - _insetTop}};
}

UiSystem::Layout UiSystem::LayoutOf(const UiWidget& widget, std::unordered_map<const UiWidget*, Layout>* cache) {
  // A cache holds for one pass only, during which no rect may change; without one, the whole chain
  // of ancestors is computed anew.
  if (cache) {
    if (auto it = cache->find(&widget); it != cache->end()) return it->second;
  }
  // The parent is the nearest ancestor widget below the canvas; above a canvas lies the screen.
  Layout parent{SafeArea(), CanvasScale()};
  const SceneObject& object = widget.Object();
  if (!object.GetComponent<UiCanvas>()) {
    for (const SceneObject* p = object.Parent(); p; p = p->Parent()) {
      // The widget is looked for before the canvas on the same object, so a widget sitting beside
      // the canvas still acts as parent. Finding only the canvas leaves the safe area as parent.
      if (const UiWidget* pw = p->GetComponent<UiWidget>()) {
        parent = LayoutOf(*pw, cache);
        break;
      }
      if (p->GetComponent<UiCanvas>()) break;
    }
  }
  const UiRect& r = widget.rect;
  const Vec2 pMin = parent.rect.min, pSize = parent.rect.Size();
  // Take a 400 x 600 parent at the origin with scale 1, anchors (0, 1) to (1, 1), pivot (0.5, 1),
  // offset (0, -12) and size (-24, 50). The anchors span (0, 600) to (400, 600), the size becomes
  // 376 x 50 and the pivot point (200, 588), so the rect runs from (12, 538) to (388, 588).
  const Vec2 aMin = pMin + r.anchorMin * pSize, aMax = pMin + r.anchorMax * pSize;
  const Vec3 localScale = object.LocalScale();
  const Vec2 own(localScale.x, localScale.y);
  const Vec2 size = ((aMax - aMin) + r.size * parent.scale) * own;
  // Uses the parent's scale, not the widget's own: scaling a widget grows it around its pivot
  // without moving the pivot.
  const Vec2 pivotPoint = aMin + (aMax - aMin) * r.pivot + r.offset * parent.scale;
  Layout out;
  out.rect.min = pivotPoint - r.pivot * size;
  out.rect.max = out.rect.min + size;
  // Handles both flips of a negative scale.
  out.rect = {glm::min(out.rect.min, out.rect.max), glm::max(out.rect.min, out.rect.max)};
  // Only the vertical scale is passed on, without its sign, so fonts and radii stay positive in a
  // flipped widget.
  out.scale = parent.scale * std::abs(own.y);
  if (cache) (*cache)[&widget] = out;
  return out;
}

void UiSystem::ClipsOf(const UiWidget& widget, std::unordered_map<const UiWidget*, Layout>* cache,
                       std::vector<UiPixelRect>& clips) {
  // Starts at the parent, so a clipping widget is not cut by its own rectangle, and goes on past
  // canvases up to the root.
  clips.clear();
  for (const SceneObject* p = widget.Object().Parent(); p; p = p->Parent())
    for (const UiWidget* w : p->GetComponents<UiWidget>())
      if (w->ClipsChildren()) clips.push_back(LayoutOf(*w, cache).rect);
  std::reverse(clips.begin(), clips.end());
}

UiPixelRect UiSystem::ScreenRectOf(const UiWidget& widget) { return LayoutOf(widget, nullptr).rect; }

float UiSystem::ScaleOf(const UiWidget& widget) { return LayoutOf(widget, nullptr).scale; }

bool UiSystem::IsShown(const UiWidget& widget) const {
  if (widget.IsDestroyed() || !widget.IsActiveAndEnabled()) return false;
  // Checks the canvases all the way up, not just the nearest: hiding an outer canvas hides those
  // nested in it.
  for (const SceneObject* p = &widget.Object(); p; p = p->Parent())
    if (const UiCanvas* c = p->GetComponent<UiCanvas>(); c && (!c->Visible() || !c->Enabled())) return false;
  return true;
}

std::vector<UiWidget*> UiSystem::DrawOrder() const {
  struct Entry {
    UiWidget* widget;
    int canvasOrder;
    size_t canvasRank;  // registration rank of the canvas (0 for none)
    std::vector<int> path;
    size_t componentIndex;
  };
  std::vector<Entry> entries;
  for (const auto& ref : _widgets) {
    UiWidget* w = ref.Get();
    if (!w || !IsShown(*w)) continue;
    Entry e{w, 0, 0, {}, 0};
    if (const UiCanvas* c = CanvasOf(w->Object())) {
      const auto it =
          std::find_if(_canvases.begin(), _canvases.end(), [c](const Ref<UiCanvas>& r) { return r.Get() == c; });
      // The + 1 keeps rank 0 for widgets without a canvas, which therefore draw below canvases of
      // sortOrder 0 but above those with a negative one. A canvas not in the list gets the highest
      // rank.
      e.canvasRank = static_cast<size_t>(it - _canvases.begin()) + 1;
      e.canvasOrder = c->sortOrder;
    }
    SiblingPath(&w->Object(), e.path);
    const auto& comps = w->Object().Components();
    for (size_t i = 0; i < comps.size(); ++i)
      if (comps[i].get() == w) e.componentIndex = i;
    entries.push_back(std::move(e));
  }
  // Canvas order decides first, then canvas rank, then place in the hierarchy. The component index
  // settles widgets that share an object: the later component draws on top.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.canvasOrder != b.canvasOrder) return a.canvasOrder < b.canvasOrder;
    if (a.canvasRank != b.canvasRank) return a.canvasRank < b.canvasRank;
    if (a.path != b.path) return a.path < b.path;
    return a.componentIndex < b.componentIndex;
  });
  std::vector<UiWidget*> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.widget);
  return out;
}

// ---------------------------------------------------------------- input

void UiSystem::InjectPointerDown(int pointerId, Vec2 pixel) {
  // Nothing is delivered here. The key is only filler, as Deliver reads it for Key events alone.
  _queue.push_back({Queued::Kind::Down, pointerId, pixel, {}, UiKey::Enter});
}
void UiSystem::InjectPointerMove(int pointerId, Vec2 pixel) {
  _queue.push_back({Queued::Kind::Move, pointerId, pixel, {}, UiKey::Enter});
}
void UiSystem::InjectPointerUp(int pointerId, Vec2 pixel) {
  _queue.push_back({Queued::Kind::Up, pointerId, pixel, {}, UiKey::Enter});
}
void UiSystem::InjectText(std::string_view utf8) {
  _queue.push_back({Queued::Kind::Text, 0, Vec2(0), std::string(utf8), UiKey::Enter});
}
void UiSystem::InjectKey(UiKey key) { _queue.push_back({Queued::Kind::Key, 0, Vec2(0), {}, key}); }

UiWidget* UiSystem::WidgetAt(Vec2 pixel) {
  const std::vector<UiWidget*> order = DrawOrder();
  std::unordered_map<const UiWidget*, Layout> cache;
  std::vector<UiPixelRect> clips;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // Widgets that take no pointers are passed over, so a press goes through them to whatever lies
    // beneath.
    if (!(*it)->TakesPointers() || !LayoutOf(**it, &cache).rect.Contains(pixel)) continue;
    // A widget scrolled out of its list is not there to be touched.
    ClipsOf(**it, &cache, clips);
    if (std::all_of(clips.begin(), clips.end(), [pixel](const UiPixelRect& c) { return c.Contains(pixel); }))
      return *it;
  }
  return nullptr;
}

void UiSystem::ProcessInput() {
  const uint64_t frame = GetEngine().Time().frameCount;
  // Guards against a second call in the same frame. _inputFrame starts at UINT64_MAX, so frame 0
  // is handled too.
  if (_inputFrame == frame) return;
  _inputFrame = frame;
  // Labels of earlier frames were drawn, or never will be (headless).
  std::erase_if(_labels, [frame](const LabelCall& l) { return l.frame < frame; });
  // A focused input that went away takes the on-screen keyboard with it.
  if (_textInputActive && !_focused) SetFocus(nullptr);
  // Listeners may inject more; those wait for the next frame.
  std::vector<Queued> events = std::move(_queue);
  // A moved-from vector is only promised to be valid, not empty. Clearing it before delivery means
  // that whatever callbacks inject is kept.
  _queue.clear();
  for (const Queued& e : events) Deliver(e);
}

void UiSystem::Deliver(const Queued& e) {
  switch (e.kind) {
    case Queued::Kind::Down: {
      if (_captures.count(e.pointerId)) {
        // The up of an earlier press went missing: end that press where this one starts.
        Queued up = e;
        up.kind = Queued::Kind::Up;
        Deliver(up);
      }
      onPointerDown.Invoke({e.pointerId, e.position, e.position, Vec2(0)});
      UiWidget* target = WidgetAt(e.position);
      // Comes before the null check, so a press on empty space also ends the edit. Pressing the
      // focused input itself keeps it going.
      if (UiTextInput* focused = _focused.Get(); focused && focused != target) focused->EndEdit();
      if (!target) return;
      // Stored before PointerDown runs, so the capture is already in place while the widget
      // handles the press.
      _captures[e.pointerId] = {target->GetRefAs<UiWidget>(), e.position, e.position};
      target->PointerDown({e.pointerId, e.position, e.position, Vec2(0)});
      return;
    }
    case Queued::Kind::Move: {
      auto it = _captures.find(e.pointerId);
      if (it == _captures.end()) return;
      Capture& c = it->second;
      const Vec2 delta = e.position - c.lastPosition;
      // Moves on even when the widget is gone, so the next delta counts from this event and not
      // from the press.
      c.lastPosition = e.position;
      const UiPointerEvent pe{e.pointerId, e.position, c.pressPosition, delta};
      // The capture stays when its widget has been destroyed: the rest of the press is swallowed
      // and does not fall to another widget.
      if (UiWidget* w = c.widget.Get()) w->PointerMove(pe);
      return;
    }
    case Queued::Kind::Up: {
      auto it = _captures.find(e.pointerId);
      if (it == _captures.end()) return;
      // Copied and erased before the callback, so the pointer is already free when PointerUp runs
      // and nothing refers into the map any more.
      const Capture c = it->second;
      _captures.erase(it);
      if (UiWidget* w = c.widget.Get())
        w->PointerUp({e.pointerId, e.position, c.pressPosition, e.position - c.lastPosition});
      return;
    }
    case Queued::Kind::Text:
      // Without a focused input the text is dropped, not kept for the next one.
      if (UiTextInput* input = _focused.Get()) input->TypeText(e.text);
      return;
    case Queued::Kind::Key:
      if (UiTextInput* input = _focused.Get()) input->PressKey(e.key);
      return;
  }
}

void UiSystem::SetFocus(UiTextInput* input) {
  // (An input destroyed while focused reads as null here, but its field is still up.)
  const bool changed = _focused.Get() != input || (!input && _textInputActive);
  // Set before the callback, so a listener asking for FocusedInput gets the new state.
  _focused = input ? input->GetRefAs<UiTextInput>() : Ref<UiTextInput>();
  if (changed && onTextFocusChanged) onTextFocusChanged(input);
  // Text input is switched only between none and some. Moving the focus from one input straight to
  // another leaves it on, so an on-screen keyboard need not close and reopen.
  if (_textInputActive != (input != nullptr)) {
    _textInputActive = input != nullptr;
    SetTextInputActive(_textInputActive);
  }
}

void UiSystem::Label(const UiPixelRect& rect, std::string_view text, const UiLabelStyle& style) {
  // The frame stamp lets ProcessInput discard labels that no Render has cleared; otherwise the
  // list would grow without end in headless runs.
  _labels.push_back({rect, std::string(text), style, GetEngine().Time().frameCount});
}

// ---------------------------------------------------------------- text

Vec2 UiSystem::MeasureText(std::string_view text, float sizePixels) const {
  return UiPainter::MeasureText(_font, text, sizePixels);
}

bool UiSystem::HasVisibleGlyph(uint32_t codepoint) const {
  // Beyond 16 bits the cast below could cut the codepoint down to a different character, so those
  // count as visible, as does everything above the space when there is no font.
  if (!_font || codepoint > 0xFFFF) return codepoint > 0x20;
  const ImFontGlyph* g = _font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint));
  // A character the font lacks is drawn as the fallback glyph, so that glyph's visibility is the
  // answer.
  if (!g) g = _font->FallbackGlyph;
  return g && g->Visible;
}
