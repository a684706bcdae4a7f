#include "world/sky_light.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace SkyLight {

float Brightness(float level) {
  // Each level below the sky takes a fifth of what is left, down to a floor that keeps the
  // deepest cave faintly visible.
  constexpr float FLOOR = 0.1f;
  const float l = std::clamp(level, 0.0f, static_cast<float>(MAX));
  return FLOOR + (1.0f - FLOOR) * std::pow(0.8f, static_cast<float>(MAX) - l);
}

uint8_t BrightnessByte(int sum, int n) {
  static const auto table = [] {
    std::array<std::array<uint8_t, 4 * MAX + 1>, 4> t{};
    for (int k = 1; k <= 4; ++k)
      for (int s = 0; s <= 4 * MAX; ++s)
        t[static_cast<size_t>(k - 1)][static_cast<size_t>(s)] = static_cast<uint8_t>(
            std::lround(255.0f * Brightness(static_cast<float>(std::min(s, k * MAX)) / static_cast<float>(k))));
    return t;
  }();
  n = std::clamp(n, 1, 4);
  sum = std::clamp(sum, 0, 4 * MAX);
  return table[static_cast<size_t>(n - 1)][static_cast<size_t>(sum)];
}

// By cell id, every id a cell can hold: whether it stops the light.
const uint8_t* Blockers() {
  static const std::vector<uint8_t> table = [] {
    const std::vector<uint8_t>& flags = WorldChunk::CellRowFlags();
    std::vector<uint8_t> t(size_t{1} << 16, 0);
    for (size_t id = 0; id < flags.size() && id < t.size(); ++id) t[id] = !(flags[id] & (1u << WorldChunk::ROW_CLEAR));
    return t;
  }();
  return table.data();
}

bool BlocksLight(uint16_t cellId) { return Blockers()[cellId] != 0; }

}  // namespace SkyLight

