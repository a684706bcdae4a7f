/*
 * Decides which chunks around the eye's chunk may be seen, on flat arrays indexed by chunk offset
 * from it. Reset sizes them and SetLinks fills in what is known of each chunk; Start then seeds a
 * queue that Enter extends. Entries stay queued, because MarkLeaning goes over them afterwards.
 * DrawOccluders reads the same links to fill an occlusion buffer, which FilledCellsHidden can then
 * query.
 */
#include "streaming/chunk_visibility.h"

#include <algorithm>

void ChunkVisibility::Reset(Int3 lo, Int3 hi) {
  // The box is widened to hold offset 0, since Start indexes the eye's chunk unchecked.
  _lo = glm::min(lo, Int3(0));
  _hi = glm::max(hi, Int3(0));
  _dim = _hi - _lo + Int3(1);
  const size_t n = static_cast<size_t>(_dim.x) * static_cast<size_t>(_dim.y) * static_cast<size_t>(_dim.z);
  _links.assign(n, ChunkFaceLinks::Open());
  _entered.assign(n, 0);
  _seen.assign(n, 0);
  _inView.assign(n, 0);
  _queue.clear();
}

bool ChunkVisibility::Inside(Int3 o) const {
  return o.x >= _lo.x && o.y >= _lo.y && o.z >= _lo.z && o.x <= _hi.x && o.y <= _hi.y && o.z <= _hi.z;
}

void ChunkVisibility::SetLinks(Int3 offset, const ChunkFaceLinks& links) {
  if (Inside(offset)) _links[IndexOf(offset)] = links;
}

void ChunkVisibility::Start() {
  std::fill(_entered.begin(), _entered.end(), uint8_t{0});
  std::fill(_seen.begin(), _seen.end(), uint8_t{0});
  std::fill(_inView.begin(), _inView.end(), uint8_t{0});
  _queue.clear();
  _seen[IndexOf(Int3(0))] = 1;
  _queue.push_back({Int3(0), -1});
}

// `to` must lie inside the box. A chunk is queued once for each face it is entered by, so entry 3
// sets bit 8 and a second arrival through that face stops here, which keeps the walk finite.
void ChunkVisibility::Enter(Int3 to, int entry) {
  const size_t i = IndexOf(to);
  const auto bit = static_cast<uint8_t>(1u << entry);
  if (_entered[i] & bit) return;
  _entered[i] |= bit;
  _seen[i] = 1;
  _queue.push_back({to, static_cast<int8_t>(entry)});
}

void ChunkVisibility::MarkLeaning() {
  // Plants on a chunk's border lean a little into the next chunk: a reached chunk may show
  // those of its neighbours even where the walk does not go on into them.
  for (const Step& step : _queue) {
    if (_seen[IndexOf(step.offset)] != 1) continue;
    for (int f = 0; f < 6; ++f) {
      // Faces run +y, -y, +x, -x, +z, -z, so f ^ 1 is the opposite one: for f = 3 the neighbour
      // lies at x - 1 and its bit 2, the +x face, is tested.
      const int axis = f < 2 ? 1 : f < 4 ? 0 : 2;
      Int3 to = step.offset;
      to[axis] += (f & 1) ? -1 : 1;
      if (!Inside(to)) continue;
      const size_t i = IndexOf(to);
      // The value 2 counts as seen but tells these chunks from those the walk reached.
      if (_seen[i] == 0 && (_links[i].leaning >> (f ^ 1) & 1u)) _seen[i] = 2;
    }
  }
}

void ChunkVisibility::SeeAll() {
  std::fill(_seen.begin(), _seen.end(), uint8_t{1});
  _queue.clear();
}

size_t ChunkVisibility::SeenCount() const {
  return static_cast<size_t>(std::count_if(_seen.begin(), _seen.end(), [](uint8_t v) { return v != 0; }));
}

ViewPyramid::ViewPyramid(const Mat4& m) {
  // Rows of the matrix: clip x, y and w.
  const Vec4 rx(m[0][0], m[1][0], m[2][0], m[3][0]);
  const Vec4 ry(m[0][1], m[1][1], m[2][1], m[3][1]);
  const Vec4 rw(m[0][3], m[1][3], m[2][3], m[3][3]);
  // A point is inside when -w <= x <= w and likewise for y; near and far are not tested.
  _planes[0] = rw + rx;
  _planes[1] = rw - rx;
  _planes[2] = rw + ry;
  _planes[3] = rw - ry;
}

// False is certain, but a box outside near a corner may still pass.
bool ViewPyramid::Meets(const Vec3& min, const Vec3& max) const {
  for (const Vec4& p : _planes) {
    // The box corner farthest along the plane's normal.
    const Vec3 c(p.x >= 0 ? max.x : min.x, p.y >= 0 ? max.y : min.y, p.z >= 0 ? max.z : min.z);
    if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < 0) return false;
  }
  return true;
}

void ChunkVisibility::DrawOccluders(OcclusionBuffer& buffer, const ViewPyramid& pyramid, const Vec3& eyeChunkMin,
                                    const Vec3& chunkSize, int reach) {
  if (_orderReach != reach || _orderLo != _lo || _orderHi != _hi) {
    _nearOrder.clear();
    const Int3 lo = glm::max(_lo, Int3(-reach)), hi = glm::min(_hi, Int3(reach));
    for (int x = lo.x; x <= hi.x; ++x)
      for (int y = lo.y; y <= hi.y; ++y)
        for (int z = lo.z; z <= hi.z; ++z) _nearOrder.emplace_back(x, y, z);
    // Nearest first, so that near solids can spare the farther chunks behind them from being
    // drawn.
    std::stable_sort(_nearOrder.begin(), _nearOrder.end(),
                     [](Int3 a, Int3 b) { return glm::dot(Vec3(a), Vec3(a)) < glm::dot(Vec3(b), Vec3(b)); });
    _orderReach = reach;
    _orderLo = _lo;
    _orderHi = _hi;
  }
  const Vec3 quarter = chunkSize * 0.25f;
  for (const Int3 offset : _nearOrder) {
    const uint64_t solid = _links[IndexOf(offset)].solidCubes;
    if (solid == 0) continue;
    const Vec3 min = eyeChunkMin + Vec3(offset) * chunkSize;
    if (!pyramid.Meets(min, min + chunkSize) || buffer.Hides(min, min + chunkSize)) continue;
    // Quarters are numbered across chunks: offset 1 with q 2 gives 6 on that axis.
    ForEachSolidBox(
        solid, min, quarter, [&](Int3 q) { return SolidQuarter(offset * 4 + q); },
        [&](const Vec3& lo, const Vec3& hi) { buffer.AddOccluder(lo, hi); });
  }
}

bool FilledCellsHidden(const OcclusionBuffer& buffer, const ChunkFaceLinks& l, const Vec3& chunkMin,
                       const Vec3& chunkSize, float pad) {
  for (int a = 0; a < 3; ++a)
    if (l.filledLow[a] > l.filledHigh[a]) return false;
  const Vec3 low(l.filledLow[0], l.filledLow[1], l.filledLow[2]);
  const Vec3 high(l.filledHigh[0], l.filledHigh[1], l.filledHigh[2]);
  // Cell bounds are inclusive, hence the 1: cells 3 to 5 with pad 0.5 span 2.5 to 6.5.
  const Vec3 min = glm::max(chunkMin + low - Vec3(pad), chunkMin - Vec3(pad));
  const Vec3 max = glm::min(chunkMin + high + Vec3(1 + pad), chunkMin + chunkSize + Vec3(pad));
  return buffer.Hides(min, max);
}
