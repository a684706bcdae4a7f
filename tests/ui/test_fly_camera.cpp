// The desktop fly camera: mouse capture, look and keys.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "support/expect_vec.h"
#include "ui/fly_camera.h"

TEST(FlyCamera, CapturesOnClickLooksOnlyWhileCapturedAndFliesWithTheKeys) {
  Engine engine;
  InputService& in = engine.Input();
  SceneObject* o = engine.CreateObject("Camera");
  o->AddComponent<Camera>();
  auto* fly = o->AddComponent<FlyCamera>();
  engine.Frame(0.1f);

  in.InjectMouseMotion(Vec2(100, 0), Vec2(0));
  engine.Frame(0.1f);
  EXPECT_FLOAT_EQ(fly->Yaw(), 0);  // not captured yet: the mouse only points

  in.InjectMouseButton(0, true, Vec2(10, 10));
  engine.Frame(0.1f);
  EXPECT_TRUE(in.PointerCaptured());
  in.InjectMouseMotion(Vec2(100, -20), Vec2(0));
  engine.Frame(0.1f);
  EXPECT_NEAR(fly->Yaw(), 100 * fly->mouseSensitivity, 1e-4f);
  EXPECT_NEAR(fly->Pitch(), -20 * fly->mouseSensitivity, 1e-4f);  // mouse up looks up

  in.InjectKey("Escape", true);
  engine.Frame(0.1f);
  EXPECT_FALSE(in.PointerCaptured());

  // One second of W then one of Space at 10 blocks a second.
  fly->SetAngles(0, 90);
  const Vec3 start = o->Position();
  in.InjectKey("W", true);
  engine.RunFrames(10, 0.1f);
  in.InjectKey("W", false);
  in.InjectKey("Space", true);
  engine.RunFrames(10, 0.1f);
  in.InjectKey("Space", false);
  engine.Frame(0.1f);
  ExpectVecNear(o->Position() - start, Vec3(fly->speed, fly->speed, 0), 0.05f);
}
