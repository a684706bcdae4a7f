// Offscreen rendering through the real GL stack (SDL's offscreen driver gives Mesa's llvmpipe).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "meshing/block_geometry.h"
#include "meshing/chunk_draw_format.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/io/window.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_components.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/render/wire_cube.h"
#include "scenes/chunk_materials.h"
#include "scenes/preview_world.h"
#include "world/world_chunk.h"

namespace {

struct Rgb8 {
  int r, g, b;
};

// One window for the whole suite: opening a GL context is the slow part.
class RenderTest : public ::testing::Test {
 protected:
  static constexpr int WIDTH = 160, HEIGHT = 120;

  static void SetUpTestSuite() {
    Resources::SetRoot(BLOCKGAME_TEST_ASSETS);
    WindowOptions o;
    o.width = WIDTH;
    o.height = HEIGHT;
    o.offscreen = true;
    o.vsync = false;
    // The suite runs a second time on desktop GL (see tests/CMakeLists.txt).
    const char* api = std::getenv("BLOCKGAME_TEST_GL");
    o.preferDesktopGL = api && std::string_view(api) == "desktop";
    window = SdlWindow::Open(o).release();
    if (window && o.preferDesktopGL && window->IsOpenGLES()) {
      delete window;
      window = nullptr;
      desktopMissing = true;
    }
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

  void SetUp() override {
    if (desktopMissing) GTEST_SKIP() << "no desktop GL context here";
    if (!window) GTEST_SKIP() << "no GL context available";
    window->SetSize(WIDTH, HEIGHT);
    FreshScene();
    ASSERT_TRUE(renderer->IsReady());
  }
  // A new engine and renderer lit for flat, exact colours: no sun, full ambient, no fog.
  void FreshScene() {
    renderer.reset();
    engine = std::make_unique<Engine>();
    renderer = std::make_unique<GlRenderer>(*engine, window->IsOpenGLES());
    engine->Render().fog = false;
    engine->Render().sunIntensity = 0;
    engine->Render().ambientLevel = 1;
  }
  void TearDown() override {
    renderer.reset();
    engine.reset();
  }

  Camera* MakeCamera(Vec3 position, Vec3 euler, Rgba background = Rgba{0, 0, 0, 1}) {
    SceneObject* o = engine->CreateObject("Camera");
    o->SetPosition(position);
    o->SetEulerAngles(euler);
    auto* c = o->AddComponent<Camera>();
    c->backgroundColor = background;
    return c;
  }

  // A chunk meshed and drawn with the game's materials, at a corner where it stays empty.
  WorldChunk* AddEmptyChunk(const ChunkMaterials& materials, Int3 corner) {
    auto* chunk = engine->CreateObject("Chunk")->AddComponent<WorldChunk>();
    chunk->blockAtlas = LoadBlockAtlas();
    chunk->mesher = std::make_shared<ChunkMesher>();
    chunk->chunkOpaqueMaterial = materials.opaque;
    chunk->chunkWaterMaterial = materials.water;
    chunk->chunkFoliageMaterial = materials.foliage;
    chunk->Initialize(corner, Int3(16), 1234);
    return chunk;
  }

  std::vector<uint8_t> Render() {
    renderer->Draw(window->Width(), window->Height());
    return renderer->ReadPixels(window->Width(), window->Height());
  }

  static Rgb8 At(const std::vector<uint8_t>& px, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }
  static bool Near(Rgb8 a, Rgb8 b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // How many pixels of `single` something covers (not black), and how many of all differ in
  // `joined` by more than two colour steps.
  struct Coverage {
    int covered = 0, differ = 0;
  };
  static Coverage CompareToSingle(const std::vector<uint8_t>& joined, const std::vector<uint8_t>& single, int w,
                                  int h) {
    Coverage c;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb8 a = At(joined, w, x, y), b = At(single, w, x, y);
        c.covered += b.r || b.g || b.b;
        c.differ += !Near(a, b, 2);
      }
    return c;
  }

  static inline Window* window = nullptr;
  static inline bool desktopMissing = false;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Renderer> renderer;
};

// Six flat colours in a 6x1 texture, one per face index.
constexpr std::array<std::array<uint8_t, 4>, 6> FACE_COLORS = {{
    {240, 240, 240, 255},  // up: white
    {40, 40, 40, 255},     // down: dark grey
    {230, 30, 30, 255},    // right (+x): red
    {30, 200, 30, 255},    // left (-x): green
    {30, 30, 230, 255},    // forward (+z): blue
    {230, 210, 30, 255},   // back (-z): yellow
}};
constexpr std::array<uint8_t, 4> MARKER_COLOR = {230, 30, 230, 255};  // magenta

std::shared_ptr<Material> FaceMaterial() {
  std::vector<uint8_t> pixels;
  for (const auto& c : FACE_COLORS) pixels.insert(pixels.end(), c.begin(), c.end());
  pixels.insert(pixels.end(), MARKER_COLOR.begin(), MARKER_COLOR.end());
  auto texture = std::make_shared<Texture>(7, 1, std::move(pixels));
  texture->SetFilter(FilterMode::Nearest);
  auto m = std::make_shared<Material>("faces");
  m->mainTexture = texture;
  return m;
}

// A unit block from the mesher's own face tables (so their winding is what is tested), each
// face sampling its own texel; `texel` >= 0 paints every face with that texel instead.
MeshPtr BlockMesh(int texel = -1) {
  auto mesh = std::make_shared<Mesh>();
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<int32_t> t;
  for (size_t f = 0; f < 6; ++f) {
    const auto base = static_cast<int32_t>(v.size());
    const float u = (static_cast<float>(texel >= 0 ? static_cast<size_t>(texel) : f) + 0.5f) / 7.0f;
    for (const Vec3& c : FaceCorners()[f]) {
      v.push_back(c);
      n.push_back(Block::FACE_DIRECTIONS[f]);
      uv.emplace_back(u, 0.5f);
    }
    for (int32_t k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
  }
  mesh->SetVertices(v);
  mesh->SetNormals(n);
  mesh->SetUVs(uv);
  mesh->SetTriangles(t);
  return mesh;
}

SceneObject* AddMeshObject(Engine& engine, MeshPtr mesh, std::shared_ptr<Material> material, Vec3 at, float scale = 1) {
  SceneObject* o = engine.CreateObject("Block");
  o->SetPosition(at);
  o->SetLocalScale(Vec3(scale));
  o->AddComponent<MeshFilter>()->SetSharedMesh(std::move(mesh));
  o->AddComponent<MeshRenderer>()->material = std::move(material);
  return o;
}

Rgb8 ToRgb(const std::array<uint8_t, 4>& c) { return {c[0], c[1], c[2]}; }

}  // namespace

// From each side the block shows the face turned towards the camera (inverted culling would show
// the far face from inside), and a marker placed to the camera's right shows on the right of the
// picture (a mirrored world would put it on the left).
TEST_F(RenderTest, OneBlockFromEachSideShowsTheNearFaceTheRightWayRound) {
  struct View {
    const char* name;
    Vec3 position;
    Vec3 euler;  // pitch, yaw, roll in degrees
    size_t face;
  };
  const View views[] = {
      {"above", Vec3(0, 3, 0), Vec3(90, 0, 0), 0},  {"below", Vec3(0, -3, 0), Vec3(-90, 0, 0), 1},
      {"right", Vec3(3, 0, 0), Vec3(0, -90, 0), 2}, {"left", Vec3(-3, 0, 0), Vec3(0, 90, 0), 3},
      {"front", Vec3(0, 0, 3), Vec3(0, 180, 0), 4}, {"back", Vec3(0, 0, -3), Vec3(0, 0, 0), 5},
  };
  const auto material = FaceMaterial();
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    FreshScene();
    Camera* camera = MakeCamera(view.position, view.euler);
    AddMeshObject(*engine, BlockMesh(), material, Vec3(0));
    const Vec3 right = camera->Object().Right();
    AddMeshObject(*engine, BlockMesh(6), material, right * 1.6f, 0.4f);

    const auto px = Render();
    const int w = window->Width(), h = window->Height();
    EXPECT_TRUE(Near(At(px, w, w / 2, h / 2), ToRgb(FACE_COLORS[view.face])))
        << "centre shows " << At(px, w, w / 2, h / 2).r << "," << At(px, w, w / 2, h / 2).g << ","
        << At(px, w, w / 2, h / 2).b;
    int markerLeft = 0, markerRight = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Near(At(px, w, x, y), ToRgb(MARKER_COLOR))) ++(x < w / 2 ? markerLeft : markerRight);
    EXPECT_GT(markerRight, 20);
    EXPECT_EQ(markerLeft, 0);
  }
}

