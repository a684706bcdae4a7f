// A steady-state frame of the preview world, drawn, allocates nothing on the C++ heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/renderer.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "scenes/preview_world.h"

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
  auto window = Window::Open(o);
  if (!window) GTEST_SKIP() << "no GL context available";
  Engine engine;
  Renderer renderer(engine, window->IsOpenGLES());
  engine.Services().draw = [&] { renderer.Draw(window->Width(), window->Height()); };
  engine.Services().pollInput = [&] { window->PollEvents(&engine.Input()); };
  Random::InitState(3);
  Log::SetEcho(false);
  BuildPreviewWorld(engine, 1234, Vec3(8, 0, 8), 1);
  Log::SetEcho(true);
  engine.RunFrames(10, 1.0f / 60);
  counting = true;
  engine.RunFrames(30, 1.0f / 60);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}
