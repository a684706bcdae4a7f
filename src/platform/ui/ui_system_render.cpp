// Drawing the UI's ImGui lists through GL (see ui_gl_backend.h). Only the windowed loop gets
// here; headless runs never touch GL.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "platform/core/log.h"
#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

// One GL texture made from a Texture, uploaded again whenever its version moves.
struct UiSystem::TextureEntry {
  std::weak_ptr<const Texture> source;
  uint64_t version = 0;
  GLuint id = 0;
  bool used = false;

  TextureEntry() = default;
  TextureEntry(const TextureEntry&) = delete;
  TextureEntry& operator=(const TextureEntry&) = delete;
  ~TextureEntry() {
    if (id) glDeleteTextures(1, &id);
  }
};

void* UiSystem::TextureId(void* self, const TexturePtr& ptr) {
  auto& entries = static_cast<UiSystem*>(self)->_textures;
  const Texture& texture = *ptr;
  TextureEntry* entry = nullptr;
  for (auto& e : entries)
    if (e->source.lock() == ptr) entry = e.get();
  if (!entry) {
    entries.push_back(std::make_shared<TextureEntry>());
    entry = entries.back().get();
    entry->source = ptr;
    glGenTextures(1, &entry->id);
    entry->version = texture.Version() + 1;  // forces the first upload
  }
  entry->used = true;
  if (entry->version != texture.Version()) {
    entry->version = texture.Version();
    glBindTexture(GL_TEXTURE_2D, entry->id);
    const GLint filter = texture.Filter() == FilterMode::Nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Bottom-up rows go in as they are: GL also takes the first row as v = 0.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.Pixels().empty() ? nullptr : texture.Pixels().data());
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(entry->id));
}

void UiSystem::Render() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(_context);
  if (!_rendererReady) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const bool gles = version && std::strstr(version, "OpenGL ES");
    if (!_gl.Init(gles)) {
      Log::Warning("The UI renderer could not start; the UI stays invisible.");
      ImGui::SetCurrentContext(previous);
      _labels.clear();
      return;
    }
    _rendererReady = true;
  }
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(_screenWidth), static_cast<float>(_screenHeight));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.DeltaTime = _deltaTime;
  _time += _deltaTime;
  // The atlas's CPU pixels go once uploaded; a restarted renderer builds them again from the
  // font data the atlas keeps.
  if (!io.Fonts->TexID && !_gl.UploadFonts(*io.Fonts)) Log::Warning("The UI font could not be uploaded.");
  ImGui::NewFrame();

  for (auto& e : _textures) e->used = false;
  {
    UiPainter painter(ImGui::GetBackgroundDrawList(), _font, theme, static_cast<float>(_screenHeight), _time,
                      &UiSystem::TextureId, this);
    std::unordered_map<const UiWidget*, Layout> cache;
    std::vector<UiPixelRect> clips;
    for (UiWidget* w : DrawOrder()) {
      const Layout l = LayoutOf(*w, &cache);
      ClipsOf(*w, &cache, clips);
      // What a scrolling list holds beyond its edges is not drawn at all: its vertices would
      // count against the draw list's 16-bit indices even where nothing shows.
      const auto outside = [&l](const UiPixelRect& c) {
        return l.rect.max.x <= c.min.x || l.rect.min.x >= c.max.x || l.rect.max.y <= c.min.y || l.rect.min.y >= c.max.y;
      };
      if (std::any_of(clips.begin(), clips.end(), outside)) continue;
      for (const UiPixelRect& c : clips) painter.PushClip(c);
      w->Draw(painter, l.rect, l.scale);
      for (size_t i = 0; i < clips.size(); ++i) painter.PopClip();
    }
    for (const LabelCall& label : _labels) {
      const float size = label.style.fontSize > 0 ? label.style.fontSize : theme.labelFontSize * CanvasScale();
      UiPixelRect text = label.rect;
      if (label.style.background.a > 0) {
        const float pad = label.style.padding;
        const float width = MeasureText(label.text, size).x + 2 * pad;
        UiPixelRect plate = label.rect;
        if (label.style.alignment == UiAlign::TopLeft) plate.max.x = std::min(plate.max.x, plate.min.x + width);
        painter.FillRect(plate, label.style.background, std::min(pad, plate.Size().y * 0.5f));
        text.min.x += pad;
      }
      painter.Text(text, label.text, size, label.style.color, label.style.alignment);
    }
  }
  _labels.clear();
  // Textures no widget drew this frame go, so a dropped texture never pins GPU memory.
  std::erase_if(_textures, [](const std::shared_ptr<TextureEntry>& e) { return !e->used; });

  // Every filled shape ImGui draws samples the font's white texel.
  _solids.assign(1, {_gl.FontTexture(), io.Fonts->TexUvWhitePixel.x, io.Fonts->TexUvWhitePixel.y});
  ImGui::Render();
  _lastVertexCount = static_cast<size_t>(ImGui::GetDrawData()->TotalVtxCount);
  _gl.Render(*ImGui::GetDrawData(), _solids);
  ImGui::SetCurrentContext(previous);
}

void UiSystem::ShutdownRenderer() {
  if (!_rendererReady) return;
  if (!SDL_GL_GetCurrentContext()) {
    // Too late to free GL objects: they went with their context.
    Log::Warning("The UI renderer outlived its GL context.");
    for (auto& e : _textures) e->id = 0;
    _textures.clear();
    _gl.Abandon();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(_context);
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    ImGui::SetCurrentContext(previous);
    _rendererReady = false;
    return;
  }
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(_context);
  _textures.clear();
  _gl.Shutdown();
  ImGui::GetIO().Fonts->SetTexID(nullptr);
  _rendererReady = false;
  ImGui::SetCurrentContext(previous);
}