TEST_F(RenderTest, CullsWhatTheCameraCannotSeeAndReleasesMeshesThatAreGone) {
  MakeCamera(Vec3(0, 0, -5), Vec3(0));
  const auto material = FaceMaterial();
  SceneObject* inFront = AddMeshObject(*engine, BlockMesh(), material, Vec3(0));
  SceneObject* behind = AddMeshObject(*engine, BlockMesh(), material, Vec3(0, 0, -12));
  Render();
  EXPECT_EQ(renderer->LastFrame().visible, 1);
  EXPECT_EQ(renderer->LastFrame().culled, 1);
  EXPECT_GE(renderer->LastFrame().drawCalls, 1);

  // Moving the camera round brings the other one into view.
  engine->Find("Camera")->SetEulerAngles(Vec3(0, 180, 0));
  Render();
  EXPECT_EQ(renderer->LastFrame().visible, 1);
  EXPECT_EQ(renderer->GpuMeshCount(), 2u);

  engine->DestroyImmediate(inFront);
  engine->DestroyImmediate(behind);
  Render();
  EXPECT_EQ(renderer->GpuMeshCount(), 0u);
  EXPECT_EQ(renderer->LastFrame().drawCalls, 0);
}

TEST_F(RenderTest, MeshChangesReachTheScreenAndTintAndEmissionApply) {
  MakeCamera(Vec3(0, 0, -3), Vec3(0));
  auto material = FaceMaterial();
  const MeshPtr mesh = BlockMesh();
  AddMeshObject(*engine, mesh, material, Vec3(0));
  const int w = window->Width(), h = window->Height();
  EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[5])));

  // Rebuilding the mesh in place (as chunks do) is picked up through its version.
  for (Vec2& uv : mesh->UVBuffer()) uv.x = 2.5f / 7.0f;
  mesh->MarkChanged();
  EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[2])));

  material->SetColor(Rgba{0.5f, 0.5f, 0.5f, 1});
  EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), Rgb8{115, 15, 15}));
  material->EnableKeyword(Material::EMISSION);
  material->SetColor(Material::EMISSION_COLOR, Rgba{0.4f, 0.4f, 0.4f, 1});
  EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), Rgb8{217, 117, 117}));
}

// The clear the frame runner asks for before a frame's steps: the picture is the one a plain
// Draw gives, when the steps change the sky, when the drawable's size changed in between, and
// with the depth of the frame before gone (a block moved farther away still shows).
TEST_F(RenderTest, AClearBegunBeforeTheFrameStepsGivesThePictureOfThatFrame) {
  const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  struct Case {
    const char* name;
    bool changeSky;
    bool resize;
  };
  for (const Case& c : {Case{"same sky", false, false}, Case{"sky changed by the steps", true, false},
                        Case{"size changed", false, true}}) {
    SCOPED_TRACE(c.name);
    FreshScene();
    window->SetSize(WIDTH, HEIGHT);
    Camera* camera = MakeCamera(Vec3(0, 0, -3), Vec3(0), red);
    SceneObject* block = AddMeshObject(*engine, BlockMesh(), FaceMaterial(), Vec3(0));
    const int w = window->Width(), h = window->Height();
    Render();  // leaves the near block's depth behind
    block->SetPosition(Vec3(0, 0, 4));
    renderer->BeginFrame(c.resize ? w / 2 : w, c.resize ? h / 2 : h);
    if (c.changeSky) camera->backgroundColor = blue;
    const std::vector<uint8_t> px = Render();
    EXPECT_TRUE(Near(At(px, w, 2, 2), ToRgb(c.changeSky ? std::array<uint8_t, 4>{0, 0, 255, 255}
                                                        : std::array<uint8_t, 4>{255, 0, 0, 255})));
    EXPECT_TRUE(Near(At(px, w, w - 3, h - 3), At(px, w, 2, 2)));
    EXPECT_TRUE(Near(At(px, w, w / 2, h / 2), ToRgb(FACE_COLORS[5])));
  }
}

// A mesh held once: after its upload the CPU keeps what the setting says, the picture stays,
// and a rebuild (every channel written again) is drawn from the new data.
TEST_F(RenderTest, MeshesKeepWhatTheirSettingSaysOnTheCpuOnceUploaded) {
  struct Case {
    MeshCpuCopy keep;
    bool shapeStays, drawChannelsStay;
  };
  const Case cases[] = {
      {MeshCpuCopy::All, true, true},
      {MeshCpuCopy::Shape, true, false},
      {MeshCpuCopy::None, false, false},
  };
  const int w = window->Width(), h = window->Height();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keep));
    FreshScene();
    MakeCamera(Vec3(0, 0, -3), Vec3(0));
    const MeshPtr mesh = BlockMesh();
    mesh->SetCpuCopyAfterUpload(c.keep);
    AddMeshObject(*engine, mesh, FaceMaterial(), Vec3(0));
    const uint64_t version = mesh->Version();
    EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[5])));
    EXPECT_EQ(mesh->VertexCount() == 24 && mesh->TriangleCount() == 12, c.shapeStays);
    EXPECT_EQ(!mesh->Normals().empty() && !mesh->UVs().empty(), c.drawChannelsStay);
    EXPECT_EQ(mesh->CpuCopyReleased(), c.keep != MeshCpuCopy::All);
    EXPECT_EQ(mesh->Version(), version);
    EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[5])));
    EXPECT_EQ(renderer->LastFrame().visible, 1);

    const MeshPtr rebuilt = BlockMesh(2);
    mesh->SetVertices(rebuilt->Vertices());
    mesh->SetNormals(rebuilt->Normals());
    mesh->SetUVs(rebuilt->UVs());
    mesh->SetTriangles(rebuilt->Triangles());
    EXPECT_FALSE(mesh->CpuCopyReleased());
    EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[2])));
    // Rebuilt to nothing, it is not drawn at all.
    mesh->Clear();
    EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), Rgb8{0, 0, 0}));
  }
}

// Meshes up to 65,536 drawn vertices go with 16-bit indices, bigger ones with 32-bit: the
// block's faces come after the other vertices, so an index cut to 16 bits would miss them.
TEST_F(RenderTest, MeshesDrawWithEitherIndexWidth) {
  for (const int decoys : {0, 16400}) {
    SCOPED_TRACE(decoys);
    FreshScene();
    MakeCamera(Vec3(0, 0, -3), Vec3(0));
    const MeshPtr block = BlockMesh();
    std::vector<Vec3> v, n;
    std::vector<Vec2> uv;
    std::vector<int32_t> t;
    // Small quads far behind the camera, each its own four vertices.
    for (int q = 0; q < decoys; ++q) {
      const auto base = static_cast<int32_t>(v.size());
      const Vec3 at(static_cast<float>(q % 128), static_cast<float>(q / 128), 40);
      for (const Vec3& c : {Vec3(0, 0, 0), Vec3(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0), Vec3(0.5f, 0, 0)}) {
        v.push_back(at + c);
        n.emplace_back(0, 0, -1);
        uv.emplace_back(6.5f / 7, 0.5f);
      }
      for (int32_t k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
    }
    const auto base = static_cast<int32_t>(v.size());
    v.insert(v.end(), block->Vertices().begin(), block->Vertices().end());
    n.insert(n.end(), block->Normals().begin(), block->Normals().end());
    uv.insert(uv.end(), block->UVs().begin(), block->UVs().end());
    for (int32_t i : block->Triangles()) t.push_back(base + i);
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices(v);
    mesh->SetNormals(n);
    mesh->SetUVs(uv);
    mesh->SetTriangles(t);
    AddMeshObject(*engine, mesh, FaceMaterial(), Vec3(0));
    const int w = window->Width(), h = window->Height();
    EXPECT_TRUE(Near(At(Render(), w, w / 2, h / 2), ToRgb(FACE_COLORS[5])));
  }
}

TEST_F(RenderTest, TransparentSurfacesBlendOverWhatLiesBehind) {
  MakeCamera(Vec3(0, 0, -4), Vec3(0));
  auto solid = FaceMaterial();
  auto glass = FaceMaterial();
  glass->renderMode = RenderMode::Transparent;
  glass->SetColor(Rgba{1, 1, 1, 0.5f});
  // The glass is nearer but listed first: the renderer must still draw it after the solid block.
  AddMeshObject(*engine, BlockMesh(2), glass, Vec3(0, 0, -1.5f), 0.8f);
  AddMeshObject(*engine, BlockMesh(4), solid, Vec3(0, 0, 1));
  const int w = window->Width(), h = window->Height();
  const Rgb8 c = At(Render(), w, w / 2, h / 2);
  // Half red over blue.
  EXPECT_TRUE(Near(c, Rgb8{130, 30, 130}, 10)) << c.r << "," << c.g << "," << c.b;
}

// The passes a timing run can leave out draw nothing at all then, and come back when asked.
TEST_F(RenderTest, LeftOutPassesLeaveTheBackgroundAndTheSolidsBehind) {
  RenderSettings& rs = engine->Render();
  rs.sky.enabled = true;
  rs.sky.cloudCover = 0;
  rs.sunDirection = Vec3(0, -1, 1);  // the sun up behind the view
  MakeCamera(Vec3(0, 0, -4), Vec3(0), rs.sky.horizon);
  auto glass = FaceMaterial();
  glass->renderMode = RenderMode::Transparent;
  glass->SetColor(Rgba{1, 1, 1, 0.5f});
  AddMeshObject(*engine, BlockMesh(2), glass, Vec3(0, 0, -1.5f), 0.8f);
  AddMeshObject(*engine, BlockMesh(4), FaceMaterial(), Vec3(0, 0, 1));
  const int w = window->Width(), h = window->Height();
  const Rgb8 background{static_cast<int>(std::lround(rs.sky.horizon.r * 255)),
                        static_cast<int>(std::lround(rs.sky.horizon.g * 255)),
                        static_cast<int>(std::lround(rs.sky.horizon.b * 255))};
  auto& gl = static_cast<GlRenderer&>(*renderer);
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "all passes" : "sky and water left out");
    gl.SetPasses({drawn, drawn});
    const std::vector<uint8_t> px = Render();
    EXPECT_EQ(Near(At(px, w, w / 2, 0), background, 3), !drawn) << "the top row is the plain background";
    EXPECT_EQ(Near(At(px, w, w / 2, h / 2), ToRgb(FACE_COLORS[4]), 10), !drawn) << "the solid block unblended";
  }
}

