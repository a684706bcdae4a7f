#include <gtest/gtest.h>

#include "platform/core/types.h"

TEST(Types, RoundHalfEven) {
  EXPECT_EQ(RoundToCell(Vec3(2.5f, 65.5f, -0.5f)), Int3(2, 66, 0));
  EXPECT_EQ(RoundHalfEven(3.5f), 4);
  EXPECT_EQ(RoundHalfEven(-1.5f), -2);
  EXPECT_EQ(RoundHalfEven(-1.4f), -1);
}
