#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/window.h"
#include "platform/render/gl_readback.h"
#include "platform/ui/ui_gl_backend.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_text_mesh.h"
#include "platform/ui/ui_widget.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mesa and SDL keep a few bytes per process from opening a GL context (freed by no exit path),
// which the leak checker would pin on whichever test opened the first window. Allocations on
// this thread while one of these lives are not counted as leaks; our own GL objects are RAII.
struct GlDriverAllocationsAreNotLeaks {
#if defined(__SANITIZE_ADDRESS__)
  GlDriverAllocationsAreNotLeaks() { __lsan_disable(); }
  ~GlDriverAllocationsAreNotLeaks() { __lsan_enable(); }
  GlDriverAllocationsAreNotLeaks(const GlDriverAllocationsAreNotLeaks&) = delete;
  GlDriverAllocationsAreNotLeaks& operator=(const GlDriverAllocationsAreNotLeaks&) = delete;
#endif
};

constexpr float DT = 0.02f;
// On the 1280 x 720 reference screen a centred 200 x 80 box spans x 540..740, y 320..400.
const Vec2 CENTRE{640, 360};
const Vec2 FAR_AWAY{50, 50};

class UiTest : public ::testing::Test {
 protected:
  UiTest() : ui(UiSystem::For(engine)) { canvas = engine.CreateObject("Canvas")->AddComponent<UiCanvas>(); }

  template <class T>
  T* Add(const std::string& name, UiRect rect, SceneObject* parent = nullptr) {
    SceneObject* o = engine.CreateObject(name, parent ? parent : &canvas->Object());
    T* w = o->AddComponent<T>();
    w->rect = rect;
    return w;
  }
  UiButton* CentredButton(int* clicks, SceneObject* parent = nullptr) {
    UiButton* b = Add<UiButton>("Button", UiRect::At({0.5f, 0.5f}, {0, 0}, {200, 80}), parent);
    b->onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }
  void Click(Vec2 down, Vec2 up, int pointer = 0) {
    ui.InjectPointerDown(pointer, down);
    ui.InjectPointerUp(pointer, up);
    engine.Frame(DT);
  }

  Engine engine;
  UiSystem& ui;
  UiCanvas* canvas = nullptr;
};

// ---------------------------------------------------------------- buttons

TEST_F(UiTest, ButtonClicksOnlyWhenPressedAndReleasedOnIt) {
  struct Case {
    const char* name;
    Vec2 down, up;
    int clicks;
  };
  const Case cases[] = {
      {"inside", CENTRE, CENTRE, 1},
      {"outside", FAR_AWAY, FAR_AWAY, 0},
      {"slid off before release", CENTRE, FAR_AWAY, 0},
      {"pressed elsewhere, released on it", FAR_AWAY, CENTRE, 0},
      {"just inside the corner", {541, 321}, {541, 321}, 1},
      {"just past the right edge", {740.5f, 360}, {740.5f, 360}, 0},
  };
  for (const Case& c : cases) {
    int clicks = 0;
    UiButton* b = CentredButton(&clicks);
    Click(c.down, c.up);
    engine.Frame(DT);  // nothing left over for a later frame
    EXPECT_EQ(clicks, c.clicks) << c.name;
    EXPECT_FALSE(b->IsPressed()) << c.name;
    engine.DestroyImmediate(&b->Object());
  }
}

TEST_F(UiTest, ClickNotifiesEveryListenerBeforeTheFramesUpdates) {
  std::vector<std::string> journal;
  UiButton* b = Add<UiButton>("Button", UiRect::At({0.5f, 0.5f}, {0, 0}, {200, 80}));
  b->onClick.AddListener([&] { journal.push_back("first"); });
  b->onClick.AddListener([&] { journal.push_back("second"); });
  ui.InjectPointerDown(0, CENTRE);
  ui.InjectPointerUp(0, CENTRE);
  EXPECT_TRUE(journal.empty()) << "events wait for the frame's input step";
  engine.Frame(DT);
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
}

