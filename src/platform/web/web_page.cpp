#include "platform/web/web_page.h"

#include <emscripten.h>

#include <string>
#include <utility>

#include "platform/core/engine.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

namespace {
Engine* g_engine = nullptr;
Ref<UiWidget> g_fullscreenToggle;
std::string g_resumeQuery;
std::function<void()> g_saveNow;

// What a page handler may need to act on at once; the numbers are the page's (shell.html).
// Other: any other widget that takes pointers (the page leaves those to the game).
enum class Under { Nothing = 0, FullscreenToggle = 1, TextInput = 2, Other = 3 };

void TextFocusChanged(UiTextInput* input) {
  if (!input) {
    EM_ASM(if (Module['blockgameTextBlur']) Module['blockgameTextBlur'](););
    return;
  }
  // Canvas pixels from the top-left corner, as the page places its field.
  const UiPixelRect r = input->ScreenRect();
  const float screenHeight = static_cast<float>(input->System() ? input->System()->ScreenHeight() : 0);
  EM_ASM(
      {
        if (Module['blockgameTextFocus']) Module['blockgameTextFocus']($0, $1, $2, $3, UTF8ToString($4), $5);
      },
      r.min.x, screenHeight - r.max.y, r.Size().x, r.Size().y, input->Text().c_str(), input->characterLimit);
}
}  // namespace

extern "C" {
// x, y: canvas pixels from the top-left corner.
EMSCRIPTEN_KEEPALIVE int blockgame_widget_at(float x, float y) {
  if (!g_engine) return static_cast<int>(Under::Nothing);
  UiSystem& ui = UiSystem::For(*g_engine);
  UiWidget* w = ui.WidgetAt(Vec2(x, static_cast<float>(ui.ScreenHeight()) - y));
  if (!w) return static_cast<int>(Under::Nothing);
  if (w == g_fullscreenToggle.Get()) return static_cast<int>(Under::FullscreenToggle);
  if (dynamic_cast<UiTextInput*>(w)) return static_cast<int>(Under::TextInput);
  return static_cast<int>(Under::Other);
}

// The page's text field changed: take back `erase` characters, then add `text`.
EMSCRIPTEN_KEEPALIVE void blockgame_text_edit(int erase, const char* text) {
  if (!g_engine) return;
  UiSystem& ui = UiSystem::For(*g_engine);
  for (int i = 0; i < erase; ++i) ui.InjectKey(UiKey::Backspace);
  if (text && *text) ui.InjectText(text);
}

// Enter in the page's field, or the keyboard closed: the edit ends as with Enter.
EMSCRIPTEN_KEEPALIVE void blockgame_text_done() {
  if (g_engine && UiSystem::For(*g_engine).FocusedInput()) UiSystem::For(*g_engine).InjectKey(UiKey::Enter);
}

// Canvas pixels along each edge that the notch or round corners may hide.
EMSCRIPTEN_KEEPALIVE void blockgame_set_safe_insets(float left, float top, float right, float bottom) {
  if (g_engine) UiSystem::For(*g_engine).SetSafeInsets(left, top, right, bottom);
}

// Valid until the next call; the page copies it at once.
EMSCRIPTEN_KEEPALIVE const char* blockgame_resume_query() { return g_resumeQuery.c_str(); }

EMSCRIPTEN_KEEPALIVE void blockgame_save_now() {
  if (g_saveNow) g_saveNow();
}
}

namespace WebPage {
void Attach(Engine& engine) {
  g_engine = &engine;
  UiSystem::For(engine).onTextFocusChanged = TextFocusChanged;
  EM_ASM(if (Module['blockgameAttached']) Module['blockgameAttached'](););
}

void SetFullscreenToggle(const Ref<UiWidget>& toggle) { g_fullscreenToggle = toggle; }

bool IsFullscreen() {
  return EM_ASM_INT(return (document.fullscreenElement || document.webkitFullscreenElement) ? 1 : 0;) != 0;
}

void SetResumeQuery(std::string query) { g_resumeQuery = std::move(query); }

void SetSaveNow(std::function<void()> save) { g_saveNow = std::move(save); }

void StartFailed(int code) {
  EM_ASM(
      {
        if (Module['blockgameStartFailed']) Module['blockgameStartFailed']($0);
      },
      code);
}
}  // namespace WebPage
