// The effect templates: each plays once where it is put and removes itself when done.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/scene_object.h"
#include "platform/io/resources.h"
#include "platform/render/camera.h"
#include "platform/render/particle_system.h"
#include "player/explosion_effect.h"
#include "scenes/effect_templates.h"

namespace {
// Spawns effect templates in a live engine, advances it by hand in 0.02 s frames and checks the
// particles, their colours and the object's own removal. GoogleTest builds a new fixture for each
// test, so no test sees another's objects, while the asset root and silent audio output are set
// once, before the first engine exists. Component pointers are raw and end with their object, so a
// Ref taken before the first frame is what tells the tests that the object has gone.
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
                                EffectTemplates::Explosion(), EffectTemplates::Teleport(), EffectTemplates::Growth(),
                                EffectTemplates::Splash()};
  for (const Template& t : templates) {
    SceneObject* o = engine.Instantiate(t, Vec3(3, 70, -2), Quat(1, 0, 0, 0));
    ASSERT_NE(o, nullptr);
    Ref<SceneObject> ref = o->GetRef();
    auto* p = o->GetComponent<ParticleSystem>();
    ASSERT_NE(p, nullptr) << o->Name();
    engine.Frame(0.02f);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(p->IsAlive()) << o->Name() << " burst at once";
    EXPECT_LT(glm::length(p->Particles().front().position - Vec3(3, 70, -2)), 2.0f) << "where it was put";
    // Copied while the object still exists: the loop below runs until it is destroyed, and the
    // failure message needs the name after that.
    const std::string name = o->Name();
    // Stops at the frame in which the object goes, or gives up after 200 frames, 4 s of game time.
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
    // Searches a grid of both Sample arguments in steps of 0.05. The tolerance of 0.06 per channel
    // allows for colours that fall between grid points; alpha is not compared.
    for (float t = 0; t <= 1.0f && !matches; t += 0.05f)
      for (float b = 0; b <= 1.0f && !matches; b += 0.05f) {
        const Rgba c = grass->breakParticleColors.Sample(t, b);
        matches = std::abs(c.r - particle.color.r) < 0.06f && std::abs(c.g - particle.color.g) < 0.06f &&
                  std::abs(c.b - particle.color.b) < 0.06f;
      }
    EXPECT_TRUE(matches);
  }
}

// The blast: a flash over in about a fifth of a second, smoke that rises and outlasts the fire,
// debris in the colours of the blocks taken, and a shake for a camera near enough to feel it.
TEST_F(EffectTemplateTest, ABlastFlashesSmokesScattersTheTakenBlocksAndShakesANearView) {
  const BlockType* grass = BlockType::GetBlockType("Grass");
  const BlockType* stone = BlockType::GetBlockType("Stone");
  ASSERT_TRUE(grass && stone);
  SceneObject* near = engine.CreateObject("Near Camera");
  near->SetPosition(Vec3(4, 70, 0));
  near->AddComponent<Camera>();
  const Vec3 centre(0, 70, 0);
  SceneObject* o = engine.Instantiate(EffectTemplates::Explosion(), centre, Quat(1, 0, 0, 0));
  ASSERT_NE(o, nullptr);
  auto* blast = o->GetComponent<ExplosionEffect>();
  ASSERT_NE(blast, nullptr);
  // The list holds a repeat and a null on purpose: four entries must come back as two, in order of
  // first appearance.
  blast->SetDebrisTypes({grass, stone, grass, nullptr});
  EXPECT_EQ(blast->DebrisTypes(), (std::vector<const BlockType*>{grass, stone})) << "each type once";
  // These pointers are valid only while the blast lives, so their last use comes before the final
  // loop that waits for its removal.
  ParticleSystem *flash = blast->flash.Get(), *smoke = blast->smoke.Get(), *debris = blast->debris.Get();
  ASSERT_TRUE(flash && smoke && debris && blast->fire.Get());
  const Ref<SceneObject> ref = o->GetRef();

  engine.Frame(0.02f);
  auto* shake = near->GetComponent<CameraShake>();
  ASSERT_NE(shake, nullptr) << "a view four blocks away shakes";
  EXPECT_TRUE(shake->Shaking());
  EXPECT_GT(glm::length(shake->Offset()), 0.0f);
  // Every piece of debris is a colour one of the two types can give.
  auto fromType = [](const BlockType* t, const Rgba& c) {
    for (float a = 0; a <= 1.0f; a += 0.05f)
      for (float b = 0; b <= 1.0f; b += 0.05f) {
        const Rgba s = t->breakParticleColors.Sample(a, b);
        if (std::abs(s.r - c.r) < 0.06f && std::abs(s.g - c.g) < 0.06f && std::abs(s.b - c.b) < 0.06f) return true;
      }
    return false;
  };
  ASSERT_TRUE(debris->IsAlive());
  bool sawGrass = false, sawStone = false;
  for (const auto& p : debris->Particles()) {
    const bool g = fromType(grass, p.color), s = fromType(stone, p.color);
    EXPECT_TRUE(g || s);
    // A colour that both types can give proves nothing about which one flew, so only pieces
    // matching exactly one type count.
    sawGrass |= g && !s;
    sawStone |= s && !g;
  }
  EXPECT_TRUE(sawGrass && sawStone) << "both types fly";

  // Calling front() on an empty vector is undefined, so a height of 0 is used if no smoke has
  // appeared after the first frame.
  const float smokeStartY = smoke->Particles().empty() ? 0 : smoke->Particles().front().position.y;
  for (int i = 0; i < 15; ++i) engine.Frame(0.02f);  // 0.32 s
  EXPECT_FALSE(flash->IsAlive()) << "the flash is over in about a fifth of a second";
  for (int i = 0; i < 60; ++i) engine.Frame(0.02f);  // 1.52 s
  EXPECT_FALSE(shake->Shaking()) << "the shake is short";
  // Compared exactly, not within a tolerance: a shake that left even a small remainder would shift
  // the view for good.
  EXPECT_EQ(shake->Offset(), Vec3(0));
  EXPECT_EQ(near->LocalPosition(), Vec3(4, 70, 0)) << "the view is back where it was";
  ASSERT_TRUE(smoke->IsAlive()) << "the smoke hangs on";
  double rise = 0;
  // The mean height of the living smoke is compared with the first particle's early height, so
  // single particles may sink without failing the test.
  for (const auto& p : smoke->Particles()) rise += p.position.y;
  EXPECT_GT(rise / static_cast<double>(smoke->Particles().size()), smokeStartY) << "and rises";
  // With the 76 frames already run, the blast has at most 276 frames, 5.52 s, to vanish.
  for (int i = 0; i < 200 && ref; ++i) engine.Frame(0.02f);
  EXPECT_FALSE(ref) << "all of it goes in the end";

  // Out of reach of the shake nothing moves.
  EXPECT_EQ(ExplosionEffect::ShakeAmplitude(ExplosionEffect::SHAKE_RADIUS), 0.0f);
  // The strength must also fall with distance inside the radius, here from 0 to 8.
  EXPECT_GT(ExplosionEffect::ShakeAmplitude(0), ExplosionEffect::ShakeAmplitude(8));
}
