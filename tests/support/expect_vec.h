// Component-wise closeness of two vectors, each axis reported on its own when it fails.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/types.h"

inline void ExpectVecNear(Vec3 a, Vec3 b, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}
