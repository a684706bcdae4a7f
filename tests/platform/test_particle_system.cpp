// Particle bursts and wire cubes (their drawing is covered by the offscreen render tests).
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/core/render_registry.h"
#include "platform/core/scene_object.h"
#include "platform/render/particle_system.h"
#include "platform/render/wire_cube.h"

TEST(ParticleSystem, BurstFliesFallsAndRemovesItsObjectWhenEveryParticleDied) {
  Engine engine;
  SceneObject* o = engine.CreateObject("Break Effect");
  o->SetPosition(Vec3(4, 70, 4));
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->burstCount = 30;
  ps->startLifetimeMin = 0.5f;
  ps->startLifetimeMax = 1.0f;
  ps->startColors = {Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}};
  // One frame is enough to start the component, emit the whole burst and move it for 0.02 s.
  engine.Frame(0.02f);
  ASSERT_EQ(ps->Particles().size(), 30u);
  int red = 0;
  for (const auto& p : ps->Particles()) {
    EXPECT_TRUE(p.color == (Rgba{1, 0, 0, 1}) || p.color == (Rgba{0, 1, 0, 1}));
    red += p.color.r > 0;
    // The bound is the spawn radius plus the longest path at top speed in 0.02 s; the extra 0.01
    // covers gravity and rounding.
    EXPECT_LE(glm::distance(p.position, Vec3(4, 70, 4)), ps->spawnRadius + ps->startSpeedMax * 0.02f + 0.01f);
  }
  EXPECT_GT(red, 0);
  EXPECT_LT(red, 30);
  const float vy = ps->Particles()[0].velocity.y;
  // Lifetimes start at 0.5 s, so at age 0.12 s particle 0 is still the same one and its speed can
  // be compared.
  engine.Frame(0.1f);
  EXPECT_NEAR(ps->Particles()[0].velocity.y, vy - 9.81f * 0.1f, 1e-3f);

  const Ref<SceneObject> ref = o->GetRef();
  // Age is now 0.52 s, past the shortest lifetime but not the longest; the six frames below bring
  // it to 1.12 s, past both.
  engine.RunFrames(4, 0.1f);
  EXPECT_TRUE(ref);  // still alive: lifetimes reach up to 1 s
  engine.RunFrames(6, 0.1f);
  EXPECT_FALSE(ref);
  EXPECT_TRUE(engine.Renderables().ParticleSystems().empty());
}

TEST(ParticleSystem, ColourSamplerGetsTwoUniformNumbersPerParticle) {
  Engine engine;
  SceneObject* o = engine.CreateObject("Effect");
  auto* ps = o->AddComponent<ParticleSystem>();
  // With the automatic burst off, the 50 particles from Emit are the whole sample.
  ps->playOnStart = false;
  ps->destroyWhenDone = false;
  ps->startColorSampler = [](float t, float blend) { return Rgba{t, blend, 0, 1}; };
  ps->Emit(50);
  float lo = 1, hi = 0;
  for (const auto& p : ps->Particles()) {
    EXPECT_GE(p.color.r, 0);
    EXPECT_LE(p.color.r, 1);
    lo = std::min(lo, p.color.g);
    hi = std::max(hi, p.color.g);
  }
  // Fifty even draws all miss the lowest fifth with a chance of 0.8^50, about 1 in 70000.
  EXPECT_LT(lo, 0.2f);
  EXPECT_GT(hi, 0.8f);
  // Without destroyWhenDone the object outlives its particles.
  engine.RunFrames(60, 0.1f);
  EXPECT_FALSE(ps->IsAlive());
  EXPECT_NE(engine.Find("Effect"), nullptr);
}

TEST(RenderRegistry, ListsComponentsWhileTheyAreEnabledOnActiveObjects) {
  Engine engine;
  SceneObject* o = engine.CreateObject("Highlight");
  auto* cube = o->AddComponent<WireCube>();
  // Held by reference across the changes below, so the registry has to update this same container.
  const auto& list = engine.Renderables().WireCubes();
  EXPECT_EQ(list.size(), 1u);
  o->SetActive(false);
  EXPECT_TRUE(list.empty());
  o->SetActive(true);
  cube->SetEnabled(false);
  EXPECT_TRUE(list.empty());
  cube->SetEnabled(true);
  EXPECT_EQ(list.size(), 1u);
  engine.DestroyImmediate(o);
  EXPECT_TRUE(list.empty());
}