namespace {

using SkyLight::MAX;
using SkyLight::PaddedIndex;

// Nothing the generator makes stops the light above this height (hills reach at most 83).
constexpr int GENERATED_TOP = 84;
constexpr size_t DOWN = 1;  // in Block::FACE_OFFSETS
constexpr size_t UP = 0;

// Place of the chunk at offset (ox, oy, oz) (each -1 to 1) among the 27 around one.
inline size_t AroundIndex(int ox, int oy, int oz) {
  return static_cast<size_t>(ox + 1) * 9 + static_cast<size_t>(oy + 1) * 3 + static_cast<size_t>(oz + 1);
}

// Place of the chunk column at offset (ox, oz) among the 9 around one.
inline size_t ColumnIndex(int ox, int oz) { return static_cast<size_t>(ox + 1) * 3 + static_cast<size_t>(oz + 1); }

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The light a clear cell takes from a neighbour of this level in direction `face` (from the
// neighbour to the cell): full light goes straight down undimmed, anything else loses a level.
inline uint8_t Passed(uint8_t level, size_t face) {
  if (face == DOWN && level == MAX) return MAX;
  return level > 0 ? static_cast<uint8_t>(level - 1) : 0;
}

}  // namespace

SkyLighter::SkyLighter(ChunkManagerInterface& chunks, std::shared_ptr<TerrainSampler> terrain, Int3 chunkSize,
                       Int3 gridCorner)
    : _chunks(chunks),
      _terrain(std::move(terrain)),
      _chunkSize(glm::max(chunkSize, Int3(1))),
      _gridCorner(gridCorner),
      _chunkTop(std::numeric_limits<int>::min()) {
  for (int a = 0; a < 3; ++a) {
    const auto s = static_cast<uint32_t>(_chunkSize[a]);
    _shift[a] = std::has_single_bit(s) ? std::countr_zero(s) : -1;
  }
  if (_shift.x < 0 || _shift.y < 0 || _shift.z < 0) _shift = Int3(-1);
}

void SkyLighter::NoteChunk(const WorldChunk& chunk) { _chunkTop = std::max(_chunkTop, chunk.ID().y + chunk._size.y); }

Int3 SkyLighter::ChunkCorner(Int3 w) const {
  Int3 c;
  if (_shift.x >= 0) {
    for (int a = 0; a < 3; ++a)
      c[a] = static_cast<int>((((static_cast<int64_t>(w[a]) - _gridCorner[a]) >> _shift[a]) << _shift[a]) +
                              _gridCorner[a]);
    return c;
  }
  for (int a = 0; a < 3; ++a)
    c[a] = static_cast<int>(FloorDiv(static_cast<int64_t>(w[a]) - _gridCorner[a], _chunkSize[a]) * _chunkSize[a] +
                            _gridCorner[a]);
  return c;
}

SkyLighter::Cell SkyLighter::Find(Int3 w) {
  WorldChunk* chunk = _last;
  if (!chunk || !chunk->LocalPositionIsInRange(chunk->WorldToLocalPosition(w))) {
    chunk = _chunks.GetNearestChunk(w);
    if (!chunk || chunk->skyLight.empty()) return {};
    _last = chunk;
  }
  return {chunk, chunk->WorldToLocalPosition(w)};
}

uint8_t SkyLighter::Get(const Cell& c) const { return c.chunk->skyLight[PaddedIndex(c.local, c.chunk->_size)]; }

void SkyLighter::Set(const Cell& c, uint8_t level, ChunkSet& changed) {
  WorldChunk& chunk = *c.chunk;
  const Int3 size = chunk._size, l = c.local;
  uint8_t& own = chunk.skyLight[PaddedIndex(l, size)];
  if (own == level) return;
  own = level;
  if (&chunk != _exclude) changed.insert(&chunk);
  // The neighbours whose shell holds this cell: one step out of the box on each axis where the
  // cell lies on the border.
  Int3 lo(0), hi(0);
  for (int a = 0; a < 3; ++a) {
    if (l[a] == 0) lo[a] = -1;
    if (l[a] == size[a] - 1) hi[a] = 1;
  }
  if (lo == Int3(0) && hi == Int3(0)) return;
  const Int3 w = chunk.LocalToWorldPosition(l);
  WorldChunk* keep = _last;
  for (int ox = lo.x; ox <= hi.x; ++ox)
    for (int oy = lo.y; oy <= hi.y; ++oy)
      for (int oz = lo.z; oz <= hi.z; ++oz) {
        if (ox == 0 && oy == 0 && oz == 0) continue;
        const Cell n = Find(w + Int3(ox, oy, oz));
        if (!n.chunk || n.chunk == &chunk) continue;
        const Int3 nl = n.chunk->WorldToLocalPosition(w);
        if (nl.x < -1 || nl.y < -1 || nl.z < -1 || nl.x > n.chunk->_size.x || nl.y > n.chunk->_size.y ||
            nl.z > n.chunk->_size.z)
          continue;
        uint8_t& copy = n.chunk->skyLight[PaddedIndex(nl, n.chunk->_size)];
        if (copy != level) {
          copy = level;
          if (n.chunk != _exclude) changed.insert(n.chunk);
        }
      }
  _last = keep;
}

WorldChunk* SkyLighter::ChunkAtCorner(Int3 corner) {
  for (const auto& [at, chunk] : _memo)
    if (at == corner) return chunk;
  WorldChunk* chunk = _chunks.GetNearestChunk(corner);
  if (chunk && chunk->ID() != corner) chunk = nullptr;
  if (_memoOn) _memo.emplace_back(corner, chunk);
  return chunk;
}

void SkyLighter::ColumnSpans(int x, int z, int yLow, std::vector<Span>& out) {
  out.clear();
  const int top = std::max({GENERATED_TOP, _terrain->World().modifiedBlocks.TopY(), _chunkTop});
  int y = top - 1;
  Int3 corner = ChunkCorner(Int3(x, y, z));
  for (; y >= yLow; corner.y -= _chunkSize.y) {
    const int lo = std::max(yLow, corner.y);
    WorldChunk* chunk = ChunkAtCorner(corner);
    if (!chunk && !out.empty() && !out.back().chunk)
      out.back().lo = lo;  // one stretch of the generator's cells
    else
      out.push_back({lo, y, chunk});
    y = lo - 1;
  }
}

int SkyLighter::FloorThrough(int x, int z, int yLow, const std::vector<Span>& spans) {
  const ModifiedBlockTable& saved = _terrain->World().modifiedBlocks;
  const uint8_t* blockers = SkyLight::Blockers();
  for (const Span& span : spans) {
    if (const WorldChunk* chunk = span.chunk) {
      const Int3 l = chunk->WorldToLocalPosition(Int3(x, span.hi, z));
      const Block::CellId* column = chunk->Cells().data() + chunk->Index(Int3(l.x, 0, l.z));
      const auto stride = static_cast<size_t>(chunk->_size.z);
      for (int ly = l.y; ly >= span.lo - chunk->ID().y; --ly)
        if (blockers[column[static_cast<size_t>(ly) * stride]]) return chunk->ID().y + ly + 1;
      continue;
    }
    // The generator's cells with the saved changes over them, 64 at a time.
    for (int hi = span.hi; hi >= span.lo;) {
      const int from = std::max(span.lo, hi - 63);
      const int n = hi - from + 1;
      uint64_t clear = _terrain->ColumnCategories(x, z, from, n).clear;
      saved.ForEachInBox(Int3(x, from, z), Int3(1, n, 1), [&](const ModifiedBlock& e) {
        const uint64_t bit = uint64_t{1} << (e.position.y - from);
        if (!e.type || e.type->isTransparent)
          clear |= bit;
        else
          clear &= ~bit;
      });
      const uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
      const uint64_t blocked = ~clear & all;
      if (blocked) return from + (63 - std::countl_zero(blocked)) + 1;
      hi = from - 1;
    }
  }
  return yLow;
}

int SkyLighter::SkyFloor(int x, int z, int yLow) {
  std::vector<Span>& spans = _spans[0];
  ColumnSpans(x, z, yLow, spans);
  return FloorThrough(x, z, yLow, spans);
}

uint8_t SkyLighter::LightAt(Int3 w) {
  _last = nullptr;
  const Cell c = Find(w);
  _last = nullptr;
  if (c.chunk) return Get(c);
  if (!_terrain) return MAX;
  return SkyFloor(w.x, w.z, w.y) == w.y ? MAX : 0;
}

uint8_t SkyLighter::FromNeighbours(const Cell& c) const {
  const WorldChunk& chunk = *c.chunk;
  if (SkyLight::BlocksLight(chunk.CellAt(c.local))) return 0;
  // The chunk's own array holds the cells around it, its shell included, in step with the
  // neighbours in memory.
  uint8_t best = 0;
  for (size_t f = 0; f < 6; ++f) {
    const uint8_t n = chunk.skyLight[PaddedIndex(c.local + Block::FACE_OFFSETS[f], chunk._size)];
    best = std::max(best, Passed(n, f == UP ? DOWN : UP));  // from above: downwards
  }
  return best;
}

void SkyLighter::Spread(ChunkSet& changed) {
  for (size_t head = 0; head < _spread.size(); ++head) {
    const Int3 w = _spread[head];
    const Cell c = Find(w);
    if (!c.chunk) continue;
    const uint8_t level = Get(c);
    if (level <= 1) continue;
    for (size_t f = 0; f < 6; ++f) {
      const uint8_t next = Passed(level, f);
      const Int3 q = w + Block::FACE_OFFSETS[f];
      const Cell n = Find(q);
      if (!n.chunk || Get(n) >= next || SkyLight::BlocksLight(n.chunk->CellAt(n.local))) continue;
      Set(n, next, changed);
      _spread.push_back(q);
    }
  }
  _spread.clear();
}

namespace {

// Steps between neighbouring cells of a padded array, in face order.
std::array<ptrdiff_t, 6> PaddedSteps(Int3 size) {
  const auto sy2 = static_cast<ptrdiff_t>(size.y) + 2, sz2 = static_cast<ptrdiff_t>(size.z) + 2;
  const ptrdiff_t stepX = sy2 * sz2, stepY = sz2;
  return {stepY, -stepY, stepX, -stepX, 1, -1};
}

// The box's clear cells, by padded index (the shell counts as not clear).
void FindOpen(Int3 size, const Block::CellId* cells, std::vector<uint8_t>& open) {
  open.assign(SkyLight::PaddedSize(size), 0);
  const uint8_t* blockers = SkyLight::Blockers();
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y) {
      const size_t at = PaddedIndex(Int3(x, y, 0), size);
      const Block::CellId* row = cells + Terrain::CellIndex(x, y, 0, size);
      for (int z = 0; z < size.z; ++z) open[at + static_cast<size_t>(z)] = !blockers[row[z]];
    }
}

// Full light from each column's sky floor up, none below, over the box and its shell.
void ColumnLight(Int3 size, int y0, const std::vector<int>& floors, uint8_t* L) {
  const int szp = size.z + 2;
  for (int x = -1; x <= size.x; ++x)
    for (int y = -1; y <= size.y; ++y) {
      uint8_t* row = L + PaddedIndex(Int3(x, y, -1), size);
      const int* f = floors.data() + static_cast<size_t>(x + 1) * static_cast<size_t>(szp);
      const int wy = y0 + y;
      for (int z = 0; z < szp; ++z) row[z] = wy >= f[z] ? MAX : 0;
    }
}

// A clear cell of the box below full light, which a flood may reach.
bool AnyDark(Int3 size, const uint8_t* L, const uint8_t* open) {
  bool anyDark = false;
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y) {
      const size_t at = PaddedIndex(Int3(x, y, 0), size);
      uint8_t dark = 0;
      for (int z = 0; z < size.z; ++z)
        dark |= open[at + static_cast<size_t>(z)] & (L[at + static_cast<size_t>(z)] != MAX);
      anyDark |= dark != 0;
    }
  return anyDark;
}