TEST_F(RenderTest, ResizedWindowRendersAtTheNewSize) {
  MakeCamera(Vec3(0, 0, -3), Vec3(0), Rgba{0, 0, 1, 1});
  AddMeshObject(*engine, BlockMesh(), FaceMaterial(), Vec3(0));
  window->SetSize(90, 200);
  EXPECT_EQ(window->Width(), 90);
  EXPECT_EQ(window->Height(), 200);
  const auto px = Render();
  ASSERT_EQ(px.size(), 90u * 200u * 4u);
  // Centre block, sky in the corners: the viewport followed the new size.
  EXPECT_TRUE(Near(At(px, 90, 45, 100), ToRgb(FACE_COLORS[5])));
  for (auto [x, y] : {std::pair{0, 0}, std::pair{89, 0}, std::pair{0, 199}, std::pair{89, 199}})
    EXPECT_TRUE(Near(At(px, 90, x, y), Rgb8{0, 0, 255})) << x << "," << y;
  // A tall window keeps the vertical field of view: the block spans the same share of the height.
  int rows = 0;
  for (int y = 0; y < 200; ++y) rows += !Near(At(px, 90, 45, y), Rgb8{0, 0, 255});
  window->SetSize(WIDTH, HEIGHT);
  const auto wide = Render();
  int wideRows = 0;
  for (int y = 0; y < HEIGHT; ++y) wideRows += !Near(At(wide, WIDTH, WIDTH / 2, y), Rgb8{0, 0, 255});
  EXPECT_NEAR(static_cast<double>(rows) / 200.0, static_cast<double>(wideRows) / HEIGHT, 0.03);
}

TEST_F(RenderTest, TwoScreenshotsInOneSecondKeepBothPictures) {
  MakeCamera(Vec3(0, 0, -3), Vec3(0), Rgba{0, 0, 1, 1});
  Render();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("blockgame-shots-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::time_t now = std::time(nullptr);
  std::vector<std::filesystem::path> shots;
  for (int i = 0; i < 3; ++i) {
    shots.push_back(NextScreenshotPath(dir, now));
    ASSERT_TRUE(renderer->SaveScreenshot(shots.back(), WIDTH, HEIGHT));
  }
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);
  EXPECT_EQ(shots[1].filename().string(), shots[0].stem().string() + "-2.png");
  for (const auto& p : shots) EXPECT_GT(std::filesystem::file_size(p), 0u) << p;
  std::filesystem::remove_all(dir);
}

// The painted sky over an empty world: the horizon in the background colour (which the fog
// fades to, so its edge cannot be seen), deeper overhead, the sun where the light comes from,
// and a tinted background tinting all of it. Clouds off, so every pixel is predictable.
TEST_F(RenderTest, SkyRunsFromTheBackgroundAtTheHorizonToADeeperZenith) {
  RenderSettings& rs = engine->Render();
  rs.sky.enabled = true;
  rs.sky.cloudCover = 0;
  const Vec3 behind(0, -1, 1);  // the sunlight travels towards +z: the sun is up behind the view
  rs.sunDirection = behind;
  const Rgba horizon = rs.sky.horizon;
  Camera* camera = MakeCamera(Vec3(0, 200, 0), Vec3(-30, 0, 0), horizon);  // looking a little up
  const int w = window->Width(), h = window->Height();
  auto toRgb = [](const Rgba& c) {
    return Rgb8{static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
                static_cast<int>(std::lround(c.b * 255))};
  };
  auto column = [&](const std::vector<uint8_t>& px) {
    std::vector<Rgb8> c;
    for (int y = 0; y < h; ++y) c.push_back(At(px, w, w / 2, y));
    return c;
  };
  const std::vector<Rgb8> clear = column(Render());
  // 30 degrees up with the default field of view puts the horizon below the bottom edge: the
  // bottom row is close to it, and every row above is at least as deep.
  EXPECT_TRUE(Near(clear.back(), toRgb(horizon), 24))
      << clear.back().r << "," << clear.back().g << "," << clear.back().b;
  for (int y = 1; y < h; ++y) EXPECT_LE(clear[static_cast<size_t>(y) - 1].r, clear[static_cast<size_t>(y)].r + 1) << y;
  EXPECT_LT(clear.front().r, toRgb(horizon).r - 30) << "deeper overhead";

  // Looking straight along the horizon, the middle row is the background colour itself.
  camera->Object().SetEulerAngles(Vec3(0, 0, 0));
  const std::vector<Rgb8> level = column(Render());
  EXPECT_TRUE(Near(level[static_cast<size_t>(h / 2)], toRgb(horizon), 3));

  // The sun: looking at it, the middle of the view is its warm white, the sky away from it blue.
  camera->Object().SetEulerAngles(Vec3(-45, 0, 0));
  rs.sunDirection = Vec3(0, -1, -1);  // towards the sun is (0, 1, 1): 45 degrees up, ahead
  const std::vector<uint8_t> atSun = Render();
  const Rgb8 sun = At(atSun, w, w / 2, h / 2), away = At(atSun, w, 2, 2);
  EXPECT_GT(sun.r, 225) << sun.r << "," << sun.g << "," << sun.b;
  EXPECT_GT(sun.r, sun.b + 15) << "warm";
  EXPECT_LT(away.r, sun.r - 60) << "the sky away from the sun is blue";

  // A tinted background tints the zenith alike.
  rs.sunDirection = behind;
  camera->Object().SetEulerAngles(Vec3(-30, 0, 0));
  camera->backgroundColor = Rgba{horizon.r * 0.5f, horizon.g, horizon.b, 1};
  const std::vector<Rgb8> tinted = column(Render());
  EXPECT_NEAR(tinted.front().r, clear.front().r / 2, 3);
  EXPECT_NEAR(tinted.front().b, clear.front().b, 3);
}

