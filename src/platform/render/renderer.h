// The renderer: draws the engine's enabled mesh renderers, wire cubes and particles with the
// main camera into the current GL framebuffer (OpenGL ES 3.0, or desktop GL 3.3 core with the
// same shaders). It needs a current context for its whole life; headless runs draw through a
// HeadlessRenderer instead.
//
// Meshes and textures go to the GPU when their Version() moves and are released once the
// engine-side object is gone, so chunks come and go without leaking buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/renderer.h"

class Engine;

// Draws with OpenGL ES 3.0 or desktop GL 3.3 core in the context current when it is made.
class GlRenderer final : public Renderer {
 public:
  // Compiles the shaders in the current context; `gles` picks the shader version line.
  GlRenderer(Engine& engine, bool gles);
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  bool IsReady() const override;
  void BeginFrame(int width, int height) override;
  void Draw(int width, int height) override;
  const RenderStats& LastFrame() const override;
  bool ProducesPictures() const override { return true; }
  std::vector<uint8_t> ReadPixels(int width, int height) const override;
  bool SaveScreenshot(const std::filesystem::path& path, int width, int height) const override;
  size_t GpuMeshCount() const override;
  size_t GpuTextureCount() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// Headless runs: nothing is drawn and nothing goes to a GPU. It counts the frames it was asked
// to draw; there is no picture to read back, so a screenshot fails.
class HeadlessRenderer final : public Renderer {
 public:
  bool IsReady() const override { return true; }
  void BeginFrame(int, int) override {}
  void Draw(int, int) override { ++_frames; }
  const RenderStats& LastFrame() const override { return _stats; }
  bool ProducesPictures() const override { return false; }
  std::vector<uint8_t> ReadPixels(int, int) const override { return {}; }
  bool SaveScreenshot(const std::filesystem::path&, int, int) const override { return false; }
  size_t GpuMeshCount() const override { return 0; }
  size_t GpuTextureCount() const override { return 0; }
  // Frames Draw was called for.
  long FramesDrawn() const { return _frames; }

 private:
  RenderStats _stats;
  long _frames = 0;
};