// The flood inside a box from the queued cells: each spreads to its darker clear neighbours.
void FloodQueued(const std::array<ptrdiff_t, 6>& steps, uint8_t* L, const uint8_t* open, std::vector<uint32_t>& queue) {
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t at = queue[head];
    const uint8_t level = L[at];
    if (level <= 1) continue;
    for (size_t f = 0; f < 6; ++f) {
      const size_t to = static_cast<size_t>(static_cast<ptrdiff_t>(at) + steps[f]);
      const uint8_t next = Passed(level, f);
      if (open[to] && L[to] < next) {
        L[to] = next;
        queue.push_back(static_cast<uint32_t>(to));
      }
    }
  }
}

// The whole flood inside a box: the light the shell passes into the border cells, then from
// every lit cell with a darker clear neighbour.
void FloodBox(Int3 size, uint8_t* L, const uint8_t* open, std::vector<uint32_t>& queue) {
  const std::array<ptrdiff_t, 6> steps = PaddedSteps(size);
  queue.clear();
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y)
      for (int z = 0; z < size.z; ++z) {
        const size_t at = PaddedIndex(Int3(x, y, z), size);
        if (!open[at]) continue;
        // Light coming in from the shell.
        if (x == 0 || y == 0 || z == 0 || x == size.x - 1 || y == size.y - 1 || z == size.z - 1) {
          for (size_t f = 0; f < 6; ++f) {
            const size_t from = static_cast<size_t>(static_cast<ptrdiff_t>(at) - steps[f]);
            if (open[from]) continue;  // inside: the flood brings it
            L[at] = std::max(L[at], Passed(L[from], f));
          }
        }
        const uint8_t level = L[at];
        if (level <= 1) continue;
        for (size_t f = 0; f < 6; ++f) {
          const size_t to = static_cast<size_t>(static_cast<ptrdiff_t>(at) + steps[f]);
          if (open[to] && L[to] < Passed(level, f)) {
            queue.push_back(static_cast<uint32_t>(at));
            break;
          }
        }
      }
  FloodQueued(steps, L, open, queue);
}