// The sky's grid is laid in cells counted from the screen's top left: on screens that are not a
// whole number of cells wide or high, and with the horizon cutting a row anywhere, every pixel
// above the horizon is painted, out to the right and bottom edges, and the gradient runs on
// without a step at the cells' edges.
TEST_F(RenderTest, TheSkyFillsScreensOfAnySizeWithoutSeams) {
  RenderSettings& rs = engine->Render();
  rs.sky.enabled = true;
  rs.sky.cloudCover = 0;
  rs.sunDirection = Vec3(0, -1, 1);  // the sun up behind the view
  const Rgba horizon = rs.sky.horizon;
  const int horizonRed = static_cast<int>(std::lround(horizon.r * 255));
  Camera* camera = MakeCamera(Vec3(0, 200, 0), Vec3(-30, 0, 0), horizon);
  struct Case {
    int width, height;
    float pitch;  // degrees up
  };
  for (const Case& c :
       {Case{WIDTH, HEIGHT, 30}, Case{100, 70, 30}, Case{130, 45, 30}, Case{97, 133, 12}, Case{200, 61, 5}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.pitch << " degrees up");
    window->SetSize(c.width, c.height);
    camera->Object().SetEulerAngles(Vec3(-c.pitch, 0, 0));
    const std::vector<uint8_t> px = Render();
    const int w = c.width, h = c.height;
    // The top row is deeper than the horizon all the way across, the last column too.
    for (int x = 0; x < w; ++x) EXPECT_LT(At(px, w, x, 0).r, horizonRed - 10) << x;
    // Down each column the sky only pales towards the horizon, in small steps, and neighbouring
    // columns agree: a gap in the grid would show the background's horizon colour as a jump.
    for (int x : {0, w / 3, w - 2, w - 1})
      for (int y = 1; y < h; ++y) {
        const Rgb8 above = At(px, w, x, y - 1), here = At(px, w, x, y);
        EXPECT_LE(above.r, here.r + 1) << x << "," << y;
        EXPECT_LE(here.r - above.r, 12) << x << "," << y;
      }
    for (int y = 0; y < h; ++y) EXPECT_TRUE(Near(At(px, w, w - 1, y), At(px, w, w - 2, y), 3)) << y;
  }
  window->SetSize(WIDTH, HEIGHT);
}

// The sun's disc is round and whole wherever it falls between the corners of the sky's grid:
// its middle is the sun's warm white, a little way out the sky is blue again.
TEST_F(RenderTest, TheSunIsARoundDiscWhereverItLies) {
  RenderSettings& rs = engine->Render();
  rs.sky.enabled = true;
  rs.sky.cloudCover = 0;
  Camera* camera = MakeCamera(Vec3(0, 200, 0), Vec3(-20, 0, 0), rs.sky.horizon);
  const int w = window->Width(), h = window->Height();
  const Mat4 viewProj = camera->ProjectionMatrix(static_cast<float>(w) / static_cast<float>(h)) * camera->ViewMatrix();
  const float radius = std::acos(rs.sky.sunSize);
  for (const Vec2 angles : {Vec2(0, 0), Vec2(1.3f, 0.7f), Vec2(-2.9f, 1.6f), Vec2(4.1f, -2.2f), Vec2(-7.4f, 3.3f)}) {
    SCOPED_TRACE(testing::Message() << "sun " << angles.x << " degrees right, " << angles.y
                                    << " up of the view's centre");
    // Towards the sun: the view's direction turned by the angles.
    const float yaw = glm::radians(angles.x), pitch = glm::radians(20 + angles.y);
    const Vec3 toSun(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    rs.sunDirection = -toSun;
    const std::vector<uint8_t> px = Render();
    auto pixelOf = [&](const Vec3& d) {
      const Vec4 clip = viewProj * Vec4(d, 0);
      return Vec2((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(w),
                  (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(h));
    };
    const Vec2 centre = pixelOf(toSun);
    const Rgb8 sun = At(px, w, static_cast<int>(centre.x), static_cast<int>(centre.y));
    EXPECT_GT(sun.r, 225) << sun.r << "," << sun.g << "," << sun.b;
    EXPECT_GT(sun.r, sun.b + 15) << "warm";
    // Half the disc's radius from its middle, every way round, still the disc; three radii out
    // the sky.
    const Vec3 side = glm::normalize(glm::cross(toSun, Vec3(0, 1, 0))), up = glm::cross(side, toSun);
    for (int k = 0; k < 8; ++k) {
      const float a = 6.2831853f * static_cast<float>(k) / 8;
      const Vec3 around = side * std::cos(a) + up * std::sin(a);
      const Vec2 in = pixelOf(toSun + around * std::tan(radius * 0.5f));
      const Vec2 out = pixelOf(toSun + around * std::tan(radius * 3));
      const Rgb8 inside = At(px, w, static_cast<int>(in.x), static_cast<int>(in.y));
      const Rgb8 outside = At(px, w, static_cast<int>(out.x), static_cast<int>(out.y));
      EXPECT_TRUE(Near(inside, sun, 12)) << k << ": " << inside.r << "," << inside.g << "," << inside.b;
      EXPECT_LT(outside.r, sun.r - 40) << k << ": " << outside.r << "," << outside.g << "," << outside.b;
    }
  }
}

// A small fixed-seed world: sky across the top, lit terrain below, fog at the horizon.
TEST_F(RenderTest, PreviewWorldShowsSkyAboveAndTerrainBelow) {
  LogCapture quiet;
  Log::SetEcho(false);
  BuildPreviewWorld(*engine, 1234, Vec3(8, 0, 8), 1);
  Log::SetEcho(true);
  Camera* camera = Camera::Main(*engine);
  ASSERT_NE(camera, nullptr);
  camera->Object().SetEulerAngles(Vec3(25, 35, 0));
  engine->Render() = RenderSettings{};
  ApplyWorldLook(*engine);
  engine->RunFrames(2, 0.02f);

  const auto px = Render();
  const int w = window->Width(), h = window->Height();
  const Rgba sky = camera->backgroundColor;
  const Rgb8 skyRgb{static_cast<int>(std::lround(sky.r * 255)), static_cast<int>(std::lround(sky.g * 255)),
                    static_cast<int>(std::lround(sky.b * 255))};
  auto shareOfSky = [&](int y0, int y1) {
    int n = 0, skyPixels = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x, ++n) skyPixels += Near(At(px, w, x, y), skyRgb, 3);
    return static_cast<double>(skyPixels) / n;
  };
  // Up there the painted sky: blue deepening away from the horizon, or the white of a cloud.
  const RenderSettings::Sky& painted = engine->Render().sky;
  ASSERT_TRUE(painted.enabled);
  int skyLike = 0, deeper = 0, n = 0;
  for (int y = 0; y < h / 10; ++y)
    for (int x = 0; x < w; ++x, ++n) {
      const Rgb8 c = At(px, w, x, y);
      const bool cloud = c.r > 200 && c.g > 200 && c.b > 200;
      skyLike += (c.b >= c.g && c.g >= c.r && c.b > 150) || cloud ? 1 : 0;
      deeper += !cloud && c.r < skyRgb.r - 10 ? 1 : 0;
    }
  EXPECT_GT(static_cast<double>(skyLike) / n, 0.95);
  EXPECT_GT(static_cast<double>(deeper) / n, 0.3) << "deeper than the horizon colour overhead";
  EXPECT_LT(shareOfSky(h * 7 / 10, h), 0.1);
  // Terrain below is green and brown, and not one flat colour.
  double green = 0;
  int lo = 255, hi = 0;
  for (int y = h * 7 / 10; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = At(px, w, x, y);
      green += c.g > c.b ? 1 : 0;
      lo = std::min(lo, c.g);
      hi = std::max(hi, c.g);
    }
  EXPECT_GT(green / (w * (h - h * 7 / 10)), 0.5);
  EXPECT_GT(hi - lo, 40);
}

// Chunk foliage as the game meshes and draws it: a plant shows from every side, and a leaf block
// shows its faces from outside and from within.
TEST_F(RenderTest, FoliageShowsFromBothSides) {
  LogCapture quiet;
  const ChunkMaterials materials = CreateChunkMaterials();
  const Int3 corner(0, 240, 0);  // nothing is ever generated this high
  WorldChunk* chunk = AddEmptyChunk(materials, corner);
  const Int3 plant = corner + Int3(4, 3, 4), leaf = corner + Int3(11, 3, 11);
  ChunkSet touched;
  chunk->ModifyBlocks({plant, leaf}, {Block("Daisy"), Block("Leaves")}, touched);
  chunk->BuildMesh();
  engine->Render().fog = false;
  engine->Render().sunIntensity = 0;
  engine->Render().ambientLevel = 1;

  struct View {
    const char* name;
    Vec3 position;
    Vec3 euler;
  };
  const Vec3 p(plant), l(leaf);
  const View views[] = {
      {"plant from +z", p + Vec3(0, 0, 2.5f), Vec3(0, 180, 0)}, {"plant from -z", p - Vec3(0, 0, 2.5f), Vec3(0)},
      {"plant from +x", p + Vec3(2.5f, 0, 0), Vec3(0, -90, 0)}, {"plant from -x", p - Vec3(2.5f, 0, 0), Vec3(0, 90, 0)},
      {"leaf from -z", l - Vec3(0, 0, 2.5f), Vec3(0)},          {"leaf from +z", l + Vec3(0, 0, 2.5f), Vec3(0, 180, 0)},
      {"leaf from within, facing +x", l, Vec3(0, 90, 0)},       {"leaf from within, facing -z", l, Vec3(0, 180, 0)},
  };
  Camera* camera = MakeCamera(Vec3(0), Vec3(0));
  std::vector<int> covered;
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    camera->Object().SetPosition(view.position);
    camera->Object().SetEulerAngles(view.euler);
    const auto px = Render();
    const int w = window->Width(), h = window->Height();
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += !Near(At(px, w, x, y), Rgb8{0, 0, 0}, 2);
    covered.push_back(n);
    EXPECT_GT(n, 100) << "hardly anything drawn";
  }
  // From within, the face ahead fills the view up to its cutout holes.
  EXPECT_GT(covered[6], window->Width() * window->Height() / 4);
  EXPECT_GT(covered[7], window->Width() * window->Height() / 4);
}

TEST_F(RenderTest, WireCubesAndParticlesDrawInTheirColours) {
  MakeCamera(Vec3(0, 0, -3), Vec3(0), Rgba{0, 0, 0, 1});
  SceneObject* box = engine->CreateObject("Highlight");
  box->SetLocalScale(Vec3(1.1f));
  box->AddComponent<WireCube>()->color = Rgba{1, 1, 0, 1};
  SceneObject* burst = engine->CreateObject("Burst");
  burst->SetPosition(Vec3(0.8f, 0, 0));
  auto* ps = burst->AddComponent<ParticleSystem>();
  ps->startColors = {Rgba{0, 1, 1, 1}};
  ps->startSize = 0.3f;
  ps->startSpeedMin = ps->startSpeedMax = 0;
  engine->Frame(0.01f);
  ASSERT_TRUE(ps->IsAlive());

  const auto px = Render();
  const int w = window->Width(), h = window->Height();
  int yellow = 0, cyan = 0, yellowCentre = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = At(px, w, x, y);
      if (Near(c, Rgb8{255, 255, 0}, 40)) {
        ++yellow;
        if (std::abs(x - w / 2) < 10 && std::abs(y - h / 2) < 10) ++yellowCentre;
      }
      cyan += Near(c, Rgb8{0, 255, 255}, 40);
    }
  EXPECT_GT(yellow, 100);      // the edges...
  EXPECT_EQ(yellowCentre, 0);  // ...and nothing across the faces
  EXPECT_GT(cyan, 50);
  EXPECT_GE(renderer->LastFrame().drawCalls, 2);
}

