// The view walk over the chunk grid against lines of sight cast cell by cell: whatever a line
// from the eye reaches must lie in a chunk the walk saw, through random worlds, edits and eyes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <random>
#include <vector>

#include "meshing/chunk_connectivity.h"
#include "streaming/chunk_visibility.h"
#include "world/world_chunk.h"

namespace {

constexpr Block::CellId AIR = 0, ROCK = 1;
const std::vector<uint8_t> FLAGS = {1u << WorldChunk::ROW_CLEAR,
                                    1u << WorldChunk::ROW_SOLID | 1u << WorldChunk::ROW_FILLED};

// A world of chunks of N cells a side; cell i spans i - 0.5 to i + 0.5, as in the game.
struct CellWorld {
  static constexpr int N = 8;
  Int3 chunks;
  std::vector<Block::CellId> cells;   // x, y, z order over the whole world
  std::vector<uint8_t> loaded;        // by chunk; an unloaded chunk shows nothing
  std::vector<ChunkFaceLinks> links;  // by chunk, as its last meshing found them

  explicit CellWorld(Int3 c) : chunks(c) {
    const Int3 s = Size();
    cells.assign(static_cast<size_t>(s.x * s.y * s.z), AIR);
    loaded.assign(static_cast<size_t>(c.x * c.y * c.z), 1);
    links.assign(loaded.size(), ChunkFaceLinks::Open());
  }
  Int3 Size() const { return chunks * N; }
  bool InWorld(Int3 p) const {
    return glm::all(glm::greaterThanEqual(p, Int3(0))) && glm::all(glm::lessThan(p, Size()));
  }
  size_t ChunkIndex(Int3 k) const { return Terrain::CellIndex(k.x, k.y, k.z, chunks); }
  Block::CellId& At(Int3 p) { return cells[Terrain::CellIndex(p.x, p.y, p.z, Size())]; }
  // What a line of sight meets: rock in a loaded chunk.
  bool Blocks(Int3 p) const {
    return InWorld(p) && loaded[ChunkIndex(p / N)] && cells[Terrain::CellIndex(p.x, p.y, p.z, Size())] == ROCK;
  }
  std::vector<Block::CellId> ChunkCells(Int3 k) {
    std::vector<Block::CellId> box(static_cast<size_t>(N * N * N));
    for (int x = 0; x < N; ++x)
      for (int y = 0; y < N; ++y)
        for (int z = 0; z < N; ++z) box[Terrain::CellIndex(x, y, z, Int3(N))] = At(k * N + Int3(x, y, z));
    return box;
  }
  void Remesh(Int3 k) { links[ChunkIndex(k)] = FindFaceLinks(ChunkCells(k).data(), Int3(N), FLAGS.data()); }
  // The faces an eye in the cell looks out of its chunk through (all when the chunk is not loaded).
  uint8_t EyeExits(Int3 cell) {
    const Int3 k = cell / N;
    if (!loaded[ChunkIndex(k)]) return ChunkVisibility::ALL_FACES;
    return FindFacesOpenFrom(ChunkCells(k).data(), Int3(N), FLAGS.data(), cell - k * N);
  }
  // Fills the box (clipped to the world) and remeshes the chunks it touched, as an edit does.
  void Fill(Int3 from, Int3 to, Block::CellId id) {
    from = glm::max(from, Int3(0));
    to = glm::min(to, Size() - Int3(1));
    for (int x = from.x; x <= to.x; ++x)
      for (int y = from.y; y <= to.y; ++y)
        for (int z = from.z; z <= to.z; ++z) At(Int3(x, y, z)) = id;
    for (int x = from.x / N; x <= to.x / N; ++x)
      for (int y = from.y / N; y <= to.y / N; ++y)
        for (int z = from.z / N; z <= to.z / N; ++z) Remesh(Int3(x, y, z));
  }
};

// A tunnel dug as a random walk: one or two cells wide, turning now and then.
void DigTunnel(CellWorld& w, std::mt19937& rng, int steps) {
  const Int3 s = w.Size();
  Int3 p(static_cast<int>(rng() % s.x), static_cast<int>(rng() % s.y), static_cast<int>(rng() % s.z));
  Int3 dir = Block::FACE_OFFSETS[rng() % 6];
  const int wide = 1 + static_cast<int>(rng() % 2);
  for (int i = 0; i < steps; ++i) {
    if (rng() % 5 == 0) dir = Block::FACE_OFFSETS[rng() % 6];
    p = glm::clamp(p + dir, Int3(0), s - Int3(1));
    w.Fill(p, p + Int3(wide - 1), AIR);
  }
}

// Rolling ground of rock with the sky above and caves below; a few unloaded chunks.
CellWorld MakeWorld(std::mt19937& rng) {
  CellWorld w(Int3(6, 4, 6));
  const Int3 s = w.Size();
  std::uniform_real_distribution<float> phase(0, 6.3f);
  const float px = phase(rng), pz = phase(rng);
  for (int x = 0; x < s.x; ++x)
    for (int z = 0; z < s.z; ++z) {
      const int top = 22 + static_cast<int>(4 * std::sin(x * 0.21f + px) + 4 * std::cos(z * 0.17f + pz));
      for (int y = 0; y <= top && y < s.y; ++y) w.At(Int3(x, y, z)) = ROCK;
    }
  for (int x = 0; x < w.chunks.x; ++x)
    for (int y = 0; y < w.chunks.y; ++y)
      for (int z = 0; z < w.chunks.z; ++z) w.Remesh(Int3(x, y, z));
  for (int t = 0; t < 30; ++t) DigTunnel(w, rng, 30 + static_cast<int>(rng() % 60));
  for (uint8_t& l : w.loaded) l = rng() % 12 != 0;
  return w;
}

// A random edit: a tunnel or room dug, or a block of rock put up.
void RandomEdit(CellWorld& w, std::mt19937& rng) {
  if (rng() % 2) {
    DigTunnel(w, rng, 10 + static_cast<int>(rng() % 30));
    return;
  }
  const Int3 s = w.Size();
  const Int3 a(static_cast<int>(rng() % s.x), static_cast<int>(rng() % s.y), static_cast<int>(rng() % s.z));
  Int3 extent(1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 3));
  extent[static_cast<int>(rng() % 3)] += static_cast<int>(rng() % 12);  // long along one axis
  w.Fill(a, a + extent, rng() % 3 ? AIR : ROCK);
}

