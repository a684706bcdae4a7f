// The title text's fade on a text of its own: steps, tint, cycles, the single animation and
// what happens when the text changes or hides under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_text_mesh.h"
#include "ui/snaz_text.h"

namespace {

constexpr float DT = 0.1f;
// From a FadeSpeed of 25 on, each frame is one step: the tests count steps in frames.
constexpr float EVERY_FRAME = 25;

class SnazTextTest : public ::testing::Test {
 protected:
  SnazTextTest() : ui(UiSystem::For(engine)) { canvas = engine.CreateObject("Canvas")->AddComponent<UiCanvas>(); }

  // The fade starts when the object comes alive, with the fields set before.
  SnazText* Make(const std::string& text, int spread, Rgba tint = {1, 1, 1, 1}, float fadeSpeed = EVERY_FRAME,
                 Rgba color = {1, 1, 1, 1}) {
    SceneObject* o = engine.CreateObject("Title Text", &canvas->Object());
    o->SetActive(false);
    t = o->AddComponent<UiTextMesh>();
    t->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, {800, 100});
    t->color = color;
    t->SetText(text);
    SnazText* s = o->AddComponent<SnazText>();
    s->RolloverCharacterSpread = spread;
    s->ColorTint = tint;
    s->FadeSpeed = fadeSpeed;
    o->SetActive(true);  // the first step runs here
    return s;
  }
  UiColor32 Drawn(int character, int vertex = 0) const {
    return t->DrawnColors()[static_cast<size_t>(4 * character + vertex)];
  }
  bool VisibleFaded() const {
    const UiTextInfo& info = t->TextInfo();
    for (int i = 0; i < info.characterCount; ++i)
      if (info.characterInfo[static_cast<size_t>(i)].isVisible && Drawn(i).a != 0) return false;
    return true;
  }
  bool AllOpaque() const {
    for (const UiColor32& c : t->DrawnColors())
      if (c.a != 255) return false;
    return true;
  }

  Engine engine;
  UiSystem& ui;
  UiCanvas* canvas = nullptr;
  UiTextMesh* t = nullptr;
};

TEST_F(SnazTextTest, EachStepRemovesTheSpreadsShareOfOpacity) {
  struct Case {
    int spread;
    int steps;
  };
  for (const Case c : {Case{10, 25}, Case{300, 1}, Case{1, 255}, Case{0, 255}, Case{-4, 255}}) {
    EXPECT_EQ(SnazText::FadeStepsFor(c.spread), c.steps) << c.spread;
    SnazText* s = Make("AB", c.spread);
    // After the first step the first character has lost one share, on all four vertices; the
    // second has not begun.
    for (int v = 0; v < 4; ++v) EXPECT_EQ(Drawn(0, v).a, 255 - c.steps) << c.spread;
    EXPECT_EQ(Drawn(1).a, 255) << c.spread;
    engine.DestroyImmediate(&s->Object());
  }
}

TEST_F(SnazTextTest, TintMultipliesIntoTheFadingCharactersEveryStep) {
  // White leaves the colours as they are for a whole cycle, only the opacity moves.
  Make("Hi", 10, {1, 1, 1, 1}, EVERY_FRAME, {1, 0.5f, 0.2f, 1});
  bool faded = false;
  for (int i = 0; i < 30; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      const UiColor32 c = Drawn(ch);
      EXPECT_EQ(c.r, 255);
      EXPECT_EQ(c.g, 128);
      EXPECT_EQ(c.b, 51);
      faded = faded || c.a == 0;
    }
    engine.Frame(DT);
  }
  EXPECT_TRUE(faded);

  // A reddish tint halves green and blue at every step (rounded, not cut: 127.5 gives 128).
  engine.DestroyImmediate(&t->Object());
  Make("Hi", 10, {1, 0.5f, 0.5f, 1});
  const uint8_t expected[] = {128, 64, 32, 16};
  for (uint8_t g : expected) {
    EXPECT_EQ(Drawn(0).r, 255);
    EXPECT_EQ(Drawn(0).g, g);
    EXPECT_EQ(Drawn(0).b, g);
    engine.Frame(DT);
  }
  EXPECT_EQ(Drawn(0).g, 8);
  EXPECT_EQ(Drawn(1).g, 16);  // the second character started one step later
}

