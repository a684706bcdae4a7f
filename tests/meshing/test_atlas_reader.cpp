// The generated block atlas as the game sees it, through the texture loader and texture
// coordinates; and the small texture and material types it travels in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/io/resources.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"

namespace {

// The atlas is 8 by 8 cells of 16 texels, so 128 texels a side. Literals in the tests such as 128,
// 15 and 256 / 5 rest on these two values and have to change with them.
constexpr int CELLS = 8;
constexpr int CELL_PIXELS = 16;

struct CellRef {
  const char* name;
  int i, j;  // column from the left, row from the top
};

// Declared in the namespace of CellRef so that argument-dependent lookup finds it from inside
// gtest. PrintToString then names the cell in traces instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const CellRef& c) {
  return os << c.name << " (" << c.i << "," << c.j << ")";
}

// Every texel of a cell, addressed the way meshes address it: through UVs with v up.
// Local (px, py) counts from the cell's top-left, like the art.
Rgba CellTexel(const Texture& atlas, int i, int j, int px, int py) {
  const float size = static_cast<float>(CELLS * CELL_PIXELS);
  // The half texel aims at the texel's centre, so rounding cannot tip nearest sampling into a
  // neighbour. For cell (1, 0) with px 0 and py 15, u is 16.5 / 128 and v is 1 - 15.5 / 128, which
  // is the lowest texel row of the top row of cells.
  const Vec2 uv((static_cast<float>(i * CELL_PIXELS + px) + 0.5f) / size,
                1.0f - (static_cast<float>(j * CELL_PIXELS + py) + 0.5f) / size);
  return atlas.SampleNearest(uv);
}

// Goes row by row from the cell's top-left, 256 texels in all. Equal indices in two results
// therefore mean the same place in the art, which MeanAbsDifference relies on.
std::vector<Rgba> CellTexels(const Texture& atlas, int i, int j) {
  std::vector<Rgba> texels;
  for (int py = 0; py < CELL_PIXELS; ++py)
    for (int px = 0; px < CELL_PIXELS; ++px) texels.push_back(CellTexel(atlas, i, j, px, py));
  return texels;
}

// Averages each channel on its own, without weighting by alpha, so the colour stored under a
// transparent texel counts as much as a visible one. The list must not be empty, as its size is
// the divisor.
Rgba Mean(const std::vector<Rgba>& texels) {
  Rgba sum{0, 0, 0, 0};
  for (const Rgba& t : texels) {
    sum.r += t.r;
    sum.g += t.g;
    sum.b += t.b;
    sum.a += t.a;
  }
  const float n = static_cast<float>(texels.size());
  return Rgba{sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

// The four channel differences are added but divided by the texel count alone, so the result runs
// from 0 to 4 for channels in 0 to 1. Cells that differ by 0.1 in red only give 0.1. The second
// list must be at least as long as the first, whose size drives the loop.
float MeanAbsDifference(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
  float d = 0;
  for (size_t k = 0; k < a.size(); ++k)
    d += std::abs(a[k].r - b[k].r) + std::abs(a[k].g - b[k].g) + std::abs(a[k].b - b[k].b) + std::abs(a[k].a - b[k].a);
  return d / static_cast<float>(a.size());
}

// 8-bit alpha, exact.
int Alpha8(const Rgba& c) { return static_cast<int>(std::lround(c.a * 255.0f)); }

// The tests share one atlas and only read from it, so their order does not matter.
class BlockAtlas : public ::testing::Test {
 protected:
  // gtest calls this once, before the first test of the suite. The root is set before the load so
  // that the load already works on the test assets.
  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    atlas = LoadBlockAtlas();
  }
  static std::shared_ptr<Texture> atlas;
};
// A static member that is not inline needs this definition outside the class. It holds null until
// SetUpTestSuite fills it.
std::shared_ptr<Texture> BlockAtlas::atlas;

// Leaves at (6, 1) and water at (7, 1) are left out because their alpha is not 255 throughout. Two
// tests walk this list, so a new entry has to be fully opaque and also differ clearly from the
// fallback art.
const CellRef SOLID_CELLS[] = {
    {"grass top", 0, 0},      {"grass side", 1, 0}, {"dirt", 2, 0},          {"stone", 3, 0},    {"sand", 4, 0},
    {"sandstone side", 5, 0}, {"gravel", 6, 0},     {"bedrock", 7, 0},       {"iron ore", 0, 1}, {"diamond ore", 1, 1},
    {"cobblestone", 2, 1},    {"plank", 3, 1},      {"log top", 4, 1},       {"log bark", 5, 1}, {"tnt top", 6, 2},
    {"tnt side", 7, 2},       {"tnt bottom", 0, 3}, {"sandstone top", 1, 3},
};

const CellRef PLANT_CELLS[] = {
    {"tall grass", 0, 2}, {"yellow flower", 1, 2}, {"daisy", 2, 2},
    {"red tulip", 3, 2},  {"pink tulip", 4, 2},    {"orange tulip", 5, 2},
};

}  // namespace

