// What draws the frame, as the frame runner sees it: the GL renderer (GlRenderer) in a window,
// or a HeadlessRenderer that draws nothing, for runs without one (both in platform/render).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct RenderStats {
  int drawCalls = 0;
  int triangles = 0;
  int culled = 0;   // mesh renderers outside the view
  int visible = 0;  // mesh renderers drawn
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // False when the renderer cannot draw (a GL renderer whose shaders failed to build, logged).
  virtual bool IsReady() const = 0;
  // Called before a frame's steps run: a renderer may start on the frame's picture (the GL one
  // clears it) so that its raster threads work while the steps run. Draw does not depend on it.
  virtual void BeginFrame(int width, int height) = 0;
  // One frame of the world into a framebuffer of width x height drawable pixels.
  virtual void Draw(int width, int height) = 0;
  virtual const RenderStats& LastFrame() const = 0;

  // Whether there is a picture to read back (false headless: F2 then writes nothing, and the UI
  // is not drawn over it).
  virtual bool ProducesPictures() const = 0;
  // The framebuffer's pixels as RGBA8 rows from the top row down (alpha forced opaque).
  virtual std::vector<uint8_t> ReadPixels(int width, int height) const = 0;
  // Writes what was last drawn as a PNG; false (logged) on failure.
  virtual bool SaveScreenshot(const std::filesystem::path& path, int width, int height) const = 0;

  virtual size_t GpuMeshCount() const = 0;
  virtual size_t GpuTextureCount() const = 0;

 protected:
  Renderer() = default;
  Renderer(const Renderer&) = default;
  Renderer& operator=(const Renderer&) = default;
};