TEST_F(SnazTextTest, ACycleEndsWhenEveryVisibleCharacterHasFaded) {
  // Spaces at the end or in the middle do not keep the text from coming back.
  for (const char* text : {"AB ", "AB   ", "A B", "ABC"}) {
    Make(text, 1);
    bool vanished = false, back = false;
    for (int i = 0; i < 40 && !back; ++i) {
      engine.Frame(DT);
      if (VisibleFaded()) vanished = true;
      if (vanished && AllOpaque()) back = true;
    }
    EXPECT_TRUE(back) << '"' << text << '"';
    engine.DestroyImmediate(&t->Object());
  }
}

TEST_F(SnazTextTest, ATextOfSpacesNeverCompletesACycle) {
  Make("   ", 1);
  // A cycle's end rebuilds the text, which would wipe this mark.
  t->TextInfo().meshInfo[0].colors32[5].a = 7;
  engine.RunFrames(200, DT);
  EXPECT_EQ(t->TextInfo().meshInfo[0].colors32[5].a, 7);
}

TEST_F(SnazTextTest, OneAnimationRunsHoweverOftenTheLoopComesRound) {
  // One unit of opacity per step and a step per frame: after 10 s of 0.1 s frames the first
  // character has had exactly 101 steps. A second animation (the loop comes round every 2 s)
  // would have taken more.
  SnazText* s = Make("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 300);
  s->Fade();  // asking again starts nothing new
  engine.RunFrames(100, DT);
  EXPECT_EQ(Drawn(0).a, 255 - 101);
  EXPECT_EQ(Drawn(1).a, 255 - 100);
  s->StopFade();
  s->Fade();
  engine.RunFrames(30, DT);
  EXPECT_EQ(Drawn(0).a, 255 - 131);
}

TEST_F(SnazTextTest, DefaultSpeedStepsEveryQuarterSecondOrSo) {
  Make("ABC", 300, {1, 1, 1, 1}, 1);
  engine.RunFrames(120, 0.02f);  // 2.4 s: ten waits of 0.24 s
  EXPECT_NEAR(Drawn(0).a, 255 - 11, 1);
}

TEST_F(SnazTextTest, ChangingTheTextUnderTheFadeStaysInsideItsColours) {
  Make("A long title text", 1);
  engine.RunFrames(8, DT);
  for (const char* text : {"Hi", "", "A", "Another rather longer title", "  "}) {
    t->SetText(text);
    engine.RunFrames(12, DT);  // out-of-range reads would show under the sanitizers
    EXPECT_EQ(t->DrawnColors().size(), 4 * std::string(text).size()) << text;
  }
  // A shorter text still completes its cycles.
  t->SetText("Hi");
  bool vanished = false, back = false;
  for (int i = 0; i < 60 && !back; ++i) {
    engine.Frame(DT);
    if (VisibleFaded()) vanished = true;
    if (vanished && AllOpaque()) back = true;
  }
  EXPECT_TRUE(back);
}

TEST_F(SnazTextTest, HidingTheTextStopsTheFadeAndShowingItStartsAfresh) {
  Make("Blocks", 300);
  engine.RunFrames(10, DT);
  const uint8_t before = Drawn(0).a;
  EXPECT_LT(before, 255);
  t->Object().SetActive(false);
  engine.RunFrames(50, DT);
  EXPECT_EQ(Drawn(0).a, before);
  t->Object().SetActive(true);  // a fresh animation: the text is rebuilt and takes its first step
  EXPECT_EQ(Drawn(0).a, 254);
  engine.RunFrames(10, DT);
  EXPECT_EQ(Drawn(0).a, 244);
}

}  // namespace

namespace {

TEST_F(SnazTextTest, ATextThatArrivesLaterIsAnimatedAtTheLoopsNextRound) {
  SceneObject* o = engine.CreateObject("Late Title", &canvas->Object());
  SnazText* s = o->AddComponent<SnazText>();
  s->FadeSpeed = EVERY_FRAME;
  engine.RunFrames(3, DT);
  t = o->AddComponent<UiTextMesh>();
  t->SetText("Late");
  engine.RunFrames(25, DT);  // the loop comes round every 2 s
  EXPECT_LT(Drawn(0).a, 255);
}

}  // namespace