TEST(UiSystemInput, ReachesAUiSystemMadeAfterFramesRan) {
  // The frame runner finds the UI in every input step: one made late still gets its clicks, in
  // the frame they were injected before.
  Engine engine;
  FrameRunner runner(engine);
  runner.RunFrame(DT);
  runner.RunFrame(DT);
  UiSystem& ui = UiSystem::For(engine);
  SceneObject* root = engine.CreateObject("Canvas");
  root->AddComponent<UiCanvas>();
  UiButton* b = engine.CreateObject("Button", root)->AddComponent<UiButton>();
  b->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, {200, 80});
  int clicks = 0;
  b->onClick.AddListener([&clicks] { ++clicks; });
  ui.InjectPointerDown(0, CENTRE);
  ui.InjectPointerUp(0, CENTRE);
  runner.RunFrame(DT);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, HiddenOrDisabledButtonsTakeNoClicks) {
  struct Case {
    const char* name;
    std::function<void(UiButton&, UiCanvas&)> hide;
  };
  const Case cases[] = {
      {"canvas hidden", [](UiButton&, UiCanvas& c) { c.SetVisible(false); }},
      {"canvas object inactive", [](UiButton&, UiCanvas& c) { c.Object().SetActive(false); }},
      {"button object inactive", [](UiButton& b, UiCanvas&) { b.Object().SetActive(false); }},
      {"button component disabled", [](UiButton& b, UiCanvas&) { b.SetEnabled(false); }},
      {"not interactable", [](UiButton& b, UiCanvas&) { b.interactable = false; }},
  };
  for (const Case& c : cases) {
    SceneObject* root = engine.CreateObject("Hideable canvas");
    UiCanvas* hideable = root->AddComponent<UiCanvas>();
    int clicks = 0;
    UiButton* b = CentredButton(&clicks, root);
    c.hide(*b, *hideable);
    Click(CENTRE, CENTRE);
    EXPECT_EQ(clicks, 0) << c.name;
    EXPECT_EQ(ui.WidgetAt(CENTRE), nullptr) << c.name;
    engine.DestroyImmediate(root);
  }
}

TEST_F(UiTest, ButtonHiddenDuringThePressDoesNotClick) {
  int clicks = 0;
  UiButton* b = CentredButton(&clicks);
  ui.InjectPointerDown(0, CENTRE);
  engine.Frame(DT);
  EXPECT_TRUE(b->IsPressed());
  canvas->SetVisible(false);
  ui.InjectPointerUp(0, CENTRE);
  engine.Frame(DT);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(b->IsPressed());
}

TEST_F(UiTest, PointerGoesToTheTopmostWidget) {
  // A later sibling draws above an earlier one; a canvas of higher order above both, even
  // though it was made first.
  int lowClicks = 0, highClicks = 0, topClicks = 0;
  SceneObject* topRoot = engine.CreateObject("Top canvas");
  topRoot->AddComponent<UiCanvas>()->sortOrder = 5;
  CentredButton(&lowClicks);
  CentredButton(&highClicks);
  Click(CENTRE, CENTRE);
  EXPECT_EQ(lowClicks, 0);
  EXPECT_EQ(highClicks, 1);

  UiButton* top = CentredButton(&topClicks, topRoot);
  Click(CENTRE, CENTRE);
  EXPECT_EQ(topClicks, 1);
  EXPECT_EQ(highClicks, 1);

  // A backdrop that blocks pointers keeps them from what lies beneath; texts never take them.
  top->Object().SetActive(false);
  Add<UiText>("Caption", UiRect::Fill(), topRoot)->text = "over everything";
  Click(CENTRE, CENTRE);
  EXPECT_EQ(highClicks, 2);
  Add<UiImage>("Backdrop", UiRect::Fill(), topRoot)->blocksPointers = true;
  Click(CENTRE, CENTRE);
  EXPECT_EQ(highClicks, 2);
}

