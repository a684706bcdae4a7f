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

  // Static meshes that are only moved (the chunks) share one vertex and index buffer per region
  // of the world and material and are drawn with one call per region (on by default). Set before
  // the first frame: meshes already on the GPU stay where they are until they change.
  void SetRegions(bool on);
  // New chunk meshes go up in the frame after they appear, nearest first, at most this many bytes
  // a frame (at least one mesh a frame however large); 0 uploads everything at once.
  void SetUploadBudget(size_t bytesPerFrame);
  // 1.5 MB: a frame's share of the world's streaming at 60 frames a second, with room to spare
  // (see the renderer).
  static constexpr size_t DEFAULT_UPLOAD_BUDGET = size_t{1536} * 1024;
  // Regions holding meshes now.
  size_t RegionCount() const;
  // Passes that can be left out, to measure what they cost (--leave-out): the painted sky
  // (the background colour stays) and the blended surfaces, water among them.
  struct Passes {
    bool sky = true;
    bool blended = true;
  };
  void SetPasses(Passes passes);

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