// Chunks that lines of sight from the eye through the view pass before meeting rock (1), and
// those of the rock they meet (2): the grid's cells stepped through one by one along each line.
std::vector<uint8_t> ChunksOnLinesOfSight(const CellWorld& w, Vec3 eye, const Mat4& viewProj, int columns, int rows,
                                          std::mt19937& rng) {
  std::vector<uint8_t> met(w.loaded.size(), 0);
  const Mat4 inverse = glm::inverse(viewProj);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const float nx = ((static_cast<float>(c) + 0.5f + jitter(rng)) / static_cast<float>(columns)) * 2 - 1;
      const float ny = ((static_cast<float>(r) + 0.5f + jitter(rng)) / static_cast<float>(rows)) * 2 - 1;
      const Vec4 far = inverse * Vec4(nx, ny, 1, 1);
      const Vec3 dir = glm::normalize(Vec3(far) / far.w - eye);
      // Cell stepping: t to the next cell border on each axis.
      Int3 cell = RoundToCell(eye);
      Int3 step;
      Vec3 next, delta;
      for (int a = 0; a < 3; ++a) {
        step[a] = dir[a] > 0 ? 1 : -1;
        const float border = static_cast<float>(cell[a]) + 0.5f * static_cast<float>(step[a]);
        delta[a] = dir[a] != 0 ? std::abs(1.0f / dir[a]) : 1e30f;
        next[a] = dir[a] != 0 ? (border - eye[a]) / dir[a] : 1e30f;
      }
      while (w.InWorld(cell)) {
        uint8_t& m = met[w.ChunkIndex(cell / CellWorld::N)];
        if (w.Blocks(cell)) {
          m = 2;
          break;
        }
        m = std::max(m, uint8_t{1});
        const int a = next.x < next.y ? (next.x < next.z ? 0 : 2) : (next.y < next.z ? 1 : 2);
        cell[a] += step[a];
        next[a] += delta[a];
      }
    }
  return met;
}

