/*
 * Steps a real Engine by hand and checks what its components, objects, transforms, scenes, tasks
 * and timers do. Many tests attach small components that write to a journal, run Frame with a
 * chosen length and compare the journal entry by entry. Together they pin down the order within a
 * frame: pending starts, fixed steps, updates, tasks waiting for the next frame, late updates,
 * tasks waiting for the end of the frame, then destruction. Frame lengths matter: 0.02 s gives one
 * fixed step, while 0.005 s on a new engine gives none and keeps "fixed" out of the journal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/log.h"

namespace {

// Records every hook it receives into a shared journal, tagged with its own label.
class Recorder : public Component {
 public:
  Recorder(std::vector<std::string>* journal, std::string label) : _journal(journal), _label(std::move(label)) {}
  void Note(const std::string& what) { _journal->push_back(_label + ":" + what); }

 protected:
  void OnCreate() override { Note("create"); }
  void OnEnable() override { Note("enable"); }
  void OnStart() override { Note("start"); }
  void OnFixedUpdate() override { Note("fixed"); }
  void OnUpdate() override { Note("update"); }
  void OnLateUpdate() override { Note("late"); }
  void OnDisable() override { Note("disable"); }
  void OnQuit() override { Note("quit"); }
  void OnDestroy() override { Note("destroy"); }

 private:
  // Not owned. The journal has to outlive the engine, because hooks may still write to it while
  // components are torn down.
  std::vector<std::string>* _journal;
  std::string _label;
};

// Runs a callback from its every-frame hook.
class Hook : public Component {
 public:
  std::function<void(Hook&)> onUpdate;

 protected:
  void OnUpdate() override {
    // Nothing may touch this component after the call, since the callback can destroy it, as the
    // self-destruction test does.
    if (onUpdate) onUpdate(*this);
  }
};

// A Recorder with a place in the frame order.
class Placed : public Recorder {
 public:
  Placed(std::vector<std::string>* journal, std::string label, FrameOrder order)
      : Recorder(journal, std::move(label)), _order(order) {}
  FrameOrder Order() const override { return _order; }

 private:
  FrameOrder _order;
};

bool NearVec(const Vec3& a, const Vec3& b, float eps = 1e-4f) { return glm::length(a - b) < eps; }

}  // namespace

TEST(EngineLifecycle, HooksRunInOrderAcrossFrames) {
  std::vector<std::string> j;
  // Locals are destroyed in reverse order, so the engine goes first, while the journal is still
  // there.
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("A");
  o->AddComponent<Recorder>(&j, "a");
  // Create and enable run inside AddComponent; start waits for the next frame.
  EXPECT_EQ(j, (std::vector<std::string>{"a:create", "a:enable"}));

  j.clear();
  engine.Frame(0.02f);
  // One fixed step of 0.02 s fits into the frame, and start comes before it.
  EXPECT_EQ(j, (std::vector<std::string>{"a:start", "a:fixed", "a:update", "a:late"}));

  j.clear();
  engine.Frame(0.005f);  // not enough time for a fixed step
  EXPECT_EQ(j, (std::vector<std::string>{"a:update", "a:late"}));

  j.clear();
  engine.Destroy(o);
  EXPECT_TRUE(j.empty()) << "destruction waits for the end of the frame";
  engine.Frame(0.005f);
  // The doomed component still gets its update and late update, and disable comes before destroy.
  EXPECT_EQ(j, (std::vector<std::string>{"a:update", "a:late", "a:disable", "a:destroy"}));
}

TEST(EngineLifecycle, InactiveObjectsWaitForActivation) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  SceneObject* parent = engine.CreateObject("P");
  parent->SetActive(false);
  SceneObject* child = engine.CreateObject("C", parent);
  EXPECT_FALSE(child->ActiveInHierarchy());
  child->AddComponent<Recorder>(&j, "c");
  engine.Frame(0.02f);
  // Under an inactive parent not even create runs, although the component is attached.
  EXPECT_TRUE(j.empty());

  parent->SetActive(true);
  // Activation runs the held-back create and enable at once; start still waits for the frame.
  EXPECT_EQ(j, (std::vector<std::string>{"c:create", "c:enable"}));
  j.clear();
  engine.Frame(0.005f);
  EXPECT_EQ(j, (std::vector<std::string>{"c:start", "c:update", "c:late"}));

  j.clear();
  parent->SetActive(false);
  EXPECT_EQ(j, (std::vector<std::string>{"c:disable"}));
  engine.Frame(0.005f);
  EXPECT_EQ(j.size(), 1u) << "an inactive object's components take no part in the frame";
}

TEST(EngineLifecycle, DisabledComponentIsCreatedButNotUpdated) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("A");
  auto* r = o->AddComponent<Recorder>(&j, "a");
  r->SetEnabled(false);
  // Drops the create, enable and disable notes from before the frame, as the component was enabled
  // when added.
  j.clear();
  engine.Frame(0.005f);
  EXPECT_TRUE(j.empty());
  r->SetEnabled(true);
  engine.Frame(0.005f);
  // Start was held back in the disabled frame, so it comes now, after the enable that SetEnabled
  // ran at once.
  EXPECT_EQ(j, (std::vector<std::string>{"a:enable", "a:start", "a:update", "a:late"}));
}

TEST(EngineLifecycle, UpdatesFollowCreationOrderAndNewComponentsStartNextFrame) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  // B is made before A on purpose, so that an order by name would fail the test.
  SceneObject* b = engine.CreateObject("B");
  SceneObject* a = engine.CreateObject("A");
  b->AddComponent<Recorder>(&j, "b");
  auto* spawner = a->AddComponent<Hook>();
  a->AddComponent<Recorder>(&j, "a");
  bool spawned = false;
  spawner->onUpdate = [&](Hook& h) {
    if (spawned) return;
    spawned = true;
    h.GetEngine().CreateObject("N")->AddComponent<Recorder>(&j, "n");
  };
  engine.Frame(0.005f);
  // The new object's create and enable fall inside the spawner's update, between those of b and a.
  // It gets no update or late update in this frame.
  EXPECT_EQ(j, (std::vector<std::string>{"b:create", "b:enable", "a:create", "a:enable", "b:start", "a:start",
                                         "b:update", "n:create", "n:enable", "a:update", "b:late", "a:late"}));
  j.clear();
  engine.Frame(0.005f);
  // "n" starts before the others update, then takes its place at the end because it was made last.
  EXPECT_EQ(j, (std::vector<std::string>{"n:start", "b:update", "a:update", "n:update", "b:late", "a:late", "n:late"}));
}

TEST(EngineLifecycle, TheFrameOrderRunsItsPartsFirstToLastWhateverOrderTheyWereMadeIn) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  // Made backwards, with components of no part between them.
  auto add = [&](const char* label, FrameOrder order) {
    SceneObject* o = engine.CreateObject(label);
    if (order == FrameOrder::None)
      o->AddComponent<Recorder>(&j, label);
    else
      o->AddComponent<Placed>(&j, label, order);
  };
  add("u1", FrameOrder::None);
  add("stream", FrameOrder::Streaming);
  add("u2", FrameOrder::None);
  add("saves", FrameOrder::Saves);
  add("player", FrameOrder::Player);
  add("controls", FrameOrder::Controls);
  add("u3", FrameOrder::None);
  add("stream2", FrameOrder::Streaming);
  j.clear();
  engine.Frame(0.02f);
  // Each part before every later one; the rest keep the order they were made in (the last part
  // made, with no later part to go before, simply comes last).
  const std::vector<std::string> order{"u1", "controls", "player", "saves", "stream", "u2", "u3", "stream2"};
  std::vector<std::string> expected;
  // A hook runs through the whole list before the next hook begins, so the hook is the outer loop.
  for (const char* hook : {"start", "fixed", "update", "late"})
    for (const std::string& label : order) expected.push_back(label + ":" + hook);
  EXPECT_EQ(j, expected);
  j.clear();
  engine.Quit();
  expected.clear();
  for (const std::string& label : order) expected.push_back(label + ":quit");
  EXPECT_EQ(j, expected);
}

TEST(EngineLifecycle, APartMadeDuringAFrameJoinsTheEnd) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("spawner");
  engine.CreateObject("stream")->AddComponent<Placed>(&j, "stream", FrameOrder::Streaming);
  bool spawned = false;
  o->AddComponent<Hook>()->onUpdate = [&](Hook& h) {
    if (spawned) return;
    spawned = true;
    h.GetEngine().CreateObject("controls")->AddComponent<Placed>(&j, "controls", FrameOrder::Controls);
  };
  engine.Frame(0.005f);
  j.clear();
  engine.Frame(0.005f);
  // Controls would go before Streaming if made between frames. Made during a frame it stays behind
  // stream, and it keeps that place in the next frame too.
  EXPECT_EQ(j, (std::vector<std::string>{"controls:start", "stream:update", "controls:update", "stream:late",
                                         "controls:late"}));
}

TEST(EngineDestroy, HandlesReadGoneAfterTheFrameAndChildrenGoToo) {
  Engine engine;
  SceneObject* parent = engine.CreateObject("P");
  SceneObject* child = engine.CreateObject("C", parent);
  auto* comp = child->AddComponent<Hook>();
  // Refs don't keep their target alive; they test false once it is gone, where a raw pointer would
  // dangle.
  Ref<SceneObject> pr = parent->GetRef(), cr = child->GetRef();
  Ref<Hook> hr = comp->GetRefAs<Hook>();
  ASSERT_TRUE(hr);

  engine.Destroy(parent);
  EXPECT_TRUE(pr && cr && hr) << "still there until the end of the frame";
  engine.Frame(0.01f);
  EXPECT_FALSE(pr);
  EXPECT_FALSE(cr);
  EXPECT_FALSE(hr);
  EXPECT_EQ(engine.Find("C"), nullptr);
  EXPECT_EQ(engine.ObjectCount(), 0u);
}

TEST(EngineDestroy, DelayedAndImmediate) {
  Engine engine;
  Ref<SceneObject> later = engine.CreateObject("Later")->GetRef();
  engine.Destroy(later.Get(), 0.25f);
  // At t = 0.2 the delay of 0.25 s is not over yet.
  engine.RunFrames(2, 0.1f);
  EXPECT_TRUE(later);
  engine.Frame(0.1f);  // t = 0.3
  EXPECT_FALSE(later);

  Ref<SceneObject> now = engine.CreateObject("Now")->GetRef();
  engine.DestroyImmediate(now.Get());
  // No frame runs in between: the handle must read as gone as soon as the call returns.
  EXPECT_FALSE(now);
}

TEST(EngineDestroy, SanitizerSeesNoUseAfterFreeWhenAnObjectDestroysItselfFromItsHook) {
  Engine engine;
  SceneObject* o = engine.CreateObject("Self");
  auto* h = o->AddComponent<Hook>();
  Ref<SceneObject> r = o->GetRef();
  // The object goes while its component's own hook is still on the call stack, so the frame has to
  // carry on without it.
  h->onUpdate = [](Hook& self) { self.GetEngine().DestroyImmediate(&self.Object()); };
  engine.Frame(0.01f);  // must not touch freed memory (the sanitizer build checks)
  EXPECT_FALSE(r);
}

TEST(EngineDestroy, ComponentAlone) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("A");
  auto* r = o->AddComponent<Recorder>(&j, "a");
  engine.Destroy(r);
  j.clear();
  engine.Frame(0.005f);
  // Destroying a component that has not started yet still lets it go through one whole frame
  // first.
  EXPECT_EQ(j, (std::vector<std::string>{"a:start", "a:update", "a:late", "a:disable", "a:destroy"}));
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
  EXPECT_NE(engine.Find("A"), nullptr);
}

TEST(EngineObjects, FindTagsLayersAndTemplates) {
  Engine engine;
  SceneObject* a = engine.CreateObject("Player");
  a->SetTag("Player");
  a->SetLayer(Layers::NameToLayer("Water"));
  EXPECT_EQ(engine.Find("Player"), a);
  EXPECT_EQ(engine.Find("Nobody"), nullptr);
  EXPECT_TRUE(a->CompareTag("Player"));
  EXPECT_EQ(engine.FindAllWithTag("Player").size(), 1u);
  EXPECT_EQ(Layers::LayerToName(a->Layer()), "Water");
  EXPECT_EQ(Layers::NameToLayer("Foliage"), Layers::FOLIAGE);
  // An unknown name gives -1, so the result needs a check before it is used as a shift count.
  EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
  EXPECT_EQ(Layers::GetMask({"Default", "Water"}), (1u << Layers::DEFAULT) | (1u << Layers::WATER));

  // A template builds its tree and returns the root, which Instantiate then places; children keep
  // their local poses.
  Template t{[](Engine& e) {
    SceneObject* root = e.CreateObject("Falling Block");
    e.CreateObject("Mesh", root)->SetLocalPosition(Vec3(0, 1, 0));
    return root;
  }};
  SceneObject* copy = engine.Instantiate(t, Vec3(3, 4, 5), Quat(1, 0, 0, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Position(), Vec3(3, 4, 5));
  ASSERT_EQ(copy->Children().size(), 1u);
  // With no rotation the child sits at (3, 4, 5) + (0, 1, 0).
  EXPECT_EQ(copy->Children()[0]->Position(), Vec3(3, 5, 5));
  EXPECT_NE(engine.Instantiate(t, Vec3(0), Quat(1, 0, 0, 0)), copy) << "each instance is a fresh tree";
}

TEST(Transform, AxesFollowTheGameFrame) {
  Engine engine;
  SceneObject* o = engine.CreateObject("O");
  struct Case {
    Vec3 euler, forward, right, up;
  };
  // Angles are in degrees. In the last case a roll of 90 turns right from +x to +y and up from +y
  // to -x, while forward, the axis of the roll, stays.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // positive yaw turns +z towards +x
      {{90, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  // positive pitch tilts +z down
      {{0, 0, 90}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    o->SetEulerAngles(c.euler);
    EXPECT_TRUE(NearVec(o->Forward(), c.forward)) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
    EXPECT_TRUE(NearVec(o->Right(), c.right));
    EXPECT_TRUE(NearVec(o->Up(), c.up));
  }
}

TEST(Transform, EulerRoundTripAndYawAfterPitch) {
  // A pitch of 350 has to come back as 350, not as -10. The pitches stay clear of 90, where yaw
  // and roll turn about the same axis and can't be told apart.
  const Vec3 cases[] = {{10, 20, 0}, {350, 45, 0}, {30, 200, 15}, {0, 359, 0}, {80, 10, 5}};
  for (const Vec3& e : cases) {
    const Vec3 back = EulerFromQuat(QuatFromEuler(e));
    EXPECT_TRUE(NearVec(back, e, 1e-2f)) << e.x << "," << e.y << "," << e.z << " -> " << back.x << "," << back.y << ","
                                         << back.z;
  }
  // Pitch 45 down then yaw 90: the view looks along +x and down.
  const Vec3 f = QuatFromEuler({45, 90, 0}) * Vec3(0, 0, 1);
  // Pitch takes +z to (0, -0.71, 0.71), then yaw turns the z part onto x, giving (0.71, -0.71, 0).
  // Yaw first would give (1, 0, 0), since pitch turns about x and leaves +x alone.
  EXPECT_TRUE(NearVec(f, glm::normalize(Vec3(1, -1, 0))));
}

TEST(Transform, ParentingKeepsOrComposesPoses) {
  Engine engine;
  SceneObject* p = engine.CreateObject("P");
  p->SetPosition(Vec3(10, 0, 0));
  p->SetEulerAngles(Vec3(0, 90, 0));
  p->SetLocalScale(Vec3(2));
  SceneObject* c = engine.CreateObject("C", p);
  c->SetLocalPosition(Vec3(0, 0, 1));
  EXPECT_TRUE(NearVec(c->Position(), Vec3(12, 0, 0)));  // local +z became +x, scaled by 2

  SceneObject* d = engine.CreateObject("D");
  d->SetPosition(Vec3(1, 2, 3));
  // With true the world pose is kept and the local one is worked out anew, here to the position
  // (-1.5, 1, -4.5).
  d->SetParent(p, true);
  EXPECT_TRUE(NearVec(d->Position(), Vec3(1, 2, 3)));
  // With false the local position is kept, so (-1.5, 1, -4.5) now becomes the world position.
  d->SetParent(nullptr, false);
  EXPECT_FALSE(NearVec(d->Position(), Vec3(1, 2, 3)));

  // Sibling order.
  SceneObject* e = engine.CreateObject("E", p);
  // C holds index 0, and D is no longer a child.
  EXPECT_EQ(e->SiblingIndex(), 1);
  e->SetSiblingIndex(0);
  EXPECT_EQ(p->Children()[0], e);
  EXPECT_EQ(p->FindChild("C"), c);
  // A cycle is refused.
  p->SetParent(c);
  // c is a child of p, so p must stay a root.
  EXPECT_EQ(p->Parent(), nullptr);
}

TEST(EngineScenes, LoadReplacesObjectsButKeepsSurvivors) {
  std::vector<std::string> loaded;
  Engine engine;
  engine.RegisterScene("One", [](Engine& e) { e.CreateObject("From One"); });
  engine.RegisterScene("Two", [](Engine& e) { e.CreateObject("From Two"); });
  SceneObject* keeper = engine.CreateObject("Title Controller");
  engine.DontDestroyOnLoad(keeper);
  auto* h = keeper->AddComponent<Hook>();
  engine.AddSceneLoadedListener(h, [&](const std::string& name) { loaded.push_back(name); });

  // Called between frames, the load is done by the time the call returns.
  engine.LoadScene("One");
  EXPECT_NE(engine.Find("From One"), nullptr);
  EXPECT_EQ(engine.ActiveScene(), "One");

  // From inside a frame the load happens at its end.
  h->onUpdate = [](Hook& self) {
    self.onUpdate = nullptr;
    self.GetEngine().LoadScene("Two");
  };
  engine.Frame(0.01f);
  EXPECT_EQ(engine.Find("From One"), nullptr);
  EXPECT_NE(engine.Find("From Two"), nullptr);
  EXPECT_EQ(engine.Find("Title Controller"), keeper);
  // The keeper's listener survives both loads and hears of each scene by name.
  EXPECT_EQ(loaded, (std::vector<std::string>{"One", "Two"}));

  LogCapture log;
  Log::SetEcho(false);
  engine.LoadScene("Missing");
  Log::SetEcho(true);
  // An unknown name costs one warning and leaves the current scene in place.
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_EQ(engine.ActiveScene(), "Two");
}

TEST(EngineFrame, FixedStepsAndClocks) {
  int fixed = 0;
  Engine engine;
  struct Counter : Component {
    int* n;
    explicit Counter(int* p) : n(p) {}
    void OnFixedUpdate() override { ++*n; }
  };
  engine.CreateObject("C")->AddComponent<Counter>(&fixed);
  engine.RunFrames(10, 0.1f);
  // 10 frames of 0.1 s make 1 s, which is 50 steps of 0.02 s.
  EXPECT_EQ(fixed, 50);
  EXPECT_NEAR(engine.Time().time, 1.0, 1e-5);
  EXPECT_EQ(engine.Time().frameCount, 10u);

  fixed = 0;
  engine.Frame(5.0f);  // a stall is clamped to a third of a second
  EXPECT_FLOAT_EQ(engine.Time().deltaTime, 1.0f / 3.0f);
  // A third of a second holds 16 whole steps: 16 x 0.02 = 0.32, and a 17th would need 0.34.
  EXPECT_EQ(fixed, 16);

  engine.SetTimeScale(0.5f);
  engine.Frame(0.1f);
  // The scale acts on deltaTime, 0.1 x 0.5; the unscaled delta and the length of a fixed step
  // don't change.
  EXPECT_FLOAT_EQ(engine.Time().deltaTime, 0.05f);
  EXPECT_FLOAT_EQ(engine.Time().unscaledDeltaTime, 0.1f);
  EXPECT_FLOAT_EQ(engine.Time().fixedDeltaTime, 0.02f);
  EXPECT_GE(engine.RealtimeSinceStartup(), 0.0);
}

namespace {
struct Tasker : Component {
  std::vector<std::string>* j;
  explicit Tasker(std::vector<std::string>* journal) : j(journal) {}
  void OnUpdate() override { j->push_back("update"); }
  void OnLateUpdate() override { j->push_back("late"); }
};

// Holds the flag true for as long as the object exists, so a test can see from outside when a
// coroutine's locals are destroyed.
struct Alive {
  bool* flag;
  explicit Alive(bool* f) : flag(f) { *flag = true; }
  ~Alive() { *flag = false; }
};

// The note after a wait shows at which point of the frame the task went on.
Task Sequence(std::vector<std::string>* j) {
  j->push_back("t0");
  co_await NextFrame{};
  j->push_back("t1");
  co_await EndOfFrame{};
  j->push_back("t2");
  co_await WaitForSeconds{0.25f};
  j->push_back("t3");
}

Task Forever(bool* alive) {
  // Lives in the coroutine's frame. The loop has no end, so the flag turns false only when the
  // engine destroys that frame.
  Alive guard(alive);
  for (;;) co_await NextFrame{};
}
}  // namespace

TEST(EngineTasks, AwaitFramesEndOfFrameAndSeconds) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  auto* t = engine.CreateObject("T")->AddComponent<Tasker>(&j);
  t->StartTask(Sequence(&j));
  EXPECT_EQ(j, (std::vector<std::string>{"t0"})) << "runs at once up to its first wait";
  j.clear();
  engine.Frame(0.1f);
  // NextFrame resumes between the updates and the late updates, EndOfFrame after the late updates.
  EXPECT_EQ(j, (std::vector<std::string>{"update", "t1", "late", "t2"}));
  j.clear();
  engine.Frame(0.1f);
  engine.Frame(0.1f);
  // The wait began at the end of the first frame, at t = 0.1, and is due at 0.35. These two frames
  // reach only 0.3.
  EXPECT_EQ(std::count(j.begin(), j.end(), "t3"), 0);
  engine.Frame(0.1f);  // 0.3 s after the wait began
  EXPECT_EQ(std::count(j.begin(), j.end(), "t3"), 1);
}

TEST(EngineTasks, EndWithTheirComponent) {
  std::vector<std::string> j;
  bool alive = false;
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("T");
  auto* t = o->AddComponent<Tasker>(&j);
  uint64_t id = t->StartTask(Forever(&alive));
  EXPECT_TRUE(alive);
  engine.RunFrames(3, 0.1f);
  EXPECT_TRUE(alive);
  t->StopTask(id);
  // StopTask destroys the coroutine at once, without waiting for a frame.
  EXPECT_FALSE(alive);

  t->StartTask(Forever(&alive));
  EXPECT_TRUE(alive);
  engine.Destroy(o);
  engine.Frame(0.1f);
  EXPECT_FALSE(alive) << "the coroutine frame is destroyed with its owner";
}

TEST(EngineTimers, RepeatingCallsUntilCancelledOrDestroyed) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  SceneObject* o = engine.CreateObject("T");
  auto* t = o->AddComponent<Tasker>(&j);
  int calls = 0;
  // The first call comes after 1.0 s, then one every 0.5 s. The checks fall at 0.9, 1.1 and 2.1,
  // away from the due times, so rounding in the summed frame times can't change the counts.
  t->InvokeRepeating([&] { ++calls; }, 1.0f, 0.5f);
  engine.RunFrames(9, 0.1f);  // t = 0.9
  EXPECT_EQ(calls, 0);
  engine.RunFrames(2, 0.1f);  // t = 1.1
  EXPECT_EQ(calls, 1);
  engine.RunFrames(10, 0.1f);  // t = 2.1: calls at 1.0, 1.5, 2.0
  EXPECT_EQ(calls, 3);
  t->CancelInvoke();
  engine.RunFrames(10, 0.1f);
  EXPECT_EQ(calls, 3);

  // CancelInvoke ended the earlier timer but doesn't stop the component from taking a new one.
  t->InvokeRepeating([&] { ++calls; }, 0.0f, 0.1f);
  engine.Destroy(o);
  engine.RunFrames(5, 0.1f);
  // The count was 3, so at most two more calls may slip in before the object goes at the end of
  // the first frame.
  EXPECT_LE(calls, 5);
  const int after = calls;
  engine.RunFrames(5, 0.1f);
  // Half a second more, five periods of the timer, must add nothing once its owner is gone.
  EXPECT_EQ(calls, after);
}

TEST(EngineFrame, QuitReachesEveryComponentOnce) {
  std::vector<std::string> j;
  Engine engine;  // after what its hooks write to
  engine.CreateObject("A")->AddComponent<Recorder>(&j, "a");
  j.clear();
  engine.Quit();
  // A second Quit must not run the hooks again.
  engine.Quit();
  EXPECT_EQ(j, (std::vector<std::string>{"a:quit"}));
}
