/*
 * Turns a camera component's pose and lens settings into the matrices a renderer draws with, and
 * turns screen pixels back into world rays. Matrices and rays are computed afresh from the
 * object's pose on each call, so nothing here can go stale. Enabling and disabling keep the
 * engine's camera list current, and the main camera is picked from that list.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/core/render_registry.h"
#include "platform/core/scene_object.h"

Mat4 Camera::ViewMatrix() const {
  const SceneObject& o = Object();
  // Rigid inverse of the camera's pose; scale on a camera would only distort the picture.
  const Quat inv = glm::inverse(o.Rotation());
  Mat4 view = glm::mat4_cast(inv) * glm::translate(Mat4(1), -o.Position());
  // The flip is applied last, after the world is in camera space: a point 5 units ahead has z = 5
  // there and leaves with z = -5.
  return glm::scale(Mat4(1), Vec3(1, 1, -1)) * view;
}

Mat4 Camera::ProjectionMatrix(float aspect) const {
  const float nearPlane = std::max(nearClipPlane, 1e-4f);
  // Keeps far beyond near, so the depth range cannot collapse to zero and divide by it.
  const float farPlane = std::max(farClipPlane, nearPlane * 2);
  return glm::perspective(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)), std::max(aspect, 1e-4f), nearPlane,
                          farPlane);
}

Ray Camera::ScreenPointToRay(Vec2 pixel) const {
  const InputService& input = GetEngine().Input();
  return ScreenPointToRay(pixel,
                          Vec2(static_cast<float>(input.ScreenWidth()), static_cast<float>(input.ScreenHeight())));
}

Ray Camera::ScreenPointToRay(Vec2 pixel, Vec2 screenSize) const {
  const Vec2 size = glm::max(screenSize, Vec2(1));
  const float ndcX = pixel.x / size.x * 2 - 1;
  // Pixel rows grow downwards but y grows upwards: on a 1080-high screen row 0 gives 1 and row
  // 1080 gives -1.
  const float ndcY = 1 - pixel.y / size.y * 2;
  const float tanHalf = std::tan(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)) * 0.5f);
  // In the camera's own frame: +z forward, +x right, +y up.
  const Vec3 local(ndcX * tanHalf * size.x / size.y, ndcY * tanHalf, 1);
  const SceneObject& o = Object();
  Ray ray;
  ray.direction = glm::normalize(o.Rotation() * local);
  // local has z = 1 before normalising, so scaling it by the near distance lands exactly at that
  // depth, off-centre pixels included.
  ray.origin = o.Position() + o.Rotation() * (local * nearClipPlane);
  return ray;
}

Camera* Camera::Main(Engine& engine) {
  const auto& cameras = engine.Renderables().Cameras();
  return cameras.empty() ? nullptr : cameras.front();
}

void Camera::OnEnable() { GetEngine().Renderables().Add(this); }
void Camera::OnDisable() { GetEngine().Renderables().Remove(this); }