TEST_F(BlockAtlas, LoadsOnceAsA128PixelSquareWithNearestFiltering) {
  // An ASSERT, not an EXPECT, because the next lines dereference the pointer.
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->Width(), 128);
  EXPECT_EQ(atlas->Height(), 128);
  EXPECT_EQ(atlas->Filter(), FilterMode::Nearest);
  // Compares the pointers, not the pixels, so a second load with identical content would still
  // fail here.
  EXPECT_EQ(LoadBlockAtlas(), atlas) << "the atlas is shared, not reloaded";
  // A missing file would have been replaced by the checker; the real atlas has grass at (0, 0).
  EXPECT_NE(atlas->Name(), "missing block atlas");
}

TEST_F(BlockAtlas, SolidBlockCellsAreFullyOpaque) {
  for (const CellRef& cell : SOLID_CELLS) {
    SCOPED_TRACE(::testing::PrintToString(cell));
    // Counting first gives one failure per cell that tells how many texels are wrong, rather than
    // up to 256 separate failures.
    int translucent = 0;
    for (const Rgba& t : CellTexels(*atlas, cell.i, cell.j)) translucent += Alpha8(t) != 255;
    EXPECT_EQ(translucent, 0);
  }
}

TEST_F(BlockAtlas, PlantsStandOnTheBottomEdgeOfATransparentCell) {
  for (const CellRef& cell : PLANT_CELLS) {
    // The expectations in this loop do not name the cell themselves; the trace adds it to
    // whichever one fails.
    SCOPED_TRACE(::testing::PrintToString(cell));
    EXPECT_EQ(Alpha8(CellTexel(*atlas, cell.i, cell.j, 0, 0)), 0) << "top-left corner";
    EXPECT_EQ(Alpha8(CellTexel(*atlas, cell.i, cell.j, 15, 0)), 0) << "top-right corner";
    // Alpha 255 counts as opaque, 0 as clear, and anything from 1 to 254 as partial. Clear texels
    // are not counted, since the two corner checks and the zero partial count cover them.
    int opaque = 0, partial = 0, groundedColumns = 0;
    for (const Rgba& t : CellTexels(*atlas, cell.i, cell.j)) {
      opaque += Alpha8(t) == 255;
      partial += Alpha8(t) != 255 && Alpha8(t) != 0;
    }
    // Row 15 is the cell's lowest, next to the UV edge that touches the ground. One opaque texel
    // there is enough, because a thin stem may meet the ground in a single column.
    for (int px = 0; px < CELL_PIXELS; ++px)
      groundedColumns += Alpha8(CellTexel(*atlas, cell.i, cell.j, px, 15)) == 255;
    // More than 12 of the 256 texels must be opaque, so a blank cell or one with a few stray dots
    // fails.
    EXPECT_GT(opaque, 12);
    EXPECT_EQ(partial, 0) << "plants are alpha-tested: every texel is in or out";
    EXPECT_GT(groundedColumns, 0) << "the plant reaches the bottom edge";
  }
}

