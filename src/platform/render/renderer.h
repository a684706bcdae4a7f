// The renderer: draws the engine's enabled mesh renderers, wire cubes and particles with the
// main camera into the current GL framebuffer (OpenGL ES 3.0, or desktop GL 3.3 core with the
// same shaders). It needs a current context for its whole life; headless runs make none.
//
// Meshes and textures go to the GPU when their Version() moves and are released once the
// engine-side object is gone, so chunks come and go without leaking buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

class Engine;

struct RenderStats {
  int drawCalls = 0;
  int triangles = 0;
  int culled = 0;   // mesh renderers outside the view
  int visible = 0;  // mesh renderers drawn
};

class Renderer {
 public:
  // Compiles the shaders in the current context; `gles` picks the shader version line.
  Renderer(Engine& engine, bool gles);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // False when the shaders failed to build (logged); Draw then only clears.
  bool IsReady() const;
  // One frame into a framebuffer of width x height drawable pixels.
  void Draw(int width, int height);
  const RenderStats& LastFrame() const;

  // The framebuffer's pixels as RGBA8 rows from the top row down (alpha forced opaque).
  std::vector<uint8_t> ReadPixels(int width, int height) const;
  // Writes what was last drawn as a PNG; false (logged) on failure.
  bool SaveScreenshot(const std::filesystem::path& path, int width, int height) const;

  size_t GpuMeshCount() const;
  size_t GpuTextureCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// A new file in `folder` for a screenshot taken at `now` (local time):
// "screenshot-YYYYMMDD-HHMMSS.png", or "screenshot-YYYYMMDD-HHMMSS-2.png" and upwards when
// shots of the same second are there already, so none overwrites another.
std::filesystem::path NextScreenshotPath(const std::filesystem::path& folder, std::time_t now);