namespace {
// A 2 x 1 tile atlas (tiles of `tile` px): a one-pixel black-and-white checker, then solid red.
std::shared_ptr<Texture> CheckerAndRedAtlas(int tile) {
  auto t = std::make_shared<Texture>(2 * tile, tile);
  for (int y = 0; y < tile; ++y)
    for (int x = 0; x < 2 * tile; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      t->SetPixel(x, y, x < tile ? std::array<uint8_t, 4>{v, v, v, 255} : std::array<uint8_t, 4>{255, 0, 0, 255});
    }
  t->SetFilter(FilterMode::Nearest);
  t->SetMipmapTile(tile);
  return t;
}
}  // namespace

// Each level halves every tile within itself: the checker greys out, the red never leaks into
// it, and a clear pixel lends no colour to its neighbours.
TEST(TileMipmaps, EveryLevelStaysInsideItsTile) {
  const auto atlas = CheckerAndRedAtlas(16);
  const auto levels = atlas->BuildTileMipmaps();
  ASSERT_EQ(levels.size(), 4u) << "8, 4, 2 and 1 pixels a tile";
  for (size_t k = 0; k < levels.size(); ++k) {
    const int w = 32 >> (k + 1), h = 16 >> (k + 1);
    ASSERT_EQ(levels[k].size(), static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &levels[k][static_cast<size_t>(y * w + x) * 4];
        const std::array<int, 4> got = {p[0], p[1], p[2], p[3]};
        const std::array<int, 4> want =
            x < w / 2 ? std::array<int, 4>{128, 128, 128, 255} : std::array<int, 4>{255, 0, 0, 255};
        ASSERT_EQ(got, want) << "level " << k + 1 << " pixel " << x << "," << y;
      }
  }

  // A green pixel beside three clear ones stays green, a quarter covered.
  Texture leaf(2, 2);
  leaf.SetPixel(0, 0, {0, 200, 0, 255});
  leaf.SetMipmapTile(2);
  const auto one = leaf.BuildTileMipmaps();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ((std::vector<uint8_t>{0, 200, 0, 64}), one[0]);

  // Tile sizes that do not tile the image, or are no power of two, build nothing.
  for (const auto& [w, h, tile] :
       std::vector<std::tuple<int, int, int>>{{32, 16, 0}, {32, 16, 1}, {32, 16, 12}, {24, 16, 16}, {32, 8, 16}}) {
    Texture t(w, h);
    t.SetMipmapTile(tile);
    EXPECT_TRUE(t.BuildTileMipmaps().empty()) << w << "x" << h << " tile " << tile;
  }
}

// Far away the checker tile shows as its average grey, not as a flicker of black and white
// texels, and nothing of the red tile beside it.
TEST_F(RenderTest, DistantAtlasTilesShowTheirAverageWithoutBleeding) {
  MakeCamera(Vec3(0, 0, -26), Vec3(0), Rgba{0, 0, 1, 1});
  auto material = std::make_shared<Material>("atlas");
  material->mainTexture = CheckerAndRedAtlas(16);
  material->doubleSided = true;
  auto quad = std::make_shared<Mesh>();
  const std::vector<Vec3> corners = {Vec3(-0.5f, -0.5f, 0), Vec3(-0.5f, 0.5f, 0), Vec3(0.5f, 0.5f, 0),
                                     Vec3(0.5f, -0.5f, 0)};
  const std::vector<Vec2> uvs = {Vec2(0, 0), Vec2(0, 1), Vec2(0.5f, 1), Vec2(0.5f, 0)};
  const std::vector<int32_t> triangles = {0, 1, 2, 0, 2, 3};
  quad->SetVertices(corners);
  quad->SetNormals(std::vector<Vec3>(4, Vec3(0, 0, -1)));
  quad->SetUVs(uvs);
  quad->SetTriangles(triangles);
  AddMeshObject(*engine, quad, material, Vec3(0));
  const int w = window->Width(), h = window->Height();
  const std::vector<uint8_t> px = Render();
  int face = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = At(px, w, x, y);
      if (c.b == 255 && c.r == 0) continue;  // sky
      ++face;
      EXPECT_TRUE(Near(c, Rgb8{128, 128, 128}, 12)) << x << "," << y << ": " << c.r << "," << c.g << "," << c.b;
    }
  EXPECT_GT(face, 4) << "the quad covers a few pixels";
}

namespace {

// Two 16-pixel tiles in which every texel has its own colour, so a tile drawn turned, shifted or
// from the wrong tile shows.
std::shared_ptr<Material> PatternAtlasMaterial() {
  auto t = std::make_shared<Texture>(32, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const auto u = static_cast<uint8_t>((x % 16) * 16), v = static_cast<uint8_t>(y * 16);
      t->SetPixel(x, y, x < 16 ? std::array<uint8_t, 4>{u, v, 200, 255} : std::array<uint8_t, 4>{v, 60, u, 255});
    }
  t->SetFilter(FilterMode::Nearest);
  t->SetMipmapTile(16);
  auto m = std::make_shared<Material>("pattern atlas");
  m->mainTexture = t;
  return m;
}

// The outer faces of a 3 x 3 x 3 cube of blocks, as a chunk mesh has them: the top layer shows
// tile 1 turned, one upright column tile 1 mirrored, the rest tile 0 upright. With `acrossTiles`
// one more triangle, hidden inside, has a texture that runs across both tiles: then the mesh
// cannot be drawn tile by tile and keeps its atlas coordinates.
MeshPtr CubeOfBlocks(bool acrossTiles) {
  auto mesh = std::make_shared<Mesh>();
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<int32_t> t;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z)
        for (size_t f = 0; f < 6; ++f) {
          const Vec3 d = Block::FACE_DIRECTIONS[f];
          const Vec3 cell(x, y, z), next = cell + d;
          if (next.x >= 0 && next.x < 3 && next.y >= 0 && next.y < 3 && next.z >= 0 && next.z < 3) continue;
          const int pick = y == 2 ? 1 : x == 0 && z == 0 ? 2 : 0;
          const float u0 = pick == 0 ? 0.0f : 0.5f;
          std::array<Vec2, 4> corners = {Vec2(u0 + 0.5f, 0), Vec2(u0 + 0.5f, 1), Vec2(u0, 1), Vec2(u0, 0)};
          if (pick == 1) std::rotate(corners.begin(), corners.begin() + 1, corners.end());
          if (pick == 2) std::reverse(corners.begin(), corners.end());
          const auto base = static_cast<int32_t>(v.size());
          for (size_t k = 0; k < 4; ++k) {
            v.push_back(cell + FaceCorners()[f][k]);
            n.push_back(d);
            uv.push_back(corners[k]);
          }
          for (int32_t k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
        }
  if (acrossTiles) {
    const auto base = static_cast<int32_t>(v.size());
    for (const Vec3& p : {Vec3(1, 1, 1), Vec3(1.1f, 1, 1), Vec3(1, 1.1f, 1)}) {
      v.push_back(p);
      n.push_back(Vec3(0, 0, -1));
    }
    for (const Vec2& p : {Vec2(0.1f, 0.5f), Vec2(0.9f, 0.5f), Vec2(0.5f, 0.9f)}) uv.push_back(p);
    for (int32_t k : {0, 1, 2}) t.push_back(base + k);
  }
  mesh->SetVertices(v);
  mesh->SetNormals(n);
  mesh->SetUVs(uv);
  mesh->SetTriangles(t);
  return mesh;
}

}  // namespace

