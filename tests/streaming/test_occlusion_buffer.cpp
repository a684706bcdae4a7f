// The coarse depth picture of the view walk: a wall hides what lies wholly behind it, and
// nothing that shows past its edges, lies in front of it or reaches behind the eye.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <utility>
#include <vector>

#include "streaming/occlusion_buffer.h"
#include "support/quarter_cubes.h"

namespace {

// The eye at the origin looking along +z, as the game's camera sees.
Mat4 ViewAlongZ() {
  // At distance d the view reaches tan 30° * d, about 0.58 d, up and down, and 16/9 of that, about
  // 1.03 d, to each side. At distance 10 that is about 5.8 by 10.3, so a wall 3 high and 5 wide to
  // each side of the axis leaves open view all round.
  return glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 500.0f) *
         glm::lookAt(Vec3(0), Vec3(0, 0, 1), Vec3(0, 1, 0));
}

TEST(OcclusionBuffer, AWallHidesOnlyWhatLiesWhollyBehindIt) {
  OcclusionBuffer buffer;
  buffer.Begin(ViewAlongZ());
  EXPECT_FALSE(buffer.Hides(Vec3(-1, -1, 30), Vec3(1, 1, 32))) << "nothing added yet";
  // A wall ten blocks ahead, 10 wide and 6 high, in two halves that overlap in the middle (as
  // the boxes of neighbouring solid cells are made to).
  buffer.AddOccluder(Vec3(-5, -3, 10), Vec3(1, 3, 11));
  buffer.AddOccluder(Vec3(-1, -3, 10), Vec3(5, 3, 11));
  EXPECT_GT(buffer.CoveredPixels(), 0u);

  struct Case {
    const char* name;
    Vec3 min, max;
    bool hidden;
  };
  // Seen from the eye, the wall's front reaches 3/10 = 0.3 up and 5/10 = 0.5 sideways. The box
  // over the top reaches 12/30 = 0.4 and the one to the side starts at 12/22, about 0.55, so both
  // show past an edge while still in view. The box level with the back starts at 10.5, between the
  // wall's faces at 10 and 11: a test against the front face alone would wrongly hide it.
  const Case cases[] = {
      {"straight behind", Vec3(-1, -1, 30), Vec3(1, 1, 32), true},
      {"behind, across the overlap", Vec3(-2, -1, 20), Vec3(2, 1, 21), true},
      {"behind and reaching over the top", Vec3(-1, -1, 30), Vec3(1, 12, 32), false},
      {"behind and out to the side", Vec3(12, -1, 20), Vec3(16, 1, 22), false},
      {"in front of the wall", Vec3(-1, -1, 5), Vec3(1, 1, 6), false},
      {"level with the wall's back", Vec3(-1, -1, 10.5f), Vec3(1, 1, 12), false},
      {"behind the eye", Vec3(-1, -1, -32), Vec3(1, 1, -30), false},
      {"around the eye", Vec3(-40, -40, -1), Vec3(40, 40, 60), false},
  };
  for (const Case& c : cases) EXPECT_EQ(buffer.Hides(c.min, c.max), c.hidden) << c.name;
}

TEST(OcclusionBuffer, AnOccluderReachingBehindTheEyeOrOffTheViewHidesNothing) {
  // The same box that the full wall hides in the test above, so a false answer here comes from the
  // occluder and not from where the box lies.
  const Vec3 behindMin(-1, -1, 30), behindMax(1, 1, 32);
  struct Case {
    const char* name;
    Vec3 min, max;
  };
  // The first box crosses the eye's plane, where projecting its corners gives no usable outline.
  // The second is at least 40/2 = 20 to the side per unit of depth, far outside the view. The
  // third has no height and lies at eye level, so it shrinks to a line.
  const Case cases[] = {
      {"from behind the eye to ahead of it", Vec3(-5, -3, -1), Vec3(5, 3, 11)},
      {"beside the view", Vec3(40, -3, 1), Vec3(50, 3, 2)},
      {"seen edge on", Vec3(-5, 0, 10), Vec3(5, 0, 11)},
  };
  for (const Case& c : cases) {
    OcclusionBuffer buffer;
    buffer.Begin(ViewAlongZ());
    buffer.AddOccluder(c.min, c.max);
    EXPECT_EQ(buffer.CoveredPixels(), 0u) << c.name;
    EXPECT_FALSE(buffer.Hides(behindMin, behindMax)) << c.name;
  }
}