TEST_F(UiTest, CanvasesOfEqualOrderStackInCreationOrder) {
  SceneObject* first = engine.CreateObject("First");
  first->AddComponent<UiCanvas>();
  SceneObject* second = engine.CreateObject("Second");
  second->AddComponent<UiCanvas>();
  int onFirst = 0, onSecond = 0;
  CentredButton(&onSecond, second);  // made before the other button, but on the later canvas
  CentredButton(&onFirst, first);
  Click(CENTRE, CENTRE);
  EXPECT_EQ(onSecond, 1);
  EXPECT_EQ(onFirst, 0);
}

// ---------------------------------------------------------------- layout

TEST(UiLayout, RectanglesFollowAnchorsPivotsScaleAndParents) {
  Engine engine;
  UiSystem& ui = UiSystem::For(engine);
  ui.NewFrame(1920, 1080, DT);  // 1.5 pixels per reference pixel
  SceneObject* root = engine.CreateObject("Canvas");
  root->AddComponent<UiCanvas>();
  const auto make = [&](UiRect rect, SceneObject* parent) {
    SceneObject* o = engine.CreateObject("Widget", parent);
    UiImage* w = o->AddComponent<UiImage>();
    w->rect = rect;
    return w;
  };
  UiImage* corner = make(UiRect::At({1, 0}, {-20, 20}, {100, 50}), root);
  UiImage* inset = make(UiRect::Fill(10), &corner->Object());
  UiImage* centred = make(UiRect::At({0.5f, 0.5f}, {0, 0}, {100, 100}), root);
  struct Case {
    const char* name;
    UiImage* widget;
    Vec2 min, max;
  };
  const Case cases[] = {
      {"bottom-right box", corner, {1920 - 30 - 150, 30}, {1920 - 30, 30 + 75}},
      {"child filling its parent with an inset", inset, {1920 - 180 + 15, 30 + 15}, {1920 - 30 - 15, 105 - 15}},
      {"centred box", centred, {960 - 75, 540 - 75}, {960 + 75, 540 + 75}},
  };
  for (const Case& c : cases) {
    const UiPixelRect r = c.widget->ScreenRect();
    EXPECT_NEAR(r.min.x, c.min.x, 1e-3) << c.name;
    EXPECT_NEAR(r.min.y, c.min.y, 1e-3) << c.name;
    EXPECT_NEAR(r.max.x, c.max.x, 1e-3) << c.name;
    EXPECT_NEAR(r.max.y, c.max.y, 1e-3) << c.name;
  }
  // The object's scale grows the box about its pivot (a pulsing logo).
  centred->Object().SetLocalScale({2, 2, 1});
  const UiPixelRect r = centred->ScreenRect();
  EXPECT_NEAR(r.min.x, 960 - 150, 1e-3);
  EXPECT_NEAR(r.max.y, 540 + 150, 1e-3);
}

TEST(UiLayout, EachEngineHasItsOwnUiSystem) {
  Engine a, b;
  UiSystem& ua = UiSystem::For(a);
  EXPECT_EQ(&UiSystem::For(a), &ua);
  EXPECT_NE(&UiSystem::For(b), &ua);
  // It survives scene loads, with the widgets that do.
  a.RegisterScene("Empty", [](Engine&) {});
  a.LoadScene("Empty");
  EXPECT_EQ(a.Ui(), &ua);
}

// ---------------------------------------------------------------- slider