// A mesh drawn with a tile atlas goes to the GPU with equal neighbouring faces joined into larger
// quads that repeat their tile. From every side it must show the very texels that the single
// faces show through the atlas coordinates, with far fewer triangles.
TEST_F(RenderTest, JoinedFacesShowTheTexelsOfTheSingleFaces) {
  const auto material = PatternAtlasMaterial();
  const MeshPtr joinable = CubeOfBlocks(false), acrossTiles = CubeOfBlocks(true);
  WriteStandaloneDrawBuffers(*joinable, material.get());
  WriteStandaloneDrawBuffers(*acrossTiles, material.get());
  SceneObject* joinedCube = AddMeshObject(*engine, joinable, material, Vec3(-1));
  SceneObject* singleCube = AddMeshObject(*engine, acrossTiles, material, Vec3(-1));
  SceneObject* camera = &MakeCamera(Vec3(0), Vec3(0))->Object();
  // From above on one corner and from below on the opposite one (all six sides between them),
  // and head on.
  const std::array<std::pair<Vec3, Vec3>, 3> views = {
      {{Vec3(-3.5f, 4, -3.5f), Vec3(35, 45, 0)}, {Vec3(3.5f, -4, 3.5f), Vec3(-35, 225, 0)}, {Vec3(0, 0, -5), Vec3(0)}}};
  const int w = window->Width(), h = window->Height();
  for (const auto& [position, euler] : views) {
    SCOPED_TRACE(testing::Message() << "view from " << position.x << "," << position.y << "," << position.z);
    camera->SetPosition(position);
    camera->SetEulerAngles(euler);
    singleCube->SetActive(false);
    joinedCube->SetActive(true);
    const std::vector<uint8_t> joined = Render();
    const int joinedTriangles = renderer->LastFrame().triangles;
    joinedCube->SetActive(false);
    singleCube->SetActive(true);
    const std::vector<uint8_t> single = Render();
    const int singleTriangles = renderer->LastFrame().triangles;
    EXPECT_LT(joinedTriangles * 2, singleTriangles);
    // Texel edges may fall a hair apart (the atlas keeps its coordinates a little inside each
    // tile), which changes a pixel here and there, never a whole face.
    const auto [covered, differ] = CompareToSingle(joined, single, w, h);
    EXPECT_GT(covered, w * h / 5) << "the cube fills much of the view";
    EXPECT_LE(differ, covered / 100);
  }
}

// The same with light at every corner as sky light and occlusion leave it: darker downwards and
// towards one side, with a dip at one edge, so that some squares join (equal or evenly varying
// corner light) and others stay apart. The joined picture is still the single faces' one.
TEST_F(RenderTest, JoinedFacesKeepTheLightOfTheSingleFaces) {
  const auto material = PatternAtlasMaterial();
  const MeshPtr joinable = CubeOfBlocks(false), acrossTiles = CubeOfBlocks(true);
  DrawFormatScratchPtr scratch = MakeDrawFormatScratch();
  for (Mesh* m : {joinable.get(), acrossTiles.get()}) {
    std::vector<VertexLight> light(m->VertexCount());
    for (size_t i = 0; i < light.size(); ++i) {
      const Vec3 p = m->Vertices()[i];
      int level = 255 - 40 * static_cast<int>(std::lround(3 - p.y));
      if (p.x < 0.5f && p.z < 0.5f) level -= 50;
      light[i].level = static_cast<uint8_t>(std::clamp(level, 0, 255));
      light[i].shade = FaceShade(m->Normals()[i]);
    }
    DrawFormatInput input;
    input.light = light;
    input.grid = TileGridOf(material->mainTexture.get());
    BuildDrawBuffers(*m, input, *scratch, m->DrawBuffer());
  }
  SceneObject* joinedCube = AddMeshObject(*engine, joinable, material, Vec3(-1));
  SceneObject* singleCube = AddMeshObject(*engine, acrossTiles, material, Vec3(-1));
  SceneObject* camera = &MakeCamera(Vec3(0), Vec3(0))->Object();
  const std::array<std::pair<Vec3, Vec3>, 3> views = {
      {{Vec3(-3.5f, 4, -3.5f), Vec3(35, 45, 0)}, {Vec3(3.5f, -4, 3.5f), Vec3(-35, 225, 0)}, {Vec3(0, 0, -5), Vec3(0)}}};
  const int w = window->Width(), h = window->Height();
  int joinedTotal = 0, singleTotal = 0;
  for (const auto& [position, euler] : views) {
    SCOPED_TRACE(testing::Message() << "view from " << position.x << "," << position.y << "," << position.z);
    camera->SetPosition(position);
    camera->SetEulerAngles(euler);
    singleCube->SetActive(false);
    joinedCube->SetActive(true);
    const std::vector<uint8_t> joined = Render();
    joinedTotal += renderer->LastFrame().triangles;
    joinedCube->SetActive(false);
    singleCube->SetActive(true);
    const std::vector<uint8_t> single = Render();
    singleTotal += renderer->LastFrame().triangles;
    const auto [covered, differ] = CompareToSingle(joined, single, w, h);
    EXPECT_GT(covered, w * h / 5) << "the cube fills much of the view";
    EXPECT_LE(differ, covered / 100);
  }
  EXPECT_LT(joinedTotal, singleTotal) << "faces of equal light still join";
}

namespace {

// One 16 x 16 block wall section facing -z, as a chunk mesh has it: unit faces of tile 0 with a
// scatter of tile-1 faces, so that joined quads of every size meet single faces along their edges
// (the single faces' corners lie in the middle of the joined quads' sides).
MeshPtr WallSection() {
  auto mesh = std::make_shared<Mesh>();
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<int32_t> t;
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) {
      const float u0 = (x * 7 + y * 3) % 11 == 0 ? 0.5f : 0.0f;
      const auto base = static_cast<int32_t>(v.size());
      const std::array<Vec2, 4> corners = {Vec2(u0 + 0.5f, 0), Vec2(u0 + 0.5f, 1), Vec2(u0, 1), Vec2(u0, 0)};
      for (size_t k = 0; k < 4; ++k) {
        v.push_back(Vec3(x, y, 0) + FaceCorners()[5][k]);
        n.push_back(Block::FACE_DIRECTIONS[5]);
        uv.push_back(corners[k]);
      }
      for (int32_t k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
    }
  mesh->SetVertices(v);
  mesh->SetNormals(n);
  mesh->SetUVs(uv);
  mesh->SetTriangles(t);
  return mesh;
}

}  // namespace