// Copies the cells from..to of a padded array (src at each cell plus `shift`) into dst, in rows
// along z; returns whether any changed.
bool CopyRegion(uint8_t* dst, const uint8_t* src, Int3 size, Int3 from, Int3 to, Int3 shift) {
  bool moved = false;
  const size_t n = static_cast<size_t>(to.z) - static_cast<size_t>(from.z) + 1;
  for (int x = from.x; x <= to.x; ++x)
    for (int y = from.y; y <= to.y; ++y) {
      uint8_t* d = dst + PaddedIndex(Int3(x, y, from.z), size);
      const uint8_t* s = src + PaddedIndex(Int3(x, y, from.z) + shift, size);
      if (!moved && std::memcmp(d, s, n) != 0) moved = true;
      std::memcpy(d, s, n);
    }
  return moved;
}

constexpr int NO_FLOOR = std::numeric_limits<int>::min();

// One above the highest generated cell of the column from lo to hi (inclusive) that stops the
// light, or NO_FLOOR when all are clear.
int GeneratedFloor(TerrainSampler& terrain, int x, int z, int lo, int hi) {
  for (int h = hi; h >= lo;) {
    const int from = std::max(lo, h - 63);
    const int n = h - from + 1;
    const uint64_t clear = terrain.ColumnCategories(x, z, from, n).clear;
    const uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    const uint64_t blocked = ~clear & all;
    if (blocked) return from + (63 - std::countl_zero(blocked)) + 1;
    h = from - 1;
  }
  return NO_FLOOR;
}

}  // namespace

GeneratedSkyLight::GeneratedSkyLight() : _sampler(std::make_unique<TerrainSampler>(std::make_shared<WorldState>())) {}
GeneratedSkyLight::~GeneratedSkyLight() = default;