TEST_F(BlockAtlas, LeavesAreAlphaTestedWithOnlyAFewHoles) {
  int holes = 0, partial = 0;
  for (const Rgba& t : CellTexels(*atlas, 6, 1)) {
    holes += Alpha8(t) == 0;
    partial += Alpha8(t) != 0 && Alpha8(t) != 255;
  }
  EXPECT_EQ(partial, 0);
  // Integer division makes the bound 51, so at most 50 of the 256 texels may be holes, just under
  // a fifth.
  EXPECT_LT(holes, 256 / 5);
}

TEST_F(BlockAtlas, WaterIsEvenlySemiTransparent) {
  // Checked texel by texel and not on the mean, so a single opaque or clear texel fails even if
  // the average is right. The limits are about 0.59 and 0.82 as fractions.
  for (const Rgba& t : CellTexels(*atlas, 7, 1)) {
    EXPECT_GE(Alpha8(t), 150);
    EXPECT_LE(Alpha8(t), 210);
  }
}

// Each cell's average colour has the character of its block. A flipped or shifted atlas puts
// the wrong art (often the magenta fallback) under these coordinates.
TEST_F(BlockAtlas, CellsHaveTheColourOfTheirBlock) {
  // The checks capture nothing, so the lambdas convert to plain function pointers. Each one
  // receives the mean colour of its cell.
  struct Case {
    CellRef cell;
    bool (*check)(const Rgba&);
  };
  // Most checks compare channels with each other, which leaves room for small changes to the art.
  // A grass mean of (0.4, 0.6, 0.3) passes, as 0.6 exceeds both 0.4 * 1.2 = 0.48 and 0.3 * 1.5 =
  // 0.45.
  const Case cases[] = {
      {{"grass top", 0, 0}, [](const Rgba& m) { return m.g > m.r * 1.2f && m.g > m.b * 1.5f; }},
      {{"dirt", 2, 0}, [](const Rgba& m) { return m.r > m.g && m.g > m.b && m.r > 0.35f; }},
      {{"stone", 3, 0}, [](const Rgba& m) { return std::abs(m.r - m.b) < 0.05f && m.r > 0.35f && m.r < 0.65f; }},
      {{"sand", 4, 0}, [](const Rgba& m) { return m.r > 0.7f && m.b < m.r; }},
      {{"bedrock", 7, 0}, [](const Rgba& m) { return m.r < 0.45f && std::abs(m.r - m.b) < 0.05f; }},
      {{"leaves", 6, 1}, [](const Rgba& m) { return m.g > m.r && m.g > m.b; }},
      {{"water", 7, 1}, [](const Rgba& m) { return m.b > m.r * 2.0f && m.b > m.g * 1.4f; }},
      {{"tnt side", 7, 2}, [](const Rgba& m) { return m.r > m.g * 1.25f && m.r > m.b * 1.25f; }},
      {{"sandstone top", 1, 3}, [](const Rgba& m) { return m.r > 0.7f && m.b < m.r * 0.85f; }},
  };
  for (const Case& c : cases) {
    // For leaves the colour stored in the holes goes into this mean as well, because Mean ignores
    // alpha.
    const Rgba m = Mean(CellTexels(*atlas, c.cell.i, c.cell.j));
    EXPECT_TRUE(c.check(m)) << c.cell << " mean " << m.r << " " << m.g << " " << m.b;
  }
}

