/*
 * Pins down the random generator and the Perlin noise: replay from a seed or a saved state, the
 * exact bounds of each kind of draw, and the spread and continuity of the noise. The generator
 * tests share one fixture whose draws advance the same object, so each test seeds it or sets its
 * state before drawing and must restore that state to see a sequence again. Where a bound is too
 * rare to wait for, a helper works backwards from the wanted raw output to a state that yields it.
 * The noise tests hold no state and sample fixed grids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "platform/core/noise.h"
#include "platform/core/random.h"

namespace {

class RandomTest : public ::testing::Test {
 protected:
  std::vector<uint32_t> Draw(int count) {
    std::vector<uint32_t> v;
    for (int i = 0; i < count; ++i) v.push_back(random.NextUInt32());
    return v;
  }

  Random random;
};

// A state whose next raw output is `output` (xoshiro128** output depends on s[1] only, through
// invertible steps).
Random::State StateWithNextOutput(uint32_t output) {
  // Valid for k from 1 to 31; k = 0 would shift by 32 bits, which is undefined.
  auto rotr = [](uint32_t x, int k) { return (x >> k) | (x << (32 - k)); };
  // Inverses modulo 2^32: 9 * 0x38E38E39 = 2 * 2^32 + 1 and 5 * 0xCCCCCCCD = 4 * 2^32 + 1, so each
  // product wraps to 1.
  const uint32_t inverse9 = 0x38E38E39u;
  const uint32_t inverse5 = 0xCCCCCCCDu;
  Random::State s;
  // The other words must not all be zero: output 0 gives s[1] = 0, and xoshiro never leaves an
  // all-zero state.
  s.s[0] = 0x12345678u;
  // The output is rotl(s[1] * 5, 7) * 9, so the steps are undone last first.
  s.s[1] = rotr(output * inverse9, 7) * inverse5;
  s.s[2] = 0x0BADF00Du;
  s.s[3] = 0x9ABCDEF0u;
  return s;
}

}  // namespace

TEST_F(RandomTest, SavedStateReplaysTheSameSequence) {
  random.InitState(42);
  (void)Draw(17);
  const Random::State mid = random.GetState();
  const auto first = Draw(100);
  random.SetState(mid);
  EXPECT_EQ(random.GetState(), mid);
  EXPECT_EQ(Draw(100), first);
}

TEST_F(RandomTest, SeedsAreReproducibleAndDistinct) {
  std::set<std::vector<uint32_t>> sequences;
  for (int32_t seed : {0, 1, 2, -1, 1234, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    random.InitState(seed);
    const auto a = Draw(8);
    random.InitState(seed);
    EXPECT_EQ(Draw(8), a) << "seed " << seed;
    sequences.insert(a);
  }
  // A set drops duplicates, so seven entries mean that no two of the seven seeds share a sequence.
  EXPECT_EQ(sequences.size(), 7u);
}

TEST_F(RandomTest, AllZeroStateIsNeverStuck) {
  // xoshiro's step maps all zeros to all zeros, so taking this state as it is would give 0
  // forever.
  random.SetState(Random::State{});
  const auto v = Draw(4);
  EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](uint32_t x) { return x != 0; }));
}

TEST_F(RandomTest, RangeIntStaysInRangeAndReachesBothEnds) {
  struct Case {
    int32_t min, maxExclusive;
    bool coverAll;  // small ranges must produce every value
  };
  const Case cases[] = {
      {-100, 100, true},
      {0, 1, true},
      {5, 6, true},
      {-3, 3, true},
      {0, 7, true},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false},
      {-1000000000, 2000000000, false},
  };
  random.InitState(7);
  for (const Case& c : cases) {
    std::set<int32_t> seen;
    int64_t below = 0, total = 0;
    // For -1000000000 and 2000000000 this is 500000000. A width wrapped to 32 bits would push the
    // draws to one side of it.
    const int64_t mid = (static_cast<int64_t>(c.min) + c.maxExclusive) / 2;
    for (int i = 0; i < 20000; ++i) {
      const int32_t v = random.RangeInt(c.min, c.maxExclusive);
      ASSERT_GE(v, c.min);
      ASSERT_LT(v, c.maxExclusive);
      seen.insert(v);
      below += v < mid;
      ++total;
    }
    if (c.coverAll) {
      // The int32_t subtraction fits only the small ranges; the last case's width, 3000000000,
      // would overflow.
      EXPECT_EQ(seen.size(), static_cast<size_t>(c.maxExclusive - c.min)) << c.min << ".." << c.maxExclusive;
    } else {
      // Wide ranges: roughly half below the midpoint, no overflow to one side.
      EXPECT_NEAR(static_cast<double>(below) / static_cast<double>(total), 0.5, 0.03);
    }
  }
}

TEST_F(RandomTest, RangeIntIsRoughlyUniform) {
  random.InitState(99);
  int counts[10] = {};
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) ++counts[random.RangeInt(0, 10)];
  // Each bucket expects 10000 hits, give or take 600.
  for (int c : counts) EXPECT_NEAR(c, draws / 10, draws / 10 * 0.06);
}

TEST_F(RandomTest, EmptyRangeGivesMinWithoutDrawing) {
  random.InitState(3);
  const Random::State before = random.GetState();
  EXPECT_EQ(random.RangeInt(5, 5), 5);
  EXPECT_EQ(random.RangeInt(5, -2), 5);
  // An unchanged state means that an empty or reversed range does not shift the draws that come
  // after it.
  EXPECT_EQ(random.GetState(), before);
}

TEST_F(RandomTest, ValueCoversZeroToOneInclusive) {
  random.InitState(11);
  float lo = 1.0f, hi = 0.0f;
  double sum = 0.0;
  const int draws = 200000;
  for (int i = 0; i < draws; ++i) {
    const float v = random.Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  // About 20 of the 200000 draws should fall below 0.0001, and as many above 0.9999.
  EXPECT_LT(lo, 0.0001f);
  EXPECT_GT(hi, 0.9999f);
  EXPECT_NEAR(sum / draws, 0.5, 0.005);

  // Both ends are reachable exactly: the terrain's "w = 1 gives no flower" case depends on it.
  random.SetState(StateWithNextOutput(0xFFFFFFFFu));
  EXPECT_EQ(random.Value(), 1.0f);
  // Only the nine low bits are set, and they must not lift the value above 0.
  random.SetState(StateWithNextOutput(0x000001FFu));
  EXPECT_EQ(random.Value(), 0.0f);
}

TEST_F(RandomTest, ValueBitsSplitValueAtAnyLimit) {
  for (float limit : {0.0f, 0.001f, 0.1f, 0.12f, 0.5f, 0.999f, 1.0f, 1.5f}) {
    const uint32_t count = Random::CountValuesBelow(limit);
    // For limit 0 the count is 0, and count - 1 would wrap around.
    if (count > 0) {
      EXPECT_LT(Random::ValueFromBits(count - 1), limit) << limit;
    }
    // Bit patterns run from 0 to 2^23 - 1, so a count of 2^23 (limit 1.5) has no pattern at or
    // above the limit.
    if (count < (1u << 23)) {
      EXPECT_GE(Random::ValueFromBits(count), limit) << limit;
    }
  }
  EXPECT_EQ(Random::CountValuesBelow(0.0f), 0u);
  EXPECT_EQ(Random::CountValuesBelow(1.5f), 1u << 23);
  random.InitState(5);
  const Random::State start = random.GetState();
  std::vector<float> values;
  for (int i = 0; i < 1000; ++i) values.push_back(random.Value());
  random.SetState(start);
  // Equality all along also shows that both calls use up the generator at the same rate.
  for (float v : values) ASSERT_EQ(Random::ValueFromBits(random.NextValueBits()), v);
}

TEST_F(RandomTest, RangeFloatIsInclusive) {
  random.SetState(StateWithNextOutput(0xFFFFFFFFu));
  EXPECT_EQ(random.Range(2.0f, 5.0f), 5.0f);
  random.SetState(StateWithNextOutput(0u));
  EXPECT_EQ(random.Range(2.0f, 5.0f), 2.0f);
}

// ---- Perlin noise ----

TEST(PerlinNoise, IsOneHalfOnTheLattice) {
  for (int x = -300; x <= 300; x += 7)
    for (int y = -300; y <= 300; y += 11)
      ASSERT_EQ(PerlinNoise(static_cast<float>(x), static_cast<float>(y)), 0.5f) << x << "," << y;
}

TEST(PerlinNoise, IsCentredOnOneHalfWithinZeroToOne) {
  double sum = 0.0, sumSq = 0.0;
  float lo = 1.0f, hi = 0.0f;
  int n = 0;
  for (int i = 0; i < 500; ++i)
    for (int j = 0; j < 500; ++j) {
      const float v = PerlinNoise(static_cast<float>(i) * 0.137f - 31.7f, static_cast<float>(j) * 0.173f + 12.3f);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      // Widened before multiplying, since the deviation below comes from subtracting two sums of
      // similar size.
      sumSq += static_cast<double>(v) * v;
      ++n;
    }
  const double mean = sum / n;
  const double sd = std::sqrt(sumSq / n - mean * mean);
  EXPECT_NEAR(mean, 0.5, 0.01);
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  // Spread enough for the terrain's thresholds (basins below 0.28, channels below 0.3).
  EXPECT_GT(sd, 0.1);
  EXPECT_LT(lo, 0.15f);
  EXPECT_GT(hi, 0.85f);
}

TEST(PerlinNoise, IsSmooth) {
  // The gradient is bounded, so a small step moves the value by a proportionally small amount,
  // also across lattice lines and at negative coordinates.
  const float step = 1.0f / 512.0f;
  float worst = 0.0f;
  for (int i = -2000; i < 2000; ++i) {
    const float x = static_cast<float>(i) * step * 3.1f;
    const float y = static_cast<float>(i) * step * -1.7f + 0.25f;
    const float v = PerlinNoise(x, y);
    worst = std::max({worst, std::fabs(PerlinNoise(x + step, y) - v), std::fabs(PerlinNoise(x, y + step) - v)});
  }
  // Slope limit: a step of 1/512 may move the value by less than 4/512, about 0.008.
  EXPECT_LT(worst / step, 4.0f);
  // A constant function would pass the slope limit, so some change is required.
  EXPECT_GT(worst, 0.0f);
  const float eps = 1e-4f;
  for (float edge : {-3.0f, -1.0f, 0.0f, 1.0f, 2.0f, 17.0f}) {
    // The two samples lie in neighbouring cells, so a mismatch between cells would show as a jump.
    EXPECT_NEAR(PerlinNoise(edge - eps, 0.37f), PerlinNoise(edge + eps, 0.37f), 1e-3f) << edge;
    EXPECT_NEAR(PerlinNoise(0.61f, edge - eps), PerlinNoise(0.61f, edge + eps), 1e-3f) << edge;
  }
}

TEST(PerlinNoise, InlineAndOutOfLineAgreeBitForBit) {
  for (int i = 0; i < 5000; ++i) {
    const float x = static_cast<float>(i) * 0.731f - 1500.0f;
    const float y = static_cast<float>(i % 97) * 1.37f - 60.0f;
    // Compared without tolerance, so a caller can switch between the two forms without changing
    // any result.
    ASSERT_EQ(PerlinNoise(x, y), PerlinNoiseInline(x, y)) << x << "," << y;
  }
}
