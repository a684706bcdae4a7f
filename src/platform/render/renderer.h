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
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

class Engine;

struct RenderStats {
  int drawCalls = 0;       // draws that colour the picture (the sky, the world, effects)
  int depthPassCalls = 0;  // draws that only fill the depth buffer (ahead of blended surfaces)
  int triangles = 0;
  int culled = 0;          // mesh renderers outside the view
  int visible = 0;         // mesh renderers drawn
  size_t uploadBytes = 0;  // mesh data that went to the GPU this frame
  int uploadsWaiting = 0;  // new chunk meshes left for a later frame by the upload budget
};

// What draws the frame: the GL renderer (GlRenderer) in a window, or a HeadlessRenderer that
// draws nothing, for runs without one. The frame runner draws through whichever main chose.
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

// A new file in `folder` for a screenshot taken at `now` (local time):
// "screenshot-YYYYMMDD-HHMMSS.png", or "screenshot-YYYYMMDD-HHMMSS-2.png" and upwards when
// shots of the same second are there already, so none overwrites another.
std::filesystem::path NextScreenshotPath(const std::filesystem::path& folder, std::time_t now);