TEST_F(UiTest, SliderFollowsADragAndNotifiesChanges) {
  // 440 x 40 at the centre: the handle's centre runs from x 440 to 840 (half a handle in).
  UiSlider* s = Add<UiSlider>("Slider", UiRect::At({0.5f, 0.5f}, {0, 0}, {440, 40}));
  s->minValue = 0;
  s->maxValue = 2;
  std::vector<float> seen;
  s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });

  ui.InjectPointerDown(3, {440, 360});  // the left end: already the value, no notification
  ui.InjectPointerMove(3, {640, 360});
  ui.InjectPointerMove(3, {740, 500});   // off the slider: the drag keeps following x
  ui.InjectPointerMove(3, {2000, 360});  // past the end clamps
  ui.InjectPointerUp(3, {2000, 360});
  engine.Frame(DT);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[0], 1.0f, 1e-5);
  EXPECT_NEAR(seen[1], 1.5f, 1e-5);
  EXPECT_NEAR(seen[2], 2.0f, 1e-5);
  EXPECT_NEAR(s->Value(), 2.0f, 1e-5);

  // Moves after the release go nowhere.
  ui.InjectPointerMove(3, {440, 360});
  engine.Frame(DT);
  EXPECT_NEAR(s->Value(), 2.0f, 1e-5);

  // Values set from code clamp and notify when they change.
  s->SetValue(5);
  s->SetValue(-1);
  s->SetValueWithoutNotify(0.5f);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3], 0.0f);
  EXPECT_EQ(s->Value(), 0.5f);
}

// ---------------------------------------------------------------- text input

class UiTextInputTest : public UiTest {
 protected:
  UiTextInputTest() {
    input = Add<UiTextInput>("Name", UiRect::At({0.5f, 0.5f}, {0, 0}, {200, 80}));
    input->onEndEdit.AddListener([this](const std::string& text) { ended.push_back(text); });
  }
  UiTextInput* input = nullptr;
  std::vector<std::string> ended;
};

TEST_F(UiTextInputTest, ClickTypeAndEnterEndsTheEditWithTheText) {
  ui.InjectText("ignored: nothing has the focus");
  Click(CENTRE, CENTRE);
  EXPECT_TRUE(input->IsFocused());
  ui.InjectText("Hilx");
  ui.InjectKey(UiKey::Backspace);
  ui.InjectText("l\n");  // a line break never enters a one-line text
  ui.InjectKey(UiKey::Enter);
  ui.InjectText("after the edit");
  engine.Frame(DT);
  EXPECT_EQ(ended, (std::vector<std::string>{"Hill"}));
  EXPECT_EQ(input->Text(), "Hill");
  EXPECT_FALSE(input->IsFocused());
}

TEST_F(UiTextInputTest, PressElsewhereEndsTheEditAndBackspaceTakesWholeCharacters) {
  input->SetText("Grüß");
  Click(CENTRE, CENTRE);
  ui.InjectKey(UiKey::Backspace);
  ui.InjectKey(UiKey::Backspace);
  engine.Frame(DT);
  EXPECT_TRUE(ended.empty());
  Click(FAR_AWAY, FAR_AWAY);
  EXPECT_EQ(ended, (std::vector<std::string>{"Gr"}));
}

TEST_F(UiTextInputTest, HidingEndsTheEditButTearingDownOnlyDropsTheFocus) {
  Click(CENTRE, CENTRE);
  ui.InjectText("x");
  engine.Frame(DT);
  input->Object().SetActive(false);
  EXPECT_EQ(ended, (std::vector<std::string>{"x"}));
  EXPECT_EQ(ui.FocusedInput(), nullptr);

  input->Object().SetActive(true);
  Click(CENTRE, CENTRE);
  ASSERT_EQ(ui.FocusedInput(), input);
  engine.DestroyImmediate(&canvas->Object());  // its listeners may be going with it
  EXPECT_EQ(ended.size(), 1u);
  EXPECT_EQ(ui.FocusedInput(), nullptr);
}

TEST_F(UiTextInputTest, CharacterLimitStopsTyping) {
  input->characterLimit = 3;
  Click(CENTRE, CENTRE);
  ui.InjectText("éabc");
  ui.InjectKey(UiKey::Enter);
  engine.Frame(DT);
  EXPECT_EQ(ended, (std::vector<std::string>{"éab"}));
}

// ---------------------------------------------------------------- pointer areas