bool GeneratedSkyLight::Light(Int3 c0, Int3 size, Terrain::SeedOffsets offsets, const Block::CellId* cells,
                              std::vector<uint8_t>& L) {
  _sampler->UseOffsets(offsets);
  L.assign(SkyLight::PaddedSize(size), 0);
  FindOpen(size, cells, _open);
  // The sky floors as SkyLighter::LightChunk finds them with nothing in memory: the box's own
  // cells, the generator's everywhere else.
  const uint8_t* blockers = SkyLight::Blockers();
  const int yLow = c0.y - 1, szp = size.z + 2;
  _floors.resize(static_cast<size_t>(size.x + 2) * static_cast<size_t>(szp));
  for (int x = -1; x <= size.x; ++x)
    for (int z = -1; z <= size.z; ++z) {
      const int wx = c0.x + x, wz = c0.z + z;
      int floor = NO_FLOOR;
      if (x < 0 || z < 0 || x >= size.x || z >= size.z) {
        floor = GeneratedFloor(*_sampler, wx, wz, yLow, GENERATED_TOP - 1);
      } else {
        floor = GeneratedFloor(*_sampler, wx, wz, c0.y + size.y, GENERATED_TOP - 1);
        const Block::CellId* column = cells + Terrain::CellIndex(x, 0, z, size);
        const auto stride = static_cast<size_t>(size.z);
        for (int ly = size.y - 1; floor == NO_FLOOR && ly >= 0; --ly)
          if (blockers[column[static_cast<size_t>(ly) * stride]]) floor = c0.y + ly + 1;
        if (floor == NO_FLOOR) floor = GeneratedFloor(*_sampler, wx, wz, yLow, yLow);
      }
      _floors[static_cast<size_t>(x + 1) * static_cast<size_t>(szp) + static_cast<size_t>(z + 1)] =
          floor == NO_FLOOR ? yLow : floor;
    }
  ColumnLight(size, c0.y, _floors, L.data());
  if (!AnyDark(size, L.data(), _open.data())) return true;
  FloodBox(size, L.data(), _open.data(), _queue);
  return !AnyDark(size, L.data(), _open.data());
}

bool SkyLighter::ShapedByGenerator(const WorldChunk& chunk) const {
  const Int3 size = chunk._size, c0 = chunk.ID();
  if (!_edited.empty())
    for (int ox = -1; ox <= 1; ++ox)
      for (int oz = -1; oz <= 1; ++oz)
        if (_edited.contains(Int3(c0.x + ox * size.x, 0, c0.z + oz * size.z))) return false;
  const ModifiedBlockTable& saved = _terrain->World().modifiedBlocks;
  const int yLow = c0.y - 1;
  if (saved.Empty() || saved.TopY() <= yLow) return true;
  bool any = false;
  saved.ForEachInBox(Int3(c0.x - 1, yLow, c0.z - 1), Int3(size.x + 2, saved.TopY() - yLow, size.z + 2),
                     [&any](const ModifiedBlock&) { any = true; });
  return !any;
}

void SkyLighter::CopyShells(WorldChunk& chunk, const std::array<WorldChunk*, 27>& around, bool faces) {
  const Int3 size = chunk._size;
  std::vector<uint8_t>& L = chunk.skyLight;
  for (int ox = -1; ox <= 1; ++ox)
    for (int oy = -1; oy <= 1; ++oy)
      for (int oz = -1; oz <= 1; ++oz) {
        const WorldChunk* nb = around[AroundIndex(ox, oy, oz)];
        if (!nb) continue;
        const Int3 o(ox, oy, oz);
        if (!faces && std::abs(ox) + std::abs(oy) + std::abs(oz) == 1) continue;
        // The shell cells on that side: -1 or size on the axes where o is not 0, the box's
        // range elsewhere.
        Int3 from, to;
        for (int a = 0; a < 3; ++a) {
          from[a] = o[a] < 0 ? -1 : o[a] > 0 ? size[a] : 0;
          to[a] = o[a] < 0 ? -1 : o[a] > 0 ? size[a] : size[a] - 1;
        }
        CopyRegion(L.data(), nb->skyLight.data(), size, from, to, -o * size);
      }
}

