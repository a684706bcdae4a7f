// The UI system: one per Engine, as a component on its own scene object ("UI System", kept
// across scene loads) that the first widget makes through UiSystem::For. It owns a Dear ImGui
// context with the game's theme and font, keeps the widgets, routes pointers and text to them
// and draws them after the world.
//
// Input. Pointer, text and key events are queued (injected by tests and headless runs, or
// converted from SDL events by HandleSdlEvent) and handled in the frame's input step, where
// the frame runner calls ProcessInput. Each pointer goes to the topmost widget that takes
// pointers under its down position and stays there until it comes up, so several fingers work
// at once; the mouse is one more pointer (UiPointerEvent::MOUSE_POINTER_ID). Widget callbacks
// therefore run before the every-frame hooks of the same frame.
//
// The frame runner (platform/core/frame_runner.h) also does the window side, once per frame:
// NewFrame with the drawable size and frame time before the frame, HandleSdlEvent for every
// SDL event polled, Render in the draw step, ShutdownRenderer before the GL context goes.
// Headless runs keep the screen at 1280 x 720 unless NewFrame says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine_services.h"
#include "platform/core/ref.h"
#include "platform/ui/ui_gl_backend.h"
#include "platform/ui/ui_types.h"

class Engine;
class SceneObject;
class UiWidget;
class UiCanvas;
class UiTextInput;
class UiPainter;
struct ImGuiContext;
struct ImFont;

// Colours and shapes of the game's look. Applied to the ImGui style as well, so debug windows
// match.
struct UiTheme {
  Rgba buttonColor{0.93f, 0.93f, 0.90f, 0.96f};
  Rgba buttonPressedColor{0.70f, 0.72f, 0.68f, 1};
  Rgba buttonDisabledColor{0.55f, 0.55f, 0.55f, 0.6f};
  Rgba buttonTextColor{0.12f, 0.12f, 0.14f, 1};
  Rgba spritePressedTint{0.75f, 0.75f, 0.75f, 1};
  Rgba sliderTrackColor{0.40f, 0.42f, 0.48f, 0.9f};
  Rgba sliderFillColor{0.36f, 0.70f, 0.30f, 1};
  Rgba sliderHandleColor{0.97f, 0.97f, 0.95f, 1};
  Rgba inputColor{0.97f, 0.97f, 0.95f, 0.96f};
  Rgba inputFocusedColor{1, 1, 1, 1};
  Rgba placeholderColor{0.45f, 0.45f, 0.48f, 1};
  Rgba caretColor{0.1f, 0.1f, 0.12f, 1};
  Rgba labelColor{1, 1, 1, 1};
  float cornerRadius = 14;   // reference pixels
  float labelFontSize = 24;  // reference pixels, for labels without a size of their own
};

// How an immediate label looks. A size of 0 takes the theme's label size.
struct UiLabelStyle {
  float fontSize = 0;  // pixels
  Rgba color{1, 1, 1, 1};
  UiAlign alignment = UiAlign::TopLeft;
  // A rounded plate behind the text (as wide as the text plus `padding` each side, as high as
  // the rectangle); none while transparent.
  Rgba background{0, 0, 0, 0};
  float padding = 0;  // pixels
};

class UiSystem : public Component, public UiFrame {
 public:
  static constexpr float REFERENCE_WIDTH = 1280;
  static constexpr float REFERENCE_HEIGHT = 720;

  UiSystem();
  ~UiSystem() override;

  // The engine's UI system, made (on a new object kept across scene loads) when there is none.
  static UiSystem& For(Engine& engine);

  UiTheme theme;

  // --- Screen ---
  int ScreenWidth() const override { return _screenWidth; }
  int ScreenHeight() const override { return _screenHeight; }
  // Pixels per reference pixel: the shorter side of the safe area over 720. A landscape screen
  // is 720 reference pixels high; an upright phone 720 wide, so nothing runs off its sides.
  float CanvasScale() const {
    const Vec2 size = SafeArea().Size();
    return (size.y < size.x ? size.y : size.x) / REFERENCE_HEIGHT;
  }
  // Sets the screen size in pixels and the frame time the next Render draws with.
  void NewFrame(int screenWidth, int screenHeight, float deltaTime) override;
  // Pixels along each edge that a phone's notch or round corners may hide. Every canvas lays
  // out inside what is left (the safe area); the world behind still fills the screen.
  void SetSafeInsets(float left, float top, float right, float bottom);
  // The screen less the insets, in screen pixels with a bottom-left origin.
  UiPixelRect SafeArea() const;