// As the game culls: the walk stops at chunks that the solid cells near the eye hide, and a
// chunk it reaches is still left out where those hide its filled cells.
TEST(ChunkVisibility, EverythingALineOfSightReachesIsSeenThroughRandomEditsAndEyes) {
  std::mt19937 rng(20270101);
  size_t seen = 0, inGrid = 0, checked = 0, hitsChecked = 0, filledHidden = 0;
  for (int world = 0; world < 12; ++world) {
    CellWorld w = MakeWorld(rng);
    for (int round = 0; round < 8; ++round) {
      for (int e = 0; e < 4; ++e) RandomEdit(w, rng);
      // An eye in an open cell: in the caves, or above the ground every other round.
      const Int3 s = w.Size();
      Int3 eyeCell;
      do {
        const int low = round % 2 ? 20 : 0, high = round % 2 ? s.y : 28;
        eyeCell = Int3(static_cast<int>(rng() % s.x), low + static_cast<int>(rng() % (high - low)),
                       static_cast<int>(rng() % s.z));
      } while (w.Blocks(eyeCell));
      std::uniform_real_distribution<float> in(-0.45f, 0.45f), turn(0, 6.2832f), tilt(-1.4f, 1.4f);
      const Vec3 eye = Vec3(eyeCell) + Vec3(in(rng), in(rng), in(rng));
      const float yaw = turn(rng), pitch = round % 2 ? tilt(rng) * 0.3f : tilt(rng);
      const Vec3 forward(std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw));
      const Mat4 viewProj = glm::perspective(glm::radians(70.0f), 4.0f / 3.0f, 0.1f, 500.0f) *
                            glm::lookAt(eye, eye + forward, Vec3(0, 1, 0));

      const Int3 eyeChunk = eyeCell / CellWorld::N;
      ChunkVisibility walk;
      walk.Reset(-eyeChunk, w.chunks - Int3(1) - eyeChunk);
      for (int x = 0; x < w.chunks.x; ++x)
        for (int y = 0; y < w.chunks.y; ++y)
          for (int z = 0; z < w.chunks.z; ++z) {
            const Int3 k(x, y, z);
            if (w.loaded[w.ChunkIndex(k)]) walk.SetLinks(k - eyeChunk, w.links[w.ChunkIndex(k)]);
          }
      const ViewPyramid pyramid(viewProj);
      const Vec3 chunkSize(CellWorld::N);
      auto chunkMin = [&](Int3 k) { return Vec3(k * CellWorld::N) - Vec3(0.5f); };
      OcclusionBuffer occlusion;
      occlusion.Begin(viewProj);
      walk.DrawOccluders(occlusion, pyramid, chunkMin(eyeChunk), chunkSize, 3);
      walk.Walk(
          [&](Int3 offset) {
            const Vec3 min = chunkMin(eyeChunk + offset);
            return pyramid.Meets(min, min + chunkSize) && !occlusion.Hides(min, min + chunkSize);
          },
          w.EyeExits(eyeCell));

      const std::vector<uint8_t> met = ChunksOnLinesOfSight(w, eye, viewProj, 96, 72, rng);
      for (int x = 0; x < w.chunks.x; ++x)
        for (int y = 0; y < w.chunks.y; ++y)
          for (int z = 0; z < w.chunks.z; ++z) {
            const Int3 k(x, y, z);
            const size_t i = w.ChunkIndex(k);
            const bool reached = walk.Seen(k - eyeChunk);
            const bool cellsHidden = w.loaded[i] && FilledCellsHidden(occlusion, w.links[i], chunkMin(k), chunkSize, 0);
            filledHidden += reached && cellsHidden;
            if (met[i] == 0) continue;
            ++checked;
            EXPECT_TRUE(reached) << "world " << world << " round " << round << ": chunk " << x << "," << y << "," << z
                                 << " is in sight of an eye at " << eye.x << "," << eye.y << "," << eye.z
                                 << " but was not seen";
            if (met[i] != 2) continue;
            // Its rock is drawn: it must not be left out.
            ++hitsChecked;
            EXPECT_FALSE(cellsHidden) << "world " << world << " round " << round << ": the rock of chunk " << x << ","
                                      << y << "," << z << " is in sight of an eye at " << eye.x << "," << eye.y << ","
                                      << eye.z << " but was hidden";
          }
      seen += walk.SeenCount();
      inGrid += w.loaded.size();
    }
  }
  EXPECT_GT(checked, 500u);
  EXPECT_GT(hitsChecked, 300u);
  // And the walk does leave chunks out: buried ones, those behind the eye and behind hills.
  EXPECT_LT(static_cast<double>(seen), 0.6 * static_cast<double>(inGrid));
  EXPECT_GT(filledHidden, 0u);
}

