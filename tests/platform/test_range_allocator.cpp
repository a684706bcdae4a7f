#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/render/range_allocator.h"

namespace {

struct Taken {
  uint32_t start, size;
};

// No two ranges in use overlap, and free plus used is the capacity.
void ExpectConsistent(const RangeAllocator& a, const std::vector<Taken>& taken) {
  std::vector<int> owner(a.Capacity(), 0);
  uint32_t used = 0;
  for (const Taken& t : taken) {
    ASSERT_LE(t.start + t.size, a.Capacity());
    for (uint32_t k = t.start; k < t.start + t.size; ++k) ASSERT_EQ(owner[k]++, 0) << "unit " << k << " given twice";
    used += t.size;
  }
  uint32_t free = 0, lastEnd = 0;
  for (const RangeAllocator::Range& r : a.FreeRanges()) {
    EXPECT_TRUE(r.start > lastEnd || (r.start == 0 && lastEnd == 0)) << "free ranges touch or are out of order";
    for (uint32_t k = r.start; k < r.start + r.size; ++k) ASSERT_EQ(owner[k], 0) << "unit " << k << " free and taken";
    free += r.size;
    lastEnd = r.start + r.size;
  }
  EXPECT_EQ(used, a.Used());
  EXPECT_EQ(used + free, a.Capacity());
}

}  // namespace

// Freed ranges join their free neighbours on either side, so the space can be taken whole again.
TEST(RangeAllocator, FreedRangesJoinTheirNeighbours) {
  RangeAllocator a(100);
  const uint32_t x = *a.Allocate(10), y = *a.Allocate(20), z = *a.Allocate(30);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 10u);
  EXPECT_EQ(z, 30u);
  EXPECT_EQ(a.HighWater(), 60u);
  EXPECT_TRUE(a.Free(x, 10));
  EXPECT_TRUE(a.Free(z, 30));  // joins the free tail
  EXPECT_EQ(a.FreeRanges().size(), 2u);
  EXPECT_EQ(a.HighWater(), 30u);
  EXPECT_FALSE(a.Allocate(71).has_value());
  EXPECT_TRUE(a.Free(y, 20));  // joins both sides
  ASSERT_EQ(a.FreeRanges().size(), 1u);
  EXPECT_EQ(a.HighWater(), 0u);
  EXPECT_EQ(*a.Allocate(100), 0u);
}

// Frees that would hand space out twice are refused and change nothing.
TEST(RangeAllocator, RefusesFreesOfSpaceNotInUse) {
  RangeAllocator a(50);
  const uint32_t x = *a.Allocate(10);
  *a.Allocate(10);
  ASSERT_TRUE(a.Free(x, 10));
  const struct {
    const char* what;
    uint32_t start, size;
  } cases[] = {
      {"twice", 0, 10},         {"overlapping a free range's end", 5, 10}, {"overlapping the free tail", 15, 10},
      {"past the end", 45, 10}, {"wrapping around", 10, 0xFFFFFFF0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(a.Free(c.start, c.size));
    EXPECT_EQ(a.Used(), 10u);
    ExpectConsistent(a, {{10, 10}});
  }
}

// Growing adds the new space to a free tail; first fit takes the lowest hole that fits.
TEST(RangeAllocator, GrowsAtTheEndAndFillsHolesFirst) {
  RangeAllocator a;
  EXPECT_FALSE(a.Allocate(1).has_value());
  EXPECT_EQ(*a.Allocate(0), 0u);
  a.Grow(8);
  const uint32_t x = *a.Allocate(6);
  a.Grow(16);
  EXPECT_EQ(a.FreeRanges().size(), 1u) << "the old free tail and the new space are one range";
  EXPECT_EQ(*a.Allocate(10), 6u);
  ASSERT_TRUE(a.Free(x, 6));
  a.Grow(4);  // smaller: ignored
  EXPECT_EQ(a.Capacity(), 16u);
  EXPECT_EQ(*a.Allocate(4), 0u);
  EXPECT_EQ(*a.Allocate(2), 4u);
  EXPECT_FALSE(a.Allocate(1).has_value());
}

// Random takes and gives back, as chunks are remeshed and unloaded: the books always balance.
TEST(RangeAllocator, StaysConsistentUnderRandomUse) {
  std::mt19937 rng(7);
  RangeAllocator a(1000);
  std::vector<Taken> taken;
  for (int step = 0; step < 3000; ++step) {
    if (!taken.empty() && rng() % 2 == 0) {
      const size_t k = rng() % taken.size();
      ASSERT_TRUE(a.Free(taken[k].start, taken[k].size));
      taken.erase(taken.begin() + static_cast<long>(k));
    } else {
      const uint32_t size = 1 + rng() % 60;
      if (auto at = a.Allocate(size)) {
        taken.push_back({*at, size});
      } else {
        a.Grow(a.Capacity() + size);
      }
    }
    if (step % 100 == 0) ExpectConsistent(a, taken);
  }
  ExpectConsistent(a, taken);
}
