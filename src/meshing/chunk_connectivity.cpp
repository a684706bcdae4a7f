#include "meshing/chunk_connectivity.h"

#include <limits>
#include <vector>

#include "world/world_chunk.h"

namespace {
// Faces of the box a cell lies on, as a mask by face number.
uint8_t BorderFaces(int x, int y, int z, Int3 size) {
  uint8_t m = 0;
  if (y == size.y - 1) m |= 1u << 0;
  if (y == 0) m |= 1u << 1;
  if (x == size.x - 1) m |= 1u << 2;
  if (x == 0) m |= 1u << 3;
  if (z == size.z - 1) m |= 1u << 4;
  if (z == 0) m |= 1u << 5;
  return m;
}

struct Scratch {
  std::vector<uint8_t> done;
  std::vector<uint32_t> stack;
};

// Floods the open region of cell `seed` (which must be open and not yet done), marking its
// cells done; returns the faces it touches and adds the ones its border plants lean across.
uint8_t Flood(const Block::CellId* cells, Int3 size, const uint8_t* flags, size_t seed, Scratch& s, uint8_t& leaning) {
  constexpr uint8_t SOLID = 1u << WorldChunk::ROW_SOLID;
  constexpr uint8_t FOLIAGE = 1u << WorldChunk::ROW_FOLIAGE;
  const size_t sy = static_cast<size_t>(size.y), sz = static_cast<size_t>(size.z);
  // Index steps to the face neighbours, in the x, y, z order of the cell array.
  const size_t stepX = sy * sz, stepY = sz;
  uint8_t touched = 0;
  s.done[seed] = 1;
  s.stack.push_back(static_cast<uint32_t>(seed));
  while (!s.stack.empty()) {
    const size_t i = s.stack.back();
    s.stack.pop_back();
    const int x = static_cast<int>(i / stepX), y = static_cast<int>(i / stepY % sy), z = static_cast<int>(i % sz);
    const uint8_t border = BorderFaces(x, y, z, size);
    touched |= border;
    if (border && (flags[cells[i]] & FOLIAGE)) leaning |= border;
    auto visit = [&](size_t j) {
      if (!s.done[j] && !(flags[cells[j]] & SOLID)) {
        s.done[j] = 1;
        s.stack.push_back(static_cast<uint32_t>(j));
      }
    };
    if (x > 0) visit(i - stepX);
    if (x < size.x - 1) visit(i + stepX);
    if (y > 0) visit(i - stepY);
    if (y < size.y - 1) visit(i + stepY);
    if (z > 0) visit(i - 1);
    if (z < size.z - 1) visit(i + 1);
  }
  return touched;
}

Scratch& Prepared(size_t n) {
  thread_local Scratch s;
  s.done.assign(n, 0);
  s.stack.clear();
  s.stack.reserve(n);
  return s;
}

// The quarter-cubes of the box whose cells all block the view (ChunkFaceLinks::solidCubes; none
// unless every side divides by four) and the box of its filled cells (filledLow, filledHigh).
void FindSolidAndFilled(const Block::CellId* cells, Int3 size, const uint8_t* flags, ChunkFaceLinks& links) {
  const bool quarters = size.x % 4 == 0 && size.y % 4 == 0 && size.z % 4 == 0;
  const Int3 q = glm::max(size / 4, Int3(1));
  uint64_t solid = quarters ? ~uint64_t{0} : 0;
  Int3 low(std::numeric_limits<int>::max()), high(-1);
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y)
      for (int z = 0; z < size.z; ++z) {
        const uint8_t f = flags[cells[Terrain::CellIndex(x, y, z, size)]];
        if (quarters && !(f & (1u << WorldChunk::ROW_SOLID)))
          solid &= ~(uint64_t{1} << ((x / q.x * 4 + y / q.y) * 4 + z / q.z));
        if (f & (1u << WorldChunk::ROW_FILLED)) {
          low = glm::min(low, Int3(x, y, z));
          high = glm::max(high, Int3(x, y, z));
        }
      }
  links.solidCubes = solid;
  for (int a = 0; a < 3; ++a) {
    // (Boxes too large to say in a byte count as filled throughout.)
    const bool none = high[a] < 0;
    const bool wide = size[a] > 255;
    links.filledLow[a] = static_cast<uint8_t>(none ? 1 : wide ? 0 : low[a]);
    links.filledHigh[a] = static_cast<uint8_t>(none ? 0 : wide ? 255 : high[a]);
  }
}

size_t CellCount(Int3 size) {
  return static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * static_cast<size_t>(size.z);
}
}  // namespace

ChunkFaceLinks FindFaceLinks(const Block::CellId* cells, Int3 size, const uint8_t* flags) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return ChunkFaceLinks::Closed();
  const size_t n = CellCount(size);
  Scratch& s = Prepared(n);
  ChunkFaceLinks links = ChunkFaceLinks::Closed();
  for (size_t seed = 0; seed < n; ++seed) {
    if (s.done[seed] || (flags[cells[seed]] & (1u << WorldChunk::ROW_SOLID))) continue;
    // One open region: every face it touches sees every other through it.
    const uint8_t touched = Flood(cells, size, flags, seed, s, links.leaning);
    for (int a = 0; a < 6; ++a)
      if (touched >> a & 1u)
        for (int b = a + 1; b < 6; ++b)
          if (touched >> b & 1u) links.Link(a, b);
  }
  FindSolidAndFilled(cells, size, flags, links);
  return links;
}

uint8_t FindFacesOpenFrom(const Block::CellId* cells, Int3 size, const uint8_t* flags, Int3 from) {
  if (from.x < 0 || from.y < 0 || from.z < 0 || from.x >= size.x || from.y >= size.y || from.z >= size.z) return 0;
  const size_t seed = Terrain::CellIndex(from.x, from.y, from.z, size);
  if (flags[cells[seed]] & (1u << WorldChunk::ROW_SOLID)) return 0;
  Scratch& s = Prepared(CellCount(size));
  uint8_t leaning = 0;
  return Flood(cells, size, flags, seed, s, leaning);
}

ChunkFaceLinks FindFaceLinks(const WorldChunk& chunk) {
  const Int3 size = chunk._size;
  if (chunk.Cells().size() != static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * static_cast<size_t>(size.z))
    return ChunkFaceLinks::Open();  // not generated: nothing known
  return FindFaceLinks(chunk.Cells().data(), chunk._size, WorldChunk::CellRowFlags().data());
}