// A wall of joined and single faces in front of a sky of a colour the wall never shows: no pixel
// of the sky may show through the wall, near or far (where smaller texture levels are read),
// head on or at a slant, with a narrow or a wide field of view.
TEST_F(RenderTest, NoSkyShowsThroughAWallOfJoinedAndSingleFaces) {
  const auto material = PatternAtlasMaterial();
  const MeshPtr section = WallSection();
  WriteStandaloneDrawBuffers(*section, material.get());
  ASSERT_TRUE(section->Draw().tiled);
  // 24 x 24 sections, as chunks lie, far from the origin.
  const Vec3 origin(-2000, 40, 3000);
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 24; ++j)
      AddMeshObject(*engine, section, material, origin + Vec3(16 * (i - 12), 16 * (j - 12), 0));
  Camera* camera = MakeCamera(origin, Vec3(0), Rgba{0, 1, 0, 1});
  camera->farClipPlane = 2000;
  window->SetSize(480, 360);
  const int w = window->Width(), h = window->Height();
  struct View {
    float distance, pitch, yaw, fov;
  };
  const std::array<View, 8> views = {{{1.3f, 0, 0, 60},
                                      {6, 12, -20, 60},
                                      {3, -10, 10, 110},
                                      {25, -25, 25, 70},
                                      {60, 30, -30, 30},
                                      {90, -8, 8, 75},
                                      {150, 5, -15, 45},
                                      {400, 8, 6, 15}}};
  for (const View& view : views) {
    SCOPED_TRACE(testing::Message() << "from " << view.distance << " blocks, pitch " << view.pitch << ", yaw "
                                    << view.yaw << ", field of view " << view.fov);
    camera->fieldOfView = view.fov;
    camera->Object().SetPosition(origin + Vec3(0.37f, 0.61f, -view.distance));
    camera->Object().SetEulerAngles(Vec3(view.pitch, view.yaw, 0));
    const std::vector<uint8_t> px = Render();
    int sky = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) sky += Near(At(px, w, x, y), Rgb8{0, 255, 0}, 40);
    EXPECT_EQ(sky, 0);
  }
}

// Cutout quads go to the GPU cut down to the texels their tile can show at any level of detail.
// Plants of each kind (and a leaf block, whose faces stay whole) must show the very pixels the
// whole quads show, near and far, from several sides and with the chunk turned, while far fewer
// pixels are shaded.
TEST_F(RenderTest, TrimmedCutoutQuadsShowThePixelsOfTheWholeOnes) {
  LogCapture quiet;
  const ChunkMaterials materials = CreateChunkMaterials();
  const Int3 corner(0, 240, 0);  // nothing is ever generated this high
  WorldChunk* chunk = AddEmptyChunk(materials, corner);
  auto& mesher = static_cast<ChunkMesher&>(*chunk->mesher);
  SceneObject* o = &chunk->Object();
  const char* kinds[] = {"Tall Grass", "Daisy", "Yellow Flower", "Red Tulip", "Orange Tulip", "Leaves"};
  std::vector<Int3> at;
  std::vector<Block> blocks;
  for (int k = 0; k < 6; ++k) {
    at.push_back(corner + Int3(5 + k, 3, 6 + (k % 2)));
    blocks.emplace_back(kinds[k]);
  }
  ChunkSet touched;
  chunk->ModifyBlocks(at, blocks, touched);
  engine->Render().fog = false;
  engine->Render().sunIntensity = 0;
  engine->Render().ambientLevel = 1;

  struct View {
    Vec3 offset;  // from the middle of the row, in the chunk's turn
    Vec3 euler;
  };
  // Near from both sides, from above, along a diagonal (plant quads edge on) and far enough
  // for the smaller copies of the tiles.
  const View views[] = {
      {Vec3(0, 0.3f, -2.5f), Vec3(5, 0, 0)}, {Vec3(1, 0.5f, 3), Vec3(8, 195, 0)}, {Vec3(-3, 2.5f, -3), Vec3(30, 45, 0)},
      {Vec3(-5, 0.1f, -5), Vec3(0, 45, 0)},  {Vec3(0, 1, -12), Vec3(4, 0, 0)},    {Vec3(2, 2, -20), Vec3(4, -4, 0)},
  };
  const Vec3 middle = Vec3(corner) + Vec3(7.5f, 3, 6.5f);
  const Rgba sky{0.2f, 0.4f, 0.9f, 1};
  Camera* camera = MakeCamera(Vec3(0), Vec3(0), sky);
  const int w = window->Width(), h = window->Height();
  const auto isSky = [&](Rgb8 c) { return Near(c, Rgb8{51, 102, 230}, 2); };
  for (float turn : {0.0f, 30.0f}) {
    SCOPED_TRACE(testing::Message() << "chunk turned " << turn);
    o->SetEulerAngles(Vec3(0, turn, 0));
    const Quat r = o->Rotation();
    std::array<std::vector<std::vector<uint8_t>>, 2> pictures;
    std::array<int, 2> shaded{};
    for (int trim = 0; trim < 2; ++trim) {
      mesher.SetCutoutTrimming(trim == 1);
      materials.foliage->alphaCutoff = 0.5f;
      chunk->BuildMesh();  // the foliage mesh goes up once, then lets its CPU copy go
      for (const View& view : views) {
        camera->Object().SetPosition(Vec3(corner) + r * (middle - Vec3(corner) + view.offset));
        camera->Object().SetEulerAngles(view.euler + Vec3(0, turn, 0));
        pictures[static_cast<size_t>(trim)].push_back(Render());
      }
      // Drawn with nothing discarded, the copy that went up shows every pixel it shades.
      materials.foliage->alphaCutoff = 0;
      camera->Object().SetPosition(Vec3(corner) + r * (middle - Vec3(corner) + views[0].offset));
      camera->Object().SetEulerAngles(views[0].euler + Vec3(0, turn, 0));
      const auto px = Render();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shaded[static_cast<size_t>(trim)] += !isSky(At(px, w, x, y));
    }
    EXPECT_LT(shaded[1] * 10, shaded[0] * 7) << "the cut quads shade far fewer pixels";
    for (size_t v = 0; v < std::size(views); ++v) {
      SCOPED_TRACE(testing::Message() << "view " << v);
      const auto& whole = pictures[0][v];
      const auto& cut = pictures[1][v];
      int covered = 0, differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          covered += !isSky(At(whole, w, x, y));
          differ += !Near(At(whole, w, x, y), At(cut, w, x, y), 2);
        }
      EXPECT_GT(covered, 30) << "the plants are in view";
      // The light's run up a cut quad is held to a 255th, which may round one colour step
      // the other way (within the tolerance) and move an edge by a hair: a pixel here and there.
      EXPECT_LE(differ, covered / 500 + 1) << differ << " of " << covered << " pixels differ";
    }
  }
}

// A quad cut for one cutoff goes up again whole, from the mesh's own channels, when its material
// comes to keep fainter texels (here a ring of alpha 0.3 around an opaque middle), so that they
// show as on a quad that was never cut.
TEST_F(RenderTest, ACutQuadShowsTheTexelsALowerCutoffKeeps) {
  auto atlas = std::make_shared<Texture>(32, 16);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) {
      const bool middle = x >= 6 && x < 10 && y >= 6 && y < 10;
      atlas->SetPixel(x, y,
                      middle ? std::array<uint8_t, 4>{230, 30, 30, 255} : std::array<uint8_t, 4>{30, 200, 30, 77});
    }
  atlas->SetFilter(FilterMode::Nearest);
  atlas->SetMipmapTile(16);
  auto material = std::make_shared<Material>("cutout");
  material->mainTexture = atlas;
  material->renderMode = RenderMode::Cutout;
  material->doubleSided = true;
  auto quad = std::make_shared<Mesh>();
  // (Larger than a block, so that it is not joined with others as a block face would be.)
  quad->SetVertices(
      std::vector<Vec3>{Vec3(-0.6f, -0.6f, 0), Vec3(-0.6f, 0.6f, 0), Vec3(0.6f, 0.6f, 0), Vec3(0.6f, -0.6f, 0)});
  quad->SetNormals(std::vector<Vec3>(4, Vec3(0, 0, -1)));
  quad->SetUVs(std::vector<Vec2>{Vec2(0, 0), Vec2(0, 1), Vec2(0.5f, 1), Vec2(0.5f, 0)});
  quad->SetTriangles(std::vector<int32_t>{0, 1, 2, 0, 2, 3});
  material->alphaCutoff = 0.5f;
  const TileGrid grid = TileGridOf(atlas.get());
  std::vector<TexelBox> boxes;
  BuildTexelBoxes(*atlas, grid, CutoutKeepAlpha(*material), boxes);
  const auto build = [&](bool trim) {
    DrawFormatInput input;
    input.grid = grid;
    input.boxes = trim ? &boxes : nullptr;
    input.keepAlpha = trim ? CutoutKeepAlpha(*material) : 0;
    BuildDrawBuffers(*quad, input, *MakeDrawFormatScratch(), quad->DrawBuffer());
  };
  build(true);
  ASSERT_GT(quad->Draw().trimAlpha, 0);
  AddMeshObject(*engine, quad, material, Vec3(0));
  MakeCamera(Vec3(0, 0, -1.4f), Vec3(0));
  const int w = window->Width(), h = window->Height();
  const auto count = [&](const std::vector<uint8_t>& px, Rgb8 colour) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += Near(At(px, w, x, y), colour, 8);
    return n;
  };
  const std::vector<uint8_t> opaqueOnly = Render();
  material->alphaCutoff = 0.2f;
  const std::vector<uint8_t> withRing = Render();
  quad->MarkChanged();
  build(false);
  const std::vector<uint8_t> uncut = Render();
  EXPECT_GT(count(opaqueOnly, Rgb8{230, 30, 30}), 100);
  EXPECT_EQ(count(opaqueOnly, Rgb8{30, 200, 30}), 0);
  EXPECT_GT(count(withRing, Rgb8{30, 200, 30}), 2 * count(withRing, Rgb8{230, 30, 30}));
  EXPECT_EQ(withRing, uncut);
}