TEST(ChunkVisibility, ABuriedChunkShowsOnceATunnelReachesIt) {
  // A row of four chunks of solid rock along +x; the eye in a room dug in the first.
  CellWorld w(Int3(4, 1, 1));
  w.Fill(Int3(0), w.Size() - Int3(1), ROCK);
  const int n = CellWorld::N;
  w.Fill(Int3(2, 2, 2), Int3(5, 5, 5), AIR);
  const Vec3 eye(3, 3.5f, 3.5f);
  const Mat4 viewProj =
      glm::perspective(glm::radians(70.0f), 1.0f, 0.1f, 500.0f) * glm::lookAt(eye, eye + Vec3(1, 0, 0), Vec3(0, 1, 0));
  const ViewPyramid pyramid(viewProj);
  auto seenAlongX = [&] {
    ChunkVisibility walk;
    walk.Reset(Int3(0), Int3(3, 0, 0));
    for (int x = 0; x < 4; ++x) walk.SetLinks(Int3(x, 0, 0), w.links[static_cast<size_t>(x)]);
    walk.Walk(
        [&](Int3 offset) {
          const Vec3 min = Vec3(offset * n) - Vec3(0.5f);
          return pyramid.Meets(min, min + Vec3(n));
        },
        w.EyeExits(RoundToCell(eye)));
    std::string out;
    for (int x = 0; x < 4; ++x) out += walk.Seen(Int3(x, 0, 0)) ? 'S' : '.';
    return out;
  };
  EXPECT_EQ(seenAlongX(), "S...") << "the room's walls hide the rest";
  w.Fill(Int3(5, 3, 3), Int3(n + 3, 3, 3), AIR);  // a tunnel into the second chunk, ending inside it
  EXPECT_EQ(seenAlongX(), "SS..");
  w.Fill(Int3(n + 3, 3, 3), Int3(3 * n + 2, 3, 3), AIR);  // on through the second and third, into the fourth
  EXPECT_EQ(seenAlongX(), "SSSS");
  // A chunk that is not loaded hides nothing behind it, whatever its cells.
  w.Fill(Int3(n + 3, 3, 3), Int3(2 * n - 1, 3, 3), ROCK);
  EXPECT_EQ(seenAlongX(), "SS..");
  w.links[1] = ChunkFaceLinks::Open();
  EXPECT_EQ(seenAlongX(), "SSSS");
}

}  // namespace