bool SkyLighter::FinishPrelit(WorldChunk& chunk, const std::array<WorldChunk*, 27>& around, bool allLit) {
  const Int3 size = chunk._size;
  std::vector<uint8_t>& L = chunk.skyLight;
  const uint8_t* blockers = SkyLight::Blockers();
  const Block::CellId* cells = chunk.Cells().data();
  // Every clear cell of the box has full light from its own column: what the neighbours hold
  // changes none of it, and only the shell takes their light.
  if (allLit) {
    CopyShells(chunk, around, true);
    return true;
  }
  // The face neighbours in memory pass their light in where it is more than the generator's
  // estimate of it. A neighbour holding less (light an edit further up took away, and its
  // column below not yet told) makes the box start from nothing, as a fill always did.
  _queue.clear();
  for (size_t f = 0; f < 6; ++f) {
    const Int3 d = Block::FACE_OFFSETS[f];
    const WorldChunk* nb = around[AroundIndex(d.x, d.y, d.z)];
    if (!nb) continue;
    Int3 from, to;
    for (int a = 0; a < 3; ++a) {
      from[a] = d[a] > 0 ? size[a] - 1 : 0;
      to[a] = d[a] < 0 ? 0 : size[a] - 1;
    }
    const size_t n = static_cast<size_t>(to.z) - static_cast<size_t>(from.z) + 1;
    for (int x = from.x; x <= to.x; ++x)
      for (int y = from.y; y <= to.y; ++y) {
        // A row along z of the box's cells on that side, of the shell beside it and of the
        // neighbour's cells there.
        const Int3 l(x, y, from.z);
        const uint8_t* actual = nb->skyLight.data() + PaddedIndex(l + d - d * size, size);
        uint8_t* shell = L.data() + PaddedIndex(l + d, size);
        for (size_t k = 0; k < n; ++k) {
          if (actual[k] < shell[k]) return false;
          shell[k] = actual[k];
        }
        const size_t at0 = PaddedIndex(l, size);
        const Block::CellId* row = cells + chunk.Index(l);
        for (size_t k = 0; k < n; ++k) {
          const uint8_t next = Passed(actual[k], f ^ 1);  // travelling from the shell inwards
          if (blockers[row[k]] || next <= L[at0 + k]) continue;
          L[at0 + k] = next;
          _queue.push_back(static_cast<uint32_t>(at0 + k));
        }
      }
  }
  CopyShells(chunk, around, false);  // the edges and corners of the shell
  if (!_queue.empty()) {
    FindOpen(size, cells, _open);
    FloodQueued(PaddedSteps(size), L.data(), _open.data(), _queue);
  }
  return true;
}

void SkyLighter::LightChunk(WorldChunk& chunk, ChunkSet& changed) { LightChunk(chunk, changed, nullptr); }

void SkyLighter::LightChunk(WorldChunk& chunk, ChunkSet& changed, PrelitBox* prelit) {
  Fill(chunk, changed, prelit, true);
}

void SkyLighter::Fill(WorldChunk& chunk, ChunkSet& changed, PrelitBox* prelit, bool handOff) {
  _last = nullptr;
  _memo.clear();
  _memoOn = true;     // no chunk comes or goes during the fill
  _exclude = &chunk;  // rebuilt by the caller anyway
  NoteChunk(chunk);
  if (_terrain) _terrain->SetSeed(chunk.Seed());
  const Int3 size = chunk._size, c0 = chunk.ID();
  std::vector<uint8_t>& L = chunk.skyLight;
  const uint8_t* blockers = SkyLight::Blockers();

  // The 26 chunks around, where in memory and lit.
  std::array<WorldChunk*, 27> around{};
  for (int ox = -1; ox <= 1; ++ox)
    for (int oy = -1; oy <= 1; ++oy)
      for (int oz = -1; oz <= 1; ++oz) {
        const Int3 o(ox, oy, oz);
        if (o == Int3(0)) continue;
        const Cell n = Find(c0 + o * size);
        WorldChunk* nb = n.chunk && n.chunk != &chunk && n.chunk->ID() == c0 + o * size && n.chunk->_size == size
                             ? n.chunk
                             : nullptr;
        around[AroundIndex(ox, oy, oz)] = nb;
      }

  bool lit = false;
  if (prelit && _terrain && prelit->light.size() == SkyLight::PaddedSize(size) && ShapedByGenerator(chunk)) {
    L.swap(prelit->light);
    lit = FinishPrelit(chunk, around, prelit->allLit);
    _fillsFromGenerated += lit ? 1 : 0;
  }
  if (!lit) {
    L.assign(SkyLight::PaddedSize(size), 0);
    FindOpen(size, chunk.Cells().data(), _open);
    // The sky floor of every column of the box and its shell (the chunks above are the same for
    // every column of a chunk's column), and from it the column light: full from the floor up.
    const int szp = size.z + 2;
    _floors.resize(static_cast<size_t>(size.x + 2) * static_cast<size_t>(szp));
    const int yLow = c0.y - 1;
    if (_terrain) {
      for (int ox = -1; ox <= 1; ++ox)
        for (int oz = -1; oz <= 1; ++oz)
          ColumnSpans(c0.x + ox * size.x, c0.z + oz * size.z, yLow, _spans[ColumnIndex(ox, oz)]);
    }
    for (int x = -1; x <= size.x; ++x)
      for (int z = -1; z <= size.z; ++z) {
        const int ox = x < 0 ? -1 : x >= size.x ? 1 : 0, oz = z < 0 ? -1 : z >= size.z ? 1 : 0;
        _floors[static_cast<size_t>(x + 1) * static_cast<size_t>(szp) + static_cast<size_t>(z + 1)] =
            _terrain ? FloorThrough(c0.x + x, c0.z + z, yLow, _spans[ColumnIndex(ox, oz)]) : yLow;
      }
    ColumnLight(size, c0.y, _floors, L.data());
    // Cells of the shell take the light of their chunk where it is in memory.
    CopyShells(chunk, around, true);
    // The flood inside the box (none when every clear cell has full light, as in most of the
    // generated world).
    if (AnyDark(size, L.data(), _open.data())) FloodBox(size, L.data(), _open.data(), _queue);
  }
  if (!handOff) {
    _memoOn = false;
    _memo.clear();
    _exclude = nullptr;
    _last = nullptr;
    return;
  }
  // Hand the border to the neighbours in memory: their copies of it, and the light it brings
  // into their clear cells, which spreads on from there.
  for (int ox = -1; ox <= 1; ++ox)
    for (int oy = -1; oy <= 1; ++oy)
      for (int oz = -1; oz <= 1; ++oz) {
        WorldChunk* nb = around[AroundIndex(ox, oy, oz)];
        if (!nb) continue;
        const Int3 o(ox, oy, oz);
        // This box's cells on that side, which the neighbour's shell holds.
        Int3 from, to;
        for (int a = 0; a < 3; ++a) {
          from[a] = o[a] > 0 ? size[a] - 1 : 0;
          to[a] = o[a] < 0 ? 0 : size[a] - 1;
        }
        if (CopyRegion(nb->skyLight.data(), L.data(), size, from - o * size, to - o * size, o * size))
          changed.insert(nb);
      }
  // The light this box brings into the face neighbours' clear cells, which spreads on there.
  for (size_t f = 0; f < 6; ++f) {
    const Int3 d = Block::FACE_OFFSETS[f];
    WorldChunk* nb = around[AroundIndex(d.x, d.y, d.z)];
    if (!nb) continue;
    Int3 from, to;
    for (int a = 0; a < 3; ++a) {
      from[a] = d[a] > 0 ? size[a] - 1 : 0;
      to[a] = d[a] < 0 ? 0 : size[a] - 1;
    }
    for (int x = from.x; x <= to.x; ++x)
      for (int y = from.y; y <= to.y; ++y)
        for (int z = from.z; z <= to.z; ++z) {
          const Int3 l(x, y, z);
          const uint8_t next = Passed(L[PaddedIndex(l, size)], f);
          const Int3 nl = l + d - d * size;
          if (nb->skyLight[PaddedIndex(nl, size)] >= next || blockers[nb->CellAt(nl)]) continue;
          Set(Cell{nb, nl}, next, changed);
          _spread.push_back(c0 + l + d);
        }
  }
  _memoOn = false;
  _memo.clear();
  Spread(changed);
  _exclude = nullptr;
  _last = nullptr;
}