TEST_F(UiTest, TwoPointersKeepTheirOwnAreasUntilUp) {
  struct Seen {
    std::string area, kind;
    int pointer;
    Vec2 position;
  };
  std::vector<Seen> seen;
  const auto area = [&](const std::string& name, Vec2 anchorMin, Vec2 anchorMax) {
    UiPointerArea* a = Add<UiPointerArea>(name, {anchorMin, anchorMax, Vec2(0.5f), Vec2(0), Vec2(0)});
    a->onPointerDown = [&seen, name](const UiPointerEvent& e) {
      seen.push_back({name, "down", e.pointerId, e.position});
    };
    a->onPointerMove = [&seen, name](const UiPointerEvent& e) {
      seen.push_back({name, "move", e.pointerId, e.position});
    };
    a->onPointerUp = [&seen, name](const UiPointerEvent& e) { seen.push_back({name, "up", e.pointerId, e.position}); };
    return a;
  };
  UiPointerArea* stick = area("stick", {0, 0}, {0.5f, 1});
  UiPointerArea* look = area("look", {0.5f, 0}, {1, 1});

  ui.InjectPointerDown(0, {100, 100});
  ui.InjectPointerDown(1, {1000, 100});
  engine.Frame(DT);
  EXPECT_EQ(stick->PointerCount(), 1);
  EXPECT_EQ(look->PointerCount(), 1);
  // Each finger crosses into the other's area and stays with its own.
  ui.InjectPointerMove(0, {1100, 200});
  ui.InjectPointerMove(1, {200, 200});
  ui.InjectPointerUp(1, {200, 200});
  ui.InjectPointerUp(0, {1100, 200});
  engine.Frame(DT);

  const std::vector<std::tuple<std::string, std::string, int>> expected = {
      {"stick", "down", 0}, {"look", "down", 1}, {"stick", "move", 0},
      {"look", "move", 1},  {"look", "up", 1},   {"stick", "up", 0},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].area, std::get<0>(expected[i])) << i;
    EXPECT_EQ(seen[i].kind, std::get<1>(expected[i])) << i;
    EXPECT_EQ(seen[i].pointer, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(seen[2].position, Vec2(1100, 200));
  EXPECT_EQ(stick->PointerCount(), 0);
  EXPECT_EQ(look->PointerCount(), 0);
}

TEST_F(UiTest, AreaHiddenMidPressStillHearsTheUpAndAMissingUpIsSupplied) {
  std::vector<std::string> seen;
  UiPointerArea* a = Add<UiPointerArea>("stick", UiRect::Fill());
  a->onPointerDown = [&](const UiPointerEvent&) { seen.push_back("down"); };
  a->onPointerUp = [&](const UiPointerEvent&) { seen.push_back("up"); };
  ui.InjectPointerDown(0, CENTRE);
  engine.Frame(DT);
  a->SetEnabled(false);  // the inventory opened over the stick
  ui.InjectPointerUp(0, CENTRE);
  engine.Frame(DT);
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));

  a->SetEnabled(true);
  ui.InjectPointerDown(0, CENTRE);
  ui.InjectPointerDown(0, CENTRE);  // the first up never came
  engine.Frame(DT);
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "down", "up", "down"}));
  EXPECT_EQ(a->PointerCount(), 1);
}

// ---------------------------------------------------------------- text mesh

