// The camera component: where the world is seen from and how wide. The renderer draws with the
// first enabled camera on an active object.
#pragma once

#include "platform/core/component.h"
#include "platform/core/types.h"

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};  // unit length
};

class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000;
  // The sky: what the frame is cleared to before the world is drawn.
  Rgba backgroundColor{0.53f, 0.74f, 0.96f, 1};

  // World to GL eye space. The game's frame is left-handed (+z forward), GL's eye space looks
  // down -z, so the view flips z; front faces therefore wind clockwise on screen.
  Mat4 ViewMatrix() const;
  Mat4 ProjectionMatrix(float aspect) const;
  // The ray from the camera through a screen point in pixels from the top-left corner of a
  // screen of the input service's size. The origin lies on the near plane.
  Ray ScreenPointToRay(Vec2 pixel) const;
  Ray ScreenPointToRay(Vec2 pixel, Vec2 screenSize) const;

  // The camera that draws: the first enabled one, or nullptr.
  static Camera* Main(Engine& engine);

 protected:
  void OnEnable() override;
  void OnDisable() override;
};
