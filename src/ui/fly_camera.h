// A free-flying desktop camera for looking around a world without a player: click to capture
// the pointer and look with the mouse, Escape lets it go; W A S D move along the view, Space
// rises and Left Shift sinks.
#pragma once

#include "platform/core/component.h"
#include "platform/core/types.h"

class FlyCamera : public Component {
 public:
  float speed = 10;                // blocks per second
  float mouseSensitivity = 0.15f;  // degrees per pixel of mouse movement
  float clampAngle = 89;           // how far up or down the view may pitch, in degrees

  // Sets the view angles (degrees: pitch down positive, yaw towards +x positive).
  void SetAngles(float pitch, float yaw);
  float Pitch() const { return _pitch; }
  float Yaw() const { return _yaw; }

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  float _pitch = 0, _yaw = 0;
};
