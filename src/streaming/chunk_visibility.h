// Which chunks can show anything to the eye: a breadth-first walk over the chunk grid from the
// eye's chunk outwards. It enters a neighbour only through a pair of faces that the chunk's
// cells link (world/chunk_face_links.h), only in directions that lead away from the eye (a line
// of sight crosses chunk faces in one direction per axis), and only where the neighbour's box
// meets the view. What the walk does not reach is buried behind opaque blocks for this eye.
//
// The grid is a box of chunk offsets around the eye's chunk; every chunk in it counts as open
// (all faces linked) until its links are set, so a chunk that is not loaded, or not yet meshed,
// never hides what lies behind it. Allocates only when the box grows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "streaming/occlusion_buffer.h"
#include "world/chunk_face_links.h"

class ViewPyramid;

class ChunkVisibility {
 public:
  // A grid of chunk offsets lo..hi (inclusive, lo <= 0 <= hi on each axis) around the eye's
  // chunk, every chunk open.
  void Reset(Int3 lo, Int3 hi);
  bool Inside(Int3 offset) const;
  // The links of the chunk at the offset (ignored outside the grid).
  void SetLinks(Int3 offset, const ChunkFaceLinks& links);
  // Whether the quarter-cube q of the grid (in quarters from the low corner of the eye's chunk)
  // is solid by its chunk's links; false outside the grid.
  bool SolidQuarter(Int3 q) const {
    const Int3 chunk(q.x >> 2, q.y >> 2, q.z >> 2), in(q.x & 3, q.y & 3, q.z & 3);
    return Inside(chunk) && (_links[IndexOf(chunk)].solidCubes >> ((in.x * 4 + in.y) * 4 + in.z) & 1u) != 0;
  }

  // Walks from the eye's chunk (offset 0), leaving it through the faces in `eyeExits` (a mask
  // by face number: those the eye's open cells reach, see FindFacesOpenFrom). `inView(offset)`
  // says whether that chunk's box meets the view; the eye's own chunk is always seen.
  static constexpr uint8_t ALL_FACES = 0x3f;
  template <class InView>
  void Walk(InView&& inView, uint8_t eyeExits = ALL_FACES);
  // Everything in the grid counts as seen (an eye inside a block sees no further than that).
  void SeeAll();
  // Draws the solid quarter-cubes of the chunks within `reach` chunks of the eye's (along each
  // axis) that meet the view into the buffer, nearest first, passing over those it already
  // hides. `eyeChunkMin` is the low corner of the eye's chunk's box, `chunkSize` a chunk's size.
  void DrawOccluders(OcclusionBuffer& buffer, const ViewPyramid& pyramid, const Vec3& eyeChunkMin,
                     const Vec3& chunkSize, int reach);

  // Whether the last walk reached the chunk, or a chunk it reached shows plants leaning out of
  // it. False outside the grid.
  bool Seen(Int3 offset) const { return Inside(offset) && _seen[IndexOf(offset)] != 0; }
  size_t SeenCount() const;

 private:
  size_t IndexOf(Int3 o) const {
    return (static_cast<size_t>(o.x - _lo.x) * static_cast<size_t>(_dim.y) + static_cast<size_t>(o.y - _lo.y)) *
               static_cast<size_t>(_dim.z) +
           static_cast<size_t>(o.z - _lo.z);
  }
  void Start();
  // Enters `to` from a reached chunk through its face `entry`, when not entered that way yet.
  void Enter(Int3 to, int entry);
  void MarkLeaning();

  struct Step {
    Int3 offset;
    int8_t entry;  // the face it was entered through, -1 for the eye's chunk
  };
  Int3 _lo{0}, _hi{0}, _dim{1};
  std::vector<ChunkFaceLinks> _links;
  std::vector<uint8_t> _entered;  // faces each chunk was entered through, a mask
  std::vector<uint8_t> _seen;
  std::vector<uint8_t> _inView;  // this walk's answers of inView by chunk: 0 not asked, 1 yes, 2 no
  std::vector<Step> _queue;
  std::vector<Int3> _nearOrder;  // the offsets DrawOccluders goes through, nearest first
  Int3 _orderLo{0}, _orderHi{-1};
  int _orderReach = -1;
};

// Whether the buffer hides the filled cells of a chunk (ChunkFaceLinks::filledLow and
// filledHigh) grown by `pad` (what its meshes draw reaches that far past its cells), within its
// box grown by `pad`. `chunkMin` is the low corner of the chunk's box. False when nothing is
// filled: such a chunk draws nothing to hide.
bool FilledCellsHidden(const OcclusionBuffer& buffer, const ChunkFaceLinks& links, const Vec3& chunkMin,
                       const Vec3& chunkSize, float pad);

// The view's side planes (left, right, bottom, top) from a view-projection matrix: a pyramid
// with its apex at the eye. The near and far planes are left out: every point of a line of
// sight, the eye included, lies inside.
class ViewPyramid {
 public:
  explicit ViewPyramid(const Mat4& viewProj);
  // Whether the box min..max meets the pyramid (conservative: may say so for a box just outside
  // near an edge).
  bool Meets(const Vec3& min, const Vec3& max) const;

 private:
  Vec4 _planes[4];
};

template <class InView>
void ChunkVisibility::Walk(InView&& inView, uint8_t eyeExits) {
  Start();
  for (size_t head = 0; head < _queue.size(); ++head) {
    const Step step = _queue[head];
    const ChunkFaceLinks& links = _links[IndexOf(step.offset)];
    for (int f = 0; f < 6; ++f) {
      if (step.entry >= 0 ? !links.Linked(step.entry, f) : !(eyeExits >> f & 1u)) continue;
      // Away from the eye only: the face's axis and sign against the chunk's offset.
      const int axis = f < 2 ? 1 : f < 4 ? 0 : 2;
      const int sign = (f & 1) ? -1 : 1;
      if (sign * step.offset[axis] < 0) continue;
      Int3 to = step.offset;
      to[axis] += sign;
      if (!Inside(to)) continue;
      // Asked once a chunk: the walk tries most chunks from several sides.
      uint8_t& known = _inView[IndexOf(to)];
      if (known == 0) known = inView(to) ? 1 : 2;
      if (known != 1) continue;
      Enter(to, f ^ 1);
    }
  }
  MarkLeaning();
}
