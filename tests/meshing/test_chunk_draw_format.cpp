// The draw format's post-pass without a GPU: which faces join, what a joined
// quad shows, how a cutout quad is cut down, and what goes wrong input gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "meshing/chunk_draw_format.h"
#include "platform/render/mesh.h"
#include "platform/render/texture.h"

namespace {

// Two 16-texel tiles side by side; tile 0 opaque, tile 1 opaque in its top-left
// quarter only (aligned to every level of detail, so its texel box is that
// quarter at all of them).
std::shared_ptr<Texture> TwoTileAtlas() {
  auto t = std::make_shared<Texture>(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool opaque = x < 16 || (x < 24 && y >= 8);
      t->SetPixel(x, y, std::array<uint8_t, 4>{200, 100, 50, static_cast<uint8_t>(opaque ? 255 : 0)});
    }
  t->SetFilter(FilterMode::Nearest);
  t->SetMipmapTile(16);
  return t;
}

// Upward unit squares at (x, z) of the plane y = 0, each showing a whole tile,
// with a light per square.
struct Square {
  int x, z, tile;
  uint8_t level = 255;
};

struct Built {
  MeshPtr mesh = std::make_shared<Mesh>();
  std::vector<VertexLight> light;
};

Built Squares(const std::vector<Square>& squares) {
  Built b;
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<int32_t> t;
  for (const Square& s : squares) {
    const auto base = static_cast<int32_t>(v.size());
    const float x = static_cast<float>(s.x), z = static_cast<float>(s.z), u0 = 0.5f * static_cast<float>(s.tile);
    for (const Vec3& p : {Vec3(x, 0, z), Vec3(x, 0, z + 1), Vec3(x + 1, 0, z + 1), Vec3(x + 1, 0, z)}) v.push_back(p);
    for (const Vec2& c : {Vec2(u0, 0), Vec2(u0, 1), Vec2(u0 + 0.5f, 1), Vec2(u0 + 0.5f, 0)}) uv.push_back(c);
    for (int k = 0; k < 4; ++k) {
      n.emplace_back(0, 1, 0);
      b.light.push_back(VertexLight{s.level, 255, 0, 0});
    }
    for (int32_t k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
  }
  b.mesh->SetVertices(v);
  b.mesh->SetNormals(n);
  b.mesh->SetUVs(uv);
  b.mesh->SetTriangles(t);
  return b;
}

DrawBuffers Build(const Built& b, const std::shared_ptr<Texture>& atlas, const std::vector<TexelBox>* boxes = nullptr,
                  uint8_t keepAlpha = 0) {
  DrawFormatInput input;
  input.light = b.light;
  input.grid = TileGridOf(atlas.get());
  input.boxes = boxes;
  input.keepAlpha = keepAlpha;
  DrawBuffers out;
  BuildDrawBuffers(*b.mesh, input, *MakeDrawFormatScratch(), out);
  return out;
}

Vec3 At(const DrawVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec2 TileUv(const DrawVertex& v) { return Vec2(v.uv[0], v.uv[1]) / 65535.0f * TILE_SPAN; }

// The upward quads of the output as (light level -> sides in blocks), checking
// on the way that each is an axis-aligned rectangle whose tile coordinates run
// one tile per block.
std::multimap<uint8_t, std::pair<float, float>> Quads(const DrawBuffers& d) {
  std::multimap<uint8_t, std::pair<float, float>> quads;
  EXPECT_EQ(d.indices.size() % 6, 0u);
  for (size_t q = 0; q + 6 <= d.indices.size(); q += 6) {
    Vec3 lo(1e9f), hi(-1e9f);
    Vec2 tlo(1e9f), thi(-1e9f);
    for (size_t k = 0; k < 6; ++k) {
      const DrawVertex& v = d.vertices[d.indices[q + k]];
      lo = glm::min(lo, At(v));
      hi = glm::max(hi, At(v));
      tlo = glm::min(tlo, TileUv(v));
      thi = glm::max(thi, TileUv(v));
      EXPECT_EQ(v.light[LIGHT_LEVEL], d.vertices[d.indices[q]].light[LIGHT_LEVEL]) << "one light per joined quad";
    }
    const Vec3 a = At(d.vertices[d.indices[q]]), b = At(d.vertices[d.indices[q + 1]]),
               c = At(d.vertices[d.indices[q + 2]]);
    EXPECT_GT(glm::cross(b - a, c - a).y, 0) << "still faces up";
    const Vec2 side(hi.x - lo.x, hi.z - lo.z), tiles = thi - tlo;
    EXPECT_NEAR(std::max(tiles.x, tiles.y), std::max(side.x, side.y), 1e-3f) << "one tile per block";
    EXPECT_NEAR(std::min(tiles.x, tiles.y), std::min(side.x, side.y), 1e-3f) << "one tile per block";
    quads.emplace(d.vertices[d.indices[q]].light[LIGHT_LEVEL], std::pair(side.x, side.y));
  }
  return quads;
}

}  // namespace

// Equal neighbouring faces become one quad, at most MAX_MERGE blocks a side,
// and only faces of one tile and one light join: the area each light covers
// stays what it was.
TEST(ChunkDrawFormat, JoinsEqualFacesOnlyAndKeepsTheAreaOfEachLight) {
  const auto atlas = TwoTileAtlas();
  struct Case {
    const char* what;
    std::vector<Square> squares;
    std::multimap<uint8_t, std::pair<float, float>> quads;
  };
  std::vector<Square> block3, lit3, row6, tiles2;
  for (int x = 0; x < 3; ++x)
    for (int z = 0; z < 3; ++z) {
      block3.push_back({x, z, 0});
      lit3.push_back({x, z, 0, static_cast<uint8_t>(x == 1 && z == 1 ? 100 : 255)});
    }
  for (int x = 0; x < 6; ++x) row6.push_back({x, 0, 0});
  for (int x = 0; x < 2; ++x) tiles2.push_back({x, 0, x});
  const Case cases[] = {
      {"a square of nine", block3, {{255, {3.0f, 3.0f}}}},
      {"a row longer than the longest side", row6, {{255, {4.0f, 1.0f}}, {255, {2.0f, 1.0f}}}},
      {"two tiles", tiles2, {{255, {1.0f, 1.0f}}, {255, {1.0f, 1.0f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DrawBuffers d = Build(Squares(c.squares), atlas);
    ASSERT_TRUE(d.tiled);
    EXPECT_EQ(Quads(d), c.quads);
  }
  // A darker middle square stays apart; the eight around it join among
  // themselves.
  const DrawBuffers d = Build(Squares(lit3), atlas);
  float bright = 0, dark = 0;
  for (const auto& [level, side] : Quads(d)) (level == 255 ? bright : dark) += side.first * side.second;
  EXPECT_EQ(dark, 1.0f);
  EXPECT_EQ(bright, 8.0f);
  EXPECT_LT(d.indices.size(), 8u * 6u);
}

// A cutout quad shrinks to its tile's texel box, positions and tile coordinates
// moving together; over a box that is the whole tile it stays as it was, and
// without any texel to keep it goes.
TEST(ChunkDrawFormat, CutsCutoutQuadsToTheirTexelBox) {
  const auto atlas = TwoTileAtlas();
  const TileGrid grid = TileGridOf(atlas.get());
  std::vector<TexelBox> boxes;
  BuildTexelBoxes(*atlas, grid, 128, boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].x0, 0);
  EXPECT_EQ(boxes[1].x1, 8);
  EXPECT_EQ(boxes[1].y0, 8);
  EXPECT_EQ(boxes[1].y1, 16);

  // One square of the cut tile, larger than a block so that it is not joined.
  Built b = Squares({{0, 0, 1}});
  std::vector<Vec3> v = b.mesh->Vertices();
  for (Vec3& p : v) p *= 1.5f;
  b.mesh->SetVertices(v);
  const DrawBuffers cut = Build(b, atlas, &boxes, 128);
  ASSERT_EQ(cut.indices.size(), 6u);
  EXPECT_EQ(cut.trimAlpha, 128);
  for (uint32_t i : cut.indices) {
    const DrawVertex& x = cut.vertices[i];
    const Vec2 t = TileUv(x);
    // The square runs x with u and z with v, 1.5 blocks over one tile.
    EXPECT_NEAR(x.position[0], 1.5f * t.x, 1e-3f);
    EXPECT_NEAR(x.position[2], 1.5f * t.y, 1e-3f);
    EXPECT_LE(t.x, 0.5f + 1e-3f);
    EXPECT_GE(t.y, 0.5f - 1e-3f);
  }

  // The opaque tile keeps its quad; an empty box drops it.
  Built whole = Squares({{0, 0, 0}});
  whole.mesh->SetVertices(v);
  const DrawBuffers kept = Build(whole, atlas, &boxes, 128);
  ASSERT_EQ(kept.indices.size(), 6u);
  for (uint32_t i : kept.indices) EXPECT_NEAR(std::abs(kept.vertices[i].position[0] - 0.75f), 0.75f, 1e-6f);
  std::vector<TexelBox> none(2);
  EXPECT_TRUE(Build(b, atlas, &none, 128).indices.empty());
}

// Indices outside the vertices give nothing to draw rather than a read past the
// end; without a tiled atlas the mesh keeps its plain coordinates.
TEST(ChunkDrawFormat, BadIndicesGiveNoTrianglesAndPlainTexturesStayPlain) {
  Built b = Squares({{0, 0, 0}});
  const DrawBuffers plain = Build(b, nullptr);
  EXPECT_FALSE(plain.tiled);
  EXPECT_EQ(plain.indices.size(), 6u);
  EXPECT_EQ(plain.meshVersion, b.mesh->Version());
  b.mesh->SetTriangles(std::vector<int32_t>{0, 1, 7});
  EXPECT_TRUE(Build(b, TwoTileAtlas()).indices.empty());
}