void SkyLighter::RefreshColumnBelow(Int3 p, ChunkSet& changed) {
  if (!_terrain) return;
  const Int3 corner = ChunkCorner(p);
  // The chunks whose box or shell holds the column, from the changed cell's layer a few layers
  // down (as deep as chunks stay in memory below the player).
  constexpr int LAYERS = 4;
  int floor = std::numeric_limits<int>::min();
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz) {
      const Int3 base = corner + Int3(dx, 0, dz) * _chunkSize;
      // The column lies in this chunk column's box or in its one-cell shell.
      if (p.x < base.x - 1 || p.x > base.x + _chunkSize.x || p.z < base.z - 1 || p.z > base.z + _chunkSize.z) continue;
      for (int k = 0; k < LAYERS; ++k) {
        const Int3 at = base - Int3(0, k * _chunkSize.y, 0);
        const Cell c = Find(at);
        if (!c.chunk || c.chunk->ID() != at) continue;
        WorldChunk& chunk = *c.chunk;
        const Int3 size = chunk._size;
        const bool inside = p.x >= at.x && p.x < at.x + size.x && p.z >= at.z && p.z < at.z + size.z;
        for (int ly = -1; ly <= size.y; ++ly) {
          if (inside && ly >= 0 && ly < size.y) continue;
          const Int3 w(p.x, at.y + ly, p.z);
          if (w.y >= p.y) break;
          if (_chunks.GetNearestChunk(w)) continue;  // a copy, kept in step by Set
          if (floor == std::numeric_limits<int>::min()) floor = SkyFloor(p.x, p.z, p.y - LAYERS * _chunkSize.y - 1);
          const uint8_t estimate = w.y >= floor ? MAX : 0;
          const Int3 l = w - at;
          uint8_t& copy = chunk.skyLight[PaddedIndex(l, size)];
          if (copy == estimate) continue;
          const uint8_t old = copy;
          copy = estimate;
          changed.insert(&chunk);
          // The cells inside next to it take the new light, or lose what it gave them.
          for (size_t f = 0; f < 6; ++f) {
            const Int3 q = l + Block::FACE_OFFSETS[f];
            if (!chunk.LocalPositionIsInRange(q)) continue;
            const Cell n{&chunk, q};
            if (estimate > old) {
              _recompute.push_back(at + q);
            } else {
              const uint8_t level = Get(n);
              if (level > 0 && level == Passed(old, f)) {
                Set(n, 0, changed);
                _removal.push_back({at + q, level});
              }
            }
          }
        }
      }
    }
}

