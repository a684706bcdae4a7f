#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/frame_stats.h"

namespace {

// Nearest rank over a sorted copy: what the figures meant before any folding.
double NearestRank(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
  return v[std::min(rank < 1 ? size_t{0} : static_cast<size_t>(rank) - 1, v.size() - 1)];
}

// Frame times with a slow tail, as a long session gives them.
std::vector<double> FrameTimes(size_t n) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = 4.0 + 3.0 * std::sin(static_cast<double>(i) * 0.37) + (i % 97 == 0 ? 40.0 : 0.0);
  return v;
}

}  // namespace

TEST(FrameStats, PercentilesAreExactForShortRunsAndWithinAHairForLongOnes) {
  struct Case {
    size_t samples;
    double tolerance;  // relative
  };
  for (const Case c :
       {Case{600, 0.0}, Case{FrameStats::EXACT_SAMPLES - 1, 0.0}, Case{3 * FrameStats::EXACT_SAMPLES + 5, 0.0005}}) {
    SCOPED_TRACE(c.samples);
    const std::vector<double> times = FrameTimes(c.samples);
    FrameStats stats;
    for (double t : times) stats.Add(t);
    EXPECT_EQ(stats.Count(), c.samples);
    EXPECT_EQ(stats.Max(), *std::max_element(times.begin(), times.end()));
    for (double p : {0.0, 1.0, 50.0, 99.0, 100.0}) {
      const double want = NearestRank(times, p);
      EXPECT_NEAR(stats.Percentile(p), want, want * c.tolerance) << "p" << p;
    }
  }
}

TEST(FrameStats, EmptyAndZeroSamples) {
  FrameStats stats;
  EXPECT_EQ(stats.Percentile(50), 0.0);
  EXPECT_EQ(stats.Max(), 0.0);
  // Draw-call counts of zero, then a long run of them past the exact part.
  for (size_t i = 0; i < FrameStats::EXACT_SAMPLES + 10; ++i) stats.Add(i < 10 ? 3.0 : 0.0);
  EXPECT_EQ(stats.Percentile(50), 0.0);
  EXPECT_NEAR(stats.Percentile(100), 3.0, 3.0 * 0.0005);
  EXPECT_EQ(stats.Max(), 3.0);
}

// The figures of a session of hours cost no more than those of its first minute, and at no
// point more than the buckets do.
TEST(FrameStats, MemoryIsSmallAndStopsGrowingOnceTheExactPartIsFolded) {
  FrameStats stats;
  size_t afterFold = 0, most = 0;
  for (size_t i = 0; i < 500000; ++i) {
    stats.Add(4.0 + static_cast<double>(i % 1000) * 0.01);
    most = std::max(most, stats.HeldBytes());
    if (i == 2 * FrameStats::EXACT_SAMPLES) afterFold = stats.HeldBytes();
  }
  EXPECT_EQ(stats.HeldBytes(), afterFold);
  EXPECT_LE(most, size_t{256} << 10);
}
