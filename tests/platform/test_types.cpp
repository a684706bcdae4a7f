/*
 * Checks that float coordinates become integer cells, with ties going to the even neighbour and
 * out-of-range values stopping at the world limit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/types.h"

TEST(Types, RoundHalfEven) {
  EXPECT_EQ(RoundToCell(Vec3(2.5f, 65.5f, -0.5f)), Int3(2, 66, 0));
  EXPECT_EQ(RoundHalfEven(3.5f), 4);
  EXPECT_EQ(RoundHalfEven(-1.5f), -2);
  EXPECT_EQ(RoundHalfEven(-1.4f), -1);
}

TEST(Types, CellConversionsClampToTheWorld) {
  constexpr int L = WORLD_LIMIT;
  struct Case {
    float v;
    int ceil, round;
  };
  // 2147483648 is one past the largest 32-bit int, so clamping must precede the cast; NaN fails
  // every comparison and needs its own path to 0.
  const Case cases[] = {
      {1.5f, 2, 2},     {-1.5f, -1, -2},       {3e9f, L, L},
      {-3e9f, -L, -L},  {2147483648.0f, L, L}, {static_cast<float>(L) - 0.5f, L, L},
      {INFINITY, L, L}, {-INFINITY, -L, -L},   {NAN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CeilToCell(c.v), c.ceil) << c.v;
    EXPECT_EQ(RoundHalfEven(c.v), c.round) << c.v;
  }
}