namespace {

// The chunks BuildPreviewWorld makes around (8, 0, 8) at a radius of `radius` chunks.
std::vector<WorldChunk*> PreviewChunks(Engine& engine, int radius) {
  std::vector<WorldChunk*> chunks;
  for (int x = -radius; x <= radius; ++x)
    for (int z = -radius; z <= radius; ++z)
      for (int y : {48, 64}) {
        const std::string name =
            "Chunk [" + std::to_string(x * 16) + "," + std::to_string(y) + "," + std::to_string(z * 16) + "]";
        if (SceneObject* o = engine.Find(name)) chunks.push_back(o->GetComponent<WorldChunk>());
      }
  return chunks;
}

WorldChunk* ChunkAt(const std::vector<WorldChunk*>& chunks, Int3 p) {
  for (WorldChunk* c : chunks)
    if (c->LocalPositionIsInRange(c->WorldToLocalPosition(p))) return c;
  return nullptr;
}

int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 4) n += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
  return n;
}

}  // namespace

// Chunks drawn from their regions' shared buffers give the very picture of chunks drawn one by
// one: from near and far, across region borders, with fog, water and plants, and after edits
// that remesh a chunk in place (a broken block and a new one right in front of the camera, which
// show in the frame of the edit).
TEST_F(RenderTest, RegionsDrawTheSamePictureAsSingleChunks) {
  LogCapture quiet;
  Log::SetEcho(false);
  BuildPreviewWorld(*engine, 1234, Vec3(8, 0, 8), 3);
  Log::SetEcho(true);
  engine->Render() = RenderSettings{};
  ApplyWorldLook(*engine);
  engine->RunFrames(2, 0.02f);
  Camera* camera = Camera::Main(*engine);
  ASSERT_NE(camera, nullptr);
  const std::vector<WorldChunk*> chunks = PreviewChunks(*engine, 3);
  ASSERT_EQ(chunks.size(), 98u);
  struct View {
    const char* name;
    Vec3 position;
    Vec3 euler;
  };
  const View views[] = {
      {"across the land", camera->Object().Position(), Vec3(22, 35, 0)},
      {"down on every region from high up", Vec3(8, 160, 8), Vec3(89, 10, 0)},
      {"from a corner towards the far one", Vec3(-50, 80, -50), Vec3(12, 45, 0)},
      {"along a region border", Vec3(0.01f, 70, -40), Vec3(5, 0.5f, 0)},
      {"up from below the ground", Vec3(20, 50, 20), Vec3(-60, 200, 0)},
  };
  auto look = [&](const View& v) {
    camera->Object().SetPosition(v.position);
    camera->Object().SetEulerAngles(v.euler);
  };
  // A renderer of the kind asked for, with every chunk meshed afresh for it (the last one let
  // the CPU copies go once they were up).
  auto use = [&](bool regions) {
    renderer.reset();
    auto r = std::make_unique<GlRenderer>(*engine, window->IsOpenGLES());
    r->SetRegions(regions);
    renderer = std::move(r);
    for (WorldChunk* c : chunks) c->BuildMesh();
  };
  auto pictures = [&] {
    std::vector<std::vector<uint8_t>> out;
    for (const View& v : views) {
      look(v);
      out.push_back(Render());
    }
    return out;
  };
  auto expectSame = [&](const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
    for (size_t k = 0; k < std::size(views); ++k) EXPECT_EQ(DifferingPixels(a[k], b[k]), 0) << views[k].name;
  };

  use(false);
  const auto singleBefore = pictures();
  use(true);
  const auto regionsBefore = pictures();
  expectSame(singleBefore, regionsBefore);
  EXPECT_GT(static_cast<GlRenderer*>(renderer.get())->RegionCount(), 4u);

  // The edits, where the first view looks: the block hit goes, and one appears above the next.
  look(views[0]);
  EXPECT_LT(renderer->LastFrame().drawCalls, renderer->LastFrame().visible) << "regions join their chunks' draws";
  const auto hit = engine->Physics().Raycast(views[0].position, camera->Object().Rotation() * Vec3(0, 0, 1), 40,
                                             PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit.has_value());
  const Int3 broken(glm::floor(hit->point - hit->normal * 0.5f));
  const Int3 placed(glm::floor(hit->point + hit->normal * 0.5f) + Vec3(0, 1, 0));
  for (const auto& [cell, block] : {std::pair{broken, Block("Air")}, std::pair{placed, Block("Stone")}}) {
    WorldChunk* c = ChunkAt(chunks, cell);
    ASSERT_NE(c, nullptr);
    ChunkSet touched;
    c->ModifyBlocks({cell}, {block}, touched);
    c->BuildMesh();
  }
  const auto edited = Render();
  EXPECT_GT(DifferingPixels(regionsBefore[0], edited), 10) << "the edit shows in its own frame";
  const auto regionsAfter = pictures();
  use(false);
  look(views[0]);
  EXPECT_EQ(DifferingPixels(Render(), edited), 0);
  expectSame(pictures(), regionsAfter);
}

// Chunks that stream in go up from the frame after they appear, nearest first and no more than
// the budget a frame (or one mesh, when a single one is larger), and the picture they end in is
// the one a renderer without a budget draws at once.
TEST_F(RenderTest, NewChunksGoUpWithinTheBudgetFromTheNextFrame) {
  LogCapture quiet;
  constexpr size_t BUDGET = 48 * 1024;
  auto* budgeted = static_cast<GlRenderer*>(renderer.get());
  budgeted->SetUploadBudget(BUDGET);
  // A world already on the screen: one block in a chunk of its own, high above everything.
  const ChunkMaterials materials = CreateChunkMaterials();
  WorldChunk* lone = AddEmptyChunk(materials, Int3(0, 240, 0));
  ChunkSet touched;
  lone->ModifyBlocks({Int3(3, 243, 3)}, {Block("Stone")}, touched);
  lone->BuildMesh();
  SceneObject* first = &MakeCamera(Vec3(3.5f, 243.5f, 0), Vec3(0))->Object();
  Render();
  ASSERT_EQ(budgeted->RegionCount(), 1u);

  Log::SetEcho(false);
  BuildPreviewWorld(*engine, 1234, Vec3(8, 0, 8), 2);
  Log::SetEcho(true);
  engine->DestroyImmediate(first);
  engine->Render() = RenderSettings{};
  ApplyWorldLook(*engine);
  const std::vector<WorldChunk*> chunks = PreviewChunks(*engine, 2);
  ASSERT_EQ(chunks.size(), 50u);

  Render();
  EXPECT_EQ(renderer->LastFrame().uploadBytes, 0u) << "nothing goes up in the frame the chunks were built";
  int waiting = renderer->LastFrame().uploadsWaiting;
  EXPECT_GT(waiting, 50);
  int frames = 1;
  std::vector<uint8_t> last;
  while (waiting > 0 && frames < 500) {
    last = Render();
    ++frames;
    const RenderStats& s = renderer->LastFrame();
    EXPECT_GT(s.uploadBytes, 0u);
    EXPECT_TRUE(s.uploadBytes <= BUDGET || s.uploadsWaiting == waiting - 1)
        << s.uploadBytes << " bytes in frame " << frames;
    EXPECT_LT(s.uploadsWaiting, waiting);
    waiting = s.uploadsWaiting;
  }
  EXPECT_EQ(waiting, 0);
  EXPECT_GT(frames, 4) << "spread over several frames";

  renderer.reset();
  renderer = std::make_unique<GlRenderer>(*engine, window->IsOpenGLES());
  static_cast<GlRenderer*>(renderer.get())->SetUploadBudget(0);
  lone->BuildMesh();
  for (WorldChunk* c : chunks) c->BuildMesh();
  EXPECT_EQ(DifferingPixels(Render(), last), 0);
}
