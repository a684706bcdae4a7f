// Face links of a chunk: which of its faces see each other through the cells that do not block
// the view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "meshing/chunk_connectivity.h"
#include "support/quarter_cubes.h"
#include "world/world_chunk.h"

namespace {

// The values are used as face indices in Linked and as bit positions in the leaning mask, so their
// order has to match the numbering of the chunk code.
enum Face { UP, DOWN, RIGHT, LEFT, FORWARD, BACK };
constexpr Block::CellId EMPTY = 0, SOLID = 1, PLANT = 2, GLASS = 3;
// By cell id: nothing set for an empty cell, the solid bit, a plant (foliage), a clear block (the
// last three filled).
constexpr uint8_t FILLED = 1u << WorldChunk::ROW_FILLED;
// Indexed by cell id, so the entries must stay in the order of the ids above. Empty and glass both
// carry the clear bit; only the filled bit tells them apart, and that decides whether a cell
// counts towards the filled box.
const std::vector<uint8_t> FLAGS = {1u << WorldChunk::ROW_CLEAR, 1u << WorldChunk::ROW_SOLID | FILLED,
                                    1u << WorldChunk::ROW_FOLIAGE | FILLED, 1u << WorldChunk::ROW_CLEAR | FILLED};

struct Box {
  Int3 size;
  std::vector<Block::CellId> cells;
  explicit Box(Int3 s, Block::CellId fill) : size(s), cells(static_cast<size_t>(s.x * s.y * s.z), fill) {}
  // Goes through Terrain::CellIndex so that cells are laid out as the code under test reads them.
  // The coordinates must lie inside the box.
  Block::CellId& At(int x, int y, int z) { return cells[Terrain::CellIndex(x, y, z, size)]; }
  ChunkFaceLinks Links() const { return FindFaceLinks(cells.data(), size, FLAGS.data()); }
};

// The linked pairs as text ("up-down right-left ..."), for readable failures.
std::string Pairs(const ChunkFaceLinks& links) {
  static const char* const NAMES[6] = {"up", "down", "right", "left", "forward", "back"};
  std::string out;
  // Starting b at a + 1 names each of the 15 pairs once, with the lower face first. Expected
  // strings must keep this order: "up-left" can appear, "left-up" cannot.
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      if (links.Linked(a, b)) out += std::string(out.empty() ? "" : " ") + NAMES[a] + "-" + NAMES[b];
  return out;
}

TEST(ChunkConnectivity, FacesAreLinkedExactlyWhereOpenCellsJoinThem) {
  struct Case {
    const char* name;
    Block::CellId fill;
    std::function<void(Box&)> carve;
    std::string pairs;
  };
  const Case cases[] = {
      {"all empty", EMPTY, [](Box&) {},
       "up-down up-right up-left up-forward up-back down-right down-left down-forward down-back right-left "
       "right-forward right-back left-forward left-back forward-back"},
      {"all solid", SOLID, [](Box&) {}, ""},
      {"a pocket inside touches no face", SOLID,
       [](Box& b) {
         // The box runs from 0 to 4 on each axis, so cells 1 to 3 stay one short of every face.
         for (int x = 1; x < 4; ++x)
           for (int y = 1; y < 4; ++y) b.At(x, y, 2) = EMPTY;
       },
       ""},
      {"a straight tunnel along z", SOLID,
       [](Box& b) {
         for (int z = 0; z < 5; ++z) b.At(2, 2, z) = EMPTY;
       },
       "forward-back"},
      {"a bend from the left face up to the top", SOLID,
       [](Box& b) {
         // Both runs contain cell (2, 1, 2), the corner through which the left face reaches the
         // top at y 4.
         for (int x = 0; x <= 2; ++x) b.At(x, 1, 2) = EMPTY;
         for (int y = 1; y < 5; ++y) b.At(2, y, 2) = EMPTY;
       },
       "up-left"},
      {"cells touching only along an edge do not join", SOLID,
       [](Box& b) {
         // The runs end and begin at (2, 2, 2) and (3, 3, 2), which differ in two coordinates and
         // so share only an edge. A search that also stepped diagonally would report "up-left".
         for (int x = 0; x <= 2; ++x) b.At(x, 2, 2) = EMPTY;  // from the left face ...
         for (int y = 3; y < 5; ++y) b.At(3, y, 2) = EMPTY;   // ... and, diagonally next to it, up
       },
       ""},
      {"a full wall across x splits left from right", EMPTY,
       [](Box& b) {
         // Each half still touches up, down, forward and back, so those faces stay linked with
         // each other and with the side face of that half. Only right-left is lost.
         for (int y = 0; y < 5; ++y)
           for (int z = 0; z < 5; ++z) b.At(2, y, z) = SOLID;
       },
       "up-down up-right up-left up-forward up-back down-right down-left down-forward down-back right-forward "
       "right-back left-forward left-back forward-back"},
      {"clear blocks and plants let the view through", SOLID,
       [](Box& b) {
         // Plants and glass alternate along z, so the view has to pass from one kind to the other,
         // not just through a run of one.
         for (int z = 0; z < 5; ++z) b.At(2, 2, z) = z % 2 ? GLASS : PLANT;
       },
       "forward-back"},
  };
  for (const Case& c : cases) {
    Box box(Int3(5), c.fill);
    c.carve(box);
    EXPECT_EQ(Pairs(box.Links()), c.pairs) << c.name;
  }
}

TEST(ChunkConnectivity, PlantsOnTheBorderMarkTheFacesTheyLeanAcross) {
  // Three different side lengths, so an axis mix-up in finding the far faces would show.
  Box box(Int3(4, 3, 5), EMPTY);
  box.At(0, 1, 2) = PLANT;  // on the left face
  // x 3 and z 4 are the last cells on their axes and y 0 is the first, so a corner cell marks
  // three faces at once.
  box.At(3, 0, 4) = PLANT;  // on the right, bottom and forward faces
  box.At(2, 1, 2) = PLANT;  // inside: leans nowhere out
  EXPECT_EQ(box.Links().leaning, 1u << LEFT | 1u << RIGHT | 1u << DOWN | 1u << FORWARD);
  // A plant walled in on the border still leans across it (its own cell is open to that face).
  Box walled(Int3(4), SOLID);
  walled.At(1, 3, 1) = PLANT;
  const ChunkFaceLinks links = walled.Links();
  EXPECT_EQ(links.leaning, 1u << UP);
  // The open cell touches a single face, and a link needs two.
  EXPECT_EQ(Pairs(links), "");
}

TEST(ChunkConnectivity, SolidQuarterCubesAndTheFilledBoxFollowTheCells) {
  constexpr auto bit = QuarterCubeBit;
  constexpr uint64_t lowestLayer = LowestQuarterLayer();
  struct Case {
    const char* name;
    Int3 size;
    Block::CellId fill;
    std::function<void(Box&)> carve;
    uint64_t solid;
    // Both ends are inclusive, so a single filled cell has low equal to high.
    Int3 low, high;  // the filled box; high below low for none
  };
  // With sides of 8, a quarter is 2 cells long: cell (5, 0, 2) falls in quarter (2, 0, 1), and (7,
  // 7, 7) in (3, 3, 3). One cell that is not solid clears the bit of its whole quarter.
  const Case cases[] = {
      {"all empty", Int3(8), EMPTY, [](Box&) {}, 0, Int3(1), Int3(0)},
      {"all solid", Int3(8), SOLID, [](Box&) {}, ~uint64_t{0}, Int3(0), Int3(7)},
      {"one open cell opens its quarter", Int3(8), SOLID, [](Box& b) { b.At(5, 0, 2) = EMPTY; }, ~bit(2, 0, 1), Int3(0),
       Int3(7)},
      {"a plant opens its quarter too", Int3(8), SOLID, [](Box& b) { b.At(7, 7, 7) = PLANT; }, ~bit(3, 3, 3), Int3(0),
       Int3(7)},
      {"ground three cells deep", Int3(8), EMPTY,
       [](Box& b) {
         // Solid cells fill y 0 to 2. The lowest quarter layer, y 0 and 1, is complete, but the
         // next one has y 3 open, so its bits stay clear while the filled box still reaches y 2.
         for (int x = 0; x < 8; ++x)
           for (int y = 0; y < 3; ++y)
             for (int z = 0; z < 8; ++z) b.At(x, y, z) = SOLID;
       },
       lowestLayer, Int3(0), Int3(7, 2, 7)},
      {"a glass pane fills without blocking", Int3(8), EMPTY, [](Box& b) { b.At(2, 5, 6) = GLASS; }, 0, Int3(2, 5, 6),
       Int3(2, 5, 6)},
      {"sides that do not divide by four have no quarters", Int3(6, 8, 8), SOLID, [](Box&) {}, 0, Int3(0),
       Int3(5, 7, 7)},
  };
  for (const Case& c : cases) {
    Box box(c.size, c.fill);
    c.carve(box);
    const ChunkFaceLinks links = box.Links();
    // Solid quarters and the filled box are checked apart because they can disagree: glass fills
    // without being solid, and a side of 6 gives no quarters although the box is full.
    EXPECT_EQ(links.solidCubes, c.solid) << c.name;
    EXPECT_EQ(Int3(links.filledLow[0], links.filledLow[1], links.filledLow[2]), c.low) << c.name;
    EXPECT_EQ(Int3(links.filledHigh[0], links.filledHigh[1], links.filledHigh[2]), c.high) << c.name;
  }
}

}  // namespace