TEST_F(UiTest, TextMeshColoursRoundTrip) {
  UiTextMesh* t = Add<UiTextMesh>("Title", UiRect::At({0.5f, 0.5f}, {0, 0}, {800, 100}));
  t->color = {1, 0.5f, 0, 1};
  t->SetText("Hi yé");
  UiTextInfo& info = t->TextInfo();
  ASSERT_EQ(info.characterCount, 5);
  ASSERT_EQ(info.meshInfo.size(), 1u);
  ASSERT_EQ(info.meshInfo[0].colors32.size(), 20u);
  const bool visible[] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(info.characterInfo[i].isVisible, visible[i]) << i;
    EXPECT_EQ(info.characterInfo[i].materialReferenceIndex, 0);
    EXPECT_EQ(info.characterInfo[i].vertexIndex, 4 * i);
  }
  EXPECT_EQ(info.characterInfo[4].codepoint, 0xE9u);
  const UiColor32 base{255, 128, 0, 255};
  EXPECT_EQ(info.meshInfo[0].colors32[7], base);

  // Changed colours reach the renderer only when handed back.
  for (int v = 4; v < 8; ++v) info.meshInfo[0].colors32[v].a = 40;
  EXPECT_EQ(t->DrawnColors()[5], base);
  t->UpdateVertexData();
  for (int v = 0; v < 20; ++v) {
    const UiColor32 expected = v >= 4 && v < 8 ? UiColor32{255, 128, 0, 40} : base;
    EXPECT_EQ(t->DrawnColors()[v], expected) << v;
  }
  // A rebuild shows every character in its own colour again.
  t->ForceMeshUpdate();
  EXPECT_EQ(t->TextInfo().meshInfo[0].colors32[5], base);
  EXPECT_EQ(t->DrawnColors()[5], base);
}

// ---------------------------------------------------------------- drawing

// A window of its own for a drawing test, without vsync; null where no GL context can be made.
std::unique_ptr<Window> OpenDrawingWindow(int width, int height) {
  WindowOptions options;
  options.width = width;
  options.height = height;
  options.vsync = false;
  return SdlWindow::Open(options);
}

TEST(UiRender, ButtonDrawsAtItsRectangle) {
  if (!std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
  [[maybe_unused]] const GlDriverAllocationsAreNotLeaks driver;
  auto window = OpenDrawingWindow(320, 180);
  if (!window) GTEST_SKIP() << "no GL context here";
  {
    Engine engine;
    UiSystem& ui = UiSystem::For(engine);
    SceneObject* root = engine.CreateObject("Canvas");
    root->AddComponent<UiCanvas>();
    // 180 pixels high: a quarter of the reference scale. The button fills x 0..80, y 0..40 of
    // the bottom-left corner.
    UiButton* b = engine.CreateObject("Button", root)->AddComponent<UiButton>();
    b->rect = UiRect::At({0, 0}, {0, 0}, {320, 160});
    b->label = "Play";
    UiText* caption = engine.CreateObject("Caption", root)->AddComponent<UiText>();
    caption->rect = UiRect::At({1, 1}, {0, 0}, {400, 200});
    caption->text = "Hi";
    caption->color = {1, 0, 0, 1};
    caption->fontSize = 120;
    engine.Frame(DT);
    ui.NewFrame(window->Width(), window->Height(), DT);
    window->Clear({0, 0, 0, 1});
    ui.Render();
    const Texture image = ReadFramebuffer(window->Width(), window->Height());
    ui.ShutdownRenderer();

    const auto isBackground = [&](int x, int y) {
      const auto p = image.GetPixelBytes(x, y);
      return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    // The plate is drawn across its rectangle (away from the rounded corners) and nowhere else.
    int plate = 0, outside = 0;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        const bool inPlate = x >= 6 && x < 74 && y >= 6 && y < 34;
        const bool farOff = x > 90 && (x < 200 || y < 100);
        if (inPlate && !isBackground(x, y)) ++plate;
        if (farOff && !isBackground(x, y)) ++outside;
      }
    }
    EXPECT_EQ(plate, 68 * 28);
    EXPECT_EQ(outside, 0);
    // The caption in the top-right corner leaves some red pixels.
    int red = 0;
    for (int y = 130; y < 180; ++y)
      for (int x = 220; x < 320; ++x)
        if (image.GetPixelBytes(x, y)[0] > 100 && image.GetPixelBytes(x, y)[1] < 60) ++red;
    EXPECT_GT(red, 10);
  }
}

