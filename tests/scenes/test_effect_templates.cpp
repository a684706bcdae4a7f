// The effect templates: each plays once where it is put and removes itself when done.
#include <gtest/gtest.h>

#include "platform/audio/audio.h"
#include "platform/io/resources.h"
#include "platform/render/particle_system.h"
#include "scenes/effect_templates.h"

namespace {
// The asset root and the silent output are set once for the suite, before any test builds its
// engine. Each test gets its own Engine, so no effect object carries over between them.
class EffectTemplateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    Audio::UseSilentOutput();
  }
  Engine engine;
};
}  // namespace

TEST_F(EffectTemplateTest, EveryEffectBurstsOnceAndRemovesItself) {
  const Template templates[] = {EffectTemplates::BreakBurst(BlockType::GetBlockType("Stone")),
                                EffectTemplates::Explosion(), EffectTemplates::Teleport(),
                                EffectTemplates::Growth(), EffectTemplates::Splash()};
  for (const Template& t : templates) {
    SceneObject* o = engine.Instantiate(t, Vec3(3, 70, -2), Quat(1, 0, 0, 0));
    ASSERT_NE(o, nullptr);
    // The Ref turns false once the object is gone, so the wait below can watch it where the raw
    // pointers o and p could dangle.
    Ref<SceneObject> ref = o->GetRef();
    auto* p = o->GetComponent<ParticleSystem>();
    ASSERT_NE(p, nullptr) << o->Name();
    engine.Frame(0.02f);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(p->IsAlive()) << o->Name() << " burst at once";
    EXPECT_LT(glm::length(p->Particles().front().position - Vec3(3, 70, -2)), 2.0f) << "where it was put";
    // Copied now because the last message is printed after the object has removed itself.
    const std::string name = o->Name();
    // At most 200 frames of 0.02 s, so an effect has four simulated seconds to finish; the loop
    // ends early once it is gone.
    for (int i = 0; i < 200 && ref; ++i) engine.Frame(0.02f);
    EXPECT_FALSE(ref) << name << " removes itself when its particles are gone";
  }
}

TEST_F(EffectTemplateTest, BreakBurstTakesTheBlockTypesColours) {
  const BlockType* grass = BlockType::GetBlockType("Grass");
  ASSERT_NE(grass, nullptr);
  SceneObject* o = engine.Instantiate(EffectTemplates::BreakBurst(grass), Vec3(0), Quat(1, 0, 0, 0));
  ASSERT_NE(o, nullptr);
  auto* p = o->GetComponent<ParticleSystem>();
  ASSERT_NE(p, nullptr);
  engine.Frame(0.02f);
  const std::vector<ParticleSystem::Particle> chips = p->Particles();
  ASSERT_FALSE(chips.empty());
  // Every chip's colour is one the type's setting can give.
  for (const auto& particle : chips) {
    bool matches = false;
    // Samples both parameters from 0 to 1 in steps of 0.05. The 0.06 tolerance on each channel
    // allows for a chip whose colour falls between two grid points.
    for (float t = 0; t <= 1.0f && !matches; t += 0.05f)
      for (float b = 0; b <= 1.0f && !matches; b += 0.05f) {
        const Rgba c = grass->breakParticleColors.Sample(t, b);
        matches = std::abs(c.r - particle.color.r) < 0.06f && std::abs(c.g - particle.color.g) < 0.06f &&
                  std::abs(c.b - particle.color.b) < 0.06f;
      }
    EXPECT_TRUE(matches);
  }
}