// The grass side's fringe must be at the top of the face as v sees it, or every hill side
// shows grass hanging from its bottom edge.
TEST_F(BlockAtlas, GrassSideIsGreenAtTheTopAndDirtAtTheBottom) {
  int greenTop = 0, greenBottom = 0;
  for (int px = 0; px < CELL_PIXELS; ++px) {
    // Row 0 is the top of the face and row 15 the bottom, both read through UVs, so a vertical
    // flip anywhere between file and sampler swaps them.
    const Rgba top = CellTexel(*atlas, 1, 0, px, 0), bottom = CellTexel(*atlas, 1, 0, px, 15);
    greenTop += top.g > top.r;
    greenBottom += bottom.g > bottom.r;
  }
  // All 16 columns must be green at the top and none at the bottom, so a flipped cell breaks both
  // expectations.
  EXPECT_EQ(greenTop, CELL_PIXELS);
  EXPECT_EQ(greenBottom, 0);
}

TEST_F(BlockAtlas, DistinctBlocksLookDistinct) {
  const std::pair<CellRef, CellRef> pairs[] = {
      {{"dirt", 2, 0}, {"stone", 3, 0}},
      {{"stone", 3, 0}, {"cobblestone", 2, 1}},
      {{"iron ore", 0, 1}, {"diamond ore", 1, 1}},
      {{"stone", 3, 0}, {"iron ore", 0, 1}},
      {{"sand", 4, 0}, {"sandstone top", 1, 3}},
      {{"sandstone side", 5, 0}, {"sandstone top", 1, 3}},
      {{"tnt top", 6, 2}, {"tnt bottom", 0, 3}},
      {{"red tulip", 3, 2}, {"pink tulip", 4, 2}},
      {{"pink tulip", 4, 2}, {"orange tulip", 5, 2}},
      {{"log top", 4, 1}, {"plank", 3, 1}},
  };
  for (const auto& [a, b] : pairs) {
    // The comparison goes texel by texel, so two cells with the same average but a different
    // pattern still count as distinct. The limit of 0.02 is about five 8-bit steps per texel,
    // summed over the four channels.
    EXPECT_GT(MeanAbsDifference(CellTexels(*atlas, a.i, a.j), CellTexels(*atlas, b.i, b.j)), 0.02f) << a << " vs " << b;
  }
}

TEST_F(BlockAtlas, UnusedCellsShowTheFallbackAndUsedCellsDoNot) {
  // Cell (7, 7) serves as the reference for the fallback art, so it has to stay unused.
  const std::vector<Rgba> fallback = CellTexels(*atlas, 7, 7);
  for (int j = 3; j < CELLS; ++j) {
    // Row 3 starts at column 2 because (0, 3) and (1, 3) hold the TNT bottom and the sandstone
    // top; the rows after it are unused from column 0. A new block placed in one of these cells
    // means moving this start. The match must be exact, hence the 0.0f.
    for (int i = j == 3 ? 2 : 0; i < CELLS; ++i)
      EXPECT_EQ(MeanAbsDifference(CellTexels(*atlas, i, j), fallback), 0.0f) << i << "," << j;
  }
  for (const CellRef& cell : SOLID_CELLS)
    EXPECT_GT(MeanAbsDifference(CellTexels(*atlas, cell.i, cell.j), fallback), 0.3f) << cell;
}