TEST(OcclusionBuffer, SolidQuarterCubesBecomeFewBoxesThatOverlapWhereTheyMeet) {
  const Vec3 origin(-0.5f), quarter(4);
  constexpr auto bit = QuarterCubeBit;
  constexpr uint64_t lowestLayer = LowestQuarterLayer();
  struct Case {
    const char* name;
    uint64_t cubes;
    bool neighbourBelow;                       // the chunk below all solid
    std::vector<std::pair<Int3, Int3>> boxes;  // in quarters
  };
  // The order of the boxes counts too, as the lists are compared element by element. Growing may
  // cover cubes another box already holds, but only where the whole added layer is solid: the tall
  // column cannot widen because (0, 1, 0) is empty. Into the ground below, a box grows by one
  // quarter only.
  const Case cases[] = {
      {"none", 0, false, {}},
      {"all", ~uint64_t{0}, false, {{Int3(0), Int3(4)}}},
      {"all, on solid ground", ~uint64_t{0}, true, {{Int3(0, -1, 0), Int3(4)}}},
      {"one", bit(1, 2, 3), false, {{Int3(1, 2, 3), Int3(2, 3, 4)}}},
      {"two side by side join", bit(1, 0, 1) | bit(2, 0, 1), false, {{Int3(1, 0, 1), Int3(3, 1, 2)}}},
      {"a floor one quarter deep is one box", lowestLayer, false, {{Int3(0), Int3(4, 1, 4)}}},
      {"an L of three joins two, and the third grows over them",
       bit(0, 0, 0) | bit(0, 0, 1) | bit(1, 0, 0),
       false,
       {{Int3(0, 0, 0), Int3(1, 1, 2)}, {Int3(0, 0, 0), Int3(2, 1, 1)}}},
      {"a low column beside a tall one grows under it, the tall one stays",
       bit(0, 0, 0) | bit(1, 0, 0) | bit(1, 1, 0),
       false,
       {{Int3(0, 0, 0), Int3(2, 1, 1)}, {Int3(1, 0, 0), Int3(2, 2, 1)}}},
      {"a gap in a column",
       bit(0, 0, 0) | bit(0, 2, 0) | bit(0, 3, 0),
       false,
       {{Int3(0, 0, 0), Int3(1, 1, 1)}, {Int3(0, 2, 0), Int3(1, 4, 1)}}},
  };
  for (const Case& c : cases) {
    auto solidAt = [&](Int3 q) {
      // z runs fastest and x slowest, so cube (1, 2, 3) is bit (1 * 4 + 2) * 4 + 3 = 27.
      if (glm::all(glm::greaterThanEqual(q, Int3(0))) && glm::all(glm::lessThan(q, Int3(4))))
        return (c.cubes >> ((q.x * 4 + q.y) * 4 + q.z) & 1u) != 0;
      return c.neighbourBelow && q.y < 0 && q.y >= -4 && glm::all(glm::greaterThanEqual(Int3(q.x, 0, q.z), Int3(0))) &&
             q.x < 4 && q.z < 4;
    };
    std::vector<std::pair<Int3, Int3>> boxes;
    ForEachSolidBox(c.cubes, origin, quarter, solidAt, [&](const Vec3& lo, const Vec3& hi) {
      // Back from world units to quarters: a low corner at (3.5, 7.5, 11.5) becomes (1, 2, 3).
      // Rounding keeps float error out of the exact comparison.
      boxes.emplace_back(RoundToCell((lo - origin) / quarter), RoundToCell((hi - origin) / quarter));
    });
    EXPECT_EQ(boxes, c.boxes) << c.name;
  }
}

}  // namespace