  // --- Input, handled in the next input step ---
  void InjectPointerDown(int pointerId, Vec2 pixel);
  void InjectPointerMove(int pointerId, Vec2 pixel);
  void InjectPointerUp(int pointerId, Vec2 pixel);
  void InjectText(std::string_view utf8);
  void InjectKey(UiKey key);
  // Converts one SDL_Event (passed as a pointer to it). Returns true when the UI takes it: a
  // press on a widget or pointer area, the rest of such a press, text and editing keys while a
  // text input has the focus.
  bool HandleSdlEvent(const void* sdlEvent) override;
  // Handles the queued events now. Called by the frame's input step (at most once a frame).
  void ProcessInput() override;
  // The topmost shown widget that takes pointers at `pixel`, or nullptr.
  UiWidget* WidgetAt(Vec2 pixel);
  // Raised for every pointer that goes down, before it is routed: a listener may still change
  // what lies under it (hide the touch controls when the mouse comes into play, say).
  UiEvent<const UiPointerEvent&> onPointerDown;
  // Raised by every button click, before the button's own onClick.
  UiEvent<> onButtonClick;
  UiTextInput* FocusedInput() const { return _focused.Get(); }
  // Told when a text input takes the focus (with the input) and when the focus goes (nullptr).
  // The browser build puts a real text field of the page over the input, so that a phone
  // raises its keyboard and its input methods (accents, other scripts) work.
  std::function<void(UiTextInput*)> onTextFocusChanged;

  // --- Drawing ---
  // A text drawn once, in the next Render (call it from any every-frame hook). `rect` in
  // screen pixels, bottom-left origin.
  void Label(const UiPixelRect& rect, std::string_view text, const UiLabelStyle& style = {});
  // Draws every shown widget, then this frame's labels, through ImGui's OpenGL3 back end
  // (made on the first call). Needs the GL context current.
  void Render() override;
  void ShutdownRenderer() override;
  // Vertices the last Render drew (what counts against the draw list's 16-bit indices).
  size_t LastVertexCount() const { return _lastVertexCount; }

  // Layout of one widget as it is now.
  UiPixelRect ScreenRectOf(const UiWidget& widget);
  // Screen pixels per reference pixel inside the widget (the canvas scale times the local
  // scales of the widget and its ancestors).
  float ScaleOf(const UiWidget& widget);
  bool IsShown(const UiWidget& widget) const;
  // Text measuring with the UI font, in pixels.
  Vec2 MeasureText(std::string_view text, float sizePixels) const;
  // Whether the UI font has a visible glyph for the codepoint (spaces have none).
  bool HasVisibleGlyph(uint32_t codepoint) const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  friend class UiWidget;
  friend class UiTextInput;
  friend class UiCanvas;

  struct Queued {
    enum class Kind { Down, Move, Up, Text, Key } kind;
    int pointerId = 0;
    Vec2 position{0};
    std::string text;
    UiKey key = UiKey::Enter;
  };
  struct Capture {
    Ref<UiWidget> widget;
    Vec2 pressPosition{0};
    Vec2 lastPosition{0};
  };
  struct Layout {
    UiPixelRect rect;
    float scale;
  };
  struct TextureEntry;

  void Register(UiWidget* widget);
  void Unregister(UiWidget* widget);
  void RegisterCanvas(UiCanvas* canvas);
  void SetFocus(UiTextInput* input);
  // Shown widgets in drawing order (bottom first).
  std::vector<UiWidget*> DrawOrder() const;
  Layout LayoutOf(const UiWidget& widget, std::unordered_map<const UiWidget*, Layout>* cache);
  UiPixelRect Screen() const;
  // The rectangles of the ancestors that clip `widget`, outermost first.
  void ClipsOf(const UiWidget& widget, std::unordered_map<const UiWidget*, Layout>* cache,
               std::vector<UiPixelRect>& clips);
  void Deliver(const Queued& e);
  void SetTextInputActive(bool active);
  static void* TextureId(void* self, const TexturePtr& texture);

  ImGuiContext* _context = nullptr;
  ImFont* _font = nullptr;
  bool _rendererReady = false;
  std::vector<Ref<UiWidget>> _widgets;   // registration order
  std::vector<Ref<UiCanvas>> _canvases;  // creation order, for canvases of equal sortOrder
  std::vector<Queued> _queue;
  std::unordered_map<int, Capture> _captures;
  std::unordered_map<int64_t, int> _fingerIds;  // SDL finger id -> pointer id
  std::vector<int> _sdlPointersTaken;
  Ref<UiTextInput> _focused;
  struct LabelCall {
    UiPixelRect rect;
    std::string text;
    UiLabelStyle style;
    uint64_t frame;
  };
  std::vector<LabelCall> _labels;
  std::vector<std::shared_ptr<TextureEntry>> _textures;  // shared: the type is the renderer's own
  std::vector<UiGlBackend::SolidTexel> _solids;
  UiGlBackend _gl;
  int _screenWidth = static_cast<int>(REFERENCE_WIDTH);
  int _screenHeight = static_cast<int>(REFERENCE_HEIGHT);
  float _insetLeft = 0, _insetTop = 0, _insetRight = 0, _insetBottom = 0;
  float _deltaTime = 1.0f / 60.0f;
  uint64_t _inputFrame = UINT64_MAX;  // the engine frame whose input was handled last
  bool _textInputActive = false;
  double _time = 0;
  size_t _lastVertexCount = 0;
};