// Rows are stored bottom-up: the centre texel of cell (i, j), reached through
// ((i + 0.5) / 8, 1 - (j + 0.5) / 8), is a pixel of that cell in bottom-up pixel coordinates.
TEST_F(BlockAtlas, CellCentreUVLandsInsideItsCell) {
  for (int j = 0; j < CELLS; ++j) {
    for (int i = 0; i < CELLS; ++i) {
      // Cell (0, 0) gives uv (0.0625, 0.9375), so x is 8 and y is 120. Then 120 / 16 is 7, and 8 -
      // 1 - 7 brings back row 0 from the top.
      const Vec2 uv((static_cast<float>(i) + 0.5f) / CELLS, 1.0f - (static_cast<float>(j) + 0.5f) / CELLS);
      const int x = static_cast<int>(uv.x * 128.0f), y = static_cast<int>(uv.y * 128.0f);
      EXPECT_EQ(x / CELL_PIXELS, i);
      EXPECT_EQ(CELLS - 1 - y / CELL_PIXELS, j) << "y " << y << " is not in row " << j << " counted from the top";
      // Ties the two ways of addressing together: the sampler and GetPixel must agree on which row
      // is the bottom one.
      EXPECT_EQ(atlas->SampleNearest(uv), atlas->GetPixel(x, y));
    }
  }
  // Bottom-left pixel is in the (unused) bottom row, top-left is grass.
  const Rgba bottomLeft = atlas->GetPixel(0, 0), topLeft = atlas->GetPixel(0, 127);
  // The same texel named both ways: bottom-up pixel (0, 0) is cell row 7, local row 15 when
  // counted from the top.
  EXPECT_EQ(bottomLeft, CellTexel(*atlas, 0, 7, 0, 15));
  EXPECT_GT(topLeft.g, topLeft.r);
}

TEST(Texture, PixelsAreAddressedBottomUpAndClampAtTheEdges) {
  Texture t(2, 2);
  // Four different values in one pixel expose any mix-up of channel order in the byte checks
  // below.
  t.SetPixel(0, 0, {10, 20, 30, 40});  // bottom-left
  t.SetPixel(1, 1, {200, 0, 0, 255});  // top-right
  EXPECT_EQ(t.Pixels()[0], 10) << "row 0 of the buffer is the bottom row";
  EXPECT_EQ(t.GetPixelBytes(0, 0), (std::array<uint8_t, 4>{10, 20, 30, 40}));
  // Each axis is clamped by itself: (-5, -1) reads pixel (0, 0), and (9, 9) reads (1, 1) in this 2
  // by 2 texture.
  EXPECT_EQ(t.GetPixelBytes(-5, -1), t.GetPixelBytes(0, 0));
  EXPECT_EQ(t.GetPixelBytes(9, 9), t.GetPixelBytes(1, 1));
  // 0.9 of two pixels is 1.8, inside pixel 1; 0.1 of two is 0.2, inside pixel 0.
  EXPECT_EQ(t.SampleNearest(Vec2(0.9f, 0.9f)), t.GetPixel(1, 1));
  EXPECT_EQ(t.SampleNearest(Vec2(0.1f, 0.1f)), t.GetPixel(0, 0));
  EXPECT_FLOAT_EQ(t.GetPixel(1, 1).r, 200.0f / 255.0f);
}

TEST(Texture, VersionMovesOnPixelAndFilterChangesOnly) {
  Texture t(4, 4);
  const uint64_t v0 = t.Version();
  t.SetPixel(1, 1, {1, 2, 3, 4});
  EXPECT_GT(t.Version(), v0);
  const uint64_t v1 = t.Version();
  // Writes outside the texture are dropped, unlike reads, which clamp. A clamped write would alter
  // pixel (3, 3) and move the version.
  t.SetPixel(7, 7, {1, 2, 3, 4});  // outside: nothing written
  t.SetFilter(t.Filter());
  EXPECT_EQ(t.Version(), v1);
  // This counts as a change only because a new texture starts with a filter other than Nearest.
  t.SetFilter(FilterMode::Nearest);
  EXPECT_GT(t.Version(), v1);
}