void SkyLighter::Relight(const std::vector<Int3>& positions, ChunkSet& changed) {
  _last = nullptr;
  _removal.clear();
  _recompute.clear();
  _spread.clear();
  for (const Int3& p : positions) {
    const Cell c = Find(p);
    if (!c.chunk) continue;
    // Cells here no longer need to stop the light as the generator's do.
    const Int3 corner = ChunkCorner(p);
    _edited.insert(Int3(corner.x, 0, corner.z));
    if (_terrain) _terrain->SetSeed(c.chunk->Seed());
    const uint8_t old = Get(c);
    if (SkyLight::BlocksLight(c.chunk->CellAt(c.local))) {
      if (old == 0) continue;
      Set(c, 0, changed);
      _removal.push_back({p, old});
    } else {
      _recompute.push_back(p);
    }
  }
  // Cells below that are not in memory now lie open to the sky or no longer do: the copies that
  // the chunks around them hold follow.
  for (const Int3& p : positions) RefreshColumnBelow(p, changed);
  // Take away what the changed cells lit, as far as it reaches; light that other sources give
  // stays and fills the gap again below.
  RemoveQueued(changed);
  for (const Int3& p : _recompute) {
    const Cell c = Find(p);
    if (!c.chunk) continue;
    const uint8_t level = FromNeighbours(c);
    if (level > Get(c)) {
      Set(c, level, changed);
      _spread.push_back(p);
    }
  }
  Spread(changed);
  _removal.clear();
  _recompute.clear();
  _last = nullptr;
}

void SkyLighter::RelightChunk(WorldChunk& chunk, ChunkSet& changed) {
  _removal.clear();
  _recompute.clear();
  _spread.clear();
  const Int3 size = chunk._size;
  if (chunk.skyLight.size() == SkyLight::PaddedSize(size)) {
    // As it would be lit now. The same as it kept: nothing it lit around it moved meanwhile
    // either (every level it passed on came back to it from a source it still has).
    _before = chunk.skyLight;
    ChunkSet unused;
    Fill(chunk, unused, nullptr, false);
    const bool same = chunk.skyLight == _before;
    chunk.skyLight.swap(_before);
    if (same) return;
    // Else its old light and what that lit around it go first, as after an edit.
    _last = nullptr;
    for (int x = 0; x < size.x; ++x)
      for (int y = 0; y < size.y; ++y)
        for (int z = 0; z < size.z; ++z) {
          const Cell c{&chunk, Int3(x, y, z)};
          const uint8_t old = Get(c);
          if (old == 0) continue;
          Set(c, 0, changed);
          _removal.push_back({chunk.LocalToWorldPosition(c.local), old});
        }
    RemoveQueued(changed);
    // What lies beside chunks not in memory takes their copies' light again (the chunk's own
    // cells are lit next).
    for (const Int3& p : _recompute) {
      const Cell c = Find(p);
      if (!c.chunk || c.chunk == &chunk) continue;
      const uint8_t level = FromNeighbours(c);
      if (level > Get(c)) {
        Set(c, level, changed);
        _spread.push_back(p);
      }
    }
    _removal.clear();
    _recompute.clear();
  }
  // Then it is lit as a fresh chunk, and the light kept around it spreads into what was taken.
  LightChunk(chunk, changed);
}

void SkyLighter::RemoveQueued(ChunkSet& changed) {
  for (size_t head = 0; head < _removal.size(); ++head) {
    const Removal r = _removal[head];
    bool outside = false;
    for (size_t f = 0; f < 6; ++f) {
      const Int3 q = r.pos + Block::FACE_OFFSETS[f];
      const Cell n = Find(q);
      if (!n.chunk) {
        outside = true;
        continue;
      }
      const uint8_t level = Get(n);
      if (level == 0) continue;
      if (level < r.level || (f == DOWN && r.level == MAX && level == MAX)) {
        Set(n, 0, changed);
        _removal.push_back({q, level});
      } else {
        _spread.push_back(q);
      }
    }
    // Beside a chunk that is not in memory: its copy there may light this cell again.
    if (outside) _recompute.push_back(r.pos);
  }
}