// The back end draws shapes that only sample the font's white texel without a texture; the
// picture must be the one the textured program gives, in the same order where they overlap (a
// translucent shape over text and text over a shape), and only those triangles may go flat.
// Pieces that do not overlap go in runs of one program: a panel of labelled rows switches
// program once, not twice a row.
TEST(UiRender, ShapesDrawnWithoutTheTextureMatchTheTexturedPicture) {
  if (!std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
  [[maybe_unused]] const GlDriverAllocationsAreNotLeaks driver;
  auto window = OpenDrawingWindow(320, 120);
  if (!window) GTEST_SKIP() << "no GL context here";
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(320, 120);
  io.IniFilename = nullptr;
  UiGlBackend gl;
  ASSERT_TRUE(gl.Init(true) || gl.Init(false));
  ASSERT_TRUE(gl.UploadFonts(*io.Fonts));
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  list->AddRectFilled(ImVec2(10, 10), ImVec2(120, 60), IM_COL32(40, 90, 200, 255), 12);
  list->AddText(nullptr, 26, ImVec2(40, 20), IM_COL32(255, 255, 255, 255), "Flat");
  list->AddCircleFilled(ImVec2(90, 60), 40, IM_COL32(60, 255, 60, 110));
  list->AddText(nullptr, 20, ImVec2(60, 70), IM_COL32(255, 40, 40, 255), "over");
  list->AddRect(ImVec2(130, 10), ImVec2(190, 110), IM_COL32(0, 255, 0, 200), 6, 0, 3);
  for (int row = 0; row < 3; ++row) {
    const float y = 10.0f + 35.0f * static_cast<float>(row);
    list->AddRectFilled(ImVec2(200, y), ImVec2(310, y + 30), IM_COL32(20, 30, 40, 200), 4);
    list->AddText(nullptr, 20, ImVec2(206, y + 4), IM_COL32(250, 230, 120, 255), "Row");
  }
  ImGui::Render();
  const ImDrawData& data = *ImGui::GetDrawData();

  const std::vector<UiGlBackend::SolidTexel> solids = {
      {gl.FontTexture(), io.Fonts->TexUvWhitePixel.x, io.Fonts->TexUvWhitePixel.y}};
  window->Clear({0.2f, 0.3f, 0.1f, 1});
  gl.Render(data, solids);
  const Texture split = ReadFramebuffer(window->Width(), window->Height());
  const int flatTriangles = gl.LastFlatTriangles(), splitDraws = gl.LastDrawCalls();
  // In order that would be eleven switches; the overlaps on the left need three, the rows none
  // of their own.
  EXPECT_LE(gl.LastStateChanges(), 5);
  window->Clear({0.2f, 0.3f, 0.1f, 1});
  gl.Render(data, {});
  const Texture textured = ReadFramebuffer(window->Width(), window->Height());
  EXPECT_EQ(gl.LastFlatTriangles(), 0);

  int triangles = 0;
  for (const ImDrawCmd& cmd : data.CmdLists[0]->CmdBuffer) triangles += static_cast<int>(cmd.ElemCount / 3);
  EXPECT_GT(flatTriangles, triangles / 4);
  EXPECT_LT(flatTriangles, triangles);
  EXPECT_GE(splitDraws, 4);  // shape, text, shape, text: order kept
  // The driver may round the untextured colour arithmetic differently by one level.
  int differing = 0, roundedApart = 0, drawn = 0;
  for (int y = 0; y < split.Height(); ++y)
    for (int x = 0; x < split.Width(); ++x) {
      const auto a = split.GetPixelBytes(x, y), b = textured.GetPixelBytes(x, y);
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(a[c] - b[c]);
        if (d > 1) ++differing;
        if (d == 1) ++roundedApart;
      }
      if (textured.GetPixelBytes(x, y) != split.GetPixelBytes(0, 0)) ++drawn;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_LT(roundedApart, drawn / 100);
  EXPECT_GT(drawn, 5000);
  gl.Shutdown();
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
}

}  // namespace
