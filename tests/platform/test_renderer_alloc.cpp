// A steady-state frame of the preview world, drawn, allocates nothing on the C++ heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/io/resources.h"
#include "platform/io/window.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/mesh_components.h"
#include "platform/render/renderer.h"
#include "scenes/preview_world.h"
#include "world/world_chunk.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Counting replaces the global allocator for the whole test program; the sanitizer build keeps
// its own (which checks every new against its delete) and skips this test.
#ifndef __SANITIZE_ADDRESS__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

TEST(RenderAllocation, SteadyStateFramesAllocateNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build keeps its own allocator";
#endif
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  WindowOptions o;
  o.width = 160;
  o.height = 90;
  o.offscreen = true;
  auto window = SdlWindow::Open(o);
  if (!window) GTEST_SKIP() << "no GL context available";
  Engine engine;
  GlRenderer renderer(engine, window->IsOpenGLES());
  Log::SetEcho(false);
  BuildPreviewWorld(engine, 1234, Vec3(8, 0, 8), 1);
  Log::SetEcho(true);
  // The game's own frame: window events, the engine's steps, drawing, presenting.
  FrameRunner runner(engine, *window, renderer);
  for (int i = 0; i < 10; ++i) runner.RunFrame(1.0f / 60);
  counting = true;
  for (int i = 0; i < 30; ++i) runner.RunFrame(1.0f / 60);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

TEST(RenderAllocation, RebuildingAChunkMeshAllocatesNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build keeps its own allocator";
#endif
  // Once a chunk's meshes and the mesher's buffers have their sizes, a rebuild reuses them: a
  // generated surface chunk, alone and with every neighbour loaded.
  // (A disabled collider only stores the mesh; the physics shape is not the mesher's.)
  Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
  struct Grid : ChunkManagerInterface {
    std::vector<WorldChunk*> chunks;
    WorldChunk* GetNearestChunk(Int3 p) override {
      for (WorldChunk* c : chunks)
        if (c->LocalPositionIsInRange(c->WorldToLocalPosition(p))) return c;
      return nullptr;
    }
  } grid;
  Engine engine;
  const auto mesher = std::make_shared<ChunkMesher>();
  auto make = [&](Int3 corner, ChunkManagerInterface* manager) {
    auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
    c->mesher = mesher;
    c->Initialize(corner, Int3(16), 1234);
    c->chunkManager = manager;
    if (manager) grid.chunks.push_back(c);
    return c;
  };
  WorldChunk* alone = make(Int3(-32, 64, -16), nullptr);
  WorldChunk* centre = make(Int3(0, 64, 0), &grid);
  for (const Int3& d : WorldChunk::GetNeighbors(Int3(0))) make(d * 16, &grid);
  for (WorldChunk* c : {alone, centre}) {
    c->BuildMesh();
    if (SceneObject* o = c->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME))
      if (auto* col = o->GetComponent<MeshCollider>()) col->SetEnabled(false);
    c->BuildMesh();
    allocations = 0;
    counting = true;
    c->BuildMesh();
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "chunk at " << c->ID().x << "," << c->ID().y << "," << c->ID().z;
  }
}