TEST(Texture, WrongSizedPixelBufferIsFittedWithAWarning) {
  // The capture has to exist before the texture, as the constructor is what logs the warning.
  LogCapture log;
  // A 2 by 2 texture needs 2 * 2 * 4 = 16 bytes and gets three, each of value 7.
  Texture t(2, 2, std::vector<uint8_t>(3, 7));
  EXPECT_EQ(t.Pixels().size(), 16u);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  // Pixel (1, 1) occupies bytes 12 to 15, well past the three supplied, so it shows that the added
  // bytes are zero.
  EXPECT_EQ(t.GetPixelBytes(1, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Texture, LoadingAMissingOrCorruptFileWarnsAndReturnsNull) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("blockgame_texture_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the stream, so the bytes are on disk before the loader opens the
    // file.
    std::ofstream bad(dir / "corrupt.png", std::ios::binary);
    bad << "\x89PNG not really";
  }
  for (const char* file : {"absent.png", "corrupt.png"}) {
    // A new capture for each file, so the count of one warning applies to that file alone.
    LogCapture log;
    EXPECT_EQ(LoadTexturePNG(dir / file), nullptr) << file;
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << file;
  }
  std::filesystem::remove_all(dir);
}

TEST(Material, MainColourIsTheColorPropertyAndDefaultsToWhite) {
  Material m("chunk");
  EXPECT_EQ(m.GetColor(), (Rgba{1, 1, 1, 1}));
  EXPECT_TRUE(m.HasColor("_Color"));
  // The overload without a name writes the "_Color" entry, and the reads and writes below go
  // through the other overload to show that both reach one value.
  m.SetColor(Rgba{0.5f, 0.25f, 1, 1});
  EXPECT_EQ(m.GetColor("_Color"), (Rgba{0.5f, 0.25f, 1, 1}));
  m.SetColor("_Color", Rgba{0, 1, 0, 0.5f});
  EXPECT_EQ(m.GetColor(), (Rgba{0, 1, 0, 0.5f}));
}

TEST(Material, NamedColoursAreIndependentAndUnsetOnesReadAsTransparentBlack) {
  Material m;
  // Reading an unset colour gives transparent black, so only HasColor can tell an unset colour
  // from one set to that value.
  EXPECT_FALSE(m.HasColor("_EmissionColor"));
  EXPECT_EQ(m.GetColor("_EmissionColor"), (Rgba{0, 0, 0, 0}));
  m.SetColor("_EmissionColor", Rgba{1, 1, 1, 1});
  EXPECT_TRUE(m.HasColor("_EmissionColor"));
  EXPECT_EQ(m.GetColor("_EmissionColor"), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(m.GetColor(), (Rgba{1, 1, 1, 1})) << "setting emission leaves the main colour alone";
}

TEST(Material, KeywordsToggleAndOnlyRealChangesMoveTheVersion) {
  Material m;
  EXPECT_FALSE(m.IsKeywordEnabled("_EMISSION"));
  // The baseline is taken again after each real change, so every comparison covers just the step
  // that follows it.
  uint64_t v = m.Version();
  m.EnableKeyword("_EMISSION");
  EXPECT_TRUE(m.IsKeywordEnabled("_EMISSION"));
  EXPECT_GT(m.Version(), v);
  v = m.Version();
  // Three calls that leave the state as it is: enabling an enabled keyword, disabling one that was
  // never on, and setting the colour it already has.
  m.EnableKeyword("_EMISSION");
  m.DisableKeyword("_OTHER");
  m.SetColor(m.GetColor());
  EXPECT_EQ(m.Version(), v) << "repeating a state is not a change";
  m.DisableKeyword("_EMISSION");
  EXPECT_FALSE(m.IsKeywordEnabled("_EMISSION"));
  // A disabled keyword leaves the set altogether; it is not kept as an entry marked off.
  EXPECT_TRUE(m.Keywords().empty());
  EXPECT_GT(m.Version(), v);
}

TEST(Material, CopiesAreIndependent) {
  // Effects that flash one object copy the shared material instead of changing it for all.
  auto shared = std::make_shared<Material>("tnt");
  // Copies the material itself, not the pointer, so keywords and colours set on the copy do not
  // reach the shared one.
  Material copy = *shared;
  copy.EnableKeyword("_EMISSION");
  copy.SetColor("_EmissionColor", Rgba{1, 1, 1, 1});
  EXPECT_FALSE(shared->IsKeywordEnabled("_EMISSION"));
  EXPECT_FALSE(shared->HasColor("_EmissionColor"));
}
